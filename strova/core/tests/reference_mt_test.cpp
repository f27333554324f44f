/*
 * Exercises a holder that one thread publishes objects into while another thread may be reading
 * them. Objects report their death and the deleting thread to a DeathRecord, and their memory
 * comes from a counting allocator, so the tests can tell when and where an object went. A replaced
 * object stays listed while something else retains it, and a later Publish collects it. Records
 * and allocators are declared before the holder because it still releases objects into them when
 * it is destroyed.
 */
#include "strova/core/core.h"
#include "strova/core/reference_mt.h"
#include "testing/counting_allocator.h"
#include "testing/test_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

using namespace Strova;
using Testing::DeathRecord;
using Testing::TestObject;

namespace
{
TestObject* Make(Testing::CountingAllocator& allocator, DeathRecord& record, int value)
{
    return new (allocator) TestObject(record, value);
}
} // namespace

TEST(Publication, ConstructorListsAndRetainsTwice)
{
    Testing::CountingAllocator allocator;
    DeathRecord rx;
    TestObject* x = Make(allocator, rx, 1);
    {
        DSP::ReferenceMT<TestObject> holder(*x);
        EXPECT_EQ(holder.GetPublishedCount(), 1u);
        EXPECT_EQ(holder.GetCurrent(), x);
        // One reference is for being current and one for being listed. Nothing else holds x, so
        // both go with the holder.
        EXPECT_EQ(x->GetRetainCount(), 2u);
    }
    EXPECT_EQ(rx.deaths, 1);
    EXPECT_EQ(allocator.GetLive(), 0u);
}

TEST(Publication, HeldObjectSurvivesUntilReaderLetsGo)
{
    Testing::CountingAllocator allocator;
    DeathRecord rx, ry, rz;
    TestObject* x = Make(allocator, rx, 1);
    DSP::ReferenceMT<TestObject> holder(*x);
    TestObject* read = holder.Retain();
    EXPECT_EQ(read, x);
    holder.Publish(*Make(allocator, ry, 2));
    EXPECT_EQ(rx.deaths, 0);
    EXPECT_EQ(holder.GetPublishedCount(), 2u);
    // Publishing y took away x's reference as the current object; the list and the reader account
    // for the two left.
    EXPECT_EQ(x->GetRetainCount(), 2u);
    DSP::ReferenceMT<TestObject>::Release(read);
    EXPECT_EQ(rx.deaths, 0);
    // Releasing only lowers the count, so x waits for this call. It also replaces y, which no
    // reader holds, and collects it at once: only z stays listed.
    holder.Publish(*Make(allocator, rz, 3));
    EXPECT_EQ(rx.deaths, 1);
    // Deleted by the publishing thread, not the reader.
    EXPECT_EQ(rx.thread, System::GetThreadID());
    EXPECT_EQ(ry.deaths, 1);
    EXPECT_EQ(holder.GetPublishedCount(), 1u);
}

TEST(Publication, RepublishingCurrentChangesNothing)
{
    Testing::CountingAllocator allocator;
    DeathRecord rx, ry;
    TestObject* x = Make(allocator, rx, 1);
    TestObject* y = Make(allocator, ry, 2);
    // Without this extra reference the first Publish of y would collect x, and there would be no
    // second entry to check.
    Reference<TestObject> keepX(x);
    DSP::ReferenceMT<TestObject> holder(*x);
    holder.Publish(*y);
    holder.Publish(*y);
    EXPECT_EQ(holder.GetPublishedCount(), 2u);
    EXPECT_EQ(holder.GetPublished(0), x);
    EXPECT_EQ(holder.GetPublished(1), y);
    EXPECT_EQ(y->GetRetainCount(), 2u);
    EXPECT_EQ(x->GetRetainCount(), 2u);
}

TEST(PublicationConcurrent, ReaderRetainsWhilePublisherCollects)
{
    Testing::CountingAllocator allocator;
    // One record per object, so each old object's deleting thread is known.
    std::deque<DeathRecord> records(1);
    DSP::ReferenceMT<TestObject> holder(*Make(allocator, records.front(), 0));
    std::atomic<bool> done{false};
    std::atomic<long> backwards{0};
    std::thread audio(
        [&]
        {
            // Objects are published in the order of their values: a reader never sees an older one.
            int last = 0;
            for (int i = 0; i < 1000000; ++i)
            {
                DSP::ReferenceMT<TestObject>::Read block(holder);
                // Equal values are fine, since a reader may see the same object many times between
                // two publications.
                if (block->GetValue() < last) backwards.fetch_add(1);
                last = block->GetValue();
            }
            done = true;
        });
    int published = 0;
    while (!done)
    {
        // A deque keeps its elements in place when it grows at the end, so objects can go on
        // referring to their records.
        records.emplace_back();
        holder.Publish(*Make(allocator, records.back(), ++published));
    }
    audio.join();
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(published, 0);
    int deaths = 0;
    for (const DeathRecord& record : records)
    {
        if (record.deaths == 0) continue;
        ++deaths;
        EXPECT_EQ(record.deaths, 1);
        EXPECT_EQ(record.thread, System::GetThreadID()) << "deleted on the audio thread";
    }
    // Every object made, the initial one included, is either dead or still listed, so none was
    // lost.
    EXPECT_EQ(deaths + static_cast<int>(holder.GetPublishedCount()), published + 1);
}
