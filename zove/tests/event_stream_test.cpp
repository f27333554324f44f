#include "strova/core/reference.h"
#include "testing/allocation_guard.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace
{
Strova::Reference<Zove::EventStream, false> MakeStream()
{
    return Strova::Reference<Zove::EventStream, false>(new (*Strova::Detail::kStandardAllocator) Zove::EventStream());
}

Zove::ControlEvent Note(Strova::u16 time, Strova::u16 number)
{
    return Zove::ControlEvent(Zove::kEventNoteOn, time, 0x8001, number, 1.0f);
}

std::vector<std::pair<Strova::u16, Strova::u16>> Delivered(const Zove::EventStream& stream)
{
    std::vector<std::pair<Strova::u16, Strova::u16>> out;
    for (Strova::u32 i = 0; i < stream.GetCount(); ++i)
        out.emplace_back(stream.Get(i).time, stream.GetAs<Zove::ControlEvent>(i).number);
    return out;
}
} // namespace

TEST(EventStream, StartsEmptyWithRoomForAnOrdinaryBlock)
{
    auto stream = MakeStream();
    EXPECT_EQ(stream->GetCount(), 0u);
    EXPECT_EQ(stream->GetIndex().GetCapacity(), 256u);
    EXPECT_EQ(stream->GetBytes().GetCapacity(), 3072u);
    EXPECT_TRUE(stream->Is<Zove::Core::Stream>());
    EXPECT_EQ(Zove::EventStream::kObjectType.parent, &Zove::Core::Stream::kObjectType);
}

// The fullest block a host hands over (128 MIDI events), the notes an input releases in the
// same block and a few clock events fit a stream just made: the audio thread never grows it.
TEST(EventStream, AFreshStreamTakesAHostsFullestBlockWithoutGrowing)
{
    auto stream = MakeStream();
    Testing::AllocationGuard guard;
    for (Strova::u16 i = 0; i < 128; ++i)
        stream->Insert(Note(i, i));
    for (Strova::u16 i = 0; i < 64; ++i)
        stream->Insert(Zove::ControlEvent(Zove::kEventNoteOff, 200, 0x8001, i, 0.0f));
    for (Strova::u16 i = 0; i < 8; ++i)
        stream->Insert(Zove::ClockEvent(i * 16, 2.0f, i));
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_EQ(stream->GetCount(), 200u);
}

TEST(EventStream, KeepsTimeOrderAndArrivalOrderAmongEqualTimes)
{
    auto stream = MakeStream();
    stream->Insert(Note(10, 1));
    stream->Insert(Note(5, 2));
    stream->Insert(Note(5, 3));
    EXPECT_EQ(stream->GetLastTime(), 10u);
    stream->Insert(Note(20, 4));
    EXPECT_EQ(stream->GetLastTime(), 20u);
    using P = std::pair<Strova::u16, Strova::u16>;
    EXPECT_EQ(Delivered(*stream), (std::vector<P>{{5, 2}, {5, 3}, {10, 1}, {20, 4}}));
    // The buffer keeps arrival order; only the index is sorted.
    EXPECT_EQ(stream->GetIndex()[0] >> 32, 12u);
    EXPECT_EQ(stream->GetByteCount(), 48u);
}

TEST(EventStream, GrowsBothArraysToTwiceTheNeedWithFourOredIn)
{
    auto stream = MakeStream();
    // A 16-byte clock first, so the bytes fill up one record before the index.
    stream->Insert(Zove::ClockEvent(0, 2.0f, 0));
    for (Strova::u16 i = 1; i < 255; ++i)
        stream->Insert(Note(i, i));
    EXPECT_EQ(stream->GetBytes().GetCapacity(), 3072u);
    stream->Insert(Note(255, 255));
    EXPECT_EQ(stream->GetBytes().GetCapacity(), 6156u) << "2 x 3076 | 4";
    EXPECT_EQ(stream->GetIndex().GetCapacity(), 256u);
    stream->Insert(Note(256, 256));
    EXPECT_EQ(stream->GetIndex().GetCapacity(), 518u) << "2 x 257 | 4";
    for (Strova::u32 i = 1; i < stream->GetCount(); ++i)
        EXPECT_EQ(stream->GetAs<Zove::ControlEvent>(i).number, i);
}

TEST(EventStream, ClearingKeepsRoomAndStartsTimeAgain)
{
    auto stream = MakeStream();
    stream->Insert(Note(30, 1));
    stream->Insert(Zove::ClockEvent(40, 2.0f, 7));
    stream->OnClear();
    EXPECT_EQ(stream->GetCount(), 0u);
    EXPECT_EQ(stream->GetLastTime(), 0u);
    EXPECT_EQ(stream->GetIndex().GetCapacity(), 256u);
    stream->Insert(Note(0, 9));
    EXPECT_EQ(stream->GetIndex()[0], 0u);
    stream->Insert(Zove::ClockEvent(3, 2.0f, 7));
    const auto& clock = stream->GetAs<Zove::ClockEvent>(1);
    EXPECT_EQ(clock.length, 16);
    EXPECT_EQ(clock.key, 5381u);
    EXPECT_EQ(clock.tick, 7u);
}

// A plug-in's network and a batch import's build their streams on two threads at once: each
// stream still takes a uid of its own, or a changed connection could hash like the old one.
TEST(EventStream, ConcurrentStreamsMadeOnTwoThreadsTakeDistinctUids)
{
    auto work = [](std::vector<Strova::u32>& uids)
    {
        for (int i = 0; i < 2000; ++i)
            uids.push_back(MakeStream()->GetUID());
    };
    std::vector<Strova::u32> mine, theirs;
    std::thread other(work, std::ref(theirs));
    work(mine);
    other.join();
    mine.insert(mine.end(), theirs.begin(), theirs.end());
    std::sort(mine.begin(), mine.end());
    EXPECT_EQ(std::adjacent_find(mine.begin(), mine.end()), mine.end());
}
