/*
 * Checks an array's storage rules through its sizes, capacities, contents and counts of copies,
 * moves and destructions. Growth by pushing or inserting follows (needed * 2) | 4, while SetSize
 * and assignment past the capacity take exactly what is asked, and text keeps a terminator just
 * past its characters. Tracked and Counted report through static members shared by the tests, so a
 * test points the log at its own vector, or calls Reset, before the step it measures. Several
 * cases hand an array its own elements, to check that the source is still read whole while the
 * storage changes.
 */
#include "strova/core/core.h"
#include "testing/counting_allocator.h"
#include "testing/test_object.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
// Records the order of its destructions.
struct Tracked
{
    // While this is null, destructions go unrecorded. A test must set it back to null before its
    // vector goes out of scope.
    static inline std::vector<int>* log = nullptr;
    int id = -1;
    Tracked() = default;
    explicit Tracked(int i) : id(i) {}
    Tracked(const Tracked&) = default;
    // The source gives up its id, so destroying a moved-from object writes nothing to the log.
    Tracked(Tracked&& o) noexcept : id(o.id) { o.id = -1; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&& o) noexcept
    {
        // The overwritten id passes to the source instead of vanishing, so it reaches the log when
        // the object now holding it dies.
        std::swap(id, o.id);
        return *this;
    }
    ~Tracked()
    {
        if (log && id >= 0) log->push_back(id);
    }
};

// Counts how often it is copied, moved into a new slot and move-assigned.
struct Counted
{
    static inline int copies = 0, moves = 0, assigns = 0;
    static void Reset() { copies = moves = assigns = 0; }
    int value = 0;
    Counted() = default;
    explicit Counted(int v) : value(v) {}
    Counted(const Counted& o) : value(o.value) { ++copies; }
    Counted(Counted&& o) noexcept : value(o.value) { ++moves; }
    Counted& operator=(const Counted& o)
    {
        value = o.value;
        ++copies;
        return *this;
    }
    Counted& operator=(Counted&& o) noexcept
    {
        value = o.value;
        ++assigns;
        return *this;
    }
};

std::vector<int> Values(const Array<Counted>& a)
{
    std::vector<int> values;
    for (const Counted& c : a)
        values.push_back(c.value);
    return values;
}

std::string Str(const Array<char>& t) { return std::string(t.GetData(), t.GetSize()); }
} // namespace

TEST(Array, ExpandedCapacityRule)
{
    // The rule is (needed * 2) | 4: 1 gives 2 | 4 = 6, 2 gives 4 | 4 = 4, and 17 gives 34 | 4 =
    // 38.
    const u32 cases[][2] = {{1, 6}, {2, 4}, {4, 12}, {5, 14}, {17, 38}};
    for (auto& c : cases)
        EXPECT_EQ(Array<int>::CalculateExpandedCapacity(c[0]), c[1]) << c[0];
}

// Doubling would pass the 2^31 limit once about 2^30 elements are needed: the capacity then
// stops at the largest the limit allows (text keeps one slot for its terminator), so arrays
// grow until the limit itself. A count past the limit comes back unchanged, never wrapped
// below it, for the size check that follows.
TEST(Array, ExpandedCapacityStopsAtTheLimit)
{
    constexpr u32 kLargest = 0x7FFFFFFFu;
    // 0x3FFFFFFD doubles to 0x7FFFFFFA, and | 4 makes it 0x7FFFFFFE, which still leaves text its
    // terminator slot. From 0x40000000 on, doubling no longer fits. In 32 bits 0x80000000 * 2
    // would wrap to 0 and give a capacity of 4, hence the rows past the limit.
    const u32 cases[][3] = {
        // needed, generic, text
        {0x3FFFFFFDu, 0x7FFFFFFEu, 0x7FFFFFFEu},
        {0x3FFFFFFFu, 0x7FFFFFFEu, 0x7FFFFFFEu},
        {0x40000000u, kLargest, kLargest - 1},
        {0x60000001u, kLargest, kLargest - 1},
        {kLargest - 1, kLargest, kLargest - 1},
        {kLargest, kLargest, kLargest},
        {0x80000000u, 0x80000000u, 0x80000000u},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(Array<u8>::CalculateExpandedCapacity(c[0]), c[1]) << std::hex << c[0];
        EXPECT_EQ(Array<char>::CalculateExpandedCapacity(c[0]), c[2]) << std::hex << c[0];
        EXPECT_EQ(Array<wchar_t>::CalculateExpandedCapacity(c[0]), c[2]) << std::hex << c[0];
    }
    // Everywhere below the limit: the doubling rule while it fits, room for what is needed,
    // and storage the size check accepts.
    std::mt19937 random(20270104);
    for (int i = 0; i < 100000; ++i)
    {
        // The first 64 counts run from 0x3FFFFFE0 to 0x4000001F, across the point where doubling
        // stops fitting; the rest are spread over all 31-bit values.
        const u32 n = i < 64 ? 0x40000000u - 32u + static_cast<u32>(i) : static_cast<u32>(random() & kLargest);
        const u64 rule = (static_cast<u64>(n) * 2u) | 4u;
        const u32 generic = Array<int>::CalculateExpandedCapacity(n);
        EXPECT_EQ(generic, rule <= kLargest ? rule : kLargest) << n;
        // At kLargest itself no slot is left for a terminator, so the text bounds hold only for
        // smaller counts.
        if (n < kLargest)
        {
            const u32 text = Array<char>::CalculateExpandedCapacity(n);
            EXPECT_GE(text, n);
            EXPECT_LE(static_cast<u64>(text) + 1, kLargest) << n;
            EXPECT_EQ(text, rule + 1 <= kLargest ? rule : kLargest - 1) << n;
        }
        if (HasFailure()) break;
    }
}

TEST(Array, GenericGrowthByPushing)
{
    Array<int> a;
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetCapacity(), 0u);
    const u32 expected[][2] = {{1, 6}, {7, 14}, {15, 30}, {31, 62}};
    u32 pushed = 0;
    for (auto& e : expected)
    {
        while (pushed < e[0])
            a.Push(static_cast<int>(pushed++));
        EXPECT_EQ(a.GetCapacity(), e[1]) << e[0];
    }
    for (u32 i = 0; i < a.GetSize(); ++i)
        EXPECT_EQ(a[i], static_cast<int>(i));
}

TEST(Array, TextGrowthKeepsTerminator)
{
    Array<char> t;
    // An empty text array already has room for 16 characters, unlike the generic array with its
    // null data.
    EXPECT_EQ(t.GetCapacity(), 16u);
    EXPECT_EQ(t.GetData()[0], 0);
    for (int i = 0; i < 17; ++i)
        t.Push('a' + i % 26);
    EXPECT_EQ(t.GetCapacity(), 38u);
    EXPECT_EQ(t.GetData()[17], 0);
    // Growth comes one character past each capacity: 39 gives 78, 79 gives 158 and 159 gives 318.
    const u32 further[] = {78, 158, 318};
    for (u32 cap : further)
    {
        u32 before = t.GetCapacity();
        while (t.GetCapacity() == before)
            t.Push('x');
        EXPECT_EQ(t.GetCapacity(), cap);
        EXPECT_EQ(t.GetData()[t.GetSize()], 0);
    }
}

TEST(Array, TextConstructionForms)
{
    // A requested size of 0 still reserves one character, whereas the empty view below leaves
    // capacity 0. Both must read as an empty string.
    Array<char> zero(0u);
    EXPECT_EQ(zero.GetCapacity(), 1u);
    EXPECT_EQ(zero.GetSize(), 0u);
    EXPECT_EQ(zero.GetData()[0], 0);
    Array<char> five(5u);
    EXPECT_EQ(five.GetCapacity(), 5u);
    EXPECT_EQ(five.GetSize(), 5u);
    // The terminator is not counted in the capacity: five characters fill a capacity of 5, and
    // index 5 is still readable.
    EXPECT_EQ(five.GetData()[5], 0);
    Array<char> fromEmptyView(ArrayViewOfType<const char>(nullptr, 0));
    EXPECT_EQ(fromEmptyView.GetCapacity(), 0u);
    EXPECT_EQ(fromEmptyView.GetData()[0], 0);
    Array<wchar_t> wide(L"h\u00e9llo");
    EXPECT_EQ(wide.GetSize(), 5u);
    EXPECT_EQ(wide.GetCapacity(), 5u);
    EXPECT_EQ(wide[1], L'\u00e9');
    Array<wchar_t> wideZero(0u);
    EXPECT_EQ(wideZero.GetCapacity(), 1u);
}

TEST(Array, TextEditing)
{
    struct Case
    {
        const char* name;
        void (*edit)(Array<char>&);
        const char* expected;
    };
    // The last four cases pass the array something inside its own storage, which must survive
    // growth and overwriting. In the suffix case the text wanted at index 0 starts at index 2 of
    // the same array.
    const Case cases[] = {
        {"shrink 2", [](Array<char>& t) { t.Shrink(2); }, "hel"},
        {"remove 3 at 1", [](Array<char>& t) { t.Remove(1, 3); }, "ho"},
        {"remove at 4", [](Array<char>& t) { t.Remove(4); }, "hell"},
        {"pop", [](Array<char>& t) { t.Pop(); }, "hell"},
        {"insert at 0", [](Array<char>& t) { t.Insert(0, '>'); }, ">hello"},
        {"insert own char", [](Array<char>& t) { t.Insert(5, t[0]); }, "helloh"},
        {"push own text", [](Array<char>& t) { t.Push(t.GetView()); }, "hellohello"},
        {"assign own view", [](Array<char>& t) { t = t.GetView(); }, "hello"},
        {"assign suffix of self", [](Array<char>& t) { t = t.GetView().Sub(2, 3); }, "llo"},
    };
    for (const Case& c : cases)
    {
        Array<char> t("hello");
        c.edit(t);
        EXPECT_EQ(Str(t), c.expected) << c.name;
        EXPECT_EQ(t.GetData()[t.GetSize()], 0) << c.name;
    }
    Array<char> empty;
    empty.Insert(0, 'x');
    EXPECT_EQ(Str(empty), "x");
    EXPECT_EQ(empty.GetCapacity(), 16u);
    Array<char> w("abc");
    w.Wipe();
    EXPECT_EQ(w.GetSize(), 3u);
    // The OR is 0 only if all three characters are: Wipe clears the content but keeps the size.
    EXPECT_EQ(w[0] | w[1] | w[2], 0);
}

TEST(Array, TextCompactAndAssignCapacity)
{
    Array<char> t;
    t = "abc";
    EXPECT_EQ(t.GetCapacity(), 16u);
    t.Compact();
    EXPECT_EQ(t.GetCapacity(), 3u);
    EXPECT_STREQ(t.GetData(), "abc");
    Array<char> u;
    u = "abcdefghijklmnopqrst";
    // Assignment past the capacity takes the exact length, 20, where pushing would give (20 * 2) |
    // 4 = 44.
    EXPECT_EQ(u.GetCapacity(), 20u);
    EXPECT_EQ(Str(u), "abcdefghijklmnopqrst");
}

TEST(Array, TextMoveLeavesTerminatedEmptySource)
{
    // The allocator stands outside the inner scope, since both arrays must give their memory back
    // before the live count is read.
    Testing::CountingAllocator allocator;
    {
        Array<char> source(allocator);
        source = "moved";
        Array<char> target(std::move(source));
        EXPECT_EQ(Str(target), "moved");
        EXPECT_EQ(&target.GetAllocator(), &allocator);
        EXPECT_EQ(source.GetSize(), 0u);
        EXPECT_EQ(source.GetCapacity(), 0u);
        // Capacity 0 does not mean null for text: the moved-from array still leads to a readable
        // terminator.
        EXPECT_EQ(source.GetData()[0], 0);
        EXPECT_EQ(&source.GetAllocator(), &allocator);
        source = "reuse";
        EXPECT_EQ(Str(source), "reuse");
    }
    EXPECT_EQ(allocator.GetLive(), 0u);
}

TEST(Array, CopiesTakeTheStandardAllocatorUnlessGiven)
{
    Testing::CountingAllocator allocator;
    Array<char> text(allocator);
    text = "abc";
    Array<char> copy(text);
    // A plain copy does not follow its source's allocator; a move, further down, does.
    EXPECT_EQ(&copy.GetAllocator(), Detail::kStandardAllocator);
    EXPECT_EQ(copy.GetCapacity(), 3u);
    Array<char> onGiven(text, allocator);
    EXPECT_EQ(&onGiven.GetAllocator(), &allocator);
    Array<int> ints(allocator);
    ints.Push(1);
    Array<int> movedInts(std::move(ints));
    EXPECT_EQ(&movedInts.GetAllocator(), &allocator);
    EXPECT_EQ(ints.GetData(), nullptr);
    EXPECT_EQ(ints.GetCapacity(), 0u);
}

TEST(Array, TextOrderAndEquality)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool less;
    };
    // Bytes compare as signed: 0xC3 is -61, so the accented letter orders before 'a', which is 97.
    // A prefix orders before the longer text.
    const Case cases[] = {
        {"abc", "abd", true}, {"ab", "abc", true},     {"abc", "abc", false},    {"", "a", true},
        {"", "", false},      {"\xC3\xA9", "a", true}, {"a", "\xC3\xA9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Array<char>(c.a) < MakeView(c.b), c.less) << c.a << " < " << c.b;
    EXPECT_TRUE(Array<char>() == Array<char>());
    EXPECT_FALSE(Array<char>("ab") == Array<char>("abc"));
    // Wide text compares as signed 32-bit units.
    EXPECT_TRUE(Array<wchar_t>(L"a") < Array<wchar_t>(L"b"));
    // Here length decides before content: two nines order before three ones.
    Array<unsigned short> shortArray{9, 9};
    Array<unsigned short> longer{1, 1, 1};
    EXPECT_TRUE(shortArray < longer.GetView());
}

TEST(Array, SetSizeDestroysSurplusLastFirstAndSizesExactly)
{
    std::vector<int> log;
    Tracked::log = &log;
    {
        Array<Tracked> a;
        for (int i = 0; i < 5; ++i)
            a.Push(Tracked(i));
        // Drops whatever the pushes and their growth recorded, so that the log shows only what
        // SetSize destroys.
        log.clear();
        u32 capacity = a.GetCapacity();
        a.SetSize(2);
        EXPECT_EQ(log, (std::vector<int>{4, 3, 2}));
        EXPECT_EQ(a.GetCapacity(), capacity);
        a.SetSize(2);
        EXPECT_EQ(log.size(), 3u);
        Array<int> b{1, 2, 3, 4, 5};
        // Pushing grows by the rule, (6 * 2) | 4 = 12, while SetSize below takes exactly the 7
        // asked for instead of 14.
        b.Push(6);
        EXPECT_EQ(b.GetCapacity(), 12u);
        Array<int> c{1, 2, 3, 4, 5};
        c.DoAllocate<false>(6);
        c.SetSize(7);
        EXPECT_EQ(c.GetCapacity(), 7u);
        EXPECT_EQ(c[5], 0);
        EXPECT_EQ(c[6], 0);
        Array<Key> keys;
        keys.SetSize(1);
        // A new element gets its type's own starting value; a slot that was merely zeroed would
        // read 0.
        EXPECT_EQ(keys[0].value, 5381u);
    }
    Tracked::log = nullptr;
}

TEST(Array, InsertAndRemoveGeneric)
{
    std::vector<int> log;
    Tracked::log = &log;
    {
        Array<Tracked> a;
        a.Push(Tracked(1));
        a.Push(Tracked(2));
        a.Insert(0, Tracked(0));
        ASSERT_EQ(a.GetSize(), 3u);
        EXPECT_EQ(a[0].id, 0);
        EXPECT_EQ(a[1].id, 1);
        EXPECT_EQ(a[2].id, 2);
        log.clear();
        // Each shift swaps ids, so 0, 1, 2 becomes 1, 0, 2 and then 1, 2, 0. The last slot is the
        // one destroyed, and it logs the removed id 0.
        a.Remove(0);
        EXPECT_EQ(log, std::vector<int>{0});
        EXPECT_EQ(a[0].id, 1);
        EXPECT_EQ(a[1].id, 2);
    }
    Tracked::log = nullptr;

    Array<int> full{0, 1, 2, 3, 4, 5};
    full.Insert(0, -1);
    EXPECT_EQ(full.GetCapacity(), 14u);
    for (u32 i = 0; i < 7; ++i)
        EXPECT_EQ(full[i], static_cast<int>(i) - 1);
}

TEST(Array, ReferencesKeepTheirCountsThroughStorageOperations)
{
    Testing::DeathRecord record;
    Testing::CountingAllocator allocator;
    Reference<Testing::TestObject> first(new (allocator) Testing::TestObject(record, 1));
    {
        Array<Reference<Testing::TestObject>> refs;
        for (int i = 0; i < 20; ++i)
            refs.Push(first);
        // One count for first itself and one for each of the 20 elements; moving the storage along
        // the way must not change the total.
        EXPECT_EQ(first->GetRetainCount(), 21u);
        Reference<Testing::TestObject> moved(new (allocator) Testing::TestObject(record, 2));
        refs.Insert(3, std::move(moved));
        // A moved-from reference may read as null or lead to the shared null object; either way it
        // no longer holds object 2.
        EXPECT_TRUE(moved.IsNull() || moved.GetObject() == &Detail::gNullObject);
        EXPECT_EQ(refs[3]->GetValue(), 2);
        // Self-assignment through a view keeps every object alive.
        refs = refs.GetView();
        EXPECT_EQ(first->GetRetainCount(), 21u);
        // Assigning an empty view releases the elements: first is back to its own count, and
        // object 2, held only by the array, is the single death.
        refs = Array<Reference<Testing::TestObject>>::View(nullptr, 0);
        EXPECT_EQ(refs.GetSize(), 0u);
        EXPECT_EQ(first->GetRetainCount(), 1u);
        EXPECT_EQ(record.deaths, 1);
    }
    EXPECT_EQ(first->GetRetainCount(), 1u);
}

TEST(Array, AssignTextElementsBeyondCapacity)
{
    Array<Array<char>> texts;
    texts.DoAllocate<false>(4);
    for (const char* s : {"a", "b", "c"})
        texts.Push(Array<char>(s));
    Array<Array<char>> source;
    for (const char* s : {"1", "2", "3", "4", "5"})
        source.Push(Array<char>(s));
    texts = source.GetView();
    EXPECT_EQ(texts.GetCapacity(), 5u);
    EXPECT_EQ(texts.GetSize(), 5u);
    EXPECT_EQ(Str(texts[4]), "5");
    EXPECT_EQ(&texts[0].GetAllocator(), Detail::kStandardAllocator);
    u32 capacity = texts.GetCapacity();
    texts.Clear();
    EXPECT_EQ(texts.GetSize(), 0u);
    EXPECT_EQ(texts.GetCapacity(), capacity);
}

TEST(Array, ByteBufferIsZeroedAndSized)
{
    Array<unsigned char> bytes(8u);
    EXPECT_EQ(bytes.GetSize(), 8u);
    EXPECT_EQ(bytes.GetCapacity(), 8u);
    for (unsigned char b : bytes)
        EXPECT_EQ(b, 0);
    // Bytes are not text: with no terminator to keep, size 0 needs no storage, where
    // Array<char>(0u) has capacity 1.
    Array<unsigned char> none(0u);
    EXPECT_EQ(none.GetData(), nullptr);
}

TEST(Array, ReverseIterationAndViews)
{
    Array<int> a{1, 2, 3};
    std::vector<int> seen(a.rbegin(), a.rend());
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    ArrayViewOfType<const int> view = a;
    EXPECT_EQ(view.size, 3u);
    Array<char> t("xyz");
    ArrayViewOfType<const char> tv = t;
    EXPECT_EQ(tv.size, 3u);
}

TEST(ArrayDeathTest, AllocationFailureStopsTheProgram)
{
    Testing::CountingAllocator allocator;
    allocator.FailNext(1);
    // An empty text array allocates at once, so construction alone meets the failure. The
    // statement runs in a child process, which lets this one carry on.
    EXPECT_DEATH({ Array<char> t(allocator); }, "out of memory");
}

TEST(Array, GrowingPlainElementsReadAsZeros)
{
    // Storage that held other values before: every new element is cleared, not only fresh blocks.
    Array<u32> words;
    words.SetSize(16);
    for (u32& w : words)
        w = 0xDEADBEEFu;
    words.SetSize(3);
    // Shrinking to 3 gave no storage back, so elements 3 to 15 would still show the old pattern if
    // SetSize did not clear them.
    words.SetSize(16);
    EXPECT_EQ(words[2], 0xDEADBEEFu);
    for (u32 i = 3; i < 16; ++i)
        EXPECT_EQ(words[i], 0u) << i;
    struct Pair
    {
        float a;
        void* b;
    };
    // Pair has no constructor, so its cleared members must read as 0.0f and a null pointer, both
    // in the first four and in the five added by growing.
    Array<Pair> pairs(4u);
    pairs.SetSize(9);
    for (const Pair& p : pairs)
    {
        EXPECT_EQ(p.a, 0.0f);
        EXPECT_EQ(p.b, nullptr);
    }
    Array<unsigned char> bytes;
    // Only the size is checked: the new bytes have no promised value until the caller writes them.
    bytes.SetSizeForOverwrite(5);
    EXPECT_EQ(bytes.GetSize(), 5u);
}

TEST(Array, SizingForOverwriteKeepsWhatWasWrittenPastTheSize)
{
    // A stack written through a raw pointer first and then grown over those bytes.
    Array<u8> stack;
    stack.DoAllocate<false>(64);
    const u8 pushed[] = {7, 8, 9, 10};
    std::memcpy(stack.GetData(), pushed, sizeof(pushed));
    stack.SetSizeForOverwrite(4);
    // A move to new storage would carry over only the elements within the old size and lose these
    // bytes, so the capacity must still be 64.
    ASSERT_EQ(stack.GetCapacity(), 64u);
    EXPECT_EQ(std::vector<u8>(stack.begin(), stack.end()), std::vector<u8>(pushed, pushed + 4));
    // Shrinking and growing again within the capacity leaves the bytes alone.
    stack.SetSizeForOverwrite(1);
    stack.SetSizeForOverwrite(4);
    EXPECT_EQ(stack[3], 10);
    // Past the capacity the elements so far move with the storage.
    stack.SetSizeForOverwrite(100);
    EXPECT_EQ(stack[0], 7);
    EXPECT_EQ(stack[3], 10);
}

TEST(Array, PushingAViewCopiesEachItemOnce)
{
    const Counted source[] = {Counted(1), Counted(2), Counted(3)};
    Array<Counted> a;
    Counted::Reset();
    a.Push(Array<Counted>::View(source, 3));
    // The array started empty, so growing had no old elements to move and the counts show the
    // pushed items alone.
    EXPECT_EQ(Counted::copies, 3);
    EXPECT_EQ(Counted::moves, 0);
    // Its own elements, while the storage moves: still read whole.
    while (a.GetSize() < a.GetCapacity())
        a.Push(Counted(9));
    // The array is full now, so the next push must replace the very storage its source view points
    // into.
    const u32 size = a.GetSize();
    a.Push(Array<Counted>::View(a.GetData() + 1, 2));
    ASSERT_EQ(a.GetSize(), size + 2);
    EXPECT_EQ(a[size].value, 2);
    EXPECT_EQ(a[size + 1].value, 3);
}

TEST(Array, RemovingARunShiftsTheRestOnce)
{
    struct Case
    {
        u32 index, count;
        std::vector<int> left;
        int assigns;
    };
    // The last number counts the elements behind the run, each move-assigned once: 8 - (2 + 2) = 4
    // in the second case. Removing nothing at 3 must cost no assignment, though five elements
    // follow.
    const Case cases[] = {
        {0, 3, {3, 4, 5, 6, 7}, 5}, {2, 2, {0, 1, 4, 5, 6, 7}, 4}, {5, 3, {0, 1, 2, 3, 4}, 0},
        {0, 8, {}, 0},              {3, 0, {0, 1, 2, 3, 4, 5, 6, 7}, 0},
    };
    for (const Case& c : cases)
    {
        Array<Counted> a;
        for (int i = 0; i < 8; ++i)
            a.Push(Counted(i));
        Counted::Reset();
        a.Remove(c.index, c.count);
        EXPECT_EQ(Values(a), c.left) << c.index << "," << c.count;
        EXPECT_EQ(Counted::assigns, c.assigns) << c.index << "," << c.count;
    }
}
