// The renderer on its own: no metadata writer is installed, so files carry no loop or tempo;
// with the product's writer they are tested with the product (app/tests).
#include "engine/tests/support.h"
#include "render_support.h"
#include "testing/file_size_cap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using RenderTest::Peak;
using RenderTest::Source;
using Strova::u32;
using Tessaline::Engine::OfflineRenderer;

namespace
{
struct Rig : EngineTest::Patch, RenderTest::Rig
{
    explicit Rig(u32 bits = 16) : RenderTest::Rig(*pool, bits) {}
};
} // namespace

TEST(OfflineRendererConcurrent, PeaksNormaliseEveryFileAndNotesEnd)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    Rig rig(16);
    Zove::Network& network = rig.renderer->GetNetwork();
    auto* source = new (EngineTest::Heap()) Source(network, 0.5f, 0.25f, false);
    auto quiet = rig.Properties(2.0, 1.0);
    auto loud = rig.Properties(2.0, 1.0);
    auto silent = rig.Properties(0.0, 1.0); // no tempo: skipped
    auto brief = rig.Properties(2.0, 1.0 / 384.0); // its last tick is its first
    rig.renderer->AddJob(OfflineRenderer::kJobNote, rig.folder.Wide("quiet.wav"), quiet);
    rig.renderer->AddJob(OfflineRenderer::kJobNote, rig.folder.Wide("skipped.wav"), silent);
    rig.renderer->AddJob(OfflineRenderer::kJobNote, rig.folder.Wide("brief.wav"), brief);
    EXPECT_EQ(rig.RenderAll(*source), 1.0f);
    EXPECT_EQ(source->triggers.load(), 2);
    EXPECT_EQ(source->releases.load(), 2) << "the brief note is released at the end of its job";
    EXPECT_FALSE(std::filesystem::exists(rig.folder.Native("skipped.wav")));
    EXPECT_FALSE(std::filesystem::exists(rig.folder.Native("skipped.wav.raw")));
    EXPECT_EQ(rig.Soxi("-c", rig.folder.Native("quiet.wav")), "2");

    // Peaks 0.5 and 2.0 in one render: both files at half level, and the divisor 2.0.
    rig.renderer->ClearJobs();
    source->left = source->right = 0.5f;
    source->louderFrom = source->triggers.load() + 2;
    source->louder = 4.0f;
    rig.renderer->AddJob(OfflineRenderer::kJobNote, rig.folder.Wide("half.wav"), rig.Properties(2.0, 1.0));
    rig.renderer->AddJob(OfflineRenderer::kJobNote, rig.folder.Wide("loud.wav"), loud);
    EXPECT_EQ(rig.RenderAll(*source), 2.0f);
    EXPECT_FLOAT_EQ(Peak(*rig.renderer, 0), 0.5f);
    EXPECT_FLOAT_EQ(Peak(*rig.renderer, 1), 2.0f);
    struct File
    {
        const char* name;
        double maximum;
    } files[] = {{"half.wav", 0.25}, {"loud.wav", 1.0}};
    for (const File& f : files)
    {
        const Testing::ToolRun stat = Testing::RunProgram({"sox", rig.folder.Native(f.name), "-n", "stat"});
        const auto at = stat.err.find("Maximum amplitude:");
        ASSERT_NE(at, std::string::npos) << stat.err;
        EXPECT_NEAR(std::stod(stat.err.substr(at + 18)), f.maximum, 1e-3) << f.name << " divided by 2";
    }
}

TEST(OfflineRendererConcurrent, MatchesSoxOnTheSameFramesWithoutDither)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    Rig rig(16);
    auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.3f, -0.7f, true);
    rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("ours.wav"), rig.Properties(2.0, 0.5));
    ASSERT_EQ(rig.RenderAll(*source), 1.0f);
    // The same frames as raw floats through sox at 16 bits without dither.
    std::vector<float> frames;
    for (u32 i = 0; i < 11025; ++i)
        frames.insert(frames.end(), {0.3f, -0.7f});
    const std::string raw = rig.folder.Native("same.f32");
    Testing::WriteWholeFile(raw, frames.data(), frames.size() * 4);
    ASSERT_EQ(Testing::RunTool("sox -t f32 -r 44100 -c 2 " + raw + " -b 16 -D " + rig.folder.Native("sox.wav")), 0);
    std::string ours, theirs;
    ASSERT_EQ(Testing::RunTool("sox " + rig.folder.Native("ours.wav") + " -t s16 -", &ours), 0);
    ASSERT_EQ(Testing::RunTool("sox " + rig.folder.Native("sox.wav") + " -t s16 -", &theirs), 0);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i + 1 < ours.size(); i += 2)
    {
        const int a = static_cast<Strova::s16>(u32(Strova::u8(ours[i])) | u32(Strova::u8(ours[i + 1])) << 8);
        const int b = static_cast<Strova::s16>(u32(Strova::u8(theirs[i])) | u32(Strova::u8(theirs[i + 1])) << 8);
        ASSERT_LE(std::abs(a - b), 1) << "sample " << i / 2;
    }
}

TEST(OfflineRendererConcurrent, BusyCallsHandOverInsteadOfWaitingForever)
{
    Rig rig(32);
    auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.1f, 0.1f, true);
    for (int i = 0; i < 3; ++i)
    {
        auto p = rig.Properties(2.0, 1.0);
        Rig::Store(*p, "Chunk", Strova::Array<Strova::u8>());
        rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("job" + std::to_string(i) + ".wav"), p);
    }
    float divisor = -1.0f;
    rig.renderer->Render(*source, [&divisor](float d) { divisor = d; });
    // No clock tick: the worker waits for the main thread at every job, and this call hands over.
    rig.renderer->ClearJobs();
    EXPECT_FALSE(rig.renderer->IsBusy());
    rig.renderer->OnClock();
    EXPECT_EQ(divisor, 1.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::filesystem::exists(rig.folder.Native("job" + std::to_string(i) + ".wav")));
}

TEST(OfflineRendererConcurrent, FinishWritingCompletesTheRenderOfThatFileWithoutAClockTick)
{
    Rig rig(16);
    auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.25f, 0.25f, true);
    rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("one.wav"), rig.Properties(2.0, 0.5));
    rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("two.wav"), rig.Properties(2.0, 0.5));
    // As a drag export leaves them: empty, for the render to fill.
    rig.folder.Write("one.wav", "");
    rig.folder.Write("two.wav", "");
    float divisor = -1.0f;
    rig.renderer->Render(*source, [&divisor](float d) { divisor = d; });
    EXPECT_FALSE(OfflineRenderer::FinishWriting(rig.folder.Wide("other.wav").GetView())) << "no render writes it";
    EXPECT_EQ(divisor, -1.0f);
    EXPECT_TRUE(OfflineRenderer::FinishWriting(rig.folder.Wide("two.wav").GetView()));
    EXPECT_EQ(divisor, 1.0f) << "completed";
    // Half a beat at 2 beats a second: 11025 frames, one channel (left equals right) of 16 bits.
    for (const char* name : {"one.wav", "two.wav"})
        EXPECT_GE(std::filesystem::file_size(rig.folder.Native(name)), 44u + 2u * 11025u) << name;
    EXPECT_FALSE(OfflineRenderer::FinishWriting(rig.folder.Wide("two.wav").GetView())) << "once done, nothing to wait for";
}

// A render started from a thread that does not flush denormals (a host's editor thread, say)
// still runs its blocks flushed, as the audio thread would, and leaves that thread's mode alone.
TEST(OfflineRendererConcurrent, BlocksRunWithDenormalsFlushedWhateverTheStartingThreadsMode)
{
    Rig rig(32);
    auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.25f, 0.25f, true);
    rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("one.wav"), rig.Properties(2.0, 0.5));
    const Strova::System::FloatMode saved = Strova::System::GetFloatMode();
    const Strova::System::FloatMode caller = saved & ~Strova::System::kFlushDenormals;
    Strova::System::SetFloatMode(caller);
    const float divisor = rig.RenderAll(*source);
    const Strova::System::FloatMode after = Strova::System::GetFloatMode();
    Strova::System::SetFloatMode(saved);
    EXPECT_EQ(divisor, 1.0f);
    EXPECT_GT(source->rendered, 0u);
    EXPECT_EQ(source->unflushed.load(), 0) << "of " << source->rendered << " frames";
    EXPECT_EQ(after, caller);
}

// What lands on disk with a tail, at other rates and depths, as sox reads it back.
TEST(OfflineRendererConcurrent, TailsRatesAndDepthsAsSoxReadsThem)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    struct Case
    {
        const char* name;
        OfflineRenderer::JobType type;
        float rate;
        u32 bits;
        bool tail;
        Strova::u64 stopAfter; // frames of sound from the job's start
        Strova::u64 frames;    // expected in the file
        Strova::u64 echoFrom = ~0ull, echoTo = 0;
    } cases[] = {
        // 4 beats at 2 a second: 88200 frames at 44.1 kHz, 96000 at 48 kHz.
        {"plain", OfflineRenderer::kJobClock, 44100.0f, 16, false, ~0ull, 88200},
        {"short", OfflineRenderer::kJobClock, 44100.0f, 24, true, 50000, 88200},
        {"rings", OfflineRenderer::kJobClock, 48000.0f, 32, true, 100000, 120000},
        {"held", OfflineRenderer::kJobClock, 44100.0f, 16, true, ~0ull, 441000},
        {"cut", OfflineRenderer::kJobNote, 48000.0f, 24, true, 70000, 70000},
        // Sound again 0.4 s into the tail, after silence well past the level's release: the echo is kept,
        // and a clock file grows by whole beats to hold one past its length.
        {"echo", OfflineRenderer::kJobNote, 44100.0f, 24, true, 70000, 110250, 105840, 110250},
        {"lateEcho", OfflineRenderer::kJobClock, 44100.0f, 16, true, 50000, 132300, 100000, 110000},
        {"pastTheCap", OfflineRenderer::kJobNote, 44100.0f, 24, true, 70000, 70000, 88200 + 352800, 88200 + 360000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(c.bits);
        rig.renderer->GetNetwork().SetVariable(Zove::kSampleRate, DSP::Integral32(c.rate));
        const bool note = c.type == OfflineRenderer::kJobNote;
        auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.5f, 0.5f, !note);
        source->stopAfter = c.stopAfter;
        source->echoFrom = c.echoFrom;
        source->echoTo = c.echoTo;
        auto p = rig.Properties(2.0, 4.0);
        Rig::Store(*p, "Tail", c.tail);
        const std::string file = std::string(c.name) + ".wav";
        rig.renderer->AddJob(c.type, rig.folder.Wide(file), p);
        ASSERT_EQ(rig.RenderAll(*source), 1.0f);
        const std::string path = rig.folder.Native(file);
        EXPECT_EQ(rig.Soxi("-s", path), std::to_string(c.frames));
        EXPECT_EQ(rig.Soxi("-r", path), std::to_string(int(c.rate)));
        EXPECT_EQ(rig.Soxi("-b", path), std::to_string(c.bits));
        EXPECT_EQ(rig.Soxi("-c", path), "1");
        EXPECT_FALSE(std::filesystem::exists(path + ".raw"));
    }
}

// Destroyed mid-render, the renderer skips its hand-overs: the jobs after the one under way
// still render, a silent one included, and the files come out whole.
TEST(OfflineRendererConcurrent, DestroyedMidRenderFinishesEveryJobWithoutItsHandOvers)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    EngineTest::Patch patch;
    Testing::TempFolder folder;
    const std::string first = folder.Native("first.wav"), last = folder.Native("last.wav");
    {
        RenderTest::Rig rig(*patch.pool, 16);
        auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.25f, -0.25f, true);
        rig.renderer->AddJob(OfflineRenderer::kJobClock, folder.Wide("first.wav"), rig.Properties(2.0, 8.0));
        rig.renderer->AddJob(OfflineRenderer::kJobSilent, Strova::Array<wchar_t>(), rig.Properties(2.0, 1.0));
        rig.renderer->AddJob(OfflineRenderer::kJobClock, folder.Wide("last.wav"), rig.Properties(2.0, 1.0));
        rig.renderer->Render(*source, [](float) {});
        // The first job handed over: the network runs its writing routine.
        Testing::StepUntil([&] { rig.renderer->OnClock(); }, [&] { return rig.renderer->GetProgress() > 0.0f; });
    }
    // 8 beats and 1 beat at 2 a second, left and right apart: two channels.
    EXPECT_EQ(RenderTest::Rig::Soxi("-s", first), "176400");
    EXPECT_EQ(RenderTest::Rig::Soxi("-s", last), "22050");
    EXPECT_EQ(RenderTest::Rig::Soxi("-c", last), "2");
}

// Released before its first hand-over (an editor closed as its export starts), the network never
// ran the writing routine: no job leaves a WAV without frames, the drag's placeholder goes too.
TEST(OfflineRendererConcurrent, DestroyedBeforeItsFirstHandOverLeavesNoFiles)
{
    EngineTest::Patch patch;
    Testing::TempFolder folder;
    {
        RenderTest::Rig rig(*patch.pool, 16);
        auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.25f, -0.25f, true);
        rig.renderer->AddJob(OfflineRenderer::kJobClock, folder.Wide("loop.wav"), rig.Properties(2.0, 1.0));
        auto slice = rig.Properties(2.0, 1.0);
        RenderTest::Rig::Store<bool>(*slice, "Tail", true);
        rig.renderer->AddJob(OfflineRenderer::kJobNote, folder.Wide("slice.wav"), slice);
        std::ofstream(folder.Native("slice.wav")).flush();
        rig.renderer->Render(*source, [](float) {});
    }
    for (const char* name : {"loop.wav", "loop.wav.raw", "slice.wav", "slice.wav.raw"})
        EXPECT_FALSE(std::filesystem::exists(folder.Native(name))) << name;
}

// A full disk, as a cap on the size of every file: a job whose raw frames or WAV file could not
// be written whole leaves nothing at its path (not a shorter, well-formed file, nor the empty
// placeholder a drag made), so callers can tell it failed; a job that fit is whole.
TEST(OfflineRendererConcurrent, AJobAFullDiskCutShortLeavesNoFileAtItsPath)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    struct Case
    {
        const char* cut;
        u32 bits;
        float right;
        rlim_t cap;
    } cases[] = {
        // 16-bit mono: the long job's raw file (22050 frames of 8 bytes) outgrows the cap, the short one's
        // does not; a WAV of what was kept would fit.
        {"raw file", 16, 0.5f, 120000},
        // 32-bit stereo: the raw file just fits, the WAV's header and data do not.
        {"WAV file", 32, -0.25f, 176400 + 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cut);
        Rig rig(c.bits);
        auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.5f, c.right, true);
        rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("short.wav"), rig.Properties(2.0, 0.25));
        rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("long.wav"), rig.Properties(2.0, 1.0));
        std::ofstream(rig.folder.Native("long.wav")).flush();
        {
            Testing::FileSizeCap cap(c.cap);
            ASSERT_TRUE(cap.IsCapped());
            EXPECT_EQ(rig.RenderAll(*source), 1.0f);
        }
        EXPECT_EQ(rig.Soxi("-s", rig.folder.Native("short.wav")), "5512");
        EXPECT_EQ(rig.Soxi("-c", rig.folder.Native("short.wav")), c.right == 0.5f ? "1" : "2");
        EXPECT_FALSE(std::filesystem::exists(rig.folder.Native("long.wav")));
        EXPECT_FALSE(std::filesystem::exists(rig.folder.Native("long.wav.raw")));
        EXPECT_FALSE(std::filesystem::exists(rig.folder.Native("short.wav.raw")));
    }
}
