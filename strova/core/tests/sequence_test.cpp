/*
 * Exercises Sequence, a sorted array of keys with optional values that allows equal keys, together
 * with its comparison rules. The items normally live in blocks of their own behind an array of
 * pointers, so addresses of items and values survive insertion and growth; a template flag stores
 * them inline instead. Next to its size a sequence keeps a level, a power of two that covers the
 * size and that lookups work with, so many tests check the level after each change. Counting
 * allocators show which operations take memory and from where.
 */
#include "strova/core/sequence.h"
#include "strova/core/reference.h"
#include "testing/counting_allocator.h"
#include "testing/test_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace Strova;

namespace
{
using U32Set = Sequence<u32>;
using U32Map = Sequence<u32, u32>;
using FoldedMap = Sequence<Array<wchar_t>, u32, CaseInsensitive>;

// The expected level for a size: the smallest of at least 2 that holds it.
u32 SmallestLevel(u32 size)
{
    // Sizes 0 to 4 give 2, 5 gives 3, 16 gives 4 and 17 gives 5.
    u32 level = 2;
    while ((1u << level) < size)
        ++level;
    return level;
}

std::vector<u32> Keys(const U32Map& s)
{
    std::vector<u32> keys;
    for (const auto& item : s)
        keys.push_back(item.key);
    return keys;
}

// Hands every small request the same block, so that a sequence can be filled to its limit
// without millions of real allocations.
class SharedBlockAllocator : public Detail::Allocator
{
public:
    void* Allocate(u64 size, Detail::AllocInfo) override
    {
        // Every request of up to 32 bytes gets the same address, so each new item overwrites the
        // one before. That only works while all items are equal and need no cleanup. Larger
        // requests, such as the growing item array, are real allocations.
        return size <= sizeof(m_block) ? m_block : std::malloc(size);
    }
    void OnFree(const void* block) override
    {
        // The shared block is a member of this object, so it must not reach free().
        if (block != m_block) std::free(const_cast<void*>(block));
    }

private:
    alignas(16) unsigned char m_block[32];
};
} // namespace

TEST(SequenceLookup, AgreesWithLowerBoundAtEveryLevelAndSize)
{
    for (bool duplicates : {false, true})
    {
        for (u32 level = 2; level <= 8; ++level)
        {
            for (u32 n = 0; n <= (1u << level); ++n)
            {
                // A moved-from sequence keeps its level, which lets a small size be searched at
                // a level above its smallest.
                U32Map source;
                // Pushes one item more than half of what the level holds, the smallest count that
                // needs it: for level 3 that is 5 items, since 4 still fit level 2.
                for (u32 i = 0; i <= (1u << (level - 1)); ++i)
                    source.Push(i, 0);
                U32Map moved(std::move(source));
                ASSERT_EQ(source.GetLevel(), level);

                std::vector<u32> keys;
                for (u32 i = 0; i < n; ++i)
                    keys.push_back(10 + 2 * (duplicates ? i / 3 : i));
                for (u32 i = 0; i < n; ++i)
                    source.Push(keys[i], i);
                // Pushing raises the level only when the size outgrows it, so a small n leaves the
                // inherited level in place. With level 5 and n = 3 the search runs at 5, not at 2.
                ASSERT_EQ(source.GetLevel(), std::max(level, SmallestLevel(n)));

                // The probes start below the first key and end above the last one, so both ends of
                // the array are covered.
                for (u32 probe = 8; probe <= 12 + 2 * n; ++probe)
                {
                    u32 expected =
                        static_cast<u32>(std::lower_bound(keys.begin(), keys.end(), probe) - keys.begin());
                    ASSERT_EQ(source.LowerBound(probe), expected)
                        << "level " << level << " size " << n << " probe " << probe;
                    bool present = expected < n && keys[expected] == probe;
                    // With equal keys, Search must give the first of them, the same index as the
                    // lower bound, and -1 when the key is absent.
                    ASSERT_EQ(source.Search(probe), present ? static_cast<s32>(expected) : -1);
                    const u32* value = static_cast<const U32Map&>(source).SearchValue(probe);
                    ASSERT_EQ(value, present ? &source.GetValue(expected) : nullptr);
                }
            }
        }
    }
}

TEST(SequenceLookup, RangesAndFallbacks)
{
    U32Map s;
    for (u32 k : {10u, 20u, 20u, 20u, 30u})
        s.Insert(k, k);
    EXPECT_EQ(Keys(s), (std::vector<u32>{10, 20, 20, 20, 30}));
    EXPECT_EQ(s.Search(20), 1);
    for (u32 missing : {5u, 25u, 35u})
        EXPECT_EQ(s.Search(missing), -1);

    struct Case
    {
        // Ranges are half open: begin is the lower bound of from, end that of to. For 20 to 30 the
        // three 20s at indices 1 to 3 are in and the 30 at index 4 is out. Equal bounds give an
        // empty range, and bounds past the last key give one at the end.
        u32 from, to, begin, end;
    } cases[] = {{20, 30, 1, 4}, {20, 20, 1, 1}, {0, 100, 0, 5}, {31, 100, 5, 5}};
    for (const Case& c : cases)
    {
        U32Map::ConstRange range(s, c.from, c.to);
        EXPECT_EQ(range.begin, c.begin);
        EXPECT_EQ(range.end, c.end);
        U32Map::Range changeable(s, c.from, c.to);
        EXPECT_EQ(changeable.GetSize(), c.end - c.begin);
    }

    const U32Map& constant = s;
    const u32 fallback = 7;
    // For a missing key the caller's own pointer comes back, not a copy of what it points to.
    EXPECT_EQ(constant.SearchValue(25, &fallback), &fallback);

    // This sequence has never had an item array, so lookups must cope with a null one.
    U32Map empty;
    EXPECT_EQ(empty.Search(1), -1);
    EXPECT_EQ(empty.SearchValue(1), nullptr);
    U32Map::ConstRange none(empty, 0, 100);
    EXPECT_EQ(none.begin, 0u);
    EXPECT_EQ(none.end, 0u);
}

TEST(SequenceStorage, GrowthAndLevelFollowTheSize)
{
    Testing::CountingAllocator allocator;
    {
        U32Map s(allocator);
        EXPECT_EQ(s.GetCapacity(), 0u);
        EXPECT_EQ(s.GetLevel(), 2u);
        EXPECT_EQ(s.GetStorage().items, nullptr);
    }
    // Creating and destroying a sequence that stays empty takes no memory.
    EXPECT_EQ(allocator.GetSizes().size(), 0u);

    U32Map s(allocator);
    std::vector<u32> capacities;
    for (u32 i = 1; i <= 31; ++i)
    {
        s.Push(i, i);
        capacities.push_back(s.GetCapacity());
        ASSERT_EQ(s.GetLevel(), SmallestLevel(i)) << "push " << i;
    }
    // A full array of n items grows to ((n + 1) * 2) | 4: from 0 to 2 | 4 = 6, from 6 to 14, from
    // 14 to 30, from 30 to 62. Index i holds the capacity after push i + 1, so growth shows at the
    // pushes 1, 7, 15 and 31.
    EXPECT_EQ(capacities[0], 6u);
    EXPECT_EQ(capacities[6], 14u);
    EXPECT_EQ(capacities[14], 30u);
    EXPECT_EQ(capacities[30], 62u);
    EXPECT_EQ(capacities[29], 30u);

    // The arguments are a start index and a count: 31 - 14 leaves 17 items, which still need level
    // 5 because 16 is too few.
    s.Remove(17, 14);
    EXPECT_EQ(s.GetSize(), 17u);
    EXPECT_EQ(s.GetLevel(), 5u);
    for (u32 size = 17; size-- > 0;)
    {
        // size is already lowered here, so this removes the last item and leaves size items. The
        // level drops on reaching 16, 8 and 4 items and then stays at its minimum of 2.
        s.Remove(size);
        ASSERT_EQ(s.GetLevel(), SmallestLevel(size)) << "size " << size;
    }
    // Removing items never gave the array back, so the pushes below reuse it.
    EXPECT_EQ(s.GetCapacity(), 62u);

    for (u32 i = 0; i < 10; ++i)
        s.Push(i, i);
    // A count of zero removes nothing.
    s.Remove(3, 0);
    EXPECT_EQ(s.GetSize(), 10u);
    s.Remove(2, 3);
    EXPECT_EQ(Keys(s), (std::vector<u32>{0, 1, 5, 6, 7, 8, 9}));

    // Clearing keeps the array; the next push takes none.
    std::size_t before = allocator.GetSizes().size();
    s.Clear();
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_EQ(s.GetLevel(), 2u);
    EXPECT_EQ(s.GetCapacity(), 62u);
    s.Push(1, 1);
    EXPECT_EQ(allocator.GetSizes().size(), before + 1); // the item block only
    EXPECT_EQ(allocator.GetSizes().back(), sizeof(U32Map::Item));
}

TEST(SequenceStorage, ReserveSizesOnceAndKeepsTheItems)
{
    Testing::CountingAllocator allocator;
    U32Map s(allocator);
    s.Insert(5u, 50u);
    s.Insert(3u, 30u);
    // The value lives in the item's own block, so this pointer must stay valid when the array is
    // replaced.
    u32* held = &s.Retrieve(5u);
    s.Reserve(100);
    // Reserve takes the requested number as it is, without the rounding that growth applies.
    EXPECT_EQ(s.GetCapacity(), 100u);
    EXPECT_EQ(held, &s.Retrieve(5u));
    std::size_t blocks = allocator.GetSizes().size();
    // 98 pushes on top of the two items fill the 100 places exactly.
    for (u32 i = 10; i < 108; ++i)
        s.Push(i, i);
    // Only the items' own blocks were added: the item array did not grow.
    EXPECT_EQ(allocator.GetSizes().size(), blocks + 98);
    EXPECT_EQ(s.GetCapacity(), 100u);
    // Asking for less than the present capacity does not shrink the array.
    s.Reserve(10);
    EXPECT_EQ(s.GetCapacity(), 100u);
    EXPECT_EQ(*s.SearchValue(3u), 30u);
}

TEST(SequenceStorage, CopyAssignAndMove)
{
    Testing::CountingAllocator source_allocator, other;
    U32Map s(source_allocator);
    for (u32 i = 0; i < 7; ++i)
        s.Push(i, 100 + i);
    s.Remove(5, 2); // 5 items, capacity 14

    U32Map copy(s);
    // The copy does not inherit the source's allocator; one has to be passed to get anything but
    // the standard one.
    EXPECT_EQ(&copy.GetAllocator(), Detail::kStandardAllocator);
    // A copy is sized to the 5 items, not to the source's capacity of 14.
    EXPECT_EQ(copy.GetCapacity(), 5u);
    EXPECT_EQ(copy.GetLevel(), 3u);
    EXPECT_EQ(Keys(copy), Keys(s));
    EXPECT_NE(&copy.GetItem(0), &s.GetItem(0));
    copy.GetValue(0) = 9;
    copy.Insert(50, 0);
    EXPECT_EQ(s.GetValue(0), 100u);
    EXPECT_EQ(s.GetSize(), 5u);
    EXPECT_EQ(copy.GetCapacity(), 12u); // ((5 + 1) * 2) | 4

    U32Map onOther(s, other);
    EXPECT_EQ(&onOther.GetAllocator(), &other);
    EXPECT_EQ(other.GetLive(), 6u); // the array and five items

    U32Map empty;
    U32Map emptyCopy(empty, other);
    // Copying an empty sequence takes no memory, so the count is still that of onOther.
    EXPECT_EQ(other.GetLive(), 6u);

    // Assignment keeps a large enough array and replaces a small one by an exact one.
    U32Map three;
    for (u32 i = 0; i < 3; ++i)
        three.Push(i, i);
    U32Map roomy(other);
    for (u32 i = 0; i < 15; ++i)
        roomy.Push(i, i);
    const void* roomyArray = roomy.GetStorage().items;
    roomy = three;
    EXPECT_EQ(roomy.GetStorage().items, roomyArray);
    EXPECT_EQ(roomy.GetCapacity(), 30u);
    EXPECT_EQ(&roomy.GetAllocator(), &other);
    // The level follows the new size of 3 even though the array kept its 30 places.
    EXPECT_EQ(roomy.GetLevel(), 2u);

    U32Map two;
    two.Push(1, 1);
    two.Push(2, 2);
    U32Map tight(two);
    // The copy is exact, so three items cannot fit and the assignment below has to replace the
    // array.
    ASSERT_EQ(tight.GetCapacity(), 2u);
    tight = three;
    EXPECT_EQ(tight.GetCapacity(), 3u);
    EXPECT_EQ(Keys(tight), (std::vector<u32>{0, 1, 2}));

    roomy = empty;
    EXPECT_EQ(roomy.GetSize(), 0u);
    EXPECT_EQ(roomy.GetLevel(), 2u);

    // A move takes the items where they are; the source keeps its allocator and level.
    const U32Map::Item* first = &s.GetItem(0);
    U32Map moved(std::move(s));
    EXPECT_EQ(&moved.GetItem(0), first);
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_EQ(s.GetCapacity(), 0u);
    EXPECT_EQ(s.GetStorage().items, nullptr);
    EXPECT_EQ(&s.GetAllocator(), &source_allocator);
    // Level 3 came from the five items that moved away. It is higher than an empty sequence needs,
    // and the push and search below must still work with it.
    EXPECT_EQ(s.GetLevel(), 3u);
    s.Push(3, 3);
    EXPECT_EQ(s.Search(3), 0);
}

TEST(SequenceStorage, ReferenceValuesAreCountedByCopiesAndReleasedByRemoval)
{
    Testing::CountingAllocator heap;
    Testing::DeathRecord record;
    // The object's memory belongs to heap, which is declared first so that it is still there when
    // the last reference goes.
    Reference<Testing::TestObject> object(new (heap) Testing::TestObject(record));
    {
        Sequence<u32, Reference<Testing::TestObject>> s;
        Reference<Testing::TestObject> given = object;
        s.Insert(1, std::move(given));
        EXPECT_TRUE(given.IsNull());
        // Moving the reference in hands over its count: object and the item hold one each, and
        // given holds none.
        EXPECT_EQ(object->GetRetainCount(), 2u);
        {
            auto copy = s;
            // Copying a sequence copies its references, and the end of the scope takes the extra
            // one back.
            EXPECT_EQ(object->GetRetainCount(), 3u);
        }
        EXPECT_EQ(object->GetRetainCount(), 2u);
        s.Insert(2, object);
        s.Insert(2, object);
        // Both inserts copy the reference, so equal keys each add one: 2 + 2.
        EXPECT_EQ(object->GetRetainCount(), 4u);
        RemoveKey(s, 2);
        EXPECT_EQ(s.GetSize(), 1u);
        // One call removes both items with key 2 and releases both of their references.
        EXPECT_EQ(object->GetRetainCount(), 2u);
    }
    EXPECT_EQ(object->GetRetainCount(), 1u);
    EXPECT_EQ(record.deaths, 0);
}

TEST(SequenceCompare, KeyOrderAndEquality)
{
    using W = Array<wchar_t>;
    using N = Array<char>;
    // Text is compared character by character and a prefix comes before the longer text. The first
    // difference outweighs the length, so "abc" is less than "b", and capitals precede small
    // letters by code.
    EXPECT_TRUE(StandardCompare::Less(W(L"ab"), W(L"abc")));
    EXPECT_TRUE(StandardCompare::Less(W(L"abc"), W(L"b")));
    EXPECT_TRUE(StandardCompare::Less(W(L"B"), W(L"a")));
    EXPECT_TRUE(StandardCompare::Less(W(L"Zeta"), W(L"alpha")));
    EXPECT_FALSE(StandardCompare::Less(W(L"abc"), W(L"abc")));
    EXPECT_TRUE(StandardCompare::Equal(W(L"abc"), ArrayViewOfType<const wchar_t>(L"abc")));
    EXPECT_FALSE(StandardCompare::Equal(W(L"abc"), W(L"ABC")));
    const char high[] = {static_cast<char>(0x80), 0};
    // Characters compare as signed numbers here: 0x80 is -128, which comes before 'A' at 65.
    EXPECT_TRUE(StandardCompare::Less(N(high), N("A")));
    EXPECT_TRUE(StandardCompare::Less(-1, 0));
    EXPECT_TRUE(StandardCompare::Less(0u, 0xFFFFFFFFu));

    using U16 = Array<unsigned short>;
    // Arrays of unsigned short order by length first and by elements only when the lengths agree.
    // So {5} precedes {1, 1}, and even {0xFFFF} precedes {1, 0}, unlike text.
    EXPECT_TRUE(StandardCompare::Less(U16{5}, U16{1, 1}));
    EXPECT_TRUE(StandardCompare::Less(U16{1, 2}, U16{1, 3}));
    EXPECT_TRUE(StandardCompare::Less(U16{0xFFFF}, U16{1, 0}));
    EXPECT_TRUE(StandardCompare::Equal(U16{1, 2}, U16{1, 2}));

    // Tuples order by their last member first.
    using T2 = Tuple<N, u32>;
    EXPECT_TRUE(StandardCompare::Less(T2(N("b"), 1u), T2(N("a"), 2u)));
    EXPECT_TRUE(StandardCompare::Less(T2(N("a"), 1u), T2(N("b"), 1u)));
    EXPECT_TRUE(StandardCompare::Equal(T2(N("a"), 1u), T2(N("a"), 1u)));
    using T8 = Tuple<N, s8>;
    // The last member decides as a signed number, -1 before 0, although "b" alone would come after
    // "a".
    EXPECT_TRUE(StandardCompare::Less(T8(N("b"), s8(-1)), T8(N("a"), s8(0))));

    struct Case
    {
        // Folding follows a table, not a fixed distance between codes. 0xD7 and 0xF7 lie 0x20
        // apart like a letter pair but stay different, while 0x9F and 0xFF lie 0x60 apart and
        // match. The pair 0x152 and 0x153, beyond the 256 table entries, is not folded.
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    } folded[] = {
        {L"ABC", L"abc", true},        {L"\u00C9", L"\u00E9", true},  {L"\u0152", L"\u0153", false},
        {L"\u008C", L"\u009C", false}, {L"\u008A", L"\u009A", true},  {L"\u009F", L"\u00FF", true},
        {L"\u00D7", L"\u00F7", false}, {L"\u00DF", L"\u00FF", false}, {L"Preset", L"PRESET", true},
    };
    for (const Case& c : folded)
    {
        EXPECT_EQ(CaseInsensitive::Equal(W(c.a), W(c.b)), c.equal) << int(c.a[0]);
        // Two keys must be equal exactly when neither is less than the other, or ordering and
        // matching would disagree about the same keys.
        EXPECT_EQ(!CaseInsensitive::Less(W(c.a), W(c.b)) && !CaseInsensitive::Less(W(c.b), W(c.a)), c.equal);
    }
    // The reverse of the plain comparison above, where the capital Z puts "Zeta" first.
    EXPECT_TRUE(CaseInsensitive::Less(W(L"alpha"), W(L"Zeta")));
}

TEST(SequenceCompare, CaseTablesAreInverse)
{
    int changed = 0;
    for (int c = 0; c < 256; ++c)
    {
        if (Detail::kLowerCase[c] != c)
        {
            ++changed;
            // Where lowering changes a code, raising the result must lead back to that same code,
            // so no two changed codes may share a small letter.
            EXPECT_EQ(Detail::kUpperCase[Detail::kLowerCase[c]], c);
        }
    }
    EXPECT_EQ(changed, 59);
    // 0x40 and 0x5B are the neighbours of 'A' and 'Z', which catches a letter range that is one
    // too wide.
    for (int same : {0x8C, 0x9C, 0xD7, 0xDF, 0xF7, 0x40, 0x5B})
        EXPECT_EQ(Detail::kLowerCase[same], same);
    EXPECT_EQ(Detail::kLowerCase[0x9F], 0xFF);
    EXPECT_EQ(Detail::kUpperCase[0xFF], 0x9F);
}

TEST(SequenceInsert, NewestFirstAmongEqualsAndItemsNeverMove)
{
    U32Map s;
    for (u32 k : {10u, 20u, 20u, 30u})
        s.Insert(k, 0);
    const U32Map::Item* last = &s.GetItem(3);
    s.Insert(20, 1);
    EXPECT_EQ(Keys(s), (std::vector<u32>{10, 20, 20, 20, 30}));
    // The new 20 goes before the older ones, to index 1, and everything from there on shifts by
    // one.
    EXPECT_EQ(s.GetValue(1), 1u);
    EXPECT_EQ(s.Search(20), 1);
    EXPECT_EQ(&s.GetItem(4), last);

    s.Insert(40, 2);
    EXPECT_EQ(s.GetValue(5), 2u);
    s.Insert(1, 3);
    EXPECT_EQ(s.GetValue(0), 3u);
    // This was the seventh item, so the array of 6 was replaced as well. The item for 30 is now at
    // index 5, but at its old address.
    EXPECT_EQ(&s.GetItem(5), last);

    // The one-argument form stores the value type's default.
    U32Map d;
    EXPECT_EQ(d.Insert(4), 0u);
    U32Set set;
    set.Insert(5);
    set.Insert(5);
    EXPECT_EQ(set.GetSize(), 2u);
}

// Appending and sorting once lands every item where inserting each would have: newest first
// among equal keys, after a prefix already in order, for heaps and inline items alike.
template <class S> void ExpectAppendedLikeInserted()
{
    // A fixed seed makes each run draw the same keys.
    std::srand(7);
    for (const u32 before : {0u, 1u, 5u, 40u})
        for (const u32 after : {0u, 1u, 2u, 7u, 300u})
        {
            S inserted, appended;
            // Values count up in the order of arrival, so they tell equal keys apart and show
            // which one came first.
            u32 value = 0;
            // Only nine different keys for up to 340 items, so most items have equals and the
            // order among them is really tested.
            auto key = [] { return static_cast<u32>(std::rand() % 9); };
            for (u32 i = 0; i < before; ++i, ++value)
            {
                const u32 k = key();
                inserted.Insert(k, value);
                appended.Insert(k, value);
            }
            for (u32 i = 0; i < after; ++i, ++value)
            {
                const u32 k = key();
                inserted.Insert(k, value);
                // Append puts the item at the end whatever its key is, so the sequence may be out
                // of order until SortAppended has run.
                appended.Append(k) = value;
            }
            // The argument is the number of leading items that are already in order, here those
            // placed by Insert.
            appended.SortAppended(before);
            ASSERT_EQ(appended.GetSize(), inserted.GetSize());
            for (u32 i = 0; i < inserted.GetSize(); ++i)
            {
                EXPECT_EQ(appended.GetKey(i), inserted.GetKey(i)) << before << " " << after << " " << i;
                EXPECT_EQ(appended.GetValue(i), inserted.GetValue(i)) << before << " " << after << " " << i;
            }
            EXPECT_EQ(appended.GetLevel(), inserted.GetLevel());
        }
}

TEST(SequenceInsert, AppendedThenSortedLandsWhereInsertPutsEachItem)
{
    ExpectAppendedLikeInserted<U32Map>();
    ExpectAppendedLikeInserted<Sequence<u32, u32, StandardCompare, true>>();
}

TEST(SequenceInsert, TextKeysAreCopiedOnTheStandardAllocator)
{
    Testing::CountingAllocator allocator, keyAllocator;
    Sequence<Array<wchar_t>, u32> s(allocator);
    Array<wchar_t> key(ArrayViewOfType<const wchar_t>(L"abc"), keyAllocator);
    s.Insert(key, 1);
    s.Insert(L"ab", 2);
    s.Insert(L"Zeta", 3);
    s.Insert(L"alpha", 4);
    const wchar_t* order[] = {L"Zeta", L"ab", L"abc", L"alpha"};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_TRUE(s.GetKey(i) == MakeView(order[i])) << i;
    const Array<wchar_t>& stored = s.GetKey(2);
    // The key came from keyAllocator, but the stored copy uses neither that nor the sequence's
    // allocator. That is why the live count below holds no key text.
    EXPECT_EQ(&stored.GetAllocator(), Detail::kStandardAllocator);
    EXPECT_EQ(stored.GetCapacity(), 3u);
    EXPECT_EQ(allocator.GetLive(), 5u); // the array and four item blocks

    // A key taken from an item of the same sequence is copied before anything moves.
    s.Insert(s.GetKey(2), 5);
    EXPECT_EQ(s.GetValue(2), 5u);
    EXPECT_TRUE(s.GetKey(3) == MakeView(L"abc"));

    FoldedMap folded;
    folded.Insert(L"Zeta", 1);
    folded.Insert(L"alpha", 2);
    folded.Insert(L"abc", 3);
    folded.Insert(L"ABC", 4);
    // "ABC" equals "abc" here and is newer, so it goes in front. The order is ABC, abc, alpha,
    // Zeta.
    EXPECT_EQ(folded.GetValue(0), 4u);
    EXPECT_EQ(folded.GetValue(1), 3u);
    EXPECT_EQ(folded.GetValue(3), 1u);
    EXPECT_EQ(folded.Search(L"zETA"), 3);

    Sequence<Array<unsigned short>> shorts;
    shorts.Insert(Array<unsigned short>{1, 1});
    shorts.Insert(Array<unsigned short>{9});
    shorts.Insert(Array<unsigned short>());
    // Shorter arrays come first, so the empty one leads and {9} precedes {1, 1}.
    EXPECT_EQ(shorts.GetKey(0).GetSize(), 0u);
    EXPECT_EQ(shorts.GetKey(1).GetSize(), 1u);
}

TEST(SequenceRetrieve, KeysStayUniqueAndValuesAreBuiltOnlyWhenAdded)
{
    Sequence<Key, u32> counters;
    const char* words[] = {"b", "a", "b", "c", "b", "a"};
    // A new key starts with the value 0 and is then counted up, so the three uses of "b" end at 3.
    for (const char* w : words)
        ++counters.Retrieve(Key(w));
    EXPECT_EQ(counters.GetSize(), 3u);
    EXPECT_EQ(*counters.SearchValue(Key("b")), 3u);
    EXPECT_EQ(*counters.SearchValue(Key("a")), 2u);

    U32Map s;
    u32& first = s.Retrieve(7);
    EXPECT_EQ(s.GetCapacity(), 6u);
    first = 70;
    u32& again = s.Retrieve(7);
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(again, 70u);
    EXPECT_EQ(s.GetSize(), 1u);

    // Equal keys made by Insert: Retrieve returns the first and adds nothing.
    s.Insert(7, 71);
    // Insert put the new 7 in front of the old one, so the first match now holds 71 and not 70.
    EXPECT_EQ(s.Retrieve(7), 71u);
    EXPECT_EQ(s.GetSize(), 2u);

    // Descending keys each go to the front.
    U32Map down;
    for (u32 k = 20; k-- > 0;)
        down.Retrieve(k) = k;
    EXPECT_EQ(down.GetKey(0), 0u);
    EXPECT_EQ(down.GetLevel(), 5u);
    // Twenty items take the array through 6 and 14 places to 30, and need level 5 because 16 is
    // too few.
    EXPECT_EQ(down.GetCapacity(), 30u);

    FoldedMap folded;
    folded.Retrieve(L"abc") = 1;
    EXPECT_EQ(folded.Retrieve(L"ABC"), 1u);
    EXPECT_EQ(folded.GetSize(), 1u);
    // A match that differs only in case leaves the stored spelling as it was first given.
    EXPECT_TRUE(folded.GetKey(0) == MakeView(L"abc"));
    folded.Retrieve(L"\u0152");
    folded.Retrieve(L"\u0153");
    // These two codes do not fold into each other, so each adds an item next to "abc".
    EXPECT_EQ(folded.GetSize(), 3u);

    Sequence<u32, Detail::Null> set;
    set.Retrieve(3);
    set.Retrieve(3);
    EXPECT_EQ(set.GetSize(), 1u);
}

TEST(SequenceRetrieve, AGivenValueIsMovedInOnlyWhenTheKeyIsAbsent)
{
    Sequence<u32, Array<u8>> s;
    Array<u8> bytes{1, 2, 3};
    // The key is absent, so the contents of bytes move into the item even though bytes is passed
    // by name. The caller is left with an empty array that has no capacity.
    Array<u8>& stored = s.Retrieve(1, bytes);
    EXPECT_EQ(stored.GetSize(), 3u);
    EXPECT_EQ(bytes.GetSize(), 0u);
    EXPECT_EQ(bytes.GetCapacity(), 0u);

    Array<u8> other{9};
    // The key is present, so the stored value comes back and other keeps its contents.
    EXPECT_EQ(&s.Retrieve(1, other), &stored);
    EXPECT_EQ(other.GetSize(), 1u);
    EXPECT_EQ(stored.GetSize(), 3u);

    // Default values: empty nested sequences and texts.
    Sequence<u32, Sequence<u32, u32>> nested;
    Sequence<u32, u32>& inner = nested.Retrieve(4);
    EXPECT_EQ(inner.GetLevel(), 2u);
    inner.Retrieve(1) = 2;
    auto copy = nested;
    // Copying the outer sequence copies the inner ones with their items.
    EXPECT_EQ(*copy.GetValue(0).SearchValue(1), 2u);
    Sequence<u32, Array<wchar_t>> texts;
    EXPECT_EQ(texts.Retrieve(1).GetCapacity(), 16u);
}

TEST(SequenceStorage, PushKeepsTheOrderWhateverTheInput)
{
    U32Map s;
    for (u32 k : {1u, 2u, 2u, 5u})
        s.Push(k, k);
    const U32Map::Item* tail = &s.GetItem(3);
    // Decoded input out of order is placed, not appended.
    for (u32 k : {3u, 0u, 9u, 2u})
        s.Push(k, 100 + k);
    EXPECT_EQ(Keys(s), (std::vector<u32>{0, 1, 2, 2, 2, 3, 5, 9}));
    // The late 2 goes before the two older ones, as Insert would place it, so index 2 holds 100 +
    // 2.
    EXPECT_EQ(s.GetValue(2), 102u);
    EXPECT_EQ(&s.GetItem(6), tail);
    // The lower bound of k is by definition the number of smaller keys, which is counted here
    // without relying on the order.
    for (u32 k = 0; k <= 10; ++k)
        EXPECT_EQ(s.LowerBound(k), static_cast<u32>(std::count_if(s.begin(), s.end(),
                                                                  [&](const auto& i) { return i.key < k; })));
}

TEST(SequenceStorage, InlineItems)
{
    Sequence<u32, u16, StandardCompare, true> s;
    for (u32 k : {30u, 10u, 20u, 10u})
        s.Insert(k, static_cast<u16>(k + 1));
    EXPECT_EQ(s.GetCapacity(), 6u);
    EXPECT_EQ(s.GetKey(0), 10u);
    EXPECT_EQ(s.GetKey(3), 30u);
    EXPECT_EQ(*s.SearchValue(20), 21u);
    s.Remove(0);
    // One of the two 10s is gone and the other has moved up to index 0.
    EXPECT_EQ(s.Search(10), 0);
    auto copy = s;
    EXPECT_EQ(copy.GetSize(), 3u);
    EXPECT_EQ(copy.GetCapacity(), 3u);
}

TEST(SequenceRemoveKey, RemovesEveryEqualKey)
{
    U32Map s;
    for (u32 k : {3u, 7u, 7u, 7u, 9u})
        s.Insert(k, k);
    for (u32 i = 0; i < 4; ++i)
        s.Insert(20 + i, 0);
    // Five items and four more make 9, one too many for level 3.
    EXPECT_EQ(s.GetLevel(), 4u);
    // Removing a key that is not there changes nothing.
    RemoveKey(s, 8);
    EXPECT_EQ(s.GetSize(), 9u);
    RemoveKey(s, 7);
    EXPECT_EQ(Keys(s), (std::vector<u32>{3, 9, 20, 21, 22, 23}));
    EXPECT_EQ(s.GetLevel(), 3u);
    // The level falls with the size, 6 items needing 3, but the array that grew at the seventh
    // insert stays.
    EXPECT_EQ(s.GetCapacity(), 14u);
}

TEST(SequenceStorageDeathTest, MoreThanTheLimitStops)
{
    // The limit is 2 to the power 23, so the loop fills the sequence exactly and only the push
    // after it may stop the process. All keys are 0 because the small blocks share one address. A
    // wrong level aborts without the expected message, which also fails the test.
    EXPECT_DEATH(
        {
            SharedBlockAllocator allocator;
            U32Set s(allocator);
            for (u32 i = 0; i < U32Set::kMaxSize; ++i)
                s.Push(0);
            if (s.GetLevel() != 23) std::abort();
            s.Push(0);
        },
        "at most 8388608 items");
}
