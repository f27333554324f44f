/*
 * Checks how Tuple builds, lays out, moves, copies and destroys its members. Named objects and a
 * Marker write to a shared log when they are destroyed, and a counting allocator tells how many
 * objects are still live, so order and ownership can be checked once a scope has ended. The log
 * and the allocator are declared ahead of the tuples because they must outlive them.
 */
#include "strova/core/tuple.h"
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "testing/counting_allocator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

using namespace Strova;

namespace
{
struct Named : Object
{
    Named(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ~Named() override { m_log.push_back(m_name); }
    std::vector<std::string>& m_log;
    std::string m_name;
};
struct Marker
{
    // While this is null the Marker stays silent. The test sets it only after the tuple is built,
    // so temporaries cannot add entries.
    std::vector<std::string>* log = nullptr;
    ~Marker()
    {
        if (log) log->push_back("marker");
    }
};
} // namespace

TEST(Tuple, DefaultMembersAndLayout)
{
    Tuple<Array<char>, Array<wchar_t>, bool, bool> t;
    EXPECT_EQ(t.Get<0>().GetCapacity(), 16u);
    EXPECT_EQ(t.Get<1>().GetCapacity(), 16u);
    EXPECT_FALSE(t.Get<2>());
    EXPECT_FALSE(t.Get<3>());

    // Plain members of one width lie back to back, in declaration order.
    using Pair = Tuple<u16, u16>;
    static_assert(sizeof(Pair) == 4 && std::is_trivially_copyable_v<Pair>);
    Pair p(u16(1), u16(2));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&p);
    // The low byte is expected first, as on a little-endian machine: 1 at offset 0, and 2 at
    // offset sizeof(u16) = 2.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[2], 2);
    auto [a, b] = p;
    EXPECT_EQ(a + b, 3);
}

TEST(Tuple, MoveTakesBuffersAndLeavesTheSourceEmpty)
{
    Tuple<Array<wchar_t>, u32, Array<char>, Array<char>> source(Array<wchar_t>(L"wide"), 7u, Array<char>("x"),
                                                                Array<char>("yz"));
    // The addresses are noted before the move, so finding them in the target proves that the
    // buffers changed hands.
    const wchar_t* wide = source.Get<0>().GetData();
    const char* narrow = source.Get<3>().GetData();
    auto target(std::move(source));
    EXPECT_EQ(target.Get<0>().GetData(), wide);
    EXPECT_EQ(target.Get<3>().GetData(), narrow);
    EXPECT_EQ(target.Get<3>().GetSize(), 2u);
    EXPECT_EQ(source.Get<1>(), 7u);
    // A capacity of 0 means no buffer at all, unlike the 16 units of a default-built array.
    for (u32 cap :
         {source.Get<0>().GetCapacity(), source.Get<2>().GetCapacity(), source.Get<3>().GetCapacity()})
        EXPECT_EQ(cap, 0u);
    EXPECT_EQ(source.Get<2>().GetSize(), 0u);
    source = std::move(target); // a moved-from tuple can be assigned to
    EXPECT_EQ(source.Get<0>().GetData(), wide);
}

TEST(Tuple, ReferenceMembersCountCopiesNotMoves)
{
    Testing::CountingAllocator heap;
    std::vector<std::string> log;
    Reference<Named> object(new (heap) Named(log, "o"));
    {
        Tuple<Reference<Named>, u32> t(object, 1u);
        // object and the tuple hold one count each. The move passes the tuple's count on and nulls
        // its source, so the total stays 2 until a real copy raises it to 3.
        EXPECT_EQ(object->GetRetainCount(), 2u);
        auto moved(std::move(t));
        EXPECT_EQ(object->GetRetainCount(), 2u);
        EXPECT_TRUE(t.Get<0>().IsNull());
        {
            auto copy = moved;
            EXPECT_EQ(object->GetRetainCount(), 3u);
        }
        EXPECT_EQ(object->GetRetainCount(), 2u);
    }
    EXPECT_EQ(object->GetRetainCount(), 1u);
}

TEST(Tuple, MembersAreDestroyedLastFirst)
{
    Testing::CountingAllocator heap;
    std::vector<std::string> log;
    {
        Tuple<Array<Reference<Named>>, Marker> t;
        for (const char* name : {"a", "b", "c"})
            t.Get<0>().Push(Reference<Named>(new (heap) Named(log, name)));
        t.Get<1>().log = &log;
    }
    // The Marker is the second member and goes first. The array follows and releases its elements
    // from the back.
    EXPECT_EQ(log, (std::vector<std::string>{"marker", "c", "b", "a"}));
    EXPECT_EQ(heap.GetLive(), 0u);
}
