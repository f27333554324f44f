#include "dsp/delay.h"
#include "testing/captured_log.h"

#include <gtest/gtest.h>

namespace
{
using DSP::Delay::Master;
using DSP::Delay::Processor;

TEST(DelayMaster, SizesAndClearsEveryAttachedLine)
{
    Master master;
    Processor<float> mono;
    Processor<DSP::Stereo<float>> stereo;
    Processor<DSP::Delay::Lanes> lanes;
    master.Attach(mono);
    master.Attach(stereo);
    master.Attach(lanes);
    master.SetBufferSize(1024);
    EXPECT_EQ(mono.GetCapacity(), 1028u);
    EXPECT_EQ(stereo.GetCapacity(), 1028u);
    EXPECT_EQ(lanes.GetCapacity(), 1028u);
    EXPECT_EQ(lanes.GetMask(), 1023);
    EXPECT_EQ(stereo.GetWriteIndex(), &master.WriteIndex());

    mono.GetBuffer()[1027] = 1.0f;
    stereo.GetBuffer()[5].right = 2.0f;
    master.WriteIndex() = 77;
    Testing::CapturedLog log;
    // The size already in force still clears, logs nothing and keeps the write index.
    master.SetBufferSize(1024);
    EXPECT_EQ(mono.GetBuffer()[1027], 0.0f);
    EXPECT_EQ(stereo.GetBuffer()[5].right, 0.0f);
    EXPECT_EQ(master.WriteIndex(), 77);
    EXPECT_TRUE(log.GetLines().empty());
}

TEST(DelayMaster, LogsOnlyTheDirectionOfAChange)
{
    Master master;
    Processor<float> line;
    master.Attach(line);
    master.SetBufferSize(1024);
    Testing::CapturedLog log;
    master.SetBufferSize(2048);
    ASSERT_EQ(log.GetLines().size(), 1u);
    EXPECT_NE(log.GetLines()[0].find("DSP::Delay::Master - Increasing buffersize"), std::string::npos);
    log.Clear();
    master.SetBufferSize(512);
    ASSERT_EQ(log.GetLines().size(), 1u);
    EXPECT_NE(log.GetLines()[0].find("DSP::Delay::Master - Reducing buffersize"), std::string::npos);
    EXPECT_EQ(line.GetCapacity(), 516u);
}

TEST(DelayMaster, LineMovesBetweenMasters)
{
    Master a, b;
    Processor<float> line;
    a.Attach(line);
    b.Attach(line);
    EXPECT_EQ(a.GetLineCount(), 0u);
    EXPECT_EQ(b.GetLineCount(), 1u);
    a.SetBufferSize(4096);
    EXPECT_EQ(line.GetCapacity(), 0u);
    b.SetBufferSize(256);
    EXPECT_EQ(line.GetCapacity(), 260u);
    EXPECT_EQ(line.GetWriteIndex(), &b.WriteIndex());
}

TEST(DelayMaster, WithoutLinesStoresSizeAndMask)
{
    Master master;
    master.SetBufferSize(0x80000);
    EXPECT_EQ(master.GetBufferSize(), 0x80000);
    EXPECT_EQ(master.GetMask(), 0x7FFFF);
}

TEST(DelayMaster, DestroyedLineLeavesItsMaster)
{
    Master master;
    {
        Processor<float> line;
        master.Attach(line);
        EXPECT_EQ(master.GetLineCount(), 1u);
    }
    EXPECT_EQ(master.GetLineCount(), 0u);
    master.SetBufferSize(64);
}
} // namespace
