// The REX loader over a stand-in library of our own (platform/rex/test_library). The library is
// loaded once per process, and each test runs in a process of its own.
#include "engine/global_notification.h"
#include "engine/rex_loader.h"
#include "platform/rex/test_library/rex_test_library.h"
#include "strova/core/convert.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/system/files/system_info.h"
#include "strova/system/libraries/dynamic_library.h"
#include "testing/captured_channel.h"
#include "zove/core_network.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Global because the notification sink is a plain function pointer and can carry no state of its
// own. SetUp empties it.
std::vector<std::string> g_notes;
void Record(Strova::ArrayViewOfType<const wchar_t> text)
{
    const Strova::Array<char> narrow = Strova::ToCString(text);
    g_notes.emplace_back(narrow.GetData(), narrow.GetSize());
}

struct Loop
{
    std::int32_t channels = 2, tempo = 120000, length = 61440;
    std::vector<std::int32_t> slices;
    std::int32_t failStep = RexTest::kNone, failCode = 1;

    Bytes Encode() const
    {
        Bytes b = {'T', 'R', 'E', 'X'};
        auto word = [&b](std::int32_t v)
        {
            // Lowest byte first, whatever the host's own order: 120000 is 0x0001D4C0 and goes out
            // as C0 D4 01 00. The shift is done on the unsigned value so that negative numbers
            // keep their bit pattern.
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i)));
        };
        for (std::int32_t v : {channels, tempo, length, static_cast<std::int32_t>(slices.size()), failStep, failCode})
            word(v);
        for (std::int32_t s : slices)
            word(s);
        return b;
    }
};

class RexLoader : public testing::Test
{
protected:
    // Gives each test an empty shared support folder of its own. Unless the test calls Install,
    // the loader finds no library there.
    void SetUp() override
    {
        char pattern[] = "/tmp/rexloaderXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport,
                                        Strova::ToWString(Strova::ArrayViewOfType<const char>((m_root + "/").c_str())).GetView());
        g_notes.clear();
        // The earlier sink is kept so that TearDown can put it back.
        m_previous = Tessaline::InstallGlobalNotification(&Record);
    }
    void TearDown() override
    {
        Tessaline::InstallGlobalNotification(m_previous);
        fs::remove_all(m_root);
    }
    std::string Folder() const { return m_root + "/Morvaine/REX"; }
    std::string LibraryPath() const
    {
        return Folder() + "/REX Shared Library.framework/Versions/Current/REX Shared Library";
    }
    void Install()
    {
        const std::string file = LibraryPath();
        fs::create_directories(fs::path(file).parent_path());
        // Sets the mode of each folder from the library up to the test's root, so the result
        // doesn't depend on the umask; a folder that others can write to would make the loader
        // refuse. The walk ends once the path is shorter than the root: /tmp/rexloaderXXXXXX has
        // 20 characters and its parent /tmp has 4.
        for (fs::path p = fs::path(file).parent_path(); p.string().size() >= m_root.size(); p = p.parent_path())
            ASSERT_EQ(chmod(p.c_str(), 0755), 0) << p;
        fs::copy_file(TESSALINE_REX_TEST_LIBRARY, file);
        ASSERT_EQ(chmod(file.c_str(), 0755), 0);
    }
    // Opens the same library file as the loader and reads the counters it keeps about the calls
    // made to it. This works only after Install, and the reference keeps the library open for
    // later calls.
    RexTest::State& State()
    {
        if (m_library.IsNull())
            m_library = Strova::System::DynamicLibrary::Create(
                Strova::ToWString(Strova::ArrayViewOfType<const char>(LibraryPath().c_str())).GetView());
        auto state = reinterpret_cast<RexTest::StateFn>(m_library->GetFunction(RexTest::kStateEntryPoint));
        EXPECT_NE(state, nullptr);
        // Stands in when the entry point is not found, so the test reports the failed expectation
        // and goes on instead of following a null pointer.
        static RexTest::State none;
        return state ? *state() : none;
    }
    // A divisor of 1 takes the function that is registered for files; others go to the inner form,
    // which slows the preview tempo by that factor.
    static bool Load(const Bytes& bytes, DSP::Sample& sample, Strova::u32 divisor = 1)
    {
        Strova::File::InStream stream = Strova::File::ReadMemory(
            Strova::ArrayViewOfType<const Strova::u8>(bytes.data(), static_cast<Strova::u32>(bytes.size())));
        return divisor == 1 ? Tessaline::Engine::LoadREX(stream, sample)
                            : Tessaline::Engine::Detail::LoadREX(stream, sample, divisor);
    }
    // The shape of a sample after a failed load. Callers start from another shape, such as 2
    // channels of 10 frames at 44100 Hz, so these checks show that the loader reset it and did not
    // just leave it alone.
    static void ExpectEmpty(const DSP::Sample& s)
    {
        EXPECT_EQ(s.GetChannelCount(), 1u);
        EXPECT_EQ(s.GetFrameCount(), 1u);
        EXPECT_EQ(s.GetSampleRate(), 1.0f);
        EXPECT_EQ(s.GetChannel(0)[0], 0.0f);
    }
    // Gives null if the query leaves found as it was, so callers check the result before they read
    // the list.
    static const Tessaline::Engine::SliceList* Slices(const DSP::Sample& s)
    {
        Strova::Object* found = nullptr;
        s.OnQueryObject(Tessaline::Engine::SliceList::AddressOf(Strova::Key()), found);
        return static_cast<const Tessaline::Engine::SliceList*>(found);
    }

    Testing::CapturedChannel m_log{Zove::Core::GetLog()};
    std::string m_root;
    Tessaline::GlobalNotificationSink m_previous = nullptr;
    Strova::Reference<Strova::System::DynamicLibrary> m_library;
};

TEST_F(RexLoader, MissingLibraryIsReportedOnceAndEachFileFails)
{
    Loop loop;
    for (int i = 0; i < 3; ++i)
    {
        DSP::Sample sample(Strova::Array<wchar_t>(L"t"), 44100.0f, 2, 10);
        EXPECT_FALSE(Load(loop.Encode(), sample));
        ExpectEmpty(sample);
    }
    // The user is told once, however many files fail, while the log gets a line for each file.
    EXPECT_EQ(g_notes, std::vector<std::string>{"Could not load REX library"});
    EXPECT_EQ(m_log.Count("REX error DLLNotInitialized"), 3);
}

TEST_F(RexLoader, LibraryInAFolderOtherUsersCanWriteIsNotLoaded)
{
    Install();
    // Only an outer folder is opened to others; the library file and its framework keep mode 0755.
    // The loader therefore has to check the folders above the file too.
    ASSERT_EQ(chmod(Folder().c_str(), 0777), 0);
    DSP::Sample sample(Strova::Array<wchar_t>(L"t"), 44100.0f, 1, 1);
    EXPECT_FALSE(Load(Loop().Encode(), sample));
    EXPECT_EQ(g_notes, std::vector<std::string>{"Could not load REX library"});
    EXPECT_EQ(m_log.Count("writable by other users"), 1);
    EXPECT_EQ(m_log.Count("REX error DLLNotInitialized"), 1);
    ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
    // State opens the library itself here, which doesn't initialise it, so 0 shows that the
    // refused load never got as far as the setup call.
    EXPECT_EQ(State().initialised, 0);
}

TEST_F(RexLoader, RendersTheLoopWithBeatsAndSlicesOnZeroCrossings)
{
    Install();
    Loop loop;
    loop.slices = {0, 15360, 30720, 40000, 61439};
    DSP::Sample sample(Strova::Array<wchar_t>(L"t"), 1.0f, 1, 1);
    ASSERT_TRUE(Load(loop.Encode(), sample));
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(m_log.Count("REX library " + LibraryPath()), 1);

    RexTest::State& state = State();
    EXPECT_EQ(state.initialised, 1);
    EXPECT_EQ(state.outputRate, 44100);
    EXPECT_EQ(state.previewTempo, 120000);
    // The loop is rendered in pieces of at most 65535 frames: 88200 is one full batch and a rest
    // of 22665.
    ASSERT_EQ(state.batches, 2);
    EXPECT_EQ(state.batchFrames[0], 65535);
    EXPECT_EQ(state.batchFrames[1], 22665);
    EXPECT_EQ(state.stopped, 1);
    EXPECT_EQ(state.deleted, state.created);

    ASSERT_EQ(sample.GetFrameCount(), 88200u);
    ASSERT_EQ(sample.GetChannelCount(), 2u);
    EXPECT_EQ(sample.GetSampleRate(), 44100.0f);
    // Comparing each frame with the signal at its own index also catches a second batch written at
    // the wrong place.
    for (Strova::u32 i = 0; i < 88200; ++i)
        for (unsigned c = 0; c < 2; ++c)
            ASSERT_EQ(sample.GetChannel(c)[i], RexTest::Signal(i, c)) << "frame " << i << " channel " << c;
    ASSERT_NE(sample.GetBeats(), nullptr);
    EXPECT_EQ(sample.GetBeats()->GetValue(), 4.0);

    const Tessaline::Engine::SliceList* slices = Slices(sample);
    ASSERT_NE(slices, nullptr);
    EXPECT_EQ(slices->key, Strova::Key("REX").value);
    ASSERT_EQ(slices->GetValue().GetSize(), loop.slices.size());
    const float* left = sample.GetChannel(0);
    for (std::size_t i = 0; i < loop.slices.size(); ++i)
    {
        // Scales a slice position from the loop's units to frames, rounding down: 40000 becomes
        // 57421.875 and so 57421. The product is formed in double because 61439 times 88200
        // doesn't fit in 32 bits.
        const int p = static_cast<int>(double(loop.slices[i]) * 88200.0 / 61440.0);
        const int at = Strova::Get<0>(slices->GetValue()[static_cast<Strova::u32>(i)]);
        EXPECT_EQ(Strova::Get<1>(slices->GetValue()[static_cast<Strova::u32>(i)]), 1.0f);
        EXPECT_LE(at, p) << "slice " << i;
        // A slice may move only backwards, by at most 661 frames, which is about 15 ms at this
        // rate.
        EXPECT_GE(at, p - 661) << "slice " << i;
        // The slice at 0 has no frame before it to compare with. For the others the sign must
        // change between the frame before and the slice itself, with zero counted as positive.
        if (p > 0)
        {
            EXPECT_NE(left[at] < 0.0f, left[at - 1] < 0.0f) << "slice " << i << " at " << at;
        }
    }
}

TEST_F(RexLoader, HalfTempoRendersTwiceTheFramesAndMonoStaysMono)
{
    Install();
    Loop loop;
    loop.channels = 1;
    loop.slices = {15360};
    DSP::Sample sample(Strova::Array<wchar_t>(L"t"), 1.0f, 1, 1);
    ASSERT_TRUE(Load(loop.Encode(), sample, 2));
    RexTest::State& state = State();
    EXPECT_EQ(state.previewTempo, 60000);
    EXPECT_EQ(state.monoBatches, state.batches);
    EXPECT_EQ(sample.GetFrameCount(), 176400u);
    EXPECT_EQ(sample.GetChannelCount(), 1u);
    EXPECT_EQ(sample.GetBeats()->GetValue(), 4.0);
    // Slices follow the longer render: 15360 of 61440 is a quarter, and a quarter of 176400 frames
    // is 44100. The beat count stays at 4, as it depends on the loop's length and not on its
    // tempo.
    const int at = Strova::Get<0>(Slices(sample)->GetValue()[0]);
    EXPECT_LE(at, 44100);
    EXPECT_GE(at, 44100 - 661);
}

// Each case lets the library fail at one step of the load, so cleanup is tried from several
// depths. The last code is one without a name, for which the bare prefix is logged.
TEST_F(RexLoader, RefusedFilesLogTheLibrarysErrorAndLeaveTheSampleEmpty)
{
    Install();
    struct Case
    {
        std::int32_t step, code;
        const char* logged;
    } cases[] = {
        {RexTest::kCreate, 106, "REX error FileCorrupt"},
        {RexTest::kSetOutputSampleRate, 206, "REX error InvalidSampleRate"},
        {RexTest::kGetInfo, 107, "REX error REX2FileTooNew"},
        {RexTest::kStartPreview, 208, "REX error IsBeingPreviewed"},
        {RexTest::kSetPreviewTempo, 210, "REX error InvalidTempo"},
        {RexTest::kRenderPreviewBatch, 105, "REX error OutOfMemory"},
        {RexTest::kGetInfo, 12345, "REX error"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.logged);
        Loop loop;
        loop.failStep = c.step;
        loop.failCode = c.code;
        DSP::Sample sample(Strova::Array<wchar_t>(L"t"), 44100.0f, 2, 10);
        // The log is shared by all cases, so only the growth during this load is checked.
        const int before = m_log.Count(c.logged);
        EXPECT_FALSE(Load(loop.Encode(), sample));
        ExpectEmpty(sample);
        EXPECT_EQ(m_log.Count(c.logged), before + 1);
    }
    RexTest::State& state = State();
    EXPECT_EQ(state.deleted, state.created) << "every handle made is deleted";

    // A loop the library accepts but that has no tempo or length renders nothing.
    for (std::int32_t tempo : {0, 1})
    {
        Loop loop;
        loop.tempo = tempo;
        // Each zero is tried by itself: first tempo 0 with the full length, then tempo 1 with
        // length 0.
        loop.length = tempo ? 0 : 61440;
        DSP::Sample sample(Strova::Array<wchar_t>(L"t"), 44100.0f, 2, 10);
        EXPECT_FALSE(Load(loop.Encode(), sample));
        ExpectEmpty(sample);
    }
    // Bad files are reported in the log only; the user's notification is for a library that can't
    // be loaded.
    EXPECT_TRUE(g_notes.empty());
}

// Registered as the product does, a loop file goes through the sample library by extension.
TEST_F(RexLoader, LoadsThroughTheSampleLibraryByExtension)
{
    Install();
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(true);
    Strova::Reference<Strova::File::ResourcePool> pool = Strova::File::ResourcePool::Create("Samples", *files);
    Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*pool, nullptr);
    DSP::Sample::RegisterFormat(L"rx2", &Tessaline::Engine::LoadREX);
    const Bytes bytes = Loop().Encode();
    DSP::Sample::Token token;
    token.path = Strova::Array<wchar_t>(L"loop.rx2");
    // No such file exists: the content comes from the stream, and the path serves to pick the
    // loader by its extension.
    token.resolvedPath = token.path;
    Strova::File::InStream stream = Strova::File::ReadMemory(
        Strova::ArrayViewOfType<const Strova::u8>(bytes.data(), static_cast<Strova::u32>(bytes.size())));
    Strova::Reference<DSP::Sample> sample(&DSP::Sample::Create(token, stream));
    EXPECT_EQ(sample->GetFrameCount(), 88200u);
    EXPECT_EQ(sample->GetSampleRate(), 44100.0f);
}
// Two threads making the first REX load at once share one library, set up once.
TEST_F(RexLoader, ConcurrentFirstLoadsSetUpTheLibraryOnce)
{
    Install();
    const Bytes bytes = Loop().Encode();
    // Each thread writes its own element and the test reads them after both joins, so no lock is
    // needed. The threads use expressions, not assertions, and leave the checks to the test's own
    // thread.
    bool loaded[2] = {false, false};
    {
        std::thread a([&] {
            DSP::Sample s(Strova::Array<wchar_t>(L"a"), 1.0f, 1, 1);
            loaded[0] = Load(bytes, s) && s.GetFrameCount() == 88200;
        });
        std::thread b([&] {
            DSP::Sample s(Strova::Array<wchar_t>(L"b"), 1.0f, 1, 1);
            loaded[1] = Load(bytes, s) && s.GetFrameCount() == 88200;
        });
        a.join();
        b.join();
    }
    EXPECT_TRUE(loaded[0]);
    EXPECT_TRUE(loaded[1]);
    EXPECT_EQ(State().initialised, 1);
    EXPECT_TRUE(g_notes.empty());
}
} // namespace
