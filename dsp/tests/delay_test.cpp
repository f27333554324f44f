/*
 * Checks how a delay Master sizes, clears and detaches the lines attached to it, and what it logs
 * meanwhile. Lines of several sample types share the master's write index and get their buffers
 * from SetBufferSize. FileLog takes over the log output for the length of a scope, so a test
 * creates it after the calls whose messages it does not want to see.
 */
#include "dsp/delay.h"
#include "strova/file/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using DSP::Delay::Master;
using DSP::Delay::Processor;

// Collects the lines of the file channel while it lives.
class FileLog
{
public:
    FileLog() : m_previous(Strova::File::log.output)
    {
        st_lines.clear();
        Strova::File::log.Bind(&Capture);
    }
    ~FileLog() { Strova::File::log.Bind(m_previous); }
    // A copy would bind the previous output a second time when destroyed, possibly while the other
    // is still collecting.
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

    const std::vector<std::string>& GetLines() const { return st_lines; }
    void Clear() { st_lines.clear(); }

private:
    static void Capture(Strova::Key key, Strova::Debug::LogType,
                        const Strova::ArrayViewOfType<const char>& text)
    {
        EXPECT_EQ(key, Strova::Key("File"));
        st_lines.emplace_back(text.data, text.size);
    }
    // Static because Capture is bound as a plain function without an object. Two collectors alive
    // together would share these lines, and creating one empties them.
    static inline std::vector<std::string> st_lines;
    Strova::Debug::OutputRoutine m_previous;
};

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
    // Each line gets four elements beyond the size, 1024 + 4, while the mask stays at size - 1.
    EXPECT_EQ(mono.GetCapacity(), 1028u);
    EXPECT_EQ(stereo.GetCapacity(), 1028u);
    EXPECT_EQ(lanes.GetCapacity(), 1028u);
    EXPECT_EQ(lanes.GetMask(), 1023);
    EXPECT_EQ(stereo.GetWriteIndex(), &master.WriteIndex());

    // Marks the very last element, among the extra four, so clearing only the first 1024 would be
    // noticed.
    mono.GetBuffer()[1027] = 1.0f;
    stereo.GetBuffer()[5].right = 2.0f;
    master.WriteIndex() = 77;
    FileLog log;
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
    // Set before the collector exists, so the message for the first sizing is not counted.
    master.SetBufferSize(1024);
    FileLog log;
    master.SetBufferSize(2048);
    ASSERT_EQ(log.GetLines().size(), 1u);
    EXPECT_EQ(log.GetLines()[0], "DSP::Delay::Master - Increasing buffersize");
    log.Clear();
    master.SetBufferSize(512);
    ASSERT_EQ(log.GetLines().size(), 1u);
    EXPECT_EQ(log.GetLines()[0], "DSP::Delay::Master - Reducing buffersize");
    EXPECT_EQ(line.GetCapacity(), 516u);
}

TEST(DelayMaster, LineMovesBetweenMasters)
{
    Master a, b;
    Processor<float> line;
    a.Attach(line);
    // Attaching to a second master takes the line from the first, so resizing a must leave the
    // line without a buffer.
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
    // The master must have dropped the line by now, or this call would resize an object that no
    // longer exists.
    master.SetBufferSize(64);
}
} // namespace
