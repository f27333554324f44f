/*
 * Builds instances of the script templates ObjectOf, Tuple and Map and checks them through their
 * type records, hooks and natives. The fixture registers value types of chosen sizes and one
 * object type, since size, object members and the ability to form cycles decide whether an
 * instance is made and which flags it gets. Created objects are then read and written by natives
 * over the context's stack or through the encode and decode hooks, whose exact bytes are compared.
 * Natives return objects with a reference of their own, which the tests drop after taking theirs.
 */
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/library/map.h"
#include "strova/vm/library/object_of.h"
#include "strova/vm/library/tests/core_fixture.h"
#include "strova/vm/library/tuple.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace VMLibraryTesting;

namespace
{
class Containers : public CoreFixture
{
protected:
    Containers()
    {
        Array<Member> none;
        // Nonzero default bytes, so that a box or an absent map entry shows that it took the
        // type's default and not plain zeros.
        const u8 twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        const u8 two[2] = {};
        const u8 sixteen[16] = {};
        const u8 sixtyFour[64] = {};
        vec3 = b().RegisterValueType(2001, kGlobal, "Vec3", ArrayViewOfType<const u8>(twelve, 12), none);
        pair16 = b().RegisterValueType(2002, kGlobal, "Pair16", ArrayViewOfType<const u8>(two, 2), none);
        wide16 = b().RegisterValueType(2003, kGlobal, "Wide16", ArrayViewOfType<const u8>(sixteen, 16), none);
        wide64 = b().RegisterValueType(2004, kGlobal, "Wide64", ArrayViewOfType<const u8>(sixtyFour, 64), none);
        // Unlike String, this type counts as able to take part in a cycle, which changes the flags
        // of a tuple that contains it.
        cell = b().RegisterObjectType(CellClass(), kGlobal, "Cell", false, false, &CreateCell, {}, none);
    }
    static const ObjectClass& CellClass() { return AquireObjectRTTI(Object::kObjectType, 0, MakeView("Cell")); }
    static Object* CreateCell(Context*, const Type&)
    {
        Object* o = new (*Strova::Detail::kStandardAllocator) Object();
        return o;
    }
    // The created object ends up with a count of one, held by the returned Reference.
    Reference<Object> New(Type& type) { return Reference<Object>(type.create(context.Get(), type)); }
    const Intrinsic* IntrinsicOf(const char* name, const Type& argument)
    {
        // One name can have several overloads, so the first argument's type tells them apart; null
        // means there is none for that type.
        for (const Intrinsic& i : b().GetIntrinsics(MakeKey(kGlobal, MakeView(name))))
            if (i.arguments.GetSize() && i.arguments[0].type.Get() == &argument) return &i;
        return nullptr;
    }

    Type* vec3 = nullptr;
    Type* pair16 = nullptr;
    Type* wide16 = nullptr;
    Type* wide64 = nullptr;
    Type* cell = nullptr;
};

// ObjectOf

TEST_F(Containers, NativeBoxesAreTheFrameworksValueObjects)
{
    Type* box = Instance("ObjectOf", {b().int32Type});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Str(box->name), "ObjectOf@Int32");
    EXPECT_EQ(box->objectClass, &ObjectOf<s32>::kObjectType);
    // Compared whole, so a flag too many fails as well; kTypeScriptObject is absent here, unlike
    // in the box for Vec3.
    EXPECT_EQ(box->flags, kTypeDefaultCtr | kTypeAssignable | kTypeNullable | kTypeNonCircular | kTypeThreadsafe);
    EXPECT_EQ(box->templateKey, MakeKey(kGlobal, Djb2("ObjectOf")));
    ASSERT_EQ(box->members.GetSize(), 1u);
    EXPECT_EQ(box->members[0].nameKey, Djb2("value"));

    Run(Native("opCreate", {b().int32Type}, box), s32{7});
    Reference<Object> seven(Result<Object*>());
    // The result came with one reference and Reference added another; dropping the first leaves
    // the box owned by "seven" alone.
    seven->ReleaseAtomic();
    EXPECT_EQ(Encoded(*box, *seven), (std::vector<u8>{7, 0, 0, 0}));
    EXPECT_EQ(static_cast<ObjectOf<s32>&>(*seven).GetValue(), 7);
    // The cast reads the value where the member lies.
    const Intrinsic* cast = IntrinsicOf("opCast", *box);
    ASSERT_NE(cast, nullptr);
    EXPECT_EQ(cast->opcode, static_cast<u8>(Opcode::PushMemberByValue));
    // The cast is a plain member read: its operand is the byte offset from the object's start and
    // its sizeField the number of bytes.
    EXPECT_EQ(reinterpret_cast<const u8*>(seven.Get()) + cast->operand,
              reinterpret_cast<const u8*>(&static_cast<ObjectOf<s32>&>(*seven).GetValue()));
    EXPECT_EQ(cast->sizeField, 4);
    const Intrinsic* inequal = IntrinsicOf("opInequal", *box);
    ASSERT_NE(inequal, nullptr);
    EXPECT_EQ(inequal->opcode, static_cast<u8>(Opcode::intrinsicObjectInequal));

    Type* bytes = Instance("ObjectOf", {b().uint8Type});
    Run(Native("opCreate", {b().uint8Type}, bytes), u8{200});
    Reference<Object> big(Result<Object*>());
    big->ReleaseAtomic();
    EXPECT_EQ(Encoded(*bytes, *big), (std::vector<u8>{0xC8}));

    // The null object of a box holds zero; three bytes cannot fill a Float32 box.
    Type* floats = Instance("ObjectOf", {b().float32Type});
    Reference<Object> f = New(*floats);
    EXPECT_EQ(static_cast<ObjectOf<float>&>(*f).GetValue(), 0.0f);
    // A value other than zero, so that a decode which wrote anything would show. Too few bytes
    // leave the box unchanged and the input unread.
    static_cast<ObjectOf<float>&>(*f).GetValue() = 2.5f;
    const u8 three[3] = {1, 2, 3};
    Data::Decoder decoder(three, 3);
    EXPECT_EQ(floats->decode(context.Get(), *floats, *f, decoder), f.Get());
    EXPECT_EQ(static_cast<ObjectOf<float>&>(*f).GetValue(), 2.5f);
    EXPECT_EQ(decoder.GetRemaining(), 3u);
}

TEST_F(Containers, ScriptValueTypesAreBoxedAsScriptObjects)
{
    // A string is an object already and gets no box.
    EXPECT_EQ(Instance("ObjectOf", {b().stringType}), nullptr);
    Type* box = Instance("ObjectOf", {vec3});
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->Has(kTypeScriptObject));
    Reference<Object> made = New(*box);
    const Intrinsic* cast = IntrinsicOf("opCast", *box);
    ASSERT_NE(cast, nullptr);
    EXPECT_EQ(cast->sizeField, 12);
    const u8* value = reinterpret_cast<const u8*>(made.Get()) + cast->operand;
    // A new box starts with the type's default value, the bytes 1 to 12.
    EXPECT_EQ(std::vector<u8>(value, value + 12), (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// Tuple

TEST_F(Containers, ValueTuplesPackTheirMembersInAPowerOfTwo)
{
    Type* t = Instance("Tuple", {b().int32Type, b().float32Type, b().uint8Type});
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->IsObjectType());
    EXPECT_EQ(Str(t->name), "Tuple@(Int32,Float32,UInt8)");
    // 4 + 4 + 1 = 9 bytes, rounded up to 16.
    EXPECT_EQ(t->size, 16);
    ASSERT_EQ(t->members.GetSize(), 3u);
    const char* names[3] = {"a", "b", "c"};
    const s16 offsets[3] = {0, 4, 8};
    for (u32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(t->members[i].nameKey, Djb2(names[i]));
        EXPECT_EQ(t->members[i].variable.GetOffset(), offsets[i]);
    }
    EXPECT_EQ(std::vector<u8>(t->defaultValue.begin(), t->defaultValue.end()), std::vector<u8>(16, 0));
    ASSERT_NE(IntrinsicOf("opEqual", *t), nullptr);

    // h = djb2(name) + namespace × 33 + 5381 × 33², then × 33 + each member's type index.
    u32 h = Djb2("Tuple@(Int32,Float32,UInt8)") + kGlobal * 33u + 5381u * 33u * 33u;
    for (Type* m : {b().int32Type, b().float32Type, b().uint8Type})
        h = h * 33u + m->rttid;
    EXPECT_EQ(t->rttid, h);

    struct Case
    {
        std::initializer_list<Type*> members;
        u32 size;
    };
    // An empty tuple still takes one byte, and 12 + 2 = 14 rounds up to 16.
    const Case sizes[] = {{{b().int32Type, b().int32Type}, 8}, {{b().uint8Type}, 1}, {{}, 1}, {{vec3, pair16}, 16}};
    for (const Case& c : sizes)
    {
        Type* made = Instance("Tuple", c.members);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->size, c.size);
    }
    // The same member list gives the same type, by either road.
    Type* const twoInts[2] = {b().int32Type, b().int32Type};
    EXPECT_EQ(InstantiateTuple(*environment, ArrayViewOfType<Type* const>(twoInts, 2)),
              Instance("Tuple", {b().int32Type, b().int32Type}));
}

TEST_F(Containers, TuplesTheSizeFieldsCannotDescribeAreRefused)
{
    // 128 bytes fit the one-byte fields; 8 × 64 = 512 do not, nor 129 rounded to 256.
    EXPECT_NE(Instance("Tuple", {wide64, wide64}), nullptr);
    EXPECT_EQ(Instance("Tuple", {wide64, wide64, b().uint8Type}), nullptr);
    EXPECT_EQ(Instance("Tuple", {wide64, wide64, wide64, wide64, wide64, wide64, wide64, wide64}), nullptr);
}

TEST_F(Containers, TuplesWithObjectMembersAreObjectTypes)
{
    Type* t = Instance("Tuple", {b().stringType, b().int32Type});
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsObjectType());
    EXPECT_TRUE(t->Has(kTypeNonCircular));
    EXPECT_TRUE(t->Has(kTypeScriptObject));
    Reference<Object> made = New(*t);
    // Object members start as new objects of their types; "b" follows "a"'s reference.
    const u32 a = static_cast<u16>(t->members[0].variable.GetOffset());
    EXPECT_EQ(static_cast<u16>(t->members[1].variable.GetOffset()), a + 8);
    Object* first;
    // Copies the reference out of the raw object; it is borrowed from the tuple and not counted.
    std::memcpy(&first, reinterpret_cast<const u8*>(made.Get()) + a, 8);
    ASSERT_NE(CastString(*first), nullptr);
    EXPECT_EQ(CastString(*first)->GetSize(), 0u);

    Type* cyclic = Instance("Tuple", {cell});
    ASSERT_NE(cyclic, nullptr);
    EXPECT_FALSE(cyclic->Has(kTypeNonCircular));
    // An object member is created along with the tuple, so its type must be default constructible.
    // The member list differs from the one above, so the tuple already made for "cell" alone
    // cannot be returned.
    cell->flags &= ~kTypeDefaultCtr;
    EXPECT_EQ(Instance("Tuple", {cell, b().int32Type}), nullptr);
}

// Map

TEST_F(Containers, MapKeysAreValuesOfFourOrEightBytes)
{
    struct Case
    {
        Type* key;
        bool made;
    };
    // One and sixteen bytes are refused for their size, the string because it is an object.
    const Case cases[] = {{b().uint8Type, false}, {wide16, false}, {b().stringType, false}, {b().int32Type, true},
                          {b().float32Type, true}, {b().key32Type, true}};
    for (const Case& c : cases)
        EXPECT_EQ(Instance("Map", {c.key, b().stringType}) != nullptr, c.made) << Str(c.key->name);
}

TEST_F(Containers, ObjectMapsReadWriteAndClear)
{
    Type* m = Instance("Map", {b().int32Type, b().stringType});
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->Has(kTypeNonCircular));
    EXPECT_FALSE(m->Has(kTypeThreadsafe));
    Reference<Object> map = New(*m);
    // Strings cannot form a cycle, so the context does not track the map.
    EXPECT_TRUE(context.tracked.empty());
    const ExternalFunction& get = Native("opGet", {m, b().int32Type});
    const ExternalFunction& set = Native("opSet", {m, b().int32Type, b().stringType});
    EXPECT_TRUE(get.fast && (get.flags & 1));

    // Reads one entry and returns its text, dropping the result's own reference so that repeated
    // reads do not leak the string.
    auto Get = [&](s32 key) {
        Run(get, map.Get(), key);
        Reference<String> s(static_cast<String*>(Result<Object*>()));
        s->ReleaseAtomic();
        return W(s);
    };
    Run(set, map.Get(), s32{1}, S(L"one"));
    Run(set, map.Get(), s32{-1}, S(L"minus"));
    EXPECT_EQ(Get(1), L"one");
    // An absent key reads as the empty string and is not added; the count below is still 2.
    EXPECT_EQ(Get(5), L"");
    auto& entries = static_cast<ObjectMap<u32, false>&>(*map).entries;
    EXPECT_EQ(entries.GetSize(), 2u);
    // -1 is 0xFFFFFFFF: it sorts after 1 and is written last.
    const std::vector<u8> bytes = Encoded(*m, *map);
    // A 16-bit count, then for each entry the 4-byte key, a 16-bit length in characters and the
    // characters, low byte first.
    EXPECT_EQ(bytes, (std::vector<u8>{2, 0, 1, 0, 0, 0, 3, 0, 'o', 0, 'n', 0, 'e', 0, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0,
                                      'm', 0, 'i', 0, 'n', 0, 'u', 0, 's', 0}));

    // Storing the null keeps the key; only Clear with the key removes it.
    Run(set, map.Get(), s32{1}, &GetEmptyString());
    EXPECT_EQ(entries.GetSize(), 2u);
    Run(Native("Clear", {m, b().int32Type}), map.Get(), s32{1});
    // Key 9 is absent and clearing it changes nothing, so one entry remains after both calls.
    Run(Native("Clear", {m, b().int32Type}), map.Get(), s32{9});
    EXPECT_EQ(entries.GetSize(), 1u);
    Run(Native("Clear", {m}), map.Get());
    Run(Native("Clear", {m}), map.Get());
    EXPECT_EQ(entries.GetSize(), 0u);
    // The count is back at one, so no native kept a reference to the map.
    EXPECT_EQ(map->GetRetainCount(), 1u);
}

TEST_F(Containers, MapsOfCycleCapableValuesAreTrackedAndEmptiedByTheirContext)
{
    Type* m = Instance("Map", {b().key32Type, b().objectType});
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->Has(kTypeNonCircular));
    EXPECT_EQ(m->encode, nullptr);
    Reference<Object> map = New(*m);
    ASSERT_EQ(context.tracked.size(), 1u);
    // The map now holds itself, a cycle that counting alone cannot free.
    Run(Native("opSet", {m, b().key32Type, b().objectType}), map.Get(), Key(3u), map.Get());
    // Teardown empties the tracked map, which drops its reference to itself and leaves only the
    // test's.
    context.TearDown();
    EXPECT_EQ(map->GetRetainCount(), 1u);
    EXPECT_EQ((static_cast<ObjectMap<u32, true>&>(*map).entries.GetSize()), 0u);
}

TEST_F(Containers, ValueMapsCarryTheirValueSize)
{
    Type* m = Instance("Map", {b().int32Type, vec3});
    ASSERT_NE(m, nullptr);
    Reference<Object> map = New(*m);
    const ExternalFunction& get = Native("opGet", {m, b().int32Type});
    const ExternalFunction& set = Native("opSet", {m, b().int32Type, vec3});
    // Unlike those of the object map, this native is not fast, and it carries four bytes of user
    // data.
    EXPECT_FALSE(get.fast);
    EXPECT_EQ(get.flags & 1, 0);
    ASSERT_EQ(get.userData.GetSize(), 4u);

    struct V12
    {
        u8 bytes[12];
    };
    // Key 4 is not stored yet, so the answer is Vec3's default value, whose last byte is 12.
    Run(get, map.Get(), s32{4});
    V12 absent = Result<V12>();
    EXPECT_EQ(absent.bytes[11], 12);
    V12 v{};
    v.bytes[0] = 0xAB;
    Run(set, map.Get(), s32{4}, v);
    // The store consumes the map, the key and all 12 value bytes and returns nothing.
    EXPECT_EQ(context.stack.GetSize(), 0u);
    Run(get, map.Get(), s32{4});
    EXPECT_EQ(Result<V12>().bytes[0], 0xAB);
    std::vector<u8> expected{1, 0, 4, 0, 0, 0};
    expected.insert(expected.end(), v.bytes, v.bytes + 12);
    EXPECT_EQ(Encoded(*m, *map), expected);

    Reference<Object> empty = New(*m);
    EXPECT_EQ(Encoded(*m, *empty), (std::vector<u8>{0, 0}));
    EXPECT_EQ(map->GetRetainCount(), 1u);
}

TEST_F(Containers, MapDecodingKeepsTheLaterOfDuplicateKeys)
{
    Type* values = Instance("Map", {b().int32Type, b().int32Type});
    Type* objects = Instance("Map", {b().int32Type, b().stringType});
    Reference<Object> v = New(*values);
    Reference<Object> o = New(*objects);
    // Three entries: 5 to 1, 2 to 9, 5 to 7. The later 5 replaces the earlier one, and the map is
    // written back in key order: 2 to 9, then 5 to 7.
    const std::vector<u8> valueBytes{3, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0};
    Data::Decoder decoder(valueBytes.data(), static_cast<u32>(valueBytes.size()));
    values->decode(context.Get(), *values, *v, decoder);
    EXPECT_EQ(decoder.GetRemaining(), 0u);
    EXPECT_EQ(Encoded(*values, *v), (std::vector<u8>{2, 0, 2, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0}));

    // The same with object values: key 1 gets "x", then "y", and only "y" remains.
    const std::vector<u8> objectBytes{2, 0, 1, 0, 0, 0, 1, 0, 'x', 0, 1, 0, 0, 0, 1, 0, 'y', 0};
    Data::Decoder objectDecoder(objectBytes.data(), static_cast<u32>(objectBytes.size()));
    objects->decode(context.Get(), *objects, *o, objectDecoder);
    EXPECT_EQ(Encoded(*objects, *o), (std::vector<u8>{1, 0, 1, 0, 0, 0, 1, 0, 'y', 0}));
}

TEST_F(Containers, MapDecodingEndsQuietlyOnShortInput)
{
    Type* values = Instance("Map", {b().int32Type, b().int32Type});
    Type* objects = Instance("Map", {b().int32Type, b().stringType});
    Reference<Object> v = New(*values);
    Reference<Object> o = New(*objects);
    struct Case
    {
        std::vector<u8> bytes;
        u32 left;
        std::vector<u8> valueForm;
    };
    // Two bytes are too few for a count; a count promising more than follows leaves the value
    // map empty with only the count read.
    const Case cases[] = {{{0, 0}, 2, {0, 0}}, {{2, 0, 1, 0, 0, 0, 5, 0, 0, 0}, 8, {0, 0}}};
    // The second case promises two entries of 8 bytes but only 8 bytes follow, so not even the
    // complete first entry is kept.
    for (const Case& c : cases)
    {
        Data::Decoder decoder(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        values->decode(context.Get(), *values, *v, decoder);
        EXPECT_EQ(decoder.GetRemaining(), c.left);
        EXPECT_EQ(Encoded(*values, *v), c.valueForm);
    }
    // The object map reads the entries for which more than a key's bytes remain.
    const std::vector<u8> bytes{3, 0, 1, 0, 0, 0, 1, 0, 'x', 0, 2, 0, 0, 0};
    // The count says 3. The first entry takes 8 bytes and leaves 4, just the key 2 with no length
    // after it, so reading stops with one entry.
    Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
    objects->decode(context.Get(), *objects, *o, decoder);
    EXPECT_EQ(Encoded(*objects, *o), (std::vector<u8>{1, 0, 1, 0, 0, 0, 1, 0, 'x', 0}));
}
} // namespace
