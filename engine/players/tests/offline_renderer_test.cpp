#include "../../tests/support.h"
#include "engine/players/offline_renderer.h"
#include "testing/fake_wav_metadata.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

using Strova::u32;
using Tessaline::Engine::OfflineRenderer;

namespace
{
// A module that sounds at (left, right) × velocity from a note-on until its release, or all the
// time with hold; it counts the events it saw.
class Source final : public Zove::Module
{
public:
    Source(Zove::Core::Network& network, float l, float r, bool hold)
        : Zove::Module(network, Strova::Key("Source")), left(l), right(r), level(hold ? 1.0f : 0.0f)
    {
        new (EngineTest::Heap()) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true);
        new (EngineTest::Heap()) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), false);
    }
    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
    void OnConnect(Strova::Flags<Strova::u8>, TProcessInfo<true>& info) override
    {
        if (holder.IsNull()) holder = new (EngineTest::Heap()) Holder(*this);
        info.processData = holder.Get();
        info.processFunction = &Process;
    }
    static void Process(unsigned int frames, TProcessInfo<false>& info)
    {
        auto& self = *static_cast<Holder*>(info.processData)->source;
        const auto& in = static_cast<const Zove::EventStream&>(*info.inputs[0]);
        auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
        for (u32 i = 0; i < in.GetCount(); ++i)
        {
            const auto& e = in.Get(i);
            if (e.type == Zove::kEventClock) ++self.clocks;
            if (e.type == Zove::kEventNoteOn)
            {
                const int n = ++self.triggers;
                self.level = static_cast<const Zove::ControlEvent&>(e).value * (n >= self.louderFrom ? self.louder : 1.0f);
            }
            if (e.type == Zove::kEventNoteOff) ++self.releases, self.level = 0.0f;
        }
        for (u32 i = 0; i < frames; ++i, ++self.rendered)
        {
            if (self.rendered == self.stopAfter) self.level = 0.0f;
            out.left[i] = self.left * self.level;
            out.right[i] = self.right * self.level;
        }
    }
    // The process data points back, so the module does not hold itself.
    struct Holder : Strova::Object
    {
        explicit Holder(Source& s) : source(&s) {}
        Source* source;
    };
    Strova::Reference<Holder, false> holder{nullptr};
    float left, right, level;
    // Falls silent after this many frames of the whole render.
    Strova::u64 stopAfter = ~0ull, rendered = 0;
    // Notes from this trigger on (counted over all renders) sound this much louder.
    int louderFrom = 1 << 30;
    float louder = 1.0f;
    std::atomic<int> clocks{0}, triggers{0}, releases{0};
};

struct Rig
{
    explicit Rig(u32 bits = 16)
    {
        Tessaline::SetWavMetaDataWriter(&Testing::RecordWavMetaData);
        Testing::WavMetaDataCalls().clear();
        renderer = OfflineRenderer::Create(Strova::Array<wchar_t>(L"unused"), *patch.pool);
        Zove::Network& network = renderer->GetNetwork();
        network.SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        network.SetVariable(Strova::Key("BitDepth"), DSP::Integral32(bits));
        network.SetVariable(Zove::kPPQ, DSP::Integral32(384u));
    }
    ~Rig() { Tessaline::SetWavMetaDataWriter(nullptr); }

    Strova::Reference<Strova::Data::Dynamic> Properties(double bps, double beats)
    {
        Strova::Reference<Strova::Data::Dynamic> p(new (EngineTest::Heap()) Strova::Data::Dynamic());
        Store<double>(*p, "BPS", bps);
        Store<double>(*p, "Beats", beats);
        return p;
    }
    template <class T> static void Store(Strova::Data::Dynamic& p, const char* key, const T& value)
    {
        p.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<T>>(), Strova::Key(key)),
                        Strova::Reference<Strova::Object>(new (EngineTest::Heap()) Strova::ObjectOf<T>(value)));
    }
    // Renders and ticks the clock until the completion comes; its divisor.
    float RenderAll(Zove::Module& module)
    {
        float divisor = -1.0f;
        renderer->Render(module, [&divisor](float d) { divisor = d; });
        for (int i = 0; i < 20000 && divisor < 0.0f; ++i)
        {
            renderer->OnClock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return divisor;
    }
    std::string Soxi(const char* flag, const std::string& path)
    {
        std::string out;
        EXPECT_EQ(Testing::RunTool(std::string("soxi ") + flag + " " + path, &out), 0);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    EngineTest::Patch patch;
    Strova::Reference<OfflineRenderer, false> renderer{nullptr};
    Testing::TempFolder folder;
};

float Peak(OfflineRenderer& renderer, u32 index)
{
    float peak = -1.0f;
    u32 i = 0;
    renderer.EnumerateJobs(
        [&](OfflineRenderer::JobType, const Strova::Array<wchar_t>&, const Strova::Data::Dynamic& p)
        {
            Strova::Object* found = nullptr;
            p.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<float>>(), Strova::Key("Peak")),
                            found);
            if (i++ == index && found) peak = static_cast<Strova::ObjectOf<float>*>(found)->GetValue();
        });
    return peak;
}
} // namespace

TEST(OfflineRendererConcurrent, ClockJobsWriteWavFilesAtEachDepth)
{
    if (!Testing::ExpectTool("soxi", "sox")) return;
    struct Case
    {
        u32 bits;
        const char* encoding;
    } cases[] = {{16, "Signed Integer PCM"}, {24, "Signed Integer PCM"}, {32, "Floating Point PCM"}};
    for (const Case& c : cases)
    {
        Rig rig(c.bits);
        auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.5f, 0.5f, true);
        auto p = rig.Properties(2.0, 4.0);
        Rig::Store(*p, "Loop", Strova::Tuple<double, double>(1.0, 3.0));
        rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("sub/clock.wav"), p);
        EXPECT_EQ(rig.RenderAll(*source), 1.0f);
        const std::string path = rig.folder.Native("sub/clock.wav");
        EXPECT_EQ(rig.Soxi("-s", path), "88200");
        EXPECT_EQ(rig.Soxi("-e", path), c.encoding);
        EXPECT_EQ(rig.Soxi("-c", path), "1") << "left equals right: one channel";
        EXPECT_FALSE(std::filesystem::exists(path + ".raw"));
        EXPECT_FLOAT_EQ(Peak(*rig.renderer, 0), 0.5f);
        ASSERT_EQ(Testing::WavMetaDataCalls().size(), 1u);
        const auto& call = Testing::WavMetaDataCalls()[0];
        EXPECT_EQ(call.beats, 4.0);
        EXPECT_TRUE(call.hasLoop);
        EXPECT_EQ(call.loopStart, 22050u);
        EXPECT_EQ(call.loopEnd, 66150u);
        EXPECT_GT(source->clocks.load(), 1000);
    }
}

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

TEST(OfflineRendererConcurrent, TailsFollowTheEndOfTheSound)
{
    if (!Testing::ExpectTool("soxi", "sox")) return;
    Rig rig(16);
    auto* source = new (EngineTest::Heap()) Source(rig.renderer->GetNetwork(), 0.5f, 0.5f, true);
    // Sounding 30000 frames past its 4 beats: the clock file grows by whole beats to 6.
    source->stopAfter = 88200 + 30000;
    auto ringing = rig.Properties(2.0, 4.0);
    Rig::Store(*ringing, "Tail", true);
    rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("ringing.wav"), ringing);
    EXPECT_EQ(rig.RenderAll(*source), 1.0f);
    EXPECT_EQ(rig.Soxi("-s", rig.folder.Native("ringing.wav")), "132300");
    ASSERT_EQ(Testing::WavMetaDataCalls().size(), 1u);
    EXPECT_EQ(Testing::WavMetaDataCalls()[0].beats, 6.0);
    EXPECT_FALSE(std::filesystem::exists(rig.folder.Native("ringing.wav.raw")));

    // Sound that ends before the length keeps the full length; a silent note job keeps all it rendered.
    rig.renderer->ClearJobs();
    source->stopAfter = source->rendered + 1000;
    auto shortSound = rig.Properties(2.0, 4.0);
    Rig::Store(*shortSound, "Tail", true);
    rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("short.wav"), shortSound);
    auto silentNote = rig.Properties(2.0, 4.0);
    Rig::Store(*silentNote, "Tail", true);
    rig.renderer->AddJob(OfflineRenderer::kJobNote, rig.folder.Wide("silent.wav"), silentNote);
    source->left = source->right = 0.0f;
    EXPECT_EQ(rig.RenderAll(*source), 1.0f);
    EXPECT_EQ(rig.Soxi("-s", rig.folder.Native("short.wav")), "88200");
    EXPECT_GE(std::stoul(rig.Soxi("-s", rig.folder.Native("silent.wav"))), 88200u);
}
