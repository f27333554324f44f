#include "strova/core/core.h"
#include "testing/counting_allocator.h"
#include "testing/test_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

using namespace Strova;

namespace
{
struct B : Object
{
    static const ObjectClass kObjectType;
    B() { m_class = &kObjectType; }
};
struct C : B
{
    static const ObjectClass kObjectType;
    C() { m_class = &kObjectType; }
};
const ObjectClass B::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<B>::value, "Tests::B",
                                 Key("Tests::B"));
const ObjectClass C::kObjectType(&B::kObjectType, &RunTimeTypeIndex<C>::value, "Tests::C", Key("Tests::C"));
struct Unrelated : Object
{
    static const ObjectClass kObjectType;
};
const ObjectClass Unrelated::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Unrelated>::value,
                                         "Tests::U", Key("Tests::U"));

// Builds one more object while its own constructor arguments are evaluated.
struct Nested : Object
{
    explicit Nested(Object* inner) : m_inner(inner) {}
    Reference<Object> m_inner;
};

struct Throws : Object
{
    Throws() { throw std::runtime_error("no"); }
};
} // namespace

TEST(ObjectModel, StaticAndLocalObjectsAreNeverFreed)
{
    Testing::DeathRecord record;
    {
        Testing::TestObject local(record);
        EXPECT_EQ(local.GetCountWord(), 0xFF000000u);
        for (int i = 0; i < 3; ++i)
            local.RetainAtomic();
        EXPECT_EQ(local.GetRetainCount(), 3u);
        for (int i = 0; i < 3; ++i)
            local.ReleaseAtomic();
        EXPECT_EQ(record.deaths, 0);
        EXPECT_FALSE(local.IsOnHeap());
    }
    EXPECT_EQ(record.deaths, 1);
}

TEST(ObjectModel, HeapObjectIsFreedByLastReleaseThroughItsAllocator)
{
    Testing::CountingAllocator allocator;
    Testing::DeathRecord record;
    auto* object = new (allocator) Testing::TestObject(record, 7);
    EXPECT_EQ(object->GetCountWord(), 0u);
    EXPECT_EQ(object->GetAllocator(), &allocator);
    EXPECT_EQ(allocator.GetLive(), 1u);
    {
        Reference<Testing::TestObject> held(object);
        EXPECT_EQ(held->GetRetainCount(), 1u);
        Reference<Testing::TestObject> copy = held;
        EXPECT_EQ(held->GetRetainCount(), 2u);
    }
    EXPECT_EQ(record.deaths, 1);
    EXPECT_EQ(allocator.GetLive(), 0u);
    EXPECT_EQ(allocator.GetFrees(), 1u);
}

TEST(ObjectModel, NestedCreationMatchesSlotsByAddress)
{
    Testing::CountingAllocator outer, inner;
    auto* a = new (outer) Nested(new (inner) Nested(nullptr));
    EXPECT_EQ(a->GetAllocator(), &outer);
    EXPECT_EQ(a->m_inner->GetAllocator(), &inner);
    EXPECT_EQ(Detail::GetPendingFreeMask(), 0xFF);
    {
        Reference<Object> hold(a);
    }
    EXPECT_EQ(outer.GetLive(), 0u);
    EXPECT_EQ(inner.GetLive(), 0u);
}

TEST(ObjectModel, MoreThanEightPendingAllocationsAreAllHeapOwned)
{
    Testing::CountingAllocator allocator;
    // Twelve levels of creation inside constructor arguments.
    auto* o = new (allocator)
        Nested(new (allocator) Nested(new (allocator) Nested(new (allocator) Nested(new (allocator) Nested(
            new (allocator) Nested(new (allocator) Nested(new (allocator) Nested(new (allocator) Nested(
                new (allocator) Nested(new (allocator) Nested(new (allocator) Nested(nullptr))))))))))));
    EXPECT_EQ(Detail::GetPendingFreeMask(), 0xFF);
    EXPECT_EQ(Detail::GetPendingOverflowCount(), 0u);
    Object* walk = o;
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_TRUE(walk->IsOnHeap()) << "level " << i;
        walk = static_cast<Nested*>(walk)->m_inner.GetObject();
    }
    {
        Reference<Object> hold(o);
    }
    EXPECT_EQ(allocator.GetLive(), 0u);
}

TEST(ObjectModel, ThrowingConstructorFreesItsBlockAndLeavesNoStaleSlot)
{
    Testing::CountingAllocator allocator;
    EXPECT_THROW(new (allocator) Throws(), std::runtime_error);
    EXPECT_EQ(allocator.GetLive(), 0u);
    EXPECT_EQ(Detail::GetPendingFreeMask(), 0xFF);
    // An exception while the constructor's arguments are evaluated.
    auto fail = []() -> Object* { throw std::runtime_error("args"); };
    EXPECT_THROW(new (allocator) Nested(fail()), std::runtime_error);
    EXPECT_EQ(allocator.GetLive(), 0u);
    EXPECT_EQ(Detail::GetPendingFreeMask(), 0xFF);
    // A later object on the stack at a reused address must not claim a stale slot.
    Nested local(nullptr);
    EXPECT_FALSE(local.IsOnHeap());
}

TEST(ObjectModel, ClassTestFollowsParents)
{
    C c;
    EXPECT_TRUE(c.IsKindOf(C::kObjectType));
    EXPECT_TRUE(c.IsKindOf(B::kObjectType));
    EXPECT_TRUE(c.IsKindOf(Object::kObjectType));
    EXPECT_FALSE(c.IsKindOf(Unrelated::kObjectType));
    B b;
    EXPECT_FALSE(b.IsKindOf(C::kObjectType));
}

TEST(ObjectModel, RootRecordAndKeys)
{
    EXPECT_EQ(Object::kObjectType.parent, nullptr);
    EXPECT_STREQ(Object::kObjectType.name, "Strova::Object");
    EXPECT_EQ(Object::kObjectType.key.value, 0x8FED9F2Fu);
    EXPECT_NE(Object::kObjectType.GetTypeIndex(), 0u);
    EXPECT_TRUE(ObjectLayout::Check());
}

TEST(ObjectModel, Djb2TakesBytesAsSigned)
{
    struct Case
    {
        const char* text;
        u32 expected;
    };
    const Case cases[] = {
        {"", 5381u},
        {"a", 5381u * 33u + 97u},
        {"\xC3\xA9", (5381u * 33u + static_cast<u32>(-61)) * 33u + static_cast<u32>(-87)},
        {"Strova::Object", 0x8FED9F2Fu},
        {"ZoveVM", 0xE1EA5B0Cu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Key(c.text).value, c.expected) << c.text;
    static_assert(Key("ZoveVM").value == 0xE1EA5B0Cu);
    EXPECT_EQ(Key().value, 5381u);
    // A literal 0 where a key is wanted is a mistake, not the hash of a null text.
    static_assert(!std::is_convertible_v<std::nullptr_t, Key>);
    static_assert(!std::is_convertible_v<std::nullptr_t, Key64>);
    static_assert(!std::is_constructible_v<Address, u32, std::nullptr_t>);
    static_assert(std::is_constructible_v<Address, u32, const char(&)[4]>);
}

TEST(ObjectModelConcurrent, TypeIndexIsTakenOnce)
{
    std::vector<u32> slots(64, 0);
    std::vector<std::vector<u32>> seen(4, std::vector<u32>(slots.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back(
            [&, t]
            {
                for (std::size_t i = 0; i < slots.size(); ++i)
                    seen[t][i] = Detail::TakeTypeIndex(slots[i]);
            });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        EXPECT_NE(seen[0][i], 0u);
        for (std::size_t t = 1; t < seen.size(); ++t)
            EXPECT_EQ(seen[t][i], seen[0][i]) << i;
        if (i != 0)
        {
            EXPECT_NE(seen[0][i], seen[0][i - 1]);
        }
    }
}

TEST(ObjectModel, ReferencesStartAtNullObjects)
{
    Reference<Object, false> untyped;
    EXPECT_EQ(untyped.GetObject(), &Detail::gNullObject);
    Reference<Object> typed;
    EXPECT_EQ(typed.GetObject(), &Detail::gNullObject);
    Reference<ObjectOf<Array<char>>> text;
    EXPECT_EQ(text.Get(), Detail::NullInstance<ObjectOf<Array<char>>>::instance);
    Reference<ObjectOf<Array<char>>, false> loose;
    EXPECT_EQ(loose.GetObject(), &Detail::gNullObject);
    EXPECT_TRUE(loose.IsNull());
    // A typed holder made from an untyped one that holds the untyped null takes T's null.
    Reference<ObjectOf<Array<char>>> adopted(loose);
    EXPECT_EQ(adopted.Get(), Detail::NullInstance<ObjectOf<Array<char>>>::instance);
    EXPECT_EQ(adopted->GetSize(), 0u);
    Reference<Object> base(loose);
    EXPECT_EQ(base.GetObject(), &Detail::gNullObject);
    // Used as a T, the untyped null object is T's null instance, or no object where T has none:
    // never an object of a type it is not.
    EXPECT_EQ(loose.Get(), Detail::NullInstance<ObjectOf<Array<char>>>::instance);
    EXPECT_EQ(&*loose, Detail::NullInstance<ObjectOf<Array<char>>>::instance);
    Reference<C> none;
    EXPECT_EQ(none.GetObject(), &Detail::gNullObject);
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.Get(), nullptr);
    const Reference<C, false> loosely;
    EXPECT_EQ(loosely.operator->(), nullptr);
    // A real object passes through unchanged.
    ObjectOf<Array<char>> held;
    Reference<ObjectOf<Array<char>>, false> looseHeld(&held);
    Reference<ObjectOf<Array<char>>> typedHeld(looseHeld);
    EXPECT_EQ(typedHeld.Get(), &held);
}

TEST(ObjectModel, MovedFromReferenceHoldsNullAndMoveAssignExchanges)
{
    Testing::DeathRecord record;
    Testing::CountingAllocator allocator;
    Reference<Testing::TestObject> a(new (allocator) Testing::TestObject(record, 1));
    Reference<Testing::TestObject> b(new (allocator) Testing::TestObject(record, 2));
    a = std::move(b);
    EXPECT_EQ(a->GetValue(), 2);
    EXPECT_EQ(b->GetValue(), 1);
    Reference<Testing::TestObject> c(std::move(a));
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(c->GetValue(), 2);
    c = c; // self-assignment keeps the object
    EXPECT_EQ(c->GetRetainCount(), 1u);
}

TEST(ObjectModel, RegisteredRecordsExist)
{
    EXPECT_EQ(Detail::FindClass(Key("Strova::Object")), &Object::kObjectType);
    EXPECT_EQ(Detail::FindClass(Key("Tests::C")), &C::kObjectType);
    EXPECT_EQ(Detail::FindClass(Key("System::File")) != nullptr, true);
    EXPECT_GE(Detail::GetClassCount(), 5u);
}
