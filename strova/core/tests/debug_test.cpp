#include "strova/core/convert.h"
#include "strova/core/core.h"
#include "strova/core/debug.h"
#include "strova/system/system_log.h"
#include "testing/fake_clock.h"
#include "testing/memory_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iconv.h>
#include <random>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Strova;

namespace
{
Debug::Namespace& g_system = System::log;
Debug::Namespace g_script("VM/Script", Debug::kOutputRing);
Debug::Namespace g_worker("Worker", Debug::kOutputAll);
// Channels live in static storage: they stay in the list of channels for good.
Debug::Namespace g_timing("Timing", Debug::kOutputRing);
Debug::Namespace g_format("Format", 0);

u32 RingCount() { return System::AtomicLoad(Debug::Detail::queue->count); }

std::string Line(u32 line)
{
    Debug::Detail::Item item;
    EXPECT_TRUE(Debug::Detail::CopyLine(line, item)) << line;
    return std::string(item.text, item.length);
}

std::string Bytes(const Testing::MemoryFile& file, std::size_t from = 0)
{
    return std::string(file.m_bytes.begin() + static_cast<std::ptrdiff_t>(from), file.m_bytes.end());
}

// The library for one test, released at its end.
struct Enabled
{
    explicit Enabled(System::File& file) : library(&Debug::Enable(owner, file)) {}
    Object owner;
    Reference<Debug::Library> library;
};

// A file that records its own end.
struct DyingFile : Testing::MemoryFile
{
    explicit DyingFile(bool& dead) : m_dead(dead) {}
    ~DyingFile() override { m_dead = true; }
    bool& m_dead;
};
} // namespace

TEST(DebugLog, SilentUntilEnabled)
{
    ASSERT_FALSE(Debug::Enabled());
    const u32 before = RingCount();
    Debug::Print(g_system, "nobody", "hears", 1);
    EXPECT_EQ(RingCount(), before);
    EXPECT_EQ(Debug::Detail::GetHighResTime(), 0.0);
    Debug::FlushFileOutput();
}

TEST(DebugLog, FileLineBytesAndRingSlot)
{
    Testing::MemoryFile file;
    {
        Enabled enabled(file);
        EXPECT_TRUE(Debug::Enabled());
        const std::size_t start = file.m_bytes.size();
        const u32 line = RingCount();
        Debug::Print(g_system, "ngen", -3);
        EXPECT_EQ(Bytes(file, start), "[System]ngen -3\n");
        EXPECT_EQ(RingCount(), line + 1);
        Debug::Detail::Item item;
        ASSERT_TRUE(Debug::Detail::CopyLine(line, item));
        EXPECT_EQ(std::string(item.text, item.length), "ngen -3");
        EXPECT_EQ(item.key, Key("System").value);
        EXPECT_EQ(item.type, Debug::kLogMessage);

        // Cut to 128 bytes in the ring, whole in the file.
        const std::string longText(200, 'x');
        const std::size_t mark = file.m_bytes.size();
        Debug::Detail::Print(g_system, Debug::kLogWarning, ArrayViewOfType<const char>(longText));
        EXPECT_EQ(Line(line + 1), std::string(128, 'x'));
        EXPECT_EQ(Bytes(file, mark), "[System]" + longText + "\n");

        // An empty line: the label and the line end in the file, a slot of length 0.
        const std::size_t empty = file.m_bytes.size();
        Debug::Print(g_system, "");
        EXPECT_EQ(Bytes(file, empty), "[System]\n");
        EXPECT_EQ(Line(line + 2), "");

        // Ring-only channels never reach the file.
        const std::size_t quiet = file.m_bytes.size();
        Debug::Print(g_script, "to the console");
        EXPECT_EQ(file.m_bytes.size(), quiet);
        EXPECT_EQ(Line(line + 3), "to the console");

        // A channel made after the library has no label.
        static Debug::Namespace late("Late", Debug::kOutputAll);
        Debug::Library::BindOutput();
        const std::size_t unlabelled = file.m_bytes.size();
        Debug::Print(late, "bare");
        EXPECT_EQ(Bytes(file, unlabelled), "bare\n");

        Debug::FlushFileOutput();
        EXPECT_EQ(file.m_syncs, 1);
        late.Bind(Debug::Library::kFunctions[0]);
    }
    // The end of the library silences every channel and stops the clock.
    EXPECT_FALSE(Debug::Enabled());
    const u32 after = RingCount();
    const std::size_t size = file.m_bytes.size();
    Debug::Print(g_system, "gone");
    EXPECT_EQ(RingCount(), after);
    EXPECT_EQ(file.m_bytes.size(), size);
    EXPECT_EQ(Debug::Detail::GetHighResTime(), 0.0);
}

// The file is read as UTF-8: wide texts come into a line as single bytes (their characters
// up to 255), narrow ones are UTF-8 already, and both must come out readable.
TEST(DebugLog, FileLinesAreUTF8WhateverTheirTextsWere)
{
    Testing::MemoryFile file;
    Enabled enabled(file);
    const u32 line = RingCount();
    std::size_t mark = file.m_bytes.size();
    Debug::Print(g_system, "could not read", Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"big float \u00fc.wav")));
    EXPECT_EQ(Bytes(file, mark), "[System]could not read big float \xC3\xBC.wav\n");
    // The ring keeps the line's own bytes.
    EXPECT_EQ(Line(line), "could not read big float \xFC.wav");

    const struct
    {
        const char* text;
        const char* written;
    } cases[] = {
        {"\xC3\xBC \xE6\x97\xA5 \xF0\x9F\x8E\xB5", "\xC3\xBC \xE6\x97\xA5 \xF0\x9F\x8E\xB5"}, // UTF-8 stays
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},                                                    // Latin-1 bytes
        {"a\x80z", "a\xC2\x80z"},                                                              // a lone continuation
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                                      // an overlong form
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                                          // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},                              // past U+10FFFF
        {"end \xE2\x82", "end \xC3\xA2\xC2\x82"},                                              // cut at the end
    };
    for (const auto& c : cases)
    {
        mark = file.m_bytes.size();
        Debug::Print(g_system, ArrayViewOfType<const char>(c.text, static_cast<u32>(std::strlen(c.text))));
        EXPECT_EQ(Bytes(file, mark), std::string("[System]") + c.written + "\n") << c.text;
    }

    // Longer than any buffer on the way: every byte doubles and none is lost.
    const std::string wide(1000, '\xFC');
    std::string written;
    for (std::size_t i = 0; i < wide.size(); ++i)
        written += "\xC3\xBC";
    mark = file.m_bytes.size();
    Debug::Detail::Print(g_system, Debug::kLogMessage, ArrayViewOfType<const char>(wide));
    EXPECT_EQ(Bytes(file, mark), "[System]" + written + "\n");

    // Any bytes at all come out as text that iconv reads as UTF-8 to the end.
    std::mt19937 random(20270103);
    iconv_t check = iconv_open("UTF-32LE", "UTF-8");
    ASSERT_NE(check, reinterpret_cast<iconv_t>(-1));
    for (int round = 0; round < 300; ++round)
    {
        std::string bytes(random() % 40, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random() % 2 ? 0x80 + random() % 0x80 : 0x20 + random() % 0x60);
        mark = file.m_bytes.size();
        Debug::Detail::Print(g_system, Debug::kLogMessage, ArrayViewOfType<const char>(bytes));
        std::string line = Bytes(file, mark);
        std::vector<char> wide32(line.size() * 4 + 4);
        char* in = line.data();
        char* out = wide32.data();
        std::size_t inLeft = line.size(), outLeft = wide32.size();
        EXPECT_NE(iconv(check, &in, &inLeft, &out, &outLeft), static_cast<std::size_t>(-1)) << round;
        EXPECT_EQ(inLeft, 0u) << round;
    }
    iconv_close(check);
}

TEST(DebugLog, NullFileWritesTheRingOnly)
{
    Enabled enabled(*Strova::Detail::NullInstance<System::File>::instance);
    EXPECT_EQ(Debug::Library::st_output_flags, Debug::kOutputRing);
    const u32 line = RingCount();
    Debug::Print(g_system, "ring", "only");
    EXPECT_EQ(Line(line), "ring only");
}

TEST(DebugLog, RingKeepsTheLatest512Lines)
{
    const u32 first = RingCount();
    Debug::Library::InitOutput(g_worker);
    for (u32 i = 0; i <= 512; ++i)
        Debug::Print(g_worker, "line", i);
    g_worker.Bind(Debug::Library::kFunctions[0]);
    EXPECT_EQ(RingCount(), first + 513);
    // Line 512 of these took the slot of line 0, which is gone.
    EXPECT_EQ(std::string(Debug::Detail::queue->items[first % 512].text,
                          Debug::Detail::queue->items[first % 512].length),
              "line 512");
    Debug::Detail::Item item;
    EXPECT_FALSE(Debug::Detail::CopyLine(first, item));
    EXPECT_FALSE(Debug::Detail::CopyLine(first + 513, item));
    EXPECT_EQ(Line(first + 1), "line 1");
}

TEST(DebugLog, EnableReplaysEachRingLineOnceWithoutLabels)
{
    Debug::Library::InitOutput(g_worker);
    for (u32 i = 0; i < 600; ++i)
        Debug::Print(g_worker, "early", i);
    Debug::Print(g_worker, "sp\xE4t");
    g_worker.Bind(Debug::Library::kFunctions[0]);
    Testing::MemoryFile file;
    Enabled enabled(file);
    std::string expected;
    for (u32 i = 600 - 511; i < 600; ++i)
        expected += "early " + std::to_string(i) + "\n";
    expected += "sp\xC3\xA4t\n";
    EXPECT_EQ(Bytes(file), expected);
}

TEST(DebugLog, SecondEnableLeavesTheHeldLibraryAlone)
{
    Testing::MemoryFile file;
    Enabled enabled(file);
    bool dead = false;
    auto* other = new (*Strova::Detail::kStandardAllocator) DyingFile(dead);
    Object owner;
    Debug::Library& again = Debug::Enable(owner, *other);
    EXPECT_EQ(&again, enabled.library.Get());
    EXPECT_EQ(again.file.Get(), &file);
    // The caller's file was not retained and released behind its back.
    EXPECT_FALSE(dead);
    EXPECT_EQ(other->GetRetainCount(), 0u);
    Reference<System::File> hold(other);
    hold = Reference<System::File>();
    EXPECT_TRUE(dead);
}

TEST(DebugLog, ProfilersSampleTheClockWhileEnabled)
{
    Testing::FakeClock clock(1, 100.0);
    Debug::Namespace& channel = g_timing;
    const std::string longName(300, 'n');
    Debug::Profiler profiler(channel, ArrayViewOfType<const char>(longName), 2);
    EXPECT_EQ(profiler.GetName(), ArrayViewOfType<const char>(std::string_view(longName).substr(0, 128)));
    EXPECT_EQ(profiler.minimum, 4294967295.0);
    EXPECT_EQ(profiler.maximum, -4294967295.0);
    EXPECT_EQ(profiler.precision, 2u);
    EXPECT_EQ(channel.profilers.GetCount(), 1u);
    EXPECT_EQ(channel.changes, 1u);
    {
        // Silent: the clock reads 0, so the sample is 0.
        Debug::Profiler::Scope scope(profiler);
        clock.Advance(5.0);
    }
    EXPECT_EQ(profiler.latest, 0.0);
    Testing::MemoryFile file;
    {
        Enabled enabled(file);
        {
            Debug::Profiler::Scope scope(profiler);
            clock.Advance(2.5);
        }
        try
        {
            Debug::Profiler::Scope scope(profiler);
            clock.Advance(0.125);
            throw std::runtime_error("left early");
        }
        catch (const std::runtime_error&)
        {
        }
    }
    EXPECT_EQ(profiler.samples, 3u);
    EXPECT_EQ(profiler.maximum, 2.5);
    EXPECT_EQ(profiler.minimum, 0.0);
    EXPECT_EQ(profiler.latest, 0.125);
    EXPECT_EQ(profiler.total, 2.625);
    EXPECT_EQ(channel.changes, 4u);
    EXPECT_EQ(profiler.changes, 4u);
    profiler.Reset();
    EXPECT_EQ(profiler.samples, 0u);
    EXPECT_EQ(profiler.total, 0.0);
    EXPECT_EQ(profiler.minimum, 4294967295.0);
    EXPECT_EQ(channel.changes, 5u);
    {
        Debug::Profiler second(channel, ArrayViewOfType<const char>("second"), 4);
        EXPECT_EQ(channel.profilers.GetCount(), 2u);
        EXPECT_EQ(channel.profilers.GetLast(), &second);
    }
    EXPECT_EQ(channel.profilers.GetCount(), 1u);
    EXPECT_EQ(channel.changes, 7u);
}

TEST(DebugLog, ChannelEndDetachesItsProfilers)
{
    auto* channel = new Debug::Namespace("Short-lived", Debug::kOutputRing);
    Debug::Profiler profiler(*channel, ArrayViewOfType<const char>("p"), 1);
    // The channel stays in the static list for good, so it is emptied, not freed.
    channel->~Namespace();
    EXPECT_EQ(profiler.GetList(), nullptr);
    profiler.Reset();
}

TEST(DebugLog, TypeNames)
{
    struct Plain : Object
    {
    };
    Plain plain;
    EXPECT_NE(std::string_view(Debug::GetTypeName(plain)).find("Plain"), std::string_view::npos);
    EXPECT_EQ(Debug::GetTypeName(plain).data, Debug::GetTypeName(plain).data);
    using V = ArrayViewOfType<const char>;
    EXPECT_EQ(Debug::Detail::TrimTypeName(V("struct Zove::Sampler")), V("Zove::Sampler"));
    EXPECT_EQ(Debug::Detail::TrimTypeName(V("class Drenn")), V("Drenn"));
    EXPECT_EQ(Debug::Detail::TrimTypeName(V("struct")), V("struct"));
    EXPECT_EQ(Debug::Detail::TrimTypeName(V("Strova::Object")), V("Strova::Object"));
}

namespace
{
std::string g_captured;
bool g_spaceThenZero = false;
void Capture(Key, Debug::LogType, const ArrayViewOfType<const char>& text)
{
    g_captured.assign(text.data, text.size);
    g_spaceThenZero = text.size == 0 || (text.data[text.size] == ' ' && text.data[text.size + 1] == 0);
}

template <class... A> std::string Format(A&&... args)
{
    g_format.Bind(&Capture);
    g_captured = "(not called)";
    Debug::Print(g_format, std::forward<A>(args)...);
    EXPECT_TRUE(g_spaceThenZero);
    return g_captured;
}
} // namespace

TEST(DebugFormat, ArgumentsBecomeOneLine)
{
    EXPECT_EQ(Format(""), "");
    EXPECT_EQ(Format("", ""), " ");
    EXPECT_EQ(Format("ab\0cd"), "ab");
    EXPECT_EQ(Format("ngen", -3), "ngen -3");
    EXPECT_EQ(Format("a", "b", "c"), "a b c");
    EXPECT_EQ(Format(u16(65535), u32(4000000000u), -2147483647 - 1), "65535 4000000000 -2147483648");

    Array<wchar_t> wide = ToWString(ArrayViewOfType<const char>("w-d"));
    wide[1] = 0x263A;
    const wchar_t viewed[] = {'v', 0x100, 'w'};
    EXPECT_EQ(Format(wide, ArrayViewOfType<const wchar_t>(viewed, 3)), "wd vw");
    Array<char> narrow("text");
    EXPECT_EQ(Format(narrow, ArrayViewOfType<const char>("view"), "x"), "text view x");

    EXPECT_EQ(Format(1.0f, 0.99999f, -2.5f, 0.25f, 12.0f), "1.0 1.0000 -2.5000 0.2500 12.0");
    volatile float level = 3.25f;
    EXPECT_EQ(Format(level), "3.2");
    EXPECT_EQ(Format(std::nanf("")), "nan");

    Object object;
    Debug::Detail::StringMaker described(object, Array<char>("0100000000000000"));
    EXPECT_EQ(std::string_view(described), "Strova::Object (0100000000000000)");
}

TEST(DebugLogConcurrent, WritersNeverShareASlotAndFileLinesStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 3000;
    Testing::MemoryFile file;
    const std::size_t start = file.m_bytes.size();
    u32 first;
    {
        Enabled enabled(file);
        first = RingCount();
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back(
                [t]
                {
                    for (int i = 0; i < kLines; ++i)
                        Debug::Print(g_worker, ArrayViewOfType<const char>("thread"), t, "line", i);
                });
        for (std::thread& w : writers)
            w.join();
    }
    const u32 total = kThreads * kLines;
    EXPECT_EQ(RingCount(), first + total);
    // The ring's last 512 lines are distinct and each thread's are in its own order. A line
    // whose slot was still being filled by a writer held up for a whole turn is missing from
    // the ring (never from the file); each held-up writer can cost one line.
    int last[kThreads] = {-1, -1, -1, -1};
    int missing = 0;
    for (u32 line = first + total - 512; line < first + total; ++line)
    {
        Debug::Detail::Item item;
        if (!Debug::Detail::CopyLine(line, item))
        {
            ++missing;
            continue;
        }
        const std::string text(item.text, item.length);
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d", &t, &i), 2) << text;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        ASSERT_GT(i, last[t]);
        last[t] = i;
    }
    EXPECT_LT(missing, 64);
    // Every line reached the file whole, once.
    std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines, false));
    std::string text = Bytes(file, start);
    std::size_t from = text.find("[Worker]");
    std::size_t count = 0;
    while (from < text.size())
    {
        std::size_t end = text.find('\n', from);
        ASSERT_NE(end, std::string::npos);
        int t = -1, i = -1;
        std::string line = text.substr(from, end - from);
        ASSERT_EQ(std::sscanf(line.c_str(), "[Worker]thread %d line %d", &t, &i), 2) << line;
        ASSERT_FALSE(seen[t][i]);
        seen[t][i] = true;
        ++count;
        from = end + 1;
    }
    EXPECT_EQ(count, total);
}

TEST(DebugLogConcurrent, LibraryEndsWhileWritersWrite)
{
    // Writers that took the file routine just before the library went must find it gone,
    // not a label table or a file being freed.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back(
            [&]
            {
                while (!stop.load())
                    Debug::Print(g_worker, "racing the end");
            });
    for (int round = 0; round < 50; ++round)
    {
        bool dead = false;
        auto* file = new (*Strova::Detail::kStandardAllocator) DyingFile(dead);
        {
            Reference<System::File> hold(file);
            Enabled enabled(*file);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(dead);
    }
    stop = true;
    for (std::thread& w : writers)
        w.join();
    EXPECT_FALSE(Debug::Enabled());
}

TEST(DebugLog, AnUnfinishedLineHoldsNoWriterBack)
{
    // A writer stopped between taking its line and filling it: its line number is taken, its
    // slot never stamped. Later writers go on (they used to wait for it for good).
    Debug::Library::InitOutput(g_worker);
    const u32 stalled = System::AtomicIncrement(Debug::Library::st_queue.count) - 1;
    for (u32 i = 0; i < 600; ++i)
        Debug::Print(g_worker, "after", i);
    g_worker.Bind(Debug::Library::kFunctions[0]);
    EXPECT_EQ(RingCount(), stalled + 601);
    Debug::Detail::Item item;
    EXPECT_FALSE(Debug::Detail::CopyLine(stalled, item));
    EXPECT_EQ(Line(stalled + 600), "after 599");
    EXPECT_EQ(Line(stalled + 89), "after 88");
    // A slot whose stamp names an older line is not handed out as this one.
    EXPECT_FALSE(Debug::Detail::CopyLine(stalled + 601, item));
}
