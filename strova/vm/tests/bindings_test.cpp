/*
 * Checks the registry of types, intrinsics, external functions, named objects and interned strings
 * behind a script environment. Each test but the key filter's works on a registry of its own,
 * registering or counting records and reading them back, mostly by key. A key holds a name's djb2
 * hash in its upper 32 bits and the namespace's in its lower 32. Later tests cover what a clone
 * shares with its source, how Finalise brings signature hashes up to date, and whether the quick
 * lookups agree with a plain walk through the records.
 */
#include "strova/vm/bindings.h"

#include "strova/vm/string.h"
#include "strova/vm/tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;
using VMTesting::Str;

namespace
{
// Serves as the length of a key range, so a lookup that starts at 0 covers the whole table.
constexpr u64 kEverything = std::numeric_limits<u64>::max();

template <class T> u32 IndexOf() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value); }

std::string Describe(const Function& f)
{
    // Produces text like "opPreInc 45 Int32(Int32&)", with & for an argument passed by reference.
    // Only the first template argument is written, which is enough for the casts.
    std::string text = Str(f.name) + " " + std::to_string(f.opcode) + " " + Str(f.result.type->name) + "(";
    for (u32 i = 0; i < f.arguments.GetSize(); ++i)
        text += (i ? "," : "") + Str(f.arguments[i].type->name) + (f.arguments[i].byReference ? "&" : "");
    text += ")";
    if (f.templateArguments.GetSize()) text += "<" + Str(f.templateArguments[0].type->name) + ">";
    return text;
}

Type* TypeNamed(const Bindings& b, const char* name)
{
    KeyRange<Bindings::TypesByKey> found = b.GetTypes(MakeKey(kGlobal, MakeView(name)));
    return found.Empty() ? nullptr : found[0];
}

void Nothing(Array<u8>&) {}
void Other(Array<u8>&) {}
NativeEntry Entry(void (*f)(Array<u8>&)) { return reinterpret_cast<NativeEntry>(f); }
} // namespace

TEST(Bindings, StartsWithTheEightBuiltInTypesInRegistrationOrder)
{
    Reference<Bindings> b = Bindings::Create();
    struct Row
    {
        const char* name;
        u32 rttid;
        u8 size;
        u8 flags;
        bool object;
        std::vector<u8> defaultValue;
    };
    // Flags 31 set all five properties that Dump names, and 7 the first three, without
    // Non-Circular and Threadsafe. The default of Key32 is 0x1505 in little-endian order, which is
    // 5381, the djb2 hash of empty text.
    const Row kRows[] = {
        {"void", IndexOf<void>(), 0, 31, false, {}},
        {"UInt8", IndexOf<u8>(), 1, 31, false, {0}},
        {"Int32", IndexOf<s32>(), 4, 31, false, {0, 0, 0, 0}},
        {"Float32", IndexOf<float>(), 4, 31, false, {0, 0, 0, 0}},
        {"Key32", IndexOf<Key>(), 4, 31, false, {0x05, 0x15, 0, 0}},
        {"Object", IndexOf<Object>(), 8, 7, true, {}},
        {"String", IndexOf<String>(), 8, 31, true, {}},
        {"Int32Iterator", IndexOf<Int32Iterator>(), 8, 7, true, {}},
    };
    ASSERT_EQ(b->GetTypeTable().GetSize(), 8u);
    for (u32 ordinal = 0; ordinal < 8; ++ordinal)
    {
        const Row& row = kRows[ordinal];
        SCOPED_TRACE(row.name);
        Type* type = TypeNamed(*b, row.name);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->ordinal, ordinal);
        // The low half is 5381 because the global namespace is keyed as the empty name.
        EXPECT_EQ(type->key, (u64(Djb2(row.name)) << 32) + 5381);
        EXPECT_EQ(type->rttid, row.rttid);
        EXPECT_EQ(b->GetTypeByRTTID(row.rttid), type);
        EXPECT_EQ(type->size, row.size);
        EXPECT_EQ(type->stackSize, row.size);
        EXPECT_EQ(type->flags, row.flags);
        EXPECT_EQ(type->IsObjectType(), row.object);
        EXPECT_EQ(std::vector<u8>(type->defaultValue.begin(), type->defaultValue.end()), row.defaultValue);
        EXPECT_EQ(type->templateKey, (u64(5381) << 32) + 5381);
    }
    EXPECT_EQ(b->boolType, b->uint8Type);
    EXPECT_EQ(b->int32Type->ordinal, 2);
    EXPECT_EQ(b->stringType->objectClass, &String::kObjectType);
    EXPECT_EQ(b->objectType->objectClass, &Object::kObjectType);
    // The DefaultCtr flag and the create function are separate: Object has the flag but no
    // function to call.
    EXPECT_EQ(b->objectType->create, nullptr);

    // Null objects: the untyped one for Object, the shared empty string for String, none for
    // the iterator.
    EXPECT_EQ(b->GetNullObject(*b->objectType), &Strova::Detail::gNullObject);
    EXPECT_EQ(b->GetNullObject(*b->stringType), &GetEmptyString());
    EXPECT_EQ(b->GetNullObject(*b->int32IteratorType), nullptr);
    EXPECT_EQ(Strova::Detail::NullInstance<String>::instance, &GetEmptyString());

    // Hooks: only strings are written and shared between contexts.
    EXPECT_EQ(b->stringType->threadSafeCopy, &TrivialThreadSafeCopy);
    EXPECT_NE(b->stringType->encode, nullptr);
    EXPECT_NE(b->stringType->decode, nullptr);
    for (const char* name : {"void", "UInt8", "Int32", "Object", "Int32Iterator"})
    {
        // The hook doesn't follow the Threadsafe flag: UInt8 and Int32 carry the flag and still
        // have the NonThreadSafeCopy hook.
        EXPECT_EQ(TypeNamed(*b, name)->threadSafeCopy, &NonThreadSafeCopy) << name;
        EXPECT_EQ(TypeNamed(*b, name)->encode, nullptr) << name;
    }
    EXPECT_EQ(Str(Dump(*b->stringType).GetView()), "object DefaultCtr Assignable Nullable Non-Circular Threadsafe");
    EXPECT_EQ(Str(Dump(*b->int32Type).GetView()), "value DefaultCtr Assignable Nullable Non-Circular Threadsafe");
    EXPECT_EQ(Str(Dump(*b->objectType).GetView()), "object DefaultCtr Assignable Nullable");
}

TEST(Bindings, TypeTableIsInKeyOrderByNameThenNamespace)
{
    Reference<Bindings> b = Bindings::Create();
    Array<Member> none;
    const u8 zero[4] = {};
    b->RegisterValueType(900001, Djb2("B"), "Int32", zero, none);
    b->RegisterValueType(900002, Djb2("A"), "Int32", zero, none);

    std::vector<u64> keys;
    for (Type* type : b->GetTypes(0, kEverything))
        keys.push_back(type->key);
    ASSERT_EQ(keys.size(), 10u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // The three Int32 types lie together, ordered by namespace key.
    KeyRange<Bindings::TypesByKey> int32s = b->GetTypes(u64(Djb2("Int32")) << 32, u64(1) << 32);
    // The range starts at namespace 0 under the name's hash and runs for 2^32 keys, which is every
    // namespace the name can have.
    ASSERT_EQ(int32s.GetSize(), 3u);
    EXPECT_EQ(int32s[0]->GetNamespaceKey(), 5381u);
    EXPECT_EQ(int32s[1]->GetNamespaceKey(), std::min(Djb2("A"), Djb2("B")));
    EXPECT_EQ(int32s[2]->GetNamespaceKey(), std::max(Djb2("A"), Djb2("B")));
    // Without a length the range holds one key, so the types in A and B stay out.
    EXPECT_EQ(b->GetTypes(MakeKey(kGlobal, "Int32")).GetSize(), 1u);
    EXPECT_EQ(b->GetTypes(MakeKey(kGlobal, "Nothing")).GetSize(), 0u);
    // A range that runs past the top of the key space stops there.
    EXPECT_EQ(b->GetTypes(1, kEverything).GetSize(), 10u);
}

TEST(Bindings, StartsWithTwentySevenIntrinsicsAndOpBegin)
{
    Reference<Bindings> b = Bindings::Create();
    std::vector<std::string> seen;
    for (const auto& item : b->GetIntrinsicTable())
    {
        EXPECT_EQ(item.key, item.value.key);
        EXPECT_EQ(item.value.kind, Function::kIntrinsic);
        seen.push_back(Describe(item.value));
    }
    std::vector<std::string> expected = {
        "opEqual 41 UInt8(Int32,Int32)",
        "opInequal 42 UInt8(Int32,Int32)",
        "opEqual 41 UInt8(Float32,Float32)",
        "opInequal 42 UInt8(Float32,Float32)",
        "opEqual 41 UInt8(Key32,Key32)",
        "opInequal 42 UInt8(Key32,Key32)",
        "cast 40 String(Object)<String>",
        "opPreInc 45 Int32(Int32&)",
        "opPreDec 46 Int32(Int32&)",
        "opPostInc 47 Int32(Int32&)",
        "opPostDec 48 Int32(Int32&)",
        "opEqual 44 UInt8(String,String)",
        "opLessThan 49 Int32(Int32,Int32)",
        "opAdd 53 Int32(Int32,Int32)",
        "opMultiply 54 Int32(Int32,Int32)",
        "opAddAssign 50 void(Int32&,Int32)",
        "opSubtractAssign 51 void(Int32&,Int32)",
        "opMultiplyAssign 52 void(Int32&,Int32)",
        "opAdd 58 Float32(Float32,Float32)",
        "opSubtract 59 Float32(Float32,Float32)",
        "opMultiply 60 Float32(Float32,Float32)",
        "opDivide 61 Float32(Float32,Float32)",
        "opAddAssign 55 void(Float32&,Float32)",
        "opSubtractAssign 56 void(Float32&,Float32)",
        "opMultiplyAssign 57 void(Float32&,Float32)",
        "cast 40 Int32Iterator(Object)<Int32Iterator>",
        "opNext 62 UInt8(Int32Iterator,Int32&)",
    };
    // The order of the table follows the hashes in its keys, so both lists are sorted as text
    // before they are compared.
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);

    // Operands: the value size of the equality intrinsics, the type of a cast.
    for (const Intrinsic& i : b->GetIntrinsics(MakeKey(kGlobal, "opEqual")))
        EXPECT_EQ(i.operand, i.opcode == 41 ? 4u : 0u);
    for (const Intrinsic& i : b->GetIntrinsics(MakeKey(kGlobal, "cast")))
        EXPECT_EQ(i.operand, reinterpret_cast<u64>(i.result.type.Get()));

    // The two "opAdd" records, newest first, told apart by their signature hashes.
    KeyRange<Bindings::Intrinsics> adds = b->GetIntrinsics(MakeKey(kGlobal, "opAdd"));
    ASSERT_EQ(adds.GetSize(), 2u);
    EXPECT_EQ(adds[0].result.type.Get(), b->float32Type);
    EXPECT_EQ(adds[1].result.type.Get(), b->int32Type);
    EXPECT_NE(adds[0].signatureHash, adds[1].signatureHash);
    // The hash starts at 5381 and takes in each argument as h * 33 + run-time index, here twice
    // for two Int32 arguments. It fills the upper half; the lower half is the hash of an empty
    // list, 5381 unchanged.
    const u32 h = (5381u * 33u + b->int32Type->rttid) * 33u + b->int32Type->rttid;
    EXPECT_EQ(adds[1].signatureHash, (u64(h) << 32) | 5381u);

    ASSERT_EQ(b->GetExternalFunctions(0, kEverything).GetSize(), 1u);
    const ExternalFunction& begin = b->GetExternalFunctions(MakeKey(kGlobal, "opBegin"))[0];
    EXPECT_EQ(begin.kind, Function::kExternal);
    EXPECT_EQ(begin.fast, 1);
    EXPECT_EQ(begin.subType, ExternalFunction::kFixed);
    EXPECT_EQ(begin.result.type.Get(), b->int32IteratorType);
    ASSERT_EQ(begin.arguments.GetSize(), 1u);
    EXPECT_EQ(begin.arguments[0].type.Get(), b->int32Type);
    EXPECT_EQ(begin.GetFastEntry(), &OpBeginInt32);
}

TEST(Bindings, SameNativeTwiceKeepsTheFirstAndSameIntrinsicTwiceKeepsBoth)
{
    Reference<Bindings> b = Bindings::Create();
    const Argument one[1] = {ByValue(b->int32Type)};
    const u8 bytes[2] = {1, 2};
    ExternalFunction* first = b->RegisterFunction(true, Entry(&Nothing), kGlobal, "f", 0, ByValue(b->voidType), one,
                                                  {}, bytes);
    // Has the same name, namespace and arguments as the first, so the registry hands back the
    // first record, with its entry and its two bytes of user data unchanged.
    ExternalFunction* second = b->RegisterFunction(false, Entry(&Other), kGlobal, "f", 0, ByValue(b->voidType), one);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->function, Entry(&Nothing));
    EXPECT_EQ(first->userData.GetSize(), 2u);
    // Another argument list is another overload, listed first.
    const Argument other[1] = {ByValue(b->float32Type)};
    ExternalFunction* overload = b->RegisterFunction(true, Entry(&Other), kGlobal, "f", 0, ByValue(b->voidType), other);
    KeyRange<Bindings::ExternalFunctions> fs = b->GetExternalFunctions(MakeKey(kGlobal, "f"));
    ASSERT_EQ(fs.GetSize(), 2u);
    EXPECT_EQ(&fs[0], overload);
    // The same name in another namespace is a key of its own.
    b->RegisterFunction(true, Entry(&Other), Djb2("N"), "f", 0, ByValue(b->voidType), one);
    EXPECT_EQ(b->GetExternalFunctions(MakeKey(kGlobal, "f")).GetSize(), 2u);
    EXPECT_EQ(b->GetExternalFunctions(u64(Djb2("f")) << 32, u64(1) << 32).GetSize(), 3u);

    // Intrinsics aren't checked for repeats: the second record is added in front of the first, so
    // a search in list order meets the newer one first.
    Intrinsic* a = b->RegisterIntrinsic(Opcode::intrinsicAddInt32Pair, 0, 0, "g", ByValue(b->int32Type), one);
    Intrinsic* c = b->RegisterIntrinsic(Opcode::intrinsicAddInt32Pair, 0, 0, "g", ByValue(b->int32Type), one);
    EXPECT_NE(a, c);
    EXPECT_EQ(b->GetIntrinsics(MakeKey(kGlobal, "g")).GetSize(), 2u);
    EXPECT_EQ(&b->GetIntrinsics(MakeKey(kGlobal, "g"))[0], c);
}

TEST(Bindings, RegisteringATypeAgainUpdatesTheOneRecord)
{
    Reference<Bindings> b = Bindings::Create();
    const u8 zero[4] = {};
    Array<Member> members;
    members.Push(Member{Djb2("x"), Variable{TypeReference(b->int32Type), 0}});
    // Registration exchanges the member array with the record's own. A new record has none, so the
    // caller's array comes back empty.
    Type* point = b->RegisterValueType(700001, kGlobal, "Point", zero, members);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->ordinal, 8);
    EXPECT_EQ(point->members.GetSize(), 1u);
    EXPECT_EQ(members.GetSize(), 0u);
    // Four equality records exist from the start, for Int32, Float32, Key32 and String;
    // registering a value type adds the fifth.
    EXPECT_EQ(b->GetIntrinsics(MakeKey(kGlobal, "opEqual")).GetSize(), 5u);

    const u8 wider[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Array<Member> replacement;
    // The name and namespace pick the record, not the run-time index, so a new index and a new
    // size change the record in place and pointers to it stay good.
    Type* again = b->RegisterValueType(700002, kGlobal, "Point", wider, replacement);
    EXPECT_EQ(again, point);
    EXPECT_EQ(point->ordinal, 8);
    EXPECT_EQ(point->size, 8);
    EXPECT_EQ(point->defaultValue.GetSize(), 8u);
    EXPECT_EQ(point->members.GetSize(), 0u);
    EXPECT_EQ(replacement.GetSize(), 1u); // the caller gets the previous members
    EXPECT_EQ(b->GetTypeByRTTID(700001), nullptr);
    EXPECT_EQ(b->GetTypeByRTTID(700002), point);
    EXPECT_EQ(b->GetTypeTable().GetSize(), 9u);

    // An index now held by another type stays with it when the first type moves on.
    Type* other = b->RegisterValueType(700002, kGlobal, "Other", zero, replacement);
    EXPECT_EQ(b->GetTypeByRTTID(700002), other);
    // Point was last registered with 700002, but that index leads to Other by now. Moving Point
    // may clear its old index only where it still leads to Point.
    b->RegisterValueType(700003, kGlobal, "Point", zero, replacement);
    EXPECT_EQ(b->GetTypeByRTTID(700002), other);
    EXPECT_EQ(b->GetTypeByRTTID(700003), point);
}

TEST(Bindings, ObjectTypesGetACastAndTheirFlagsFromTheRegistration)
{
    Reference<Bindings> b = Bindings::Create();
    Array<Member> none;
    Type* t = b->RegisterObjectType(Type::kObjectType, Djb2("N"), "Record", true, false, nullptr, {}, none);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rttid, Type::kObjectType.GetTypeIndex());
    EXPECT_EQ(t->size, 8);
    EXPECT_EQ(t->flags, kTypeDefaultCtr | kTypeAssignable | kTypeNullable | kTypeNonCircular);
    EXPECT_EQ(t->threadSafeCopy, &NonThreadSafeCopy);
    KeyRange<Bindings::Intrinsics> casts = b->GetIntrinsics(MakeKey(kGlobal, "cast"));
    // String and Int32Iterator have casts already. The new cast is filed under the global key
    // although its type lives in N, and comes first as the newest.
    ASSERT_EQ(casts.GetSize(), 3u);
    EXPECT_EQ(casts[0].operand, reinterpret_cast<u64>(t));
    EXPECT_EQ(casts[0].templateArguments[0].type.Get(), t);

    // The flags are set anew and not added to the old ones: NonCircular goes and Threadsafe comes,
    // and the copy hook changes with it.
    t = b->RegisterObjectType(Type::kObjectType, Djb2("N"), "Record", false, true, nullptr, {}, none);
    EXPECT_EQ(t->flags, kTypeDefaultCtr | kTypeAssignable | kTypeNullable | kTypeThreadsafe);
    EXPECT_EQ(t->threadSafeCopy, &TrivialThreadSafeCopy);
}

TEST(Bindings, StaticStringsAreInternedByKey)
{
    Reference<Bindings> b = Bindings::Create();
    EXPECT_EQ(b->GetStaticString(5381)->GetSize(), 0u);
    ArrayViewOfType<const char> first = b->AquireStaticString(Array<char>("Space"));
    Array<char> again("Space");
    ArrayViewOfType<const char> second = b->AquireStaticString(std::move(again));
    EXPECT_EQ(first.data, second.data);
    EXPECT_EQ(Str(again.GetView()), "Space"); // not consumed
    EXPECT_EQ(b->GetStaticString(Djb2("Space"))->GetData(), first.data);
    EXPECT_EQ(b->GetStaticString(Djb2("Absent")), nullptr);
}

TEST(Bindings, CollidingKeysAreReportedOnceAndTheFirstRecordStays)
{
    // "Ab" and "BA" share their djb2 key.
    ASSERT_EQ(Djb2("Ab"), Djb2("BA"));
    // The two names collide because 65 * 33 + 98 and 66 * 33 + 65 are both 2243. The log is
    // captured before anything is registered, so the counts below start at zero.
    VMTesting::CapturedVMLog log;
    Reference<Bindings> b = Bindings::Create();
    const u8 zero[4] = {};
    Array<Member> none;
    Type* ab = b->RegisterValueType(800001, kGlobal, "Ab", zero, none);
    ASSERT_NE(ab, nullptr);
    // The key alone would pick Ab's record for an update; the differing name is what makes this a
    // collision, answered with null and no change.
    EXPECT_EQ(b->RegisterValueType(800002, kGlobal, "BA", zero, none), nullptr);
    EXPECT_EQ(b->RegisterObjectType(Type::kObjectType, kGlobal, "BA", false, false, nullptr, {}, none), nullptr);
    EXPECT_EQ(b->GetTypeByRTTID(800001), ab);
    EXPECT_EQ(b->GetTypeByRTTID(800002), nullptr);
    EXPECT_EQ(b->GetTypeTable().GetSize(), 9u);
    ASSERT_EQ(log.Get().size(), 1u);
    EXPECT_EQ(log.Get()[0], "key collision: BA has the key of Ab");

    const Argument one[1] = {ByValue(b->int32Type)};
    ASSERT_NE(b->RegisterFunction(true, Entry(&Nothing), Djb2("N"), "Ab", 0, ByValue(b->voidType), one), nullptr);
    EXPECT_EQ(b->RegisterFunction(true, Entry(&Other), Djb2("N"), "BA", 0, ByValue(b->voidType), one), nullptr);
    // Intrinsics go to the global namespace, so this key equals the one already reported for the
    // types. Its collision is still logged below, so each kind of record reports for itself.
    ASSERT_NE(b->RegisterIntrinsic(Opcode::intrinsicAddInt32Pair, 0, 0, "Ab", ByValue(b->int32Type), one), nullptr);
    EXPECT_EQ(b->RegisterIntrinsic(Opcode::intrinsicAddInt32Pair, 0, 0, "BA", ByValue(b->int32Type), one), nullptr);
    EXPECT_EQ(b->GetIntrinsics(MakeKey(kGlobal, "Ab")).GetSize(), 1u);
    EXPECT_EQ(b->GetExternalFunctions(MakeKey(Djb2("N"), "Ab")).GetSize(), 1u);
    EXPECT_EQ(Str(b->GetExternalFunctions(MakeKey(Djb2("N"), "Ab"))[0].name), "Ab");
    EXPECT_EQ(log.Get().size(), 3u); // once for the function key, once for the intrinsic key

    ArrayViewOfType<const char> text = b->AquireStaticString(Array<char>("Ab"));
    // For strings a collision gives back the first text instead of null, so the caller gets "Ab"
    // after asking for "BA".
    EXPECT_EQ(Str(b->AquireStaticString(Array<char>("BA"))), "Ab");
    EXPECT_EQ(b->AquireStaticString(Array<char>("BA")).data, text.data);
    EXPECT_EQ(log.Get().size(), 4u);
    EXPECT_EQ(log.Get()[3], "key collision: BA has the key of Ab");
}

TEST(Bindings, FinaliseRefreshesSignatureHashesOnce)
{
    Reference<Bindings> b = Bindings::Create();
    const u8 zero[4] = {};
    Array<Member> none;
    Type* t = b->RegisterValueType(600001, kGlobal, "T", zero, none);
    const Argument one[1] = {ByValue(t)};
    ExternalFunction* f = b->RegisterFunction(true, Entry(&Nothing), kGlobal, "f", 0, ByValue(b->voidType), one);
    const u64 before = f->signatureHash;
    // T is the same record with a new index, but the hash of f was computed from 600001 and stays
    // that way until Finalise.
    b->RegisterValueType(600002, kGlobal, "T", zero, none);
    EXPECT_EQ(f->signatureHash, before);
    b->Finalise();
    EXPECT_TRUE(b->IsFinalised());
    const u64 after = f->signatureHash;
    // For the one argument of type T the upper half is 5381 * 33 + 600002 = 777575.
    EXPECT_EQ(after, (u64(5381u * 33u + 600002u) << 32) | 5381u);
    // The newest equality record is the one of T, and it takes T twice, so the hash step is
    // applied twice.
    const Intrinsic& equal = b->GetIntrinsics(MakeKey(kGlobal, "opEqual"))[0];
    EXPECT_EQ(equal.signatureHash >> 32, (5381u * 33u + 600002u) * 33u + 600002u);
    // Once finalised, a registry doesn't compute the hashes again: T moves to 600003, yet the
    // second Finalise leaves the hash of 600002 in place.
    b->RegisterValueType(600003, kGlobal, "T", zero, none);
    b->Finalise();
    EXPECT_EQ(f->signatureHash, after);
}

TEST(Bindings, CopiesShareTypeRecordsAndNamedObjects)
{
    Reference<Bindings> source = Bindings::Create();
    Reference<String> named(new (*Strova::Detail::kStandardAllocator) String(L"x"));
    source->RegisterExternalObject(*source->stringType, kGlobal, "named", *named, true);
    EXPECT_EQ(named->GetRetainCount(), 2u);
    const u32 stringCount = source->stringType->GetRetainCount();
    {
        Reference<Bindings> copy = source->Clone();
        EXPECT_EQ(named->GetRetainCount(), 3u);
        EXPECT_EQ(copy->stringType, source->stringType);
        // Type records aren't copied; the clone takes further references to the same ones.
        EXPECT_GT(source->stringType->GetRetainCount(), stringCount);
        EXPECT_FALSE(copy->IsFinalised());
        EXPECT_EQ(copy->GetIntrinsicTable().GetSize(), 27u);
        EXPECT_EQ(copy->GetNullObject(*copy->stringType), &GetEmptyString());

        // A hook changed through one is seen by the other; a new type stays in the copy.
        copy->stringType->threadSafeCopy = &NonThreadSafeCopy;
        EXPECT_EQ(source->stringType->threadSafeCopy, &NonThreadSafeCopy);
        copy->stringType->threadSafeCopy = &TrivialThreadSafeCopy;
        Array<Member> none;
        const u8 zero[4] = {};
        copy->RegisterValueType(500001, kGlobal, "Mine", zero, none);
        EXPECT_EQ(source->GetTypes(MakeKey(kGlobal, "Mine")).GetSize(), 0u);

        // Interned texts outlive the registry that interned them while a copy holds them.
        ArrayViewOfType<const char> text = copy->AquireStaticString(Array<char>("kept"));
        Reference<Bindings> second = copy->Clone();
        // Drops the registry that interned the text; the one cloned from it must keep the text
        // alive at the same address.
        copy = Reference<Bindings>();
        EXPECT_EQ(Str(*second->GetStaticString(Djb2("kept"))), "kept");
        EXPECT_EQ(second->GetStaticString(Djb2("kept"))->GetData(), text.data);
    }
    // Both clones are gone and have given up their references; a count left higher would be a
    // leak.
    EXPECT_EQ(named->GetRetainCount(), 2u);
    EXPECT_EQ(source->stringType->GetRetainCount(), stringCount);

    // Replacing a retained named object releases the old one.
    source->RegisterExternalObject(*source->stringType, kGlobal, "named", GetEmptyString(), false);
    // Only the local reference is left. The empty string is registered without a retain, as it is
    // static and never freed.
    EXPECT_EQ(named->GetRetainCount(), 1u);
    ASSERT_EQ(source->GetExternalObjects(MakeKey(kGlobal, "named")).GetSize(), 1u);
    EXPECT_EQ(source->GetExternalObjects(MakeKey(kGlobal, "named"))[0].object, &GetEmptyString());
}

TEST(Bindings, ConcurrentTypeReferencesCountAtomically)
{
    Reference<Bindings> b = Bindings::Create();
    Type* shared = b->stringType;
    const u32 before = shared->GetRetainCount();
    auto churn = [shared]
    {
        // Each round takes two references and drops both. With 20000 rounds in each of two
        // threads, a plain counter would very likely lose an update and end at another value.
        for (int i = 0; i < 20000; ++i)
        {
            TypeReference held(shared);
            TypeReference copy = held;
        }
    };
    std::thread a(churn), c(churn);
    a.join();
    c.join();
    EXPECT_EQ(shared->GetRetainCount(), before);
}

TEST(KeyFilter, HoldsEveryAddedKeyThroughItsGrowthAndPassesFewOthers)
{
    // The table is the model: every key it holds must pass, after each rebuild too.
    Sequence<u64> table;
    KeyFilter filter;
    // The filter may be wrong in one direction only: a key that was added must pass, while a
    // stranger may pass now and then.
    EXPECT_FALSE(filter.MayHold(MakeKey(kGlobal, "f")));
    u32 seed = 1;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (u32 n = 0; n < 3000; ++n)
    {
        // Few namespaces and many names, as a program's keys are.
        const u64 key = MakeKey(kGlobal + next() % 3, next());
        table.Insert(key);
        // The key goes into the table first, so that a rebuild from the table during Add includes
        // it.
        filter.Add(key, table);
        // n & (n + 1) is 0 when n + 1 is a power of two, so the full check runs after 1, 2, 4, ...
        // 2048 additions and once more after the last one.
        if ((n & (n + 1)) != 0 && n != 2999) continue;
        for (u32 i = 0; i < table.GetSize(); ++i)
            ASSERT_TRUE(filter.MayHold(table.GetKey(i))) << n << " " << i;
    }
    u32 passed = 0;
    for (u32 i = 0; i < 3000; ++i)
    {
        const u64 key = MakeKey(kGlobal + next() % 3, next());
        if (table.Search(key) < 0 && filter.MayHold(key)) ++passed;
    }
    // Only keys absent from the table are counted, and fewer than a tenth of the 3000 tried may
    // get through.
    EXPECT_LT(passed, 300u);
}

TEST(Bindings, LookupsFindEveryRecordInTheRegistryAndItsCopy)
{
    Reference<Bindings> b = Bindings::Create();
    const Argument one[1] = {ByValue(b->int32Type)};
    std::vector<std::string> names;
    // All names are made before the first view is taken: a growing vector moves its strings, and
    // views into them could be left dangling.
    for (u32 i = 0; i < 300; ++i)
        names.push_back("f" + std::to_string(i));
    for (u32 i = 0; i < 300; ++i)
    {
        const ArrayViewOfType<const char> name = MakeView(names[i].c_str());
        // Odd numbers go to N and even ones to the global namespace, so f1 is found only under N
        // and f2 only under the global key.
        b->RegisterFunction(true, Entry(&Nothing), i % 2 ? Djb2("N") : kGlobal, name, 0, ByValue(b->voidType), one);
        b->RegisterIntrinsic(Opcode::intrinsicAddInt32Pair, 0, 0, name, ByValue(b->int32Type), one);
        Array<Member> none;
        const u8 zero[4] = {};
        b->RegisterValueType(600000 + i, kGlobal, name, zero, none);
    }
    Reference<Bindings> copy = b->Clone();
    for (const Bindings* r : {b.Get(), copy.Get()})
        for (u32 i = 0; i < 300; ++i)
        {
            const ArrayViewOfType<const char> name = MakeView(names[i].c_str());
            EXPECT_EQ(r->GetExternalFunctions(MakeKey(i % 2 ? Djb2("N") : kGlobal, name)).GetSize(), 1u) << i;
            EXPECT_TRUE(r->GetExternalFunctions(MakeKey(i % 2 ? kGlobal : Djb2("N"), name)).Empty()) << i;
            EXPECT_EQ(r->GetIntrinsics(MakeKey(kGlobal, name)).GetSize(), 1u) << i;
            ASSERT_NE(r->SearchType(MakeKey(kGlobal, name)), nullptr) << i;
            EXPECT_EQ(r->SearchType(MakeKey(kGlobal, name))->rttid, 600000 + i);
            EXPECT_EQ(r->SearchType(MakeKey(Djb2("N"), name)), nullptr);
        }
}

namespace
{
// The first record under the key with the signature and count, read from the whole list.
const Intrinsic* FirstExact(const Bindings& b, u64 key, u64 signature, u32 count)
{
    // Walks the list from the newest record on, without any index; its answer is the measure that
    // ExactIntrinsic is held against.
    for (const Intrinsic& record : b.GetIntrinsics(key))
        if (record.signatureHash == signature && record.arguments.GetSize() == count) return &record;
    return nullptr;
}
} // namespace

// The exact search gives what reading the whole list gives: under one key of many records (every
// value type's "opEqual"), the newest of a signature; in a copy, the copy's record; after a type
// took a new run-time index and the hashes were computed again, the records under the new hash.
TEST(Bindings, TheExactIntrinsicIsTheFirstOfItsSignatureUnderItsKey)
{
    Reference<Bindings> b = Bindings::Create();
    const u8 zero[4] = {};
    std::vector<std::string> names;
    for (u32 i = 0; i < 64; ++i)
        names.push_back("S" + std::to_string(i));
    std::vector<Type*> types;
    for (u32 i = 0; i < 64; ++i)
    {
        Array<Member> none;
        // Each registration adds an equality record under the same key, so the exact search has a
        // long list to pick from.
        types.push_back(b->RegisterValueType(810000 + i, kGlobal, MakeView(names[i].c_str()), zero, none));
        ASSERT_NE(types.back(), nullptr);
    }
    const Argument threes[2] = {ByValue(types[3]), ByValue(types[3])};
    const Intrinsic* add = b->RegisterIntrinsic(Opcode::intrinsicAddInt32Pair, 0, 0, "opAdd", ByValue(types[3]), threes);
    const Argument pair[2] = {ByValue(b->int32Type), ByValue(b->int32Type)};
    const Intrinsic* older = b->RegisterIntrinsic(Opcode::intrinsicValueEqual, 1, 0, "opEqual", ByValue(b->uint8Type), pair);
    // Has the same signature as the built-in Int32 record and as `older`; the operands 1 and 2
    // only set the two apart. Three records match, and the newest must win.
    const Intrinsic* newer = b->RegisterIntrinsic(Opcode::intrinsicValueEqual, 2, 0, "opEqual", ByValue(b->uint8Type), pair);
    const u64 equal = MakeKey(kGlobal, "opEqual");
    ASSERT_EQ(b->ExactIntrinsic(equal, older->signatureHash, 2), newer);
    // Misses on the argument count, then on one changed hash bit, then on the namespace.
    EXPECT_EQ(b->ExactIntrinsic(equal, older->signatureHash, 1), nullptr);
    EXPECT_EQ(b->ExactIntrinsic(equal, older->signatureHash ^ 1, 2), nullptr);
    EXPECT_EQ(b->ExactIntrinsic(MakeKey(Djb2("N"), "opEqual"), older->signatureHash, 2), nullptr);

    // Asks for the signature of each record under the five names and expects what the plain walk
    // gives. Where several records share a signature, that is the first of them and not always the
    // record in hand.
    auto agrees = [](const Bindings& r, const char* label)
    {
        for (const char* name : {"opEqual", "opInequal", "cast", "opAdd", "opNext"})
        {
            const u64 key = MakeKey(kGlobal, MakeView(name));
            ASSERT_FALSE(r.GetIntrinsics(key).Empty()) << name;
            for (const Intrinsic& record : r.GetIntrinsics(key))
                EXPECT_EQ(r.ExactIntrinsic(key, record.signatureHash, record.arguments.GetSize()),
                          FirstExact(r, key, record.signatureHash, record.arguments.GetSize()))
                    << label << " " << Describe(record);
        }
    };
    agrees(*b, "registered");
    Reference<Bindings> copy = b->Clone();
    agrees(*copy, "copy");
    // The copy has intrinsic records of its own, so getting `newer` here would mean that its
    // search still points into the source.
    EXPECT_NE(copy->ExactIntrinsic(equal, older->signatureHash, 2), newer);

    // "S3" under a new index: the records that name it take their new hashes when they are
    // computed again, and are found under them.
    Array<Member> none;
    ASSERT_EQ(b->RegisterValueType(820003, kGlobal, MakeView(names[3].c_str()), zero, none), types[3]);
    b->Finalise();
    agrees(*b, "finalised");
    const u64 now = static_cast<u64>(SignatureHashOf(threes)) << 32 | SignatureHashOf({});
    // `add` is still the same record: Finalise changes its hash in place, from the one made with
    // 810003 to the one made with 820003.
    EXPECT_EQ(add->signatureHash, now);
    EXPECT_EQ(b->ExactIntrinsic(MakeKey(kGlobal, "opAdd"), now, 2), add);
    // Registering S3 again put its equality record at the front, ahead of `newer`, so the first of
    // the list is expected here.
    EXPECT_EQ(b->ExactIntrinsic(equal, now, 2), &b->GetIntrinsics(equal)[0]);
}
