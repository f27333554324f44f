#include "dsp/sample.h"
#include "dsp/sample_loads.h"
#include "strova/file/file_system.h"
#include "strova/file/log.h"
#include "strova/file/resource_pool.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/native_path.h"
#include "testing/captured_channel.h"
#include "testing/counting_allocator.h"
#include "tools.h"

#include "testing/patience.h"
#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace
{
using DSP::Sample;
using DspTest::WidePath;

bool IsFallback(const Sample& s)
{
    return s.GetSampleRate() == 1.0f && s.GetChannelCount() == 1 && s.GetFrameCount() == 1 &&
           s.GetChannel(0)[0] == 0.0f;
}

TEST(SampleModel, ClassRecord)
{
    EXPECT_STREQ(Sample::kObjectType.name, "DSP::Sample");
    EXPECT_EQ(Sample::kObjectType.key.value, 0xCEAB6F02u);
    EXPECT_EQ(Sample::kObjectType.parent, &Strova::Data::Dynamic::kObjectType);
    EXPECT_EQ(Sample::kLoop.value, 0x7C88A33Fu);
    EXPECT_EQ(Sample::kBeats.value, 0x0CE25FB4u);
}

TEST(SampleModel, RefusedLayoutsLeaveOneSilentFrame)
{
    struct Case
    {
        Strova::u32 channels, frames;
    } cases[] = {{2, 0}, {0, 5}, {9, 10}, {0x10000, 0x10000}};
    for (const Case& c : cases)
    {
        Sample s(Strova::Array<wchar_t>(L"x"), 48000.0f, 1, 4);
        EXPECT_FALSE(s.Allocate(c.channels, c.frames)) << c.channels << " x " << c.frames;
        EXPECT_EQ(s.GetChannelCount(), 1u);
        EXPECT_EQ(s.GetFrameCount(), 1u);
        EXPECT_EQ(s.GetChannel(0)[0], 0.0f);
        EXPECT_EQ(s.GetChannel(1), s.GetChannel(0));
        EXPECT_EQ(s.GetSampleRate(), 48000.0f);
    }
}

TEST(SampleModel, LayoutHasZeroPaddingAroundEachChannel)
{
    Sample mono(Strova::Array<wchar_t>(L"m"), 44100.0f, 1, 100);
    EXPECT_EQ(mono.GetChannel(0), mono.GetChannel(1));
    for (Strova::u32 i = 0; i < 100; ++i)
        mono.GetChannel(0)[i] = 1.0f;
    for (int i = 1; i <= 16; ++i)
    {
        EXPECT_EQ(mono.GetChannel(0)[-i], 0.0f);
        EXPECT_EQ(mono.GetChannel(0)[99 + i], 0.0f);
    }
    Sample eight(Strova::Array<wchar_t>(L"e"), 44100.0f, 8, 10);
    EXPECT_EQ(eight.GetDataSize(), 8u * (10 + 32));
    EXPECT_EQ(eight.GetChannel(7) - eight.GetChannel(6), 42);
}

TEST(SampleModel, PreAllocateMovesTheChannelsWithTheirData)
{
    Sample s(Strova::Array<wchar_t>(L"p"), 44100.0f, 2, 10);
    for (Strova::u32 c = 0; c < 2; ++c)
        for (Strova::u32 f = 0; f < 10; ++f)
            s.GetChannel(c)[f] = float(10 * c + f);
    const std::ptrdiff_t offsets[2] = {s.GetChannel(0) - s.GetData(), s.GetChannel(1) - s.GetData()};
    ASSERT_TRUE(s.PreAllocate(2, 100000));
    for (Strova::u32 c = 0; c < 2; ++c)
    {
        EXPECT_EQ(s.GetChannel(c) - s.GetData(), offsets[c]);
        for (Strova::u32 f = 0; f < 10; ++f)
            EXPECT_EQ(s.GetChannel(c)[f], float(10 * c + f));
    }
    EXPECT_EQ(s.GetChannel(5), s.GetChannel(0));
}

TEST(SampleModel, FailedAllocationGivesFalseAndSilence)
{
    Testing::CountingAllocator allocator;
    Sample s(Strova::Array<wchar_t>(L"a"), 44100.0f, 1, 10, allocator);
    allocator.FailNext(1);
    EXPECT_FALSE(s.Allocate(2, 100000));
    EXPECT_EQ(s.GetFrameCount(), 1u);
    EXPECT_EQ(s.GetChannel(0)[0], 0.0f);
    allocator.FailNext(1);
    EXPECT_FALSE(s.PreAllocate(2, 100000));
    EXPECT_EQ(s.GetChannel(0)[0], 0.0f);
    EXPECT_TRUE(s.PreAllocate(1, 1000));
    EXPECT_TRUE(s.Allocate(1, 1000));
}

TEST(SampleModel, FindZeroXOnAnArray)
{
    const float data[] = {1, 1, -1, -1, 1, 1, 1, 1};
    EXPECT_EQ(DSP::FindZeroX(data, 4, 0, 0, 3), 2);
    // No sign change within the window: the clamped position.
    EXPECT_EQ(DSP::FindZeroX(data, 8, 20, 2, 2), 7);
    // Crossings at 2 and 4 are equally far from 3: the earlier one wins.
    EXPECT_EQ(DSP::FindZeroX(data, 8, 3, 3, 3), 2);
}

TEST(SampleModel, FindZeroXOnASampleSnapsToTheRangeEnds)
{
    Sample s(Strova::Array<wchar_t>(L"z"), 44100.0f, 1, 200);
    for (Strova::u32 i = 0; i < 200; ++i)
        s.GetChannel(0)[i] = (i / 7) % 2 ? -1.0f : 1.0f;
    EXPECT_EQ(DSP::FindZeroX(s, Strova::Tuple<int, int>(100, 50), 102, 5), 100);
    EXPECT_EQ(DSP::FindZeroX(s, Strova::Tuple<int, int>(100, 50), 147, 5), 149);
    // Frames 119 and 126 change sign; 120 is nearest to 121.
    EXPECT_EQ(DSP::FindZeroX(s, Strova::Tuple<int, int>(100, 50), 121, 5), 119);
}

// Loads on a background reader count here too.
std::atomic<int> g_loads{0};
Sample& CountingCreate(const Sample::Token& token, Strova::File::InStream& stream)
{
    ++g_loads;
    return Sample::Create(token, stream);
}

// The library over a resource pool that opens paths from disk.
class SampleLibrary : public testing::Test
{
protected:
    void SetUp() override
    {
        Strova::File::FileSystem::Lock lock(*m_fileSystem);
        m_disk->Attach(lock, true);
        g_loads = 0;
        m_library = DSP::AquireLibrary(*m_pool, &CountingCreate);
    }
    void TearDown() override { m_library = Strova::Reference<Strova::Object>(); }
    const Strova::File::ResourcePool::Token* Query(const std::string& path)
    {
        Strova::File::FileSystem::Lock lock(*m_fileSystem);
        return m_pool->Query(lock, Strova::Data::Detail::TypeIndexOf<Sample>(), WidePath(path).GetView());
    }
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::string path = m_dir / name;
        Testing::WriteWholeFile(path, bytes.data(), bytes.size());
        return path;
    }
    // A 16-bit mono WAV of the given codes.
    static std::vector<unsigned char> Wav(std::initializer_list<Strova::s16> codes, Strova::u32 rate = 8000)
    {
        std::vector<unsigned char> b;
        auto u32 = [&](Strova::u32 v)
        {
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        auto u16 = [&](unsigned v)
        {
            b.push_back(static_cast<unsigned char>(v));
            b.push_back(static_cast<unsigned char>(v >> 8));
        };
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        u32(36 + 2 * static_cast<Strova::u32>(codes.size()));
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        u32(16);
        u16(1);
        u16(1);
        u32(rate);
        u32(rate * 2);
        u16(2);
        u16(16);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        u32(2 * static_cast<Strova::u32>(codes.size()));
        for (Strova::s16 c : codes)
            u16(static_cast<Strova::u16>(c));
        return b;
    }

    Testing::TempFolder m_dir;
    Strova::Reference<Strova::File::FileSystem> m_fileSystem = Strova::File::FileSystem::Create(true);
    Strova::Reference<Strova::File::FileSystem::Locator> m_disk = Strova::File::CreateStandardLocator();
    Strova::Reference<Strova::File::ResourcePool> m_pool =
        Strova::File::ResourcePool::Create("Samples", *m_fileSystem);
    Strova::Reference<Strova::Object> m_library;
};

TEST_F(SampleLibrary, SharesOneSamplePerPath)
{
    std::string path = Write("a.wav", Wav({100, 200, -300}));
    const Sample& first = Sample::Retrieve(WidePath(path));
    const Sample& second = Sample::Retrieve(WidePath(path));
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(g_loads.load(), 1);
    EXPECT_EQ(first.GetFrameCount(), 3u);
    EXPECT_EQ(first.GetSampleRate(), 8000.0f);
    EXPECT_EQ(first.GetName(), WidePath(path).GetView());
}

TEST_F(SampleLibrary, EmptyPathGivesTheNullSample)
{
    const Sample& null = Sample::Retrieve(Strova::Array<wchar_t>());
    EXPECT_EQ(null.GetSampleRate(), 44100.0f);
    EXPECT_EQ(null.GetFrameCount(), 1u);
    EXPECT_EQ(null.GetChannel(0)[0], 0.0f);
    EXPECT_EQ(Strova::Detail::NullInstance<Sample>::instance, &null);
}

// The log names the file that is not there, and only as missing.
TEST_F(SampleLibrary, MissingFileGivesAMarkedFallback)
{
    Testing::CapturedChannel log(Strova::File::log);
    const Sample& s = Sample::Retrieve(WidePath(m_dir / "nothing.wav"));
    EXPECT_TRUE(IsFallback(s));
    EXPECT_EQ(s.missing, 1);
    EXPECT_TRUE(m_pool->HasMissingItems());
    EXPECT_EQ(log.Count("Sample " + (m_dir / "nothing.wav") + " not found"), 1);
    EXPECT_EQ(log.Count("not loaded"), 0);
}

// A file the log tells of is named as a UTF-8 reader sees it, letters past U+00FF included;
// a byte of a name that is not UTF-8 shows as U+FFFD.
TEST_F(SampleLibrary, LogLinesNameTheFileInUtf8)
{
    struct Case
    {
        std::string name, logged;
    };
    const Case cases[] = {
        {"Kl\xC3\xA4nge \xE6\x97\xA5\xE6\x9C\xAC", "Kl\xC3\xA4nge \xE6\x97\xA5\xE6\x9C\xAC"},
        {"caf\xE9", "caf\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
    {
        Testing::CapturedChannel log(Strova::File::log);
        Sample::Retrieve(Strova::System::Detail::FromNativePath(m_dir / (c.name + " gone.wav")));
        EXPECT_EQ(log.Count("Sample " + (m_dir / (c.logged + " gone.wav")) + " not found"), 1) << c.logged;
        const std::string text = Write(c.name + " text.wav", {'h', 'e', 'l', 'l', 'o', '!'});
        Sample::Retrieve(Strova::System::Detail::FromNativePath(text));
        EXPECT_EQ(log.Count("Sample " + (m_dir / (c.logged + " text.wav")) + " not loaded:"), 1) << c.logged;
    }
}

TEST_F(SampleLibrary, ContentDecidesBeforeTheExtension)
{
    EXPECT_EQ(Sample::Retrieve(WidePath(Write("wav.aiff", Wav({1, 2})))).GetFrameCount(), 2u);
    EXPECT_TRUE(IsFallback(Sample::Retrieve(WidePath(Write("text.wav", {'h', 'e', 'l', 'l', 'o', '!'})))));
    for (std::vector<unsigned char> bytes :
         std::vector<std::vector<unsigned char>>{{1}, {1, 2, 3, 4}, {'f', 'L', 'a', 'C', 0, 0, 0, 0}})
    {
        const Sample& s =
            Sample::Retrieve(WidePath(Write("short" + std::to_string(bytes.size()) + ".xyz", bytes)));
        EXPECT_TRUE(IsFallback(s)) << bytes.size();
        EXPECT_EQ(s.missing, 0);
    }
}

bool g_loaderCalled = false;
bool FakeMp3(Strova::File::InStream& stream, Sample& sample)
{
    g_loaderCalled = true;
    if (stream.remaining < 5) return false;
    sample.SetSampleRate(32000.0f);
    if (!sample.Allocate(2, 3)) return false;
    for (Strova::u32 i = 0; i < 3; ++i)
        sample.GetChannel(0)[i] = sample.GetChannel(1)[i] = 0.5f;
    return true;
}
bool Refuse(Strova::File::InStream&, Sample&) { return false; }
bool ThrowOther(Strova::File::InStream&, Sample&) { throw 42; }

TEST_F(SampleLibrary, RegisteredLoadersByExtensionAndFrameHeader)
{
    Sample::RegisterFormat(L"mp3", &Refuse);
    Sample::RegisterFormat(L"MP3", &FakeMp3);
    Strova::Array<Strova::Array<wchar_t>> formats = Sample::GetFormats();
    // Browsers, open dialogs and drops offer only these: AIFC files have a reader too.
    ASSERT_EQ(formats.GetSize(), 6u);
    EXPECT_EQ(formats[0], Strova::ArrayViewOfType<const wchar_t>(L"aif"));
    EXPECT_EQ(formats[1], Strova::ArrayViewOfType<const wchar_t>(L"aifc"));
    EXPECT_EQ(formats[3], Strova::ArrayViewOfType<const wchar_t>(L"flac"));

    // An upper-case extension finds the entry; a frame header finds mp3 whatever the name.
    const Sample& byName = Sample::Retrieve(WidePath(Write("tune.Mp3", {'I', 'D', '3', 4, 0, 0, 0})));
    EXPECT_EQ(byName.GetSampleRate(), 32000.0f);
    EXPECT_EQ(byName.GetChannel(1)[2], 0.5f);
    const Sample& byHeader = Sample::Retrieve(WidePath(Write("tune.bin", {0xFF, 0xFB, 0x90, 0x64, 0})));
    EXPECT_EQ(byHeader.GetSampleRate(), 32000.0f);
    g_loaderCalled = false;
    EXPECT_TRUE(IsFallback(Sample::Retrieve(WidePath(Write("id3.bin", {'I', 'D', '3', 4, 0, 0, 0})))));
    EXPECT_FALSE(g_loaderCalled);
}

TEST_F(SampleLibrary, LoaderExceptionLeavesTheLockFree)
{
    Sample::RegisterFormat(L"boom", &ThrowOther);
    EXPECT_THROW(Sample::Retrieve(WidePath(Write("x.boom", {1, 2, 3, 4, 5, 6}))), int);
    // Another thread must be able to take the lock now.
    bool entered = false;
    std::thread other(
        [&]
        {
            m_fileSystem->GetCriticalSection().Enter();
            entered = true;
            m_fileSystem->GetCriticalSection().Leave();
        });
    other.join();
    EXPECT_TRUE(entered);
}

TEST_F(SampleLibrary, LastReleaseFlushesThePool)
{
    const std::string kept = Write("kept.wav", Wav({1})), dropped = Write("dropped.wav", Wav({2}));
    Strova::Reference<Sample> held(const_cast<Sample*>(&Sample::Retrieve(WidePath(kept))));
    Sample::Retrieve(WidePath(dropped));
    Strova::Reference<Strova::Object> again = DSP::AquireLibrary(*m_pool, &CountingCreate);
    EXPECT_EQ(again.GetObject(), m_library.GetObject());
    again = Strova::Reference<Strova::Object>();
    // Only the last release tears down: nothing was flushed before it.
    EXPECT_NE(Query(dropped), nullptr);
    EXPECT_NE(Query(""), nullptr);
    m_library = Strova::Reference<Strova::Object>();
    EXPECT_EQ(Query(dropped), nullptr);
    ASSERT_NE(Query(kept), nullptr);
    EXPECT_EQ(Query(kept)->object.GetObject(), held.GetObject());
    // The null sample goes with the library, so the pool must not keep it.
    EXPECT_EQ(Query(""), nullptr);
    EXPECT_EQ(Strova::Detail::NullInstance<Sample>::instance, nullptr);
}

TEST_F(SampleLibrary, PoolFlushesKeepTheNullSample)
{
    Sample::Retrieve(WidePath(Write("once.wav", Wav({3}))));
    {
        Strova::File::FileSystem::Lock lock(*m_fileSystem);
        m_pool->Flush(lock);
    }
    EXPECT_EQ(m_pool->GetNumItems(), 1u);
    EXPECT_EQ(&Sample::Retrieve(Strova::Array<wchar_t>()), Strova::Detail::NullInstance<Sample>::instance);
}

// A file fixed or replaced on disk is read again on its next use: a failed read is not kept for
// the path, and whoever holds the old sample keeps it whole. Each case's first content gets an
// old time, so one of the same length is told from it too.
TEST_F(SampleLibrary, AFileChangedOnDiskIsReadAgain)
{
    const std::vector<unsigned char> good = Wav({100, 200, -300, 400});
    std::vector<unsigned char> truncated = good;
    truncated.resize(good.size() - 5);
    std::vector<unsigned char> sameLength = good;
    sameLength[20] = 9; // an unknown sample format
    const struct
    {
        const char* name;
        std::vector<unsigned char> before;
    } cases[] = {
        {"text.wav", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"truncated.wav", truncated},
        {"unsupported.wav", sameLength},
        {"shorter.wav", Wav({7, 8})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.before);
        ASSERT_TRUE(Strova::System::SetFileTime(WidePath(path).GetView(), 1000000000u));
        Strova::Reference<Sample> held(const_cast<Sample*>(&Sample::Retrieve(WidePath(path))));
        const Strova::u32 heldFrames = held->GetFrameCount();
        const float heldFirst = held->GetChannel(0)[0];
        Write(c.name, good);
        const Sample& again = Sample::Retrieve(WidePath(path));
        ASSERT_TRUE(again.IsLoaded());
        EXPECT_EQ(again.GetFrameCount(), 4u);
        EXPECT_GT(again.GetChannel(0)[0], 0.0f);
        EXPECT_FLOAT_EQ(again.GetChannel(0)[3], 4.0f * again.GetChannel(0)[0]);
        EXPECT_EQ(again.GetLoadFailure(), nullptr);
        EXPECT_EQ(held->GetFrameCount(), heldFrames);
        EXPECT_EQ(held->GetChannel(0)[0], heldFirst);
        // Unchanged since, it is shared again without a read.
        const int loads = g_loads;
        EXPECT_EQ(&Sample::Retrieve(WidePath(path)), &again);
        EXPECT_EQ(g_loads.load(), loads);
        ASSERT_NE(Query(path), nullptr);
        EXPECT_EQ(Query(path)->resolvedPath, WidePath(path).GetView());
    }
}

// A sparse 16-bit mono WAV of `frames` zero codes but its last, which is `last`.
std::string WriteSparseWav(const std::string& path, Strova::u32 frames, Strova::s16 last)
{
    std::vector<unsigned char> b;
    auto put = [&b](Strova::u32 v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + 2 * frames, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(1, 2), put(22050, 4), put(44100, 4), put(2, 2), put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(2 * frames, 4);
    put(static_cast<Strova::u16>(last), 2);
    Testing::WriteWholeFile(path, b.data(), b.size() - 2);
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(b.size() - 2 + 2 * Strova::u64(frames))), 0);
    FILE* file = std::fopen(path.c_str(), "r+b");
    EXPECT_NE(file, nullptr);
    std::fseek(file, -2, SEEK_END);
    std::fwrite(b.data() + b.size() - 2, 1, 2, file);
    std::fclose(file);
    return path;
}

// Hands over, as the UI clock does, until no background load is left, up to the patience.
bool TickUntilLoaded()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
    while (DSP::BackgroundLoads::GetPending() != 0 && std::chrono::steady_clock::now() < until)
    {
        DSP::BackgroundLoads::HandOver();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return DSP::BackgroundLoads::GetPending() == 0;
}

// The background reads, run again under ThreadSanitizer.
class SampleLibraryConcurrent : public SampleLibrary
{
};

// Where the caller allows it, a long file is read on a worker: Retrieve answers at once with a
// silent placeholder that zones treat as missing (the pool does not count it so), and a clock tick
// after the read puts the sample in the pool and tells the listeners where to take it again. A
// short file, and a long one where no caller allows it, load at once as before.
TEST_F(SampleLibraryConcurrent, ALongFileIsReadInTheBackgroundWhereTheCallerAllowsIt)
{
    const Strova::u32 frames = static_cast<Strova::u32>(DSP::kBackgroundBytes / 2);
    const std::string longPath = WriteSparseWav(m_dir / "long.wav", frames, 1234);
    const std::string shortPath = Write("short.wav", Wav({5, 6, 7}));
    std::vector<std::tuple<Strova::u32, std::wstring, std::wstring>> heard;
    Strova::File::ResourcePool::Listener listener(
        m_pool->GetListeners(), [&heard](Strova::u32 code, const Strova::Array<wchar_t>& first, const Strova::Array<wchar_t>& second)
        { heard.emplace_back(code, std::wstring(std::wstring_view(first.GetView())), std::wstring(std::wstring_view(second.GetView()))); });

    const Sample* placeholder = nullptr;
    {
        DSP::BackgroundLoads background;
        placeholder = &Sample::Retrieve(WidePath(longPath));
        EXPECT_EQ(Sample::Retrieve(WidePath(shortPath)).GetFrameCount(), 3u);
    }
    EXPECT_TRUE(IsFallback(*placeholder));
    EXPECT_EQ(placeholder->missing, 1);
    EXPECT_EQ(placeholder->GetName(), WidePath(longPath).GetView());
    EXPECT_FALSE(m_pool->HasMissingItems());
    EXPECT_EQ(&Sample::Retrieve(WidePath(longPath)), placeholder) << "the pool holds the placeholder meanwhile";
    // Held as a zone holds it, the placeholder stays until its holders let go.
    Strova::Reference<Sample> held(const_cast<Sample*>(placeholder));

    ASSERT_TRUE(TickUntilLoaded());
    const std::wstring wide(std::wstring_view(WidePath(longPath).GetView()));
    EXPECT_EQ(heard, (std::vector<std::tuple<Strova::u32, std::wstring, std::wstring>>{{3u, wide, wide}}));
    const Sample& loaded = Sample::Retrieve(WidePath(longPath));
    ASSERT_NE(&loaded, placeholder);
    EXPECT_EQ(loaded.missing, 0);
    EXPECT_EQ(loaded.GetSampleRate(), 22050.0f);
    ASSERT_EQ(loaded.GetFrameCount(), frames);
    EXPECT_FLOAT_EQ(loaded.GetChannel(0)[frames - 1], 1234.0f / 32767.0f);
    EXPECT_EQ(loaded.GetChannel(0)[0], 0.0f);
    EXPECT_EQ(g_loads.load(), 2) << "the short file, and the long one on the worker";

    const std::string other = WriteSparseWav(m_dir / "other.wav", frames, -1);
    EXPECT_EQ(Sample::Retrieve(WidePath(other)).GetFrameCount(), frames) << "no caller allowed it";
    EXPECT_EQ(DSP::BackgroundLoads::GetPending(), 0u);
}

// A batch import starts on a worker, handing the library its factory as it starts, while the
// main thread loads samples through the factory: every file still loads through it.
TEST_F(SampleLibraryConcurrent, AFactoryGivenOnAWorkerWhileTheMainThreadLoads)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i)
        paths.push_back(Write("f" + std::to_string(i) + ".wav", Wav({1, 2, 3})));
    std::thread import(
        [this]
        {
            for (int i = 0; i < 200; ++i)
                DSP::AquireLibrary(*m_pool, &CountingCreate);
        });
    for (const std::string& path : paths)
        EXPECT_EQ(Sample::Retrieve(WidePath(path)).GetFrameCount(), 3u);
    import.join();
    EXPECT_EQ(g_loads.load(), 40);
}

// Ending the library while a long file is read stops the worker and frees what it read: nothing
// is handed over, and the pool is left without the file.
TEST_F(SampleLibraryConcurrent, EndingTheLibraryStopsALoadInTheBackground)
{
    const std::string path = WriteSparseWav(m_dir / "long.wav", static_cast<Strova::u32>(DSP::kBackgroundBytes / 2), 1);
    std::vector<Strova::u32> heard;
    Strova::File::ResourcePool::Listener listener(
        m_pool->GetListeners(), [&heard](Strova::u32 code, const Strova::Array<wchar_t>&, const Strova::Array<wchar_t>&)
        { heard.push_back(code); });
    {
        DSP::BackgroundLoads background;
        Sample::Retrieve(WidePath(path));
    }
    EXPECT_EQ(DSP::BackgroundLoads::GetPending(), 1u);
    m_library = Strova::Reference<Strova::Object>();
    EXPECT_EQ(DSP::BackgroundLoads::GetPending(), 0u);
    EXPECT_EQ(Query(path), nullptr);
    DSP::BackgroundLoads::HandOver();
    EXPECT_TRUE(heard.empty());
}
} // namespace
