/*
 * Drives script arrays through their registered natives and hooks, checking contents, capacity,
 * sharing, reference counts and the encoded form. An array is a window onto a storage block, and
 * slices and clones look at the same block until one of them needs another, so several tests
 * change one array and then read its neighbours. Int32 covers plain values, while String and Cell
 * cover elements held by reference. Helpers that make arrays return raw pointers with one plain
 * reference, which the tests give back through ReleasePlain.
 */
#include "strova/vm/library/dynamic_array.h"

#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/library/tests/fixture.h"
#include "strova/vm/string.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VMLibraryTesting;

namespace
{
// Script arrays of Int32 driven through their registered natives.
class Arrays : public ArrayFixture
{
protected:
    const ExternalFunction& Method(Type* a, const char* name, std::initializer_list<const Type*> types)
    {
        // Methods are registered in the namespace of their array type. Operators such as opCreate
        // and opEqual, as well as Copy and Join, are global and are looked up without this helper.
        return Native(name, types, a->GetNamespaceKey());
    }
    IntArray* New()
    {
        auto* a = static_cast<IntArray*>(ints->create(context.Get(), *ints));
        // A created array comes without a reference for the caller, so the test takes the one it
        // later releases.
        a->RetainPlain();
        return a;
    }

    void Push(IntArray* a, s32 v)
    {
        Run(Method(ints, "Push", {ints, b().int32Type}), a, v);
        // Push gives back the pushed value, which is read here so that it does not stay on the
        // stack for the next call.
        EXPECT_EQ(Result<s32>(), v);
    }
    // Made by "opCreateArray": its storage window is exactly its elements.
    IntArray* Of(std::initializer_list<s32> values)
    {
        // The elements go on the stack in order and the count follows as the last argument: {1, 2,
        // 3} is passed as 1, 2, 3, 3.
        for (s32 v : values)
            PushValue(context.stack, v);
        Run(Native("opCreateArray", {b().int32Type}, kGlobal, b().int32Type), static_cast<s32>(values.size()));
        return Made<IntArray>();
    }
    s32 Get(IntArray* a, s32 i)
    {
        Run(Method(ints, "opGet", {ints, b().int32Type}), a, i);
        return Result<s32>();
    }
    void Set(IntArray* a, s32 i, s32 v) { Run(Method(ints, "opSet", {ints, b().int32Type, b().int32Type}), a, i, v); }
    s32 Size(IntArray* a)
    {
        Run(Method(ints, "GetSize", {ints}), a);
        return Result<s32>();
    }
    s32 Capacity(IntArray* a)
    {
        Run(Method(ints, "GetCapacity", {ints}), a);
        return Result<s32>();
    }
    void SetSize(IntArray* a, s32 n) { Run(Method(ints, "SetSize", {ints, b().int32Type}), a, n); }
    void SetOffset(IntArray* a, s32 n) { Run(Method(ints, "SetOffset", {ints, b().int32Type}), a, n); }
    void Remove(IntArray* a, s32 i) { Run(Method(ints, "Remove", {ints, b().int32Type}), a, i); }
    void Simple(IntArray* a, const char* name) { Run(Method(ints, name, {ints}), a); }
    // Takes a start index and a count. The new array shares the storage of the old one, and a
    // count that reaches too far is cut to the elements there are.
    IntArray* Slice(IntArray* a, s32 s, s32 c)
    {
        Run(Native("opCreate", {ints, b().int32Type, b().int32Type}, kGlobal, ints), a, s, c);
        return Made<IntArray>();
    }
    // Without start and count the new array covers the same elements in the same storage, so
    // writes through either are seen by both.
    IntArray* Clone(IntArray* a)
    {
        Run(Native("opCreate", {ints}, kGlobal, ints), a);
        return Made<IntArray>();
    }
    // Unlike a clone, a copy has storage of its own.
    IntArray* Copy(IntArray* a)
    {
        Run(Native("Copy", {ints}), a);
        return Made<IntArray>();
    }
    u8 Equal(IntArray* a, IntArray* c)
    {
        Run(Native("opEqual", {ints, ints}), a, c);
        return Result<u8>();
    }
    std::vector<s32> Elements(IntArray* a)
    {
        std::vector<s32> out;
        // The size must bound the loop, because opGet wraps an index past the end instead of
        // failing.
        for (s32 i = 0; i < Size(a); ++i)
            out.push_back(Get(a, i));
        return out;
    }
    std::vector<u8> Encode(Type* type, Object& object)
    {
        Array<u8> out;
        Data::Encoder encoder(out);
        // Calls the type's hook directly, so the type must have one; arrays of node, for example,
        // do not.
        type->encode(*type, object, encoder);
        return Bytes(out);
    }
};
} // namespace

using V = std::vector<s32>;

// Looks at what instantiating the array template registers for plain values, for String and for
// node: flags, hooks, iterators and call forms, all of which depend on the element type.
TEST_F(Arrays, TheInstanceFollowsItsElementType)
{
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(Str(ints->name), "Array@Int32");
    EXPECT_EQ(ints->defaultValue.GetSize(), 10u);
    EXPECT_TRUE(ints->Has(kTypeDefaultCtr) && ints->Has(kTypeAssignable));
    EXPECT_FALSE(ints->Has(kTypeNullable) || ints->Has(kTypeThreadsafe));
    EXPECT_NE(ints->encode, nullptr);
    // Arrays of plain values can be copied into another context, so they get a real copy hook.
    EXPECT_NE(ints->threadSafeCopy, &NonThreadSafeCopy);
    EXPECT_EQ(Instantiate("Array", b().uint8Type)->defaultValue[0], 1);

    // Counted before the refused instantiation, which must return null and leave the table as it
    // was.
    const u32 types = b().GetTypeTable().GetSize();
    EXPECT_EQ(Instantiate("Array", vec3), nullptr);
    EXPECT_EQ(b().GetTypeTable().GetSize(), types); // no Allocation nor iterator either

    ASSERT_NE(texts, nullptr);
    EXPECT_TRUE(texts->Has(kTypeNonCircular));
    EXPECT_EQ(texts->defaultValue.GetSize(), 16u);
    EXPECT_NE(texts->threadSafeCopy, &NonThreadSafeCopy);
    // Native code finds arrays of texts by the view's type index; other instances keep records of their own.
    EXPECT_EQ(texts->objectClass, &DynamicArray<String>::kObjectType);
    EXPECT_STREQ(texts->objectClass->name, "DynamicArray");
    EXPECT_NE(ints->objectClass, texts->objectClass);
    const Type* textIterator = FindNative(b(), "opBegin", {texts})->result.type.Get();
    EXPECT_EQ(Str(textIterator->name), "ArrayIterator@String");
    EXPECT_TRUE(textIterator->Has(kTypeDefaultCtr) && textIterator->Has(kTypeAssignable) && textIterator->Has(kTypeNullable));
    // The intrinsics of all iterator types share the name opNext, so the one for texts is picked
    // by its first argument.
    for (const Intrinsic& next : b().GetIntrinsics(MakeKey(kGlobal, "opNext")))
        if (next.arguments[0].type.Get() == textIterator)
        {
            EXPECT_EQ(next.opcode, static_cast<u8>(Opcode::intrinsicObjectArrayNext));
            EXPECT_EQ(next.operand, 0u);
            EXPECT_EQ(next.arguments[1].byReference, 1);
        }

    Type* cells = Instantiate("Array", node);
    ASSERT_NE(cells, nullptr);
    // An element type that may form cycles passes this on to the array and to its iterator. Such
    // an array has neither an encode hook nor a copy hook for other contexts.
    EXPECT_FALSE(cells->Has(kTypeNonCircular));
    EXPECT_FALSE(FindNative(b(), "opBegin", {cells})->result.type->Has(kTypeNonCircular));
    EXPECT_EQ(cells->encode, nullptr);
    EXPECT_EQ(cells->threadSafeCopy, &NonThreadSafeCopy);

    // Growth and iteration need the context for object elements only.
    const struct
    {
        const char* name;
        std::initializer_list<const Type*> intTypes, cellTypes;
        bool global;
    } kForms[] = {{"SetSize", {ints, b().int32Type}, {cells, b().int32Type}, false},
                  {"Push", {ints, b().int32Type}, {cells, node}, false},
                  {"opBegin", {ints}, {cells}, true},
                  {"GetSize", {ints}, {cells}, false}};
    for (const auto& f : kForms)
    {
        const ExternalFunction& forInts = Native(f.name, f.intTypes, f.global ? kGlobal : ints->GetNamespaceKey());
        const ExternalFunction& forCells = Native(f.name, f.cellTypes, f.global ? kGlobal : cells->GetNamespaceKey());
        // The Int32 forms are all fast. For cells only GetSize is, since it neither creates nor
        // hands out elements.
        EXPECT_EQ(forInts.fast, 1) << f.name;
        EXPECT_EQ(forCells.fast, std::string(f.name) == "GetSize" ? 1 : 0) << f.name;
        // The lowest flag bit is set for the methods and clear for the global opBegin.
        EXPECT_EQ(forInts.flags & 1, f.global ? 0 : 1) << f.name;
    }

    // A second request must return the existing type and register no function twice.
    const u32 functions = b().GetExternalFunctionTable().GetSize();
    EXPECT_EQ(Instantiate("Array", b().int32Type), ints);
    EXPECT_EQ(b().GetExternalFunctionTable().GetSize(), functions);
}

TEST_F(Arrays, TheTemplateFunctionsAskForTheInstanceOfTheirArgument)
{
    const Type* floats = nullptr;
    // The template functions are judged by their side effect, the number of registered types.
    auto count = [&] { return b().GetTypeTable().GetSize(); };
    const u32 before = count();
    // Without arguments there is no element type to go by, so nothing is made.
    BindDynamicArray::InstantiateCreateArray::Call(*environment, kGlobal, "opCreateArray", {}, {});
    EXPECT_EQ(count(), before);
    const Argument one[1] = {ByValue(b().float32Type)};
    BindDynamicArray::InstantiateCreateArray::Call(*environment, kGlobal, "opCreateArray", {}, one);
    floats = b().GetTypes(MakeKey(kGlobal, "Array@Float32")).Empty() ? nullptr : b().GetTypes(MakeKey(kGlobal, "Array@Float32"))[0];
    EXPECT_NE(floats, nullptr);
    // Taken again after Array@Float32 was added, as the two Join calls must add nothing: Int32 is
    // not an array, and the instance for ints already exists.
    const u32 after = count();
    const Argument notArray[1] = {ByValue(b().int32Type)};
    BindDynamicArray::InstantiateJoin::Call(*environment, kGlobal, "Join", {}, notArray);
    EXPECT_EQ(count(), after);
    const Argument array[1] = {ByValue(ints)};
    BindDynamicArray::InstantiateJoin::Call(*environment, kGlobal, "Join", {}, array);
    EXPECT_EQ(count(), after);
}

TEST_F(Arrays, ANewArrayIsEmptyAndReadsZero)
{
    IntArray* a = New();
    EXPECT_EQ(Size(a), 0);
    EXPECT_EQ(Capacity(a), 0);
    // The cast to UInt8 gives an array its truth value, which is 0 when it is empty.
    Run(Native("opCast", {ints}, kGlobal, b().uint8Type), a);
    EXPECT_EQ(Result<u8>(), 0);
    // With no elements to wrap around, any index reads the null element, which is zero for Int32.
    EXPECT_EQ(Get(a, 12), 0);
    Simple(a, "Pop");
    EXPECT_EQ(Size(a), 0);
    a->ReleasePlain();
}

TEST_F(Arrays, PushesGrowTheWindowThroughTwoSixFourteen)
{
    IntArray* a = New();
    // Entry i is the capacity after i + 1 pushes. A push that does not fit makes room for twice
    // the new count: the first gives 2, the third 6 and the seventh 14.
    const s32 kCapacities[] = {2, 2, 6, 6, 6, 6, 14};
    for (s32 i = 0; i < 7; ++i)
    {
        Push(a, 10 + i);
        EXPECT_EQ(Capacity(a), kCapacities[i]) << i;
    }
    EXPECT_EQ(Elements(a), (V{10, 11, 12, 13, 14, 15, 16}));
    a->ReleasePlain();
}

TEST_F(Arrays, IndicesWrapAndRemovalsOutOfRangeDoNothing)
{
    IntArray* a = Of({1, 2, 3});
    // Index 5 in three elements wraps to 5 mod 3 = 2.
    EXPECT_EQ(Get(a, 5), 3);
    // A negative index does not count from the end: -1 as an unsigned number is 4294967295, a
    // multiple of 3, so it gives element 0.
    EXPECT_EQ(Get(a, -1), 1);
    // 4 mod 3 = 1, so the store replaces the 2.
    Set(a, 4, 20);
    EXPECT_EQ(Elements(a), (V{1, 20, 3}));
    // Remove does not wrap. An index of 3 would otherwise take out the first element.
    Remove(a, 3);
    Remove(a, -1);
    EXPECT_EQ(Elements(a), (V{1, 20, 3}));
    Remove(a, 0);
    EXPECT_EQ(Elements(a), (V{20, 3}));
    a->ReleasePlain();
}

TEST_F(Arrays, SetSizeGrowsIntoAFreshBlockAndRefusesNegativeSizes)
{
    IntArray* a = Of({1, 2, 3});
    SetSize(a, 4);
    // The array was full at 3, so growing to 4 needs another block, and that has room for 6.
    EXPECT_EQ(Capacity(a), 6);
    EXPECT_EQ(Elements(a), (V{1, 2, 3, 0}));
    // A negative size is ignored altogether, leaving both size and block alone.
    SetSize(a, -1);
    EXPECT_EQ(Size(a), 4);
    EXPECT_EQ(Capacity(a), 6);

    // Shrinking and growing again must not bring the 3 back: elements that are added start as
    // zero.
    SetSize(a, 2);
    SetSize(a, 4);
    EXPECT_EQ(Elements(a), (V{1, 2, 0, 0}));

    IntArray* c = Of({1, 2, 3});
    // Nobody else uses this block, so the push may overwrite the slot of the dropped 3 and needs
    // no growth.
    SetSize(c, 2);
    Push(c, 9);
    EXPECT_EQ(Elements(c), (V{1, 2, 9}));
    EXPECT_EQ(Capacity(c), 3); // the old block
    a->ReleasePlain();
    c->ReleasePlain();
}

TEST_F(Arrays, SlicesClonesAndCopies)
{
    IntArray* a = Of({1, 2, 3});
    // Only two elements follow from index 1, so the count of 10 becomes 2.
    IntArray* slice = Slice(a, 1, 10);
    EXPECT_EQ(Elements(slice), (V{2, 3}));
    // Element 0 of the slice is element 1 of the array it was cut from.
    Set(slice, 0, 20);
    EXPECT_EQ(Elements(a), (V{1, 20, 3}));
    // The shared block is full, so the slice moves to a larger one and the original does not see
    // the 4. From here on the two are independent.
    Push(slice, 4);
    EXPECT_EQ(Elements(a), (V{1, 20, 3}));
    EXPECT_EQ(Elements(slice), (V{20, 3, 4}));

    IntArray* clone = Clone(a);
    Set(clone, 2, 30);
    EXPECT_EQ(Get(a, 2), 30);
    IntArray* copy = Copy(a);
    // The 300 stays in the copy, which is also why it no longer equals the array below, while the
    // clone still does.
    Set(copy, 2, 300);
    EXPECT_EQ(Get(a, 2), 30);
    EXPECT_EQ(Equal(a, clone), 1);
    EXPECT_EQ(Equal(a, copy), 0);

    // A shrunk clone moves to a block of its own before it pushes: the elements the other
    // holders view past its end stay.
    SetSize(clone, 1);
    // Written in place, the 7 would replace the 20 that the array still shows at index 1.
    Push(clone, 7);
    EXPECT_EQ(Elements(a), (V{1, 20, 30}));
    EXPECT_EQ(Elements(clone), (V{1, 7}));
    EXPECT_NE(clone->storage, a->storage);

    // A start past the last element gives an empty array that has no capacity either.
    IntArray* empty = Slice(a, 5, 1);
    EXPECT_EQ(Size(empty), 0);
    EXPECT_EQ(Capacity(empty), 0);
    for (IntArray* x : {a, slice, clone, copy, empty})
        x->ReleasePlain();
}

TEST_F(Arrays, OffsetsMoveTheStartWithinTheStorageWindow)
{
    IntArray* a = Of({1, 2, 3});
    // Moving the start forward by one also takes one off the size, from 3 to 2.
    SetOffset(a, 1);
    EXPECT_EQ(Elements(a), (V{2, 3}));
    // An offset counts from the beginning of the storage window, not from the current start, so 0
    // makes the 1 visible again. The size stays 2 and does not go back to 3.
    SetOffset(a, 0);
    EXPECT_EQ(Elements(a), (V{1, 2}));
    // An offset beyond the window of three leaves the array with neither elements nor room.
    SetOffset(a, 5);
    EXPECT_EQ(Size(a), 0);
    EXPECT_EQ(Capacity(a), 0);
    EXPECT_EQ(Get(a, 0), 0); // the null slot

    IntArray* c = New();
    for (s32 v : {1, 2, 3})
        Push(c, v);
    // Clear only sets the size to zero. The block of 6 stays with its contents, so index 0 still
    // reads the old 1.
    Simple(c, "Clear");
    EXPECT_EQ(Get(c, 0), 1);
    EXPECT_EQ(Capacity(c), 6);
    a->ReleasePlain();
    c->ReleasePlain();
}

TEST_F(Arrays, JoinTakesOnlyElements)
{
    IntArray* one = New();
    Push(one, 5);
    IntArray* none = New();
    // The last argument is the count, cast so that it is passed as the Int32 the native expects.
    Run(Native("opCreateArray", {b().int32Type}, kGlobal, b().int32Type), 1, 2, 3, s32(3));
    IntArray* made = Made<IntArray>();
    EXPECT_EQ(Elements(made), (V{1, 2, 3}));
    // Join takes any number of arrays followed by how many there are. An empty one among them adds
    // nothing.
    Run(Native("Join", {ints}), one, none, made, s32(3));
    IntArray* joined = Made<IntArray>();
    EXPECT_EQ(Elements(joined), (V{5, 1, 2, 3}));
    // Exactly 1 + 0 + 3 elements: the spare room of the first array, whose capacity is 2, is not
    // carried over.
    EXPECT_EQ(Capacity(joined), 4);
    // The inputs end up with the references they had; here that is the test's own.
    EXPECT_EQ(one->GetRetainCount(), 1u);
    for (IntArray* x : {one, none, made, joined})
        x->ReleasePlain();
}

TEST_F(Arrays, EqualityOfValuesIsByBytesOfObjectsByIdentity)
{
    IntArray* a = Of({1, 2});
    IntArray* c = Of({1, 2});
    IntArray* e1 = New();
    IntArray* e2 = New();
    // The two arrays have separate blocks, so it is their contents that compare equal.
    EXPECT_EQ(Equal(a, c), 1);
    EXPECT_EQ(Equal(e1, e2), 1);
    EXPECT_EQ(Equal(a, e1), 0);

    // Two string objects with the same text, to tell a comparison of identity from one of
    // contents.
    String* x = new (*Strova::Detail::kStandardAllocator) String(ArrayViewOfType<const wchar_t>(L"x"));
    String* y = new (*Strova::Detail::kStandardAllocator) String(ArrayViewOfType<const wchar_t>(L"x"));
    auto* t1 = static_cast<TextArray*>(texts->create(context.Get(), *texts));
    auto* t2 = static_cast<TextArray*>(texts->create(context.Get(), *texts));
    t1->RetainPlain();
    t2->RetainPlain();
    Run(Method(texts, "Push", {texts, b().stringType}), t1, static_cast<Object*>(x));
    // An object result carries a reference, which must be dropped or the string would outlive the
    // array.
    Result<Object*>()->ReleaseAtomic();
    Run(Method(texts, "Push", {texts, b().stringType}), t2, static_cast<Object*>(y));
    Result<Object*>()->ReleaseAtomic();
    Run(Native("opEqual", {texts, texts}), t1, t2);
    // The texts match, but the references differ, and only those are compared.
    EXPECT_EQ(Result<u8>(), 0);
    for (IntArray* z : {a, c, e1, e2})
        z->ReleasePlain();
    t1->ReleasePlain();
    t2->ReleasePlain();
}

TEST_F(Arrays, AStoreIntoAnEmptyObjectArrayBecomesItsNullElement)
{
    auto* t = static_cast<TextArray*>(texts->create(context.Get(), *texts));
    t->RetainPlain();
    String* x = new (*Strova::Detail::kStandardAllocator) String(ArrayViewOfType<const wchar_t>(L"x"));
    // The test's own reference keeps x alive past the array, so that its count can be read at the
    // end.
    x->RetainAtomic();
    // With no elements the store goes to the null element, from which new elements are filled.
    // SetSize to 3 therefore yields three references to x and not three nulls.
    Run(Method(texts, "opSet", {texts, b().int32Type, b().stringType}), t, 0, static_cast<Object*>(x));
    Run(Method(texts, "SetSize", {texts, b().int32Type}), t, 3);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(t->start[i], x);
    // Wipe resets the elements to the null element, which is x by now, so nothing seems to change.
    Run(Method(texts, "Wipe", {texts}), t);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(t->start[i], x);
    // The removed reference stays in the block just past the end.
    String* y = new (*Strova::Detail::kStandardAllocator) String();
    Run(Method(texts, "opSet", {texts, b().int32Type, b().stringType}), t, 0, static_cast<Object*>(y));
    Run(Method(texts, "Remove", {texts, b().int32Type}), t, 0);
    EXPECT_EQ(t->size, 2u);
    // Removing index 0 from {y, x, x} moves both x down and puts y in the slot after them. This
    // reads past the size of 2 but still within the block.
    EXPECT_EQ(t->start[2], y);
    t->ReleasePlain();
    // Releasing the array gave back the references held by its elements and by its null element,
    // which leaves the one taken above.
    EXPECT_EQ(x->GetRetainCount(), 1u);
    x->ReleaseAtomic();
}

TEST_F(Arrays, ByteForms)
{
    IntArray* empty = New();
    Push(empty, 1);
    Simple(empty, "Pop");
    // Only the count is written, as two bytes. The popped 1 is still in the block but does not
    // belong to the array.
    EXPECT_EQ(Encode(ints, *empty), (std::vector<u8>{0, 0}));
    IntArray* a = Of({1, 2, 3});
    SetOffset(a, 1);
    // The form starts at the offset: a count of 2, low byte first, then 2 and 3 in four bytes
    // each.
    EXPECT_EQ(Encode(ints, *a), (std::vector<u8>{2, 0, 2, 0, 0, 0, 3, 0, 0, 0}));

    struct Case
    {
        std::vector<u8> bytes;
        u32 size, capacity, consumed;
    };
    // Two bytes alone leave the cursor at 0, while with one more byte the count is consumed. A
    // count of 2 with just one element behind it gives an empty array and stops after the count.
    // Complete forms consume 2 + 4n bytes, which makes 10 for two elements and 22 for five.
    const Case kCases[] = {
        {{0, 0}, 0, 0, 0},
        {{0, 0, 7}, 0, 0, 2},
        {{2, 0, 1, 0, 0, 0}, 0, 0, 2},
        {{2, 0, 1, 0, 0, 0, 2, 0, 0, 0}, 2, 2, 10},
        {{5, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}, 5, 5, 22},
    };
    for (const Case& c : kCases)
    {
        Data::Decoder decoder(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        auto* got = static_cast<IntArray*>(ints->decode(context.Get(), *ints, *a, decoder));
        got->RetainPlain();
        EXPECT_EQ(Size(got), static_cast<s32>(c.size));
        EXPECT_EQ(Capacity(got), static_cast<s32>(c.capacity));
        EXPECT_EQ(static_cast<u32>(decoder.GetCursor() - c.bytes.data()), c.consumed);
        // Both complete forms begin with 1 and 2, so index 1 must read 2. An empty array would
        // answer with its null element.
        if (c.size)
        {
            EXPECT_EQ(Get(got, 1), 2);
        }
        got->ReleasePlain();
    }

    // Objects go through their type's hook.
    auto* t = static_cast<TextArray*>(texts->create(context.Get(), *texts));
    t->RetainPlain();
    String* x = new (*Strova::Detail::kStandardAllocator) String(ArrayViewOfType<const wchar_t>(L"hi"));
    Run(Method(texts, "Push", {texts, b().stringType}), t, static_cast<Object*>(x));
    Result<Object*>()->ReleaseAtomic();
    const std::vector<u8> form = Encode(texts, *t);
    // The array writes its count of 1, then the string adds its own form: a length of 2 and two
    // bytes for each character.
    EXPECT_EQ(form, (std::vector<u8>{1, 0, 2, 0, 'h', 0, 'i', 0}));
    Data::Decoder decoder(form.data(), static_cast<u32>(form.size()));
    auto* back = static_cast<TextArray*>(texts->decode(context.Get(), *texts, *t, decoder));
    back->RetainPlain();
    ASSERT_EQ(back->size, 1u);
    // The texts are compared through their keys and not by address.
    EXPECT_EQ(static_cast<String*>(back->start[0])->GetKey(), x->GetKey());
    back->ReleasePlain();
    t->ReleasePlain();
    empty->ReleasePlain();
    a->ReleasePlain();
}

// The count says at most 65,535: a longer array writes its first 65,535 elements, so the
// form reads back whole.
TEST_F(Arrays, AnArrayBeyondTheCountWritesWhatTheCountCanSay)
{
    Type* bytes = Instantiate("Array", b().uint8Type);
    auto* a = static_cast<GenericDynamicArray<IntegralOfSize<1>>*>(bytes->create(context.Get(), *bytes));
    a->RetainPlain();
    a->Expand(context.Get(), 70000);
    // Marks the last element the count can cover, index 65,535 - 1, so that the final byte of the
    // form shows where writing stopped.
    a->start[65534].bytes[0] = 4;
    const std::vector<u8> form = Encode(bytes, *a);
    // Two bytes of count and one for each UInt8 element written.
    ASSERT_EQ(form.size(), 2u + 65535u);
    EXPECT_EQ(form[0], 0xFF);
    EXPECT_EQ(form[1], 0xFF);
    EXPECT_EQ(form.back(), 4);
    Data::Decoder decoder(form.data(), static_cast<u32>(form.size()));
    auto* back = static_cast<GenericDynamicArray<IntegralOfSize<1>>*>(bytes->decode(context.Get(), *bytes, *a, decoder));
    back->RetainPlain();
    EXPECT_EQ(back->size, 65535u);
    // Nothing may be left over, or whatever is decoded next from the same data would start in the
    // wrong place.
    EXPECT_TRUE(decoder.IsAtEnd());
    back->ReleasePlain();
    a->ReleasePlain();
}

TEST_F(Arrays, CopiesIntoAnotherContext)
{
    IntArray* a = Of({1, 2, 3});
    FakeContext other(9);
    // Plain values need no copying one by one: a new array object belongs to the other context,
    // with id 9, and looks at the same block.
    auto* shared = static_cast<IntArray*>(ints->threadSafeCopy(other.Get(), *a, *ints));
    shared->RetainPlain();
    EXPECT_EQ(shared->GetContextId(), 9);
    EXPECT_EQ(shared->storage, a->storage);
    EXPECT_EQ(shared->GetCapacity(), 3u);
    shared->ReleasePlain();
    a->ReleasePlain();

    // Elements with a copy hook of their own are copied one by one.
    Array<Member> none;
    Type* copied = b().RegisterObjectType(Cell::kObjectType, kGlobal, "Copied", false, false, &Cell::Create, {}, none);
    // Set before the array type is made, since the copy hook of an instance depends on its element
    // type. It makes a new Cell on every call, so copies can be told apart by address.
    copied->threadSafeCopy = [](Context*, Object&, const Type&) -> Object* { return Cell::Create(nullptr, Type()); };
    Type* cells = Instantiate("Array", copied);
    auto* source = static_cast<GenericDynamicArray<Object>*>(cells->create(context.Get(), *cells));
    source->RetainPlain();
    source->Expand(context.Get(), 2);
    auto* copy = static_cast<GenericDynamicArray<Object>*>(cells->threadSafeCopy(other.Get(), *source, *cells));
    copy->RetainPlain();
    // Elements that must be copied cannot share a block with their originals.
    EXPECT_NE(copy->storage, source->storage);
    ASSERT_EQ(copy->size, 2u);
    EXPECT_NE(copy->start[0], source->start[0]);
    // Two distinct cells show that the hook ran for each element and that its result was not
    // reused.
    EXPECT_NE(copy->start[0], copy->start[1]);
    EXPECT_TRUE(copy->start[0]->Is<Cell>());
    copy->ReleasePlain();
    source->ReleasePlain();
}
