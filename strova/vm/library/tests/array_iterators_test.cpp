/*
 * Steps script array iterators the way the interpreter does and checks what the loop variable
 * holds at each stop. Arrays are filled mostly through registered natives, "opBegin" hands out an
 * iterator, and a step takes that iterator and the variable's address and leaves a byte: 1 for an
 * element, 0 at the end. The object tests share the fixture's array and variable, each holding one
 * reference that a test must keep in balance when it swaps or drops them. Value elements use a
 * separate step that copies raw bytes of a given width.
 */
#include "strova/vm/library/array_iterators.h"

#include "strova/vm/library/tests/fixture.h"
#include "strova/vm/string.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VMLibraryTesting;

namespace
{
class Iterators : public ArrayFixture
{
protected:
    Iterators()
    {
        array = static_cast<TextArray*>(texts->create(context.Get(), *texts));
        array->RetainPlain();
        // Starts on the null string with a counted reference, because a step replaces the pointer
        // in place and the destructor releases whatever is there last.
        variable = &NullOf(context.Get(), *b().stringType);
        variable->RetainAtomic();
    }
    ~Iterators() override
    {
        // Some tests release the array early to see what the iterator keeps alive; they set the
        // pointer to null so that it is not released twice.
        if (array) array->ReleasePlain();
        variable->ReleaseAtomic();
    }

    String* Text(const wchar_t* text)
    {
        // The length excludes the terminator, and no reference is taken here: the array or the
        // variable that receives the string counts it.
        String* s = new (*Strova::Detail::kStandardAllocator) String(ArrayViewOfType<const wchar_t>(text, static_cast<u32>(wcslen(text))));
        return s;
    }
    void Push(Object* item)
    {
        Run(Native("Push", {texts, b().stringType}, texts->GetNamespaceKey()), array, item);
        // "Push" answers with an object that carries a reference, so the result must be popped and
        // released or that object would leak.
        Result<Object*>()->ReleaseAtomic();
    }
    Object* Begin()
    {
        Run(Native("opBegin", {texts}), array);
        return Result<Object*>();
    }
    // One "opNext" as the interpreter runs it; the stack's iterator reference is its own.
    u8 Next(Object* iterator)
    {
        // The step uses up the reference on the stack; without this one the test's own would be
        // gone after the first call.
        iterator->RetainPlain();
        PushValue(context.stack, iterator);
        PushValue(context.stack, &variable);
        ExecuteObjectArrayNext(context.stack, false);
        return Result<u8>();
    }
    std::wstring Current() const
    {
        const Array<wchar_t>* text = CastString(*variable);
        return text ? std::wstring(text->GetData(), text->GetSize()) : L"?";
    }

    TextArray* array = nullptr;
    Object* variable = nullptr;
};
} // namespace

TEST_F(Iterators, VisitTheElementsInOrderThenStayAtTheEnd)
{
    for (const wchar_t* t : {L"a", L"b", L"c"})
        Push(Text(t));
    Object* iterator = Begin();
    std::wstring seen;
    // Three steps answer 1 and append a letter; the fourth answers 0 and leaves the variable on
    // the null string.
    while (Next(iterator))
        seen += Current();
    EXPECT_EQ(seen, L"abc");
    EXPECT_EQ(variable, &NullOf(context.Get(), *b().stringType));
    EXPECT_EQ(Next(iterator), 0);
    iterator->ReleasePlain();
}

TEST_F(Iterators, AnEmptyArrayEndsAtOnceOnItsNullElement)
{
    Object* iterator = Begin();
    EXPECT_EQ(Next(iterator), 0);
    EXPECT_EQ(variable, &NullOf(context.Get(), *b().stringType));
    iterator->ReleasePlain();
    Push(Text(L"x"));
    Run(Native("Pop", {texts}, texts->GetNamespaceKey()), array);
    variable->ReleaseAtomic();
    // A value other than the null string, so that the end step is seen to overwrite it.
    variable = Text(L"before");
    variable->RetainAtomic();
    iterator = Begin();
    EXPECT_EQ(Next(iterator), 0);
    EXPECT_EQ(variable, array->traits.nullElement);
    iterator->ReleasePlain();
}

TEST_F(Iterators, TheyKeepTheBlockTheArrayHadWhenTheyBegan)
{
    for (const wchar_t* t : {L"a", L"b"})
        Push(Text(t));
    Object* iterator = Begin();
    ASSERT_EQ(Next(iterator), 1);
    // A later element written in place is seen; a push beyond the capacity moves the array,
    // and the iterator goes on over the old block without the pushed element.
    Run(Native("opSet", {texts, b().int32Type, b().stringType}, texts->GetNamespaceKey()), array, 1, static_cast<Object*>(Text(L"B")));
    Push(Text(L"c"));
    // With the array gone, the iterator alone keeps the old block with "a" and "B" alive.
    array->ReleasePlain();
    array = nullptr;
    ASSERT_EQ(Next(iterator), 1);
    EXPECT_EQ(Current(), L"B");
    EXPECT_EQ(Next(iterator), 0);
    iterator->ReleasePlain();
}

// A store into an empty array becomes its null element; the iterator holds it, so it is still
// there at the end though the array and every other holder are gone.
TEST_F(Iterators, TheNullElementOutlivesTheArray)
{
    Run(Native("opSet", {texts, b().int32Type, b().stringType}, texts->GetNamespaceKey()), array, 0, static_cast<Object*>(Text(L"n")));
    Object* iterator = Begin();
    array->ReleasePlain();
    array = nullptr;
    EXPECT_EQ(Next(iterator), 0);
    EXPECT_EQ(Current(), L"n");
    iterator->ReleasePlain();
}

// A variable of the iterator type made without a value ends at once, on the element type's
// null object rather than the untyped one.
TEST_F(Iterators, OnesMadeByTheCreateHookEndOnTheElementsNullObject)
{
    const Type* iteratorType = FindNative(b(), "opBegin", {texts})->result.type.Get();
    Object* iterator = iteratorType->create(context.Get(), *iteratorType);
    iterator->RetainPlain();
    EXPECT_EQ(&iterator->GetClass(), iteratorType->objectClass);
    Push(Text(L"x"));
    variable->ReleaseAtomic();
    // Puts the array's "x" in the variable first: an iterator that was given no array must still
    // replace it at the end.
    variable = array->start[0];
    variable->RetainAtomic();
    EXPECT_EQ(Next(iterator), 0);
    EXPECT_NE(variable, &Strova::Detail::gNullObject);
    EXPECT_EQ(variable, &NullOf(context.Get(), *b().stringType));
    iterator->ReleasePlain();

    const Type* intIterator = FindNative(b(), "opBegin", {ints})->result.type.Get();
    Object* values = intIterator->create(context.Get(), *intIterator);
    values->RetainPlain();
    s32 v = 5;
    // This second reference is the one the step takes off the stack.
    values->RetainPlain();
    PushValue(context.stack, values);
    PushValue(context.stack, &v);
    ExecuteIntegralArrayNext(context.stack, 4);
    EXPECT_EQ(Result<u8>(), 0);
    // At the end an integer variable keeps its value, while an object variable is set to the null
    // object.
    EXPECT_EQ(v, 5);
    values->ReleasePlain();
}

TEST_F(Iterators, ValueElementsArriveWholeAtTheirWidth)
{
    for (Type* type : {wide24, b().uint8Type})
    {
        Type* a = Instantiate("Array", type);
        Object* values = a->create(context.Get(), *a);
        values->RetainPlain();
        const u32 width = type->stackSize;
        if (width == 24)
            static_cast<GenericDynamicArray<IntegralOfSize<24>>*>(values)->Expand(context.Get(), 2);
        else
            static_cast<GenericDynamicArray<IntegralOfSize<1>>*>(values)->Expand(context.Get(), 2);
        u8* slots = width == 24 ? reinterpret_cast<u8*>(static_cast<GenericDynamicArray<IntegralOfSize<24>>*>(values)->start)
                                : reinterpret_cast<u8*>(static_cast<GenericDynamicArray<IntegralOfSize<1>>*>(values)->start);
        // Bytes count up from 1, so a lost or shifted byte shows: 1 to 48 for two 24-byte
        // elements, 1 and 2 for two single bytes.
        for (u32 i = 0; i < 2 * width; ++i)
            slots[i] = static_cast<u8>(i + 1);
        Run(Native("opBegin", {a}), values);
        Object* iterator = Result<Object*>();
        std::vector<u8> got;
        u8 buffer[24] = {};
        for (;;)
        {
            iterator->RetainPlain();
            PushValue(context.stack, iterator);
            PushValue(context.stack, static_cast<void*>(buffer));
            ExecuteIntegralArrayNext(context.stack, width);
            if (!Result<u8>()) break;
            got.insert(got.end(), buffer, buffer + width);
        }
        ASSERT_EQ(got.size(), 2u * width);
        EXPECT_EQ(got.back(), 2 * width);
        iterator->ReleasePlain();
        values->ReleasePlain();
    }
}
