/*
 * Exercises a table that maps an address, made of a type index and a key, to a reference-counted
 * object. Values go in through Setter, which wraps plain ones in ObjectOf<T>, and come back
 * through Find, which asks OnQueryObject. Watched logs the virtual store and remove calls, and
 * Peeker reads the table's size from its own destructor. Together they check ownership counts, the
 * order of removal and deletion, copying and moving, and the shared null table that stands in for
 * a missing one.
 */
#include "strova/data/dynamic.h"

#include "strova/glx/point.h"
#include "testing/counting_allocator.h"
#include "testing/test_object.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Strova;
using Data::Dynamic;

namespace
{
// Addresses the ObjectOf<T> wrapper, not T itself. Objects stored directly, such as a child
// Dynamic, have their own type index and need an Address built by hand.
template <class T> Address AddressOf(Key key)
{
    return Address(Data::Detail::TypeIndexOf<ObjectOf<T>>(), key);
}

template <class T> ObjectOf<T>* Find(const Dynamic& table, Key key)
{
    // Must start as null, because a query that finds nothing leaves the pointer as it was. The
    // cast below relies on the type index in the address to guarantee the object's type.
    Object* found = nullptr;
    table.OnQueryObject(AddressOf<T>(key), found);
    return static_cast<ObjectOf<T>*>(found);
}

// Records the calls that reach the virtual operations.
class Watched : public Dynamic
{
public:
    void OnStoreObject(Address address, Reference<Object>&& object) override
    {
        stores.push_back(address);
        // The value is read before the base call, since the reference is moved away there. Objects
        // other than ObjectOf<float> are logged by address only.
        if (auto* holder = dynamic_cast<ObjectOf<float>*>(object.GetObject()))
            storedValues.push_back(holder->GetValue());
        Dynamic::OnStoreObject(address, std::move(object));
    }
    void OnRemoveObject(Address address) override
    {
        removes.push_back(address);
        Dynamic::OnRemoveObject(address);
        // Runs after the base has removed the entry, and only while Clear() is at work. The flag
        // is reset first so that the store happens for one removal, not for each.
        if (storeWhileClearing && (GetState() & kClearing))
        {
            storeWhileClearing = false;
            Data::Detail::Setter<u32>::Store(*this, Key("late"), 1u);
        }
    }
    std::vector<Address> stores, removes;
    std::vector<float> storedValues;
    bool storeWhileClearing = false;
};

// Looks into its table while it is being deleted.
struct Peeker : Object
{
    explicit Peeker(Dynamic& t, u32& seen) : table(t), seenSize(seen) {}
    // The size seen here tells whether the table had already let go of its entry when it deleted
    // the object.
    ~Peeker() override { seenSize = table.GetSize(); }
    Dynamic& table;
    u32& seenSize;
};
} // namespace

TEST(Dynamic, ClassRecord)
{
    EXPECT_EQ(Detail::FindClass(Key("Data::Dynamic")), &Dynamic::kObjectType);
    EXPECT_EQ(Dynamic::kObjectType.parent, &Object::kObjectType);
    Dynamic table;
    EXPECT_TRUE(table.Is<Dynamic>());
    Reference<Dynamic> missing;
    EXPECT_EQ(missing->GetSize(), 0u); // the null table stands in
}

TEST(Dynamic, ValuesByTypeAndKey)
{
    Dynamic table;
    // Only a recognisable non-null marker, never dereferenced: a miss must leave the caller's
    // pointer alone.
    Object* untouched = reinterpret_cast<Object*>(&table);
    table.OnQueryObject(AddressOf<float>(Key("gain")), untouched);
    EXPECT_EQ(untouched, reinterpret_cast<Object*>(&table));

    // Four types under one key make four entries. The const in the setter's type does not count,
    // as Find<Key> and Find<RAZ::Point> show below.
    Data::Detail::Setter<float>::Store(table, Key("gain"), 0.5f);
    Data::Detail::Setter<Array<wchar_t>>::Store(table, Key("gain"), Array<wchar_t>(L"loud"));
    Data::Detail::Setter<const Key>::Store(table, Key("gain"), Key("k"));
    Data::Detail::Setter<const RAZ::Point>::Store(table, Key("gain"), RAZ::Point(1, 2));
    EXPECT_EQ(table.GetSize(), 4u);
    EXPECT_EQ(Find<float>(table, Key("gain"))->GetValue(), 0.5f);
    EXPECT_EQ(Find<Key>(table, Key("gain"))->GetValue(), Key("k"));
    EXPECT_EQ(Find<RAZ::Point>(table, Key("gain"))->GetValue(), RAZ::Point(1, 2));
    Data::RemoveObject<ObjectOf<float>>(table, Key("gain"));
    EXPECT_EQ(Find<float>(table, Key("gain")), nullptr);
    ASSERT_NE(Find<Array<wchar_t>>(table, Key("gain")), nullptr);
    EXPECT_EQ(Find<Array<wchar_t>>(table, Key("gain"))->GetValue(), MakeView(L"loud"));
    // Removing an address that was never stored does nothing, so the size stays at 3.
    table.OnRemoveObject(AddressOf<float>(Key("never stored")));
    EXPECT_EQ(table.GetSize(), 3u);
}

TEST(Dynamic, PlainValuesAreUpdatedInPlace)
{
    Watched table;
    Data::Detail::Setter<float>::Store(table, Key("x"), 1.0f);
    // Holding a reference keeps the object alive, so the later pointer comparison cannot be fooled
    // by a new object at a reused address.
    Reference<ObjectOf<float>> holder(Find<float>(table, Key("x")));
    ASSERT_EQ(table.stores.size(), 2u); // initial value first, then the value
    EXPECT_EQ(table.storedValues, (std::vector<float>{0.0f, 1.0f}));
    // Adds one store call, from 2 to 3, and changes the existing holder instead of replacing it.
    Data::Detail::Setter<float>::Store(table, Key("x"), 2.0f);
    EXPECT_EQ(table.stores.size(), 3u);
    EXPECT_EQ(holder->GetValue(), 2.0f);
    EXPECT_EQ(Find<float>(table, Key("x")), holder.Get());

    Data::Detail::Setter<Array<u8>>::Store(table, Key("b"), Array<u8>{1, 2, 3});
    // A shorter array must replace the old content whole, with nothing left of {1, 2, 3}.
    Data::Detail::Setter<Array<u8>>::Store(table, Key("b"), Array<u8>{4});
    EXPECT_EQ(Find<Array<u8>>(table, Key("b"))->GetValue(), (Array<u8>{4}).GetView());
}

TEST(Dynamic, ObjectsByReferenceAndAquire)
{
    Testing::DeathRecord record;
    Dynamic table;
    auto* child = new (*Detail::kStandardAllocator) Dynamic();
    // An object type is stored as itself, with no ObjectOf wrapper, so the query uses the type
    // index of Dynamic.
    Data::Detail::Setter<Dynamic>::Store(table, Key("child"), *child);
    Object* found = nullptr;
    table.OnQueryObject(Address(Data::Detail::TypeIndexOf<Dynamic>(), Key("child")), found);
    EXPECT_EQ(found, child);
    // The table's reference is the only one, so the table now owns the child.
    EXPECT_EQ(child->GetRetainCount(), 1u);

    struct Maker
    {
        static Object& Make(void* context)
        {
            // The context pointer leads to the counter, which shows how often the factory ran.
            ++*static_cast<int*>(context);
            return *new (*Detail::kStandardAllocator) ObjectOf<u32>(7u);
        }
    };
    int made = 0;
    Address address = AddressOf<u32>(Key("lazy"));
    Object& first = table.Aquire(address, &Maker::Make, &made);
    // The entry exists by now, so the factory is not called again and the same object comes back.
    Object& second = table.Aquire(address, &Maker::Make, &made);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first.GetRetainCount(), 1u);
}

// The shared null table stands for missing tables everywhere: what is written into it is
// let go, so it stays empty, and nothing handed out by it is freed under the caller.
TEST(Dynamic, TheNullTableKeepsNothing)
{
    Testing::DeathRecord record;
    Dynamic& null = *Detail::NullInstance<Dynamic>::instance;
    Data::Detail::Setter<float>::Store(null, Key("f"), 2.5f);
    auto* child = new (*Detail::kStandardAllocator) Dynamic();
    // Keeps the child alive, since the null table does not hold on to it. The count of 1 checked
    // below is this reference alone.
    Reference<Object> held(child);
    Data::Detail::Setter<Dynamic>::Store(null, Key("child"), *child);
    Reference<Object> stored(new (*Detail::kStandardAllocator) ObjectOf<u32>(3u));
    null.OnStoreObject(AddressOf<u32>(Key("u")), std::move(stored));
    // The reference is consumed even though the table stores nothing.
    EXPECT_TRUE(stored.IsNull());
    EXPECT_EQ(null.GetSize(), 0u);
    EXPECT_EQ(child->GetRetainCount(), 1u);

    // Even here Aquire must return a usable object. It comes back with a retain count of 0, so it
    // belongs to nobody yet.
    Object& made = null.Aquire(AddressOf<u32>(Key("lazy")),
                               [](void*) -> Object& { return *new (*Detail::kStandardAllocator) ObjectOf<u32>(9u); },
                               nullptr);
    EXPECT_EQ(static_cast<ObjectOf<u32>&>(made).GetValue(), 9u);
    EXPECT_EQ(made.GetRetainCount(), 0u);
    EXPECT_EQ(null.GetSize(), 0u);
    // Takes ownership of the object, which is then released at the end of the test.
    Reference<Object> owned(&made);
}

TEST(Dynamic, RemoveAllTakesOneTypeAtBothEndsOfTheKeys)
{
    Dynamic table;
    // Keys 0 and 0xFFFFFFFF are the limits of the key range. The float and bool entries sit at
    // those same limits, so a removal reaching one entry too far could take one of them. Five
    // entries minus three leave two.
    Data::Detail::Setter<u32>::Store(table, Key(0u), 1u);
    Data::Detail::Setter<u32>::Store(table, Key(0xFFFFFFFFu), 2u);
    Data::Detail::Setter<u32>::Store(table, Key("mid"), 3u);
    Data::Detail::Setter<float>::Store(table, Key(0u), 4.0f);
    Data::Detail::Setter<bool>::Store(table, Key(0xFFFFFFFFu), true);
    table.RemoveAll(Data::Detail::TypeIndexOf<ObjectOf<u32>>());
    EXPECT_EQ(table.GetSize(), 2u);
    EXPECT_NE(Find<float>(table, Key(0u)), nullptr);
    EXPECT_NE(Find<bool>(table, Key(0xFFFFFFFFu)), nullptr);
}

TEST(Dynamic, ClearGoesThroughRemoveAndKeepsWhatIsStoredMeanwhile)
{
    Watched table;
    Data::Detail::Setter<u32>::Store(table, Key("a"), 1u);
    Data::Detail::Setter<float>::Store(table, Key("b"), 2.0f);
    table.storeWhileClearing = true;
    table.Clear();
    // One removal each for "a" and "b". The entry "late", stored during the first of them, is not
    // removed and remains as the single entry.
    EXPECT_EQ(table.removes.size(), 2u);
    EXPECT_EQ(table.GetSize(), 1u);
    EXPECT_NE(Find<u32>(table, Key("late")), nullptr);
    EXPECT_EQ(table.GetState(), 0u);
    // Unlike Clear() above, this leaves nothing behind.
    EXPECT_TRUE(table.OnReleaseData(nullptr));
    EXPECT_EQ(table.GetSize(), 0u);
}

TEST(Dynamic, CopiesAndAssignmentShareTheObjects)
{
    Testing::CountingAllocator allocator;
    Dynamic table;
    Data::Detail::Setter<float>::Store(table, Key("x"), 1.0f);
    Data::Detail::Setter<u32>::Store(table, Key("y"), 2u);
    Dynamic copy(table, allocator);
    // Live memory here shows that the copy takes its storage from the allocator it was given.
    EXPECT_GT(allocator.GetLive(), 0u);
    Watched assigned;
    Data::Detail::Setter<bool>::Store(assigned, Key("gone"), true);
    // Forgets the setup's calls, so that only those made by the assignment are counted.
    assigned.stores.clear();
    // The implicit operator= of Watched hides the one in Dynamic, so the cast is needed to reach
    // it. The stores still arrive in Watched because they are virtual.
    static_cast<Dynamic&>(assigned) = table;
    EXPECT_EQ(assigned.stores.size(), 2u);
    EXPECT_EQ(assigned.GetSize(), 2u);
    EXPECT_EQ(Find<bool>(assigned, Key("gone")), nullptr);
    // A change made through one table shows in the other two, since they share the object and did
    // not copy it. The table, the copy and the assigned table account for the retain count of 3.
    Find<float>(table, Key("x"))->GetValue() = 9.0f;
    EXPECT_EQ(Find<float>(copy, Key("x"))->GetValue(), 9.0f);
    EXPECT_EQ(Find<float>(assigned, Key("x"))->GetValue(), 9.0f);
    EXPECT_EQ(Find<float>(table, Key("x"))->GetRetainCount(), 3u);

    Dynamic& self = assigned;
    // Assignment drops the old entries, as "gone" showed, so assigning a table to itself must not
    // lose them.
    self = self;
    EXPECT_EQ(assigned.GetSize(), 2u);
}

TEST(Dynamic, MovedFromTableIsEmptyAndUsable)
{
    // Declared before the tables so that it is destroyed after them; the moved table still uses
    // it.
    Testing::CountingAllocator allocator;
    Dynamic table(allocator);
    Data::Detail::Setter<u32>::Store(table, Key("y"), 2u);
    Dynamic moved(std::move(table));
    EXPECT_EQ(moved.GetSize(), 1u);
    // The allocator travels with the entries, and the source falls back to the standard one.
    EXPECT_EQ(&moved.GetEntries().GetAllocator(), &allocator);
    EXPECT_EQ(table.GetSize(), 0u);
    EXPECT_EQ(&table.GetEntries().GetAllocator(), Detail::kStandardAllocator);
    EXPECT_EQ(table.GetEntries().GetLevel(), 2u);
    Data::Detail::Setter<u32>::Store(table, Key("again"), 3u);
    EXPECT_EQ(table.GetSize(), 1u);
}

TEST(Dynamic, ObjectsDeletedByTheTableFindItConsistent)
{
    // Neither expected size, so a changed value proves that the destructor ran.
    u32 seen = 99;
    {
        Dynamic table;
        Data::Detail::Setter<u32>::Store(table, Key("a"), 1u);
        Data::Detail::Setter<Object>::Store(table, Key("peek"),
                                            *new (*Detail::kStandardAllocator) Peeker(table, seen));
        Data::Detail::Setter<u32>::Store(table, Key("b"), 1u);
    }
    EXPECT_EQ(seen, 0u); // destruction empties the table before deleting anything

    Dynamic table;
    Data::Detail::Setter<u32>::Store(table, Key("a"), 1u);
    auto* peeker = new (*Detail::kStandardAllocator) Peeker(table, seen);
    Data::Detail::Setter<Object>::Store(table, Key("peek"), *peeker);
    // Two entries are stored. Peeker must see 1, meaning its entry was taken out before the object
    // was deleted.
    table.OnRemoveObject(Address(Data::Detail::TypeIndexOf<Object>(), Key("peek")));
    EXPECT_EQ(seen, 1u); // deleted after its entry was gone
}

TEST(Dynamic, MakeDynamicFillsInArgumentOrder)
{
    // Keys and values alternate, so ten arguments make five entries. The u8 casts matter because
    // the value's type is part of the address that Find<u8> looks up.
    Reference<Dynamic> settings = Data::MakeDynamic(Key("from"), 1.5, Key("to"), 3.0, Key("bits"), u8(24),
                                                    Key("channels"), u8(2), Key("tail"), true);
    EXPECT_EQ(settings->GetSize(), 5u);
    EXPECT_EQ(Find<double>(*settings, Key("to"))->GetValue(), 3.0);
    EXPECT_EQ(Find<u8>(*settings, Key("bits"))->GetValue(), 24u);
    EXPECT_TRUE(Find<bool>(*settings, Key("tail"))->GetValue());
    EXPECT_EQ(settings->GetRetainCount(), 1u);
}

// Value objects of two types share their class key but not their type index, so a look-up by
// address finds only the one of the requested type.
TEST(ValueObjects, LookUpByAddressFindsOnlyTheRequestedType)
{
    auto* number = new (*Detail::kStandardAllocator) ObjectOf<u32>(5u);
    auto* text = new (*Detail::kStandardAllocator) ObjectOf<Array<char>>();
    EXPECT_EQ(number->GetClass().key, text->GetClass().key);
    EXPECT_NE(ObjectOf<u32>::GetTypeIndex(), ObjectOf<Array<char>>::GetTypeIndex());
    Dynamic table;
    // Both objects go under the same empty key, so only the type index keeps them apart.
    table.OnStoreObject(Address(ObjectOf<u32>::GetTypeIndex(), Key()), Reference<Object>(number));
    table.OnStoreObject(Address(ObjectOf<Array<char>>::GetTypeIndex(), Key()), Reference<Object>(text));
    Object* found = nullptr;
    table.OnQueryObject(Address(ObjectOf<u32>::GetTypeIndex(), Key()), found);
    EXPECT_EQ(found, number);
    found = nullptr;
    table.OnQueryObject(Address(ObjectOf<Array<char>>::GetTypeIndex(), Key()), found);
    EXPECT_EQ(found, text);
    // Without this reset the pointer would still hold text, because the query for float finds
    // nothing and writes nothing.
    found = nullptr;
    table.OnQueryObject(Address(ObjectOf<float>::GetTypeIndex(), Key()), found);
    EXPECT_EQ(found, nullptr);
}
