#include "strova/core/reference.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(stream->GetIndex().GetCapacity(), 64u);
    EXPECT_EQ(stream->GetBytes().GetCapacity(), 512u);
    EXPECT_TRUE(stream->Is<Zove::Core::Stream>());
    EXPECT_EQ(Zove::EventStream::kObjectType.parent, &Zove::Core::Stream::kObjectType);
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
    for (Strova::u16 i = 0; i < 42; ++i)
        stream->Insert(Note(i, i));
    EXPECT_EQ(stream->GetBytes().GetCapacity(), 512u);
    stream->Insert(Note(42, 42));
    EXPECT_EQ(stream->GetBytes().GetCapacity(), 1036u);
    for (Strova::u16 i = 43; i < 64; ++i)
        stream->Insert(Note(i, i));
    EXPECT_EQ(stream->GetIndex().GetCapacity(), 64u);
    stream->Insert(Note(64, 64));
    EXPECT_EQ(stream->GetIndex().GetCapacity(), 134u);
    for (Strova::u32 i = 0; i < stream->GetCount(); ++i)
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
    EXPECT_EQ(stream->GetIndex().GetCapacity(), 64u);
    stream->Insert(Note(0, 9));
    EXPECT_EQ(stream->GetIndex()[0], 0u);
    stream->Insert(Zove::ClockEvent(3, 2.0f, 7));
    const auto& clock = stream->GetAs<Zove::ClockEvent>(1);
    EXPECT_EQ(clock.length, 16);
    EXPECT_EQ(clock.key, 5381u);
    EXPECT_EQ(clock.tick, 7u);
}
