#include "sampler/engine.h"
#include "engine/registrations.h"
#include "sampler/kernels.h"
#include "testing/lock_counter.h"
#include "sampler/tests/support.h"
#include "sampler_v3/mod_sources.h"
#include "testing/allocation_guard.h"
#include "testing/largest_difference.h"
#include "testing/noise.h"
#include "sampler/tests/fake_sampler_v2_kernels.h"
#include "testing/pitch.h"
#include "testing/tool_runner.h"
#include "zove/voice_fx.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <vector>

namespace SamplerV2Test
{
namespace
{
using Sampler::GroupImpl;
using Sampler::VoiceBlock;
using Zove::ControlEvent;
using Family = Testing::FakeSamplerV2Kernels::Family;

ControlEvent On(u16 key, u16 at) { return ControlEvent(Zove::kEventNoteOn, at, 1, key, 1.0f); }

// What the note map below plays, and the groups it was asked to play, in order.
struct Player
{
    const Sampler::SampleRef* ref = nullptr;
    float pitch = 0.0f;
    u16 played[16] = {};
    u32 playedCount = 0;
};
Player g_player;

// A note map that starts a voice of its first group for every key, and of the group for every
// group trigger, on the test's sample.
class VoiceMap : public Sampler::Map
{
public:
    VoiceMap() : Sampler::Map(0) {}
    bool CheckOwnership(const DSP::Sample*) override { return false; }
    void OnNoteOn(Sampler::GroupList groups, const ControlEvent& e) override
    {
        if (groups.GetSize() > 0) Start(*groups[0], e.number);
    }
    void OnNoteOff(Sampler::GroupList groups, const ControlEvent& e) override
    {
        for (u32 i = 0; i < groups.GetSize(); ++i)
        {
            auto& g = static_cast<GroupImpl&>(*groups[i]);
            g.ReleaseVoices(*g.access, e.number);
        }
    }
    void OnTriggerGroup(Sampler::Group& group, const ControlEvent&) override
    {
        if (g_player.playedCount < 16) g_player.played[g_player.playedCount] = group.id;
        ++g_player.playedCount;
        Start(group, 0);
    }
    static void Start(Sampler::Group& group, u16 key)
    {
        if (!g_player.ref) return;
        auto& g = static_cast<GroupImpl&>(group);
        Sampler::Trigger t;
        t.pitch = g_player.pitch;
        g.CreateVoice(*g.access, key, *g_player.ref, t);
    }
};

class VoiceEngine : public Testing::FakeSlicer
{
public:
    using FakeSlicer::FakeSlicer;
    Sampler::Map* OnCreateMap() override
    {
        auto* map = new (Heap()) VoiceMap();
        GetComponent().RegisterMap(*map);
        return map;
    }
};
} // namespace

// The component's block loop driven directly: four stereo streams of 64 frames, an input
// event stream, the first group bound to stream 0, the real kernels.
class SamplerV2BlockLoop : public ::testing::Test
{
protected:
    SamplerV2BlockLoop()
    {
        rig.network->SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        g_player = {};
        g_player.ref = &ref;
        rig.Run();
        driver.Bind(g, 0, 0, 0);
    }
    ~SamplerV2BlockLoop() override { g_player = {}; }

    template <bool kAll = false> void Process(u32 frames, std::initializer_list<ControlEvent> events = {})
    {
        driver.input.OnClear();
        for (const ControlEvent& e : events)
            driver.input.Insert(e);
        driver.Process<kAll>(frames);
    }
    void Fill(float value)
    {
        for (auto& s : streams)
            for (float& x : s->samples)
                x = value;
    }
    VoiceBlock& FirstBlock() { return static_cast<VoiceBlock&>(*g.blocks.GetFirst()); }

    EngineRig<&Testing::FakeSlicerEngine::Configure, VoiceEngine> rig;
    Sampler::ComponentImpl& c = rig.Component();
    GroupImpl& g = rig.GroupAt(0);
    Strova::Reference<DSP::Sample, false> sample{MakeSample(4000)};
    Sampler::SampleRef ref{*sample};
    BlockDriver driver{c, 4, 64};
    Strova::Reference<Zove::StereoStream, false> (&streams)[4] = driver.streams;
};

TEST_F(SamplerV2BlockLoop, SpansEndAtEventsAndHandlersRunBetweenThem)
{
    // A note at frame 10: frames 0 to 9 stay silent, the voice sounds from 10 on.
    Process(64, {On(60, 10)});
    const float* left = streams[0]->left;
    for (u32 n = 0; n < 10; ++n)
        EXPECT_EQ(left[n], 0.0f) << n;
    EXPECT_NE(left[10], 0.0f);
    EXPECT_NE(left[63], 0.0f);
    EXPECT_NE(streams[0]->right[10], 0.0f);

    // Two events at one time: no frames between them, both handlers, then the tail; an event
    // at frame 0 is handled before anything renders.
    Testing::FakeSamplerV2Kernels kernels;
    g.Rebind(false);
    Process(64, {On(61, 20), On(62, 20)});
    ASSERT_EQ(kernels.CountOf(Family::Render), 2u);
    std::vector<u32> spans;
    for (u32 i = 0; i < kernels.Count(); ++i)
        if (kernels.At(i).family == Family::Render) spans.push_back(kernels.At(i).frames);
    EXPECT_EQ(spans, (std::vector<u32>{20, 44}));
    EXPECT_TRUE(c.keyboard.IsHeld(61));
    EXPECT_TRUE(c.keyboard.IsHeld(62));
    kernels.Clear();
    Process(64, {On(63, 0)});
    ASSERT_GT(kernels.Count(), 1u);
    EXPECT_EQ(kernels.At(0).family, Family::Trigger);
    // A block without events renders every sounding group once, for the whole block.
    kernels.Clear();
    Process(64);
    ASSERT_EQ(kernels.CountOf(Family::Render), 1u);
    EXPECT_EQ(kernels.Last(Family::Render)->frames, 64u);
}

TEST_F(SamplerV2BlockLoop, OutputsInUseAreClearedEvenWithoutVoices)
{
    c.outputsToClear = 3;
    Fill(1.0f);
    Process<true>(64, {On(60, 5)});
    // Stream 0 holds the voice alone; 1 and 2 are cleared, 3 is left.
    EXPECT_NE(streams[0]->left[63], 1.0f);
    for (u32 s = 1; s < 4; ++s)
        EXPECT_EQ(streams[s]->left[63], s < 3 ? 0.0f : 1.0f) << s;
    EXPECT_TRUE(c.keyboard.IsHeld(60));
    Fill(1.0f);
    Process<false>(64);
    EXPECT_NE(streams[0]->right[0], 1.0f);
    for (u32 s = 1; s < 4; ++s)
        EXPECT_EQ(streams[s]->right[0], 1.0f) << s;
}

TEST_F(SamplerV2BlockLoop, FinishedLanesAreFreedAndEmptyBlocksGoToTheFreeListsEnd)
{
    using Envelope = DSP::EnvelopeAHDSR<Strova::Vec::F4>;
    const float floor = Envelope::st_floor[0]; // about 0.001
    Sampler::SampleRef looped(*sample);
    looped.EnableLoop(true);
    for (u16 key = 1; key <= 4; ++key)
        VoiceMap::Start(g, key);
    g_player.ref = &looped;
    VoiceMap::Start(g, 5); // another play-mode word: a second block
    ASSERT_EQ(g.blocks.GetCount(), 2u);
    VoiceBlock& b = FirstBlock();
    VoiceBlock& second = static_cast<VoiceBlock&>(*b.GetNext());
    const u32 active = c.voices.activeCount;

    struct Case
    {
        const char* name;
        float phaseOverHold, level;
        bool alive, stays;
    };
    const Case cases[] = {
        {"at the floor past its stage end", 1.0f, floor, true, false},
        {"above the floor past its stage end", 1.0f, 0.0011f, true, true},
        {"silent before its stage end", -0.5f, 0.0f, true, true},
        {"out of its bounds", -0.5f, 1.0f, false, false},
    };
    for (u32 lane = 0; lane < 4; ++lane)
    {
        const Case& k = cases[lane];
        const int l = static_cast<int>(lane);
        b.ampEnv.phase.Set(l, b.ampEnvParams.holdEnd[l] + k.phaseOverHold);
        b.ampEnv.level.Set(l, k.level);
        b.laneAlive[lane] = k.alive ? -1 : 0;
    }
    c.ActivityPassRt();
    for (u32 lane = 0; lane < 4; ++lane)
    {
        SCOPED_TRACE(cases[lane].name);
        EXPECT_EQ(b.laneBusy[lane] != 0, cases[lane].stays);
        if (cases[lane].stays) continue;
        EXPECT_EQ(b.player.dataLeft[lane], DSP::SamplePlayerV4::st_null + 4);
        EXPECT_EQ(b.player.dataRight[lane], DSP::SamplePlayerV4::st_null + 4);
        EXPECT_EQ(b.player.upper[lane], 1.0f);
        EXPECT_EQ(b.player.position[lane], 0.0);
        EXPECT_EQ(b.laneSample[lane], nullptr);
        EXPECT_TRUE(b.laneMap[lane].IsNull());
        EXPECT_EQ(b.voices[lane].GetList(), nullptr);
    }
    EXPECT_EQ(c.voices.activeCount, active - 2);
    EXPECT_EQ(b.group, &g);

    // Both blocks end in one pass: each goes to the end of the free list, in list order, and
    // the group leaves the sounding list.
    for (VoiceBlock* block : {&b, &second})
        for (u32 lane = 0; lane < 4; ++lane)
            block->laneAlive[lane] = 0;
    c.ActivityPassRt();
    EXPECT_TRUE(g.blocks.Empty());
    EXPECT_EQ(c.voices.freeList.GetLast(), &second);
    EXPECT_EQ(second.GetPrev(), &b);
    EXPECT_EQ(b.group, nullptr);
    EXPECT_EQ(c.sounding.GetCount(), 0u);
    EXPECT_EQ(c.voices.activeCount, 0u);
    EXPECT_EQ(c.voices.active.GetCount(), 0u);
    // The next voice takes the block freed last.
    VoiceMap::Start(g, 6);
    EXPECT_EQ(g.blocks.GetFirst(), &second);
}

TEST_F(SamplerV2BlockLoop, SevenFrameSpansStepLfosEveryFourFrames)
{
    g.flags.processA = 0x40;
    g.flags.lfosUsed = 1;
    g.processB = 0;
    VoiceMap::Start(g, 1);
    VoiceBlock& b = FirstBlock();
    const Strova::Vec::F4 step = g.lfos[0].phaseStep;
    ASSERT_NE(step[0], 0.0f);
    Strova::Vec::F4 expected = b.lfoPhase[0];
    for (u32 i = 0; i < 7; ++i)
        expected = SamplerV3::AdvanceLfoPhase(step, expected);
    std::vector<u32> counts;
    for (u32 span = 0; span < 4; ++span)
    {
        Process(7);
        counts.push_back(b.stepPhase);
    }
    EXPECT_EQ(counts, (std::vector<u32>{3, 2, 1, 0}));
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ(b.lfoPhase[0][l], expected[l]) << l;
}

namespace
{
// One group of the fake slicer on `frames` frames of noise (the seed given); the driver binds it
// to stream 0 at the first block, and `out` gathers the main left output of every block.
struct NoiseNote
{
    NoiseNote(u32 frames, u32 seed) : noise{MakeSample(frames)}, ref{*noise}
    {
        rig.network->SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        const std::vector<float> values = Testing::Noise(frames, 0.5f, seed);
        std::copy(values.begin(), values.end(), noise->GetChannel(0));
        g_player = {};
        g_player.ref = &ref;
        rig.Run();
    }
    ~NoiseNote() { g_player = {}; }
    GroupImpl& Group() const { return rig.GroupAt(0); }
    void Play(u32 frames, const std::vector<ControlEvent>& events = {})
    {
        if (!driver)
        {
            driver.emplace(rig.Component(), 4, 4096);
            driver->Bind(Group(), 0, 0, 0);
        }
        driver->input.OnClear();
        for (const ControlEvent& e : events)
            driver->input.Insert(e);
        driver->Process(frames);
        out.insert(out.end(), driver->streams[0]->left, driver->streams[0]->left + frames);
    }

    EngineRig<&Testing::FakeSlicerEngine::Configure, VoiceEngine> rig;
    Strova::Reference<DSP::Sample, false> noise;
    Sampler::SampleRef ref;
    std::optional<BlockDriver> driver;
    std::vector<float> out;
};

// One note on noise, started in a first block of one frame, then 4095 frames in blocks of
// `block`, the main left output followed by the LFO's phase: from the second frame the group's
// pitch goes up a fifth and its gain down while the note glides to another pitch and an LFO runs.
std::vector<float> PlayInBlocks(u32 block)
{
    NoiseNote note(12000, 3);
    GroupImpl& g = note.Group();
    g.flags.processA |= 0x40;
    g.flags.lfosUsed = 1;
    note.Play(1, {On(60, 0)});
    EXPECT_FALSE(g.blocks.Empty());
    if (g.blocks.Empty()) return note.out;
    auto& b = static_cast<VoiceBlock&>(*g.blocks.GetFirst());
    const Zove::Param::Allocation& set = g.parameters->GetStorage();
    set.SetValueMT(static_cast<u32>(g.mainPage.values - g.values), DSP::Integral32(7.0f));
    set.SetValueMT(static_cast<u32>(g.mainPage.values + 2 - g.values), DSP::Integral32(0.3f));
    b.ChangePitchRt(*g.access, Strova::Vec::F4(-3.0f));
    for (u32 done = 1; done < 4096; done += block)
        note.Play(std::min(block, 4096 - done));
    EXPECT_GT(b.pitchSmoothed[0], 6.0f) << "blocks of " << block;
    note.out.push_back(b.lfoPhase[0][0]);
    return note.out;
}

// One note on 1000 frames of noise through `effect` (none for the empty key), started in a first
// block of one frame, then 4095 frames in blocks of `block`: the main left output.
std::vector<float> PlayToTheEnd(Strova::Key effect, u32 block)
{
    NoiseNote note(1000, 7);
    if (effect.value != Strova::Key().value)
    {
        Zove::VoiceFX::SetSlot(*note.Group().voiceFx, 0, Zove::VoiceFX::Slot{effect, 1, 0});
        note.rig.Run();
    }
    note.Play(1, {On(60, 0)});
    for (u32 done = 1; done < 4096; done += block)
        note.Play(std::min(block, 4096 - done));
    return note.out;
}
} // namespace

// Hosts call with any frame count: a note whose pitch, glide, level and LFO move sounds the
// same in blocks of one frame as in large ones.
TEST(SamplerV2BlockSizes, ANoteSoundsAlikeInBlocksOfOneAndOfMany)
{
    const std::vector<float> whole = PlayInBlocks(4095);
    ASSERT_EQ(whole.size(), 4097u);
    for (u32 block : {1u, 2u, 3u, 5u, 17u, 64u})
        EXPECT_EQ(Testing::LargestDifference(PlayInBlocks(block), whole), 0.0f) << "blocks of " << block;
}

// A voice ends where its sample does, whatever the host's block size: neither the clamped edge
// frame nor an effect's tail (a filter's ringing, a chorus delay) runs on to the end of the call.
TEST(SamplerV2BlockSizes, AVoiceEndsAtItsSamplesEndInBlocksOfAnySize)
{
    for (const Strova::Key effect : {Strova::Key(), Tessaline::Engine::kFxLP12, Tessaline::Engine::kFxChorus})
    {
        const std::vector<float> single = PlayToTheEnd(effect, 1);
        ASSERT_EQ(single.size(), 4096u);
        // The sample plays 1000 frames from frame 0 and nothing sounds after them.
        u32 last = 0;
        for (u32 i = 0; i < single.size(); ++i)
            if (single[i] != 0.0f) last = i;
        EXPECT_GT(last, 990u) << effect.value;
        EXPECT_LE(last, 1001u) << effect.value;
        for (u32 block : {64u, 512u, 4095u})
            EXPECT_EQ(Testing::LargestDifference(PlayToTheEnd(effect, block), single), 0.0f)
                << "effect " << effect.value << ", blocks of " << block;
    }
}

namespace
{
// A looping note on noise whose pitch, loop length, pan, LFO depth and level move by routings of
// both mod envelopes, both LFOs and CC1, in blocks of `block` frames: a second note joins its
// voice block at frame 3001, CC1 moves at 4003 and 6002, the notes end at 9000 and 11003.
std::vector<float> PlayModulated(u32 block, bool flip)
{
    NoiseNote note(12000, 5);
    note.ref.SetLoop(2000, 3000);
    note.ref.EnableLoop(true);
    note.ref.SetLoopMode(flip, false);
    note.ref.SetLoopXFade(200.0f);
    GroupImpl& g = note.Group();
    g.matrix->AddConnection({1, SamplerV3::kSrcModEnv[0], SamplerV3::kDstPitch, 12.0f});
    g.matrix->AddConnection({1, SamplerV3::kSrcLfo[0], SamplerV3::kDstLoop, 1.0f});
    g.matrix->AddConnection({1, SamplerV3::kSrcLfo[1], SamplerV3::kDstPan, 1.0f});
    g.matrix->AddConnection({1, SamplerV3::kSrcModEnv[1], SamplerV3::kDstLfoAmp[0], -1.0f});
    g.matrix->AddConnection({1, SamplerV3::kSrcCC1, SamplerV3::kDstAmp, 1.0f});
    g.EnableAmpEnv(true);
    g.EnableSustain(true);
    note.rig.Component().SetPolyphony(4);
    note.rig.Run();
    const Zove::Param::Allocation& set = g.parameters->GetStorage();
    const auto page = [&g](const Sampler::Group::PageView& p) { return static_cast<u32>(p.values - g.values); };
    set.SetValueMT(page(g.lfoPages[0]) + 2, DSP::Integral32(0.8f));
    set.SetValueMT(page(g.lfoPages[1]) + 2, DSP::Integral32(0.9f));
    set.SetValueMT(page(g.modEnvPages[0]), DSP::Integral32(0.15f));
    set.SetValueMT(page(g.modEnvPages[0]) + 2, DSP::Integral32(0.2f));
    const std::pair<u32, ControlEvent> script[] = {
        {0, On(60, 0)},
        {3001, On(62, 0)},
        {4003, ControlEvent(Zove::kEventController, 0, 0, 1, 0.3f)},
        {6002, ControlEvent(Zove::kEventController, 0, 0, 1, 0.9f)},
        {9000, ControlEvent(Zove::kEventNoteOff, 0, 1, 60, 0.0f)},
        {11003, ControlEvent(Zove::kEventNoteOff, 0, 1, 62, 0.0f)},
    };
    for (u32 done = 0; done < 20000; done += block)
    {
        const u32 n = std::min(block, 20000 - done);
        std::vector<ControlEvent> events;
        for (auto [frame, e] : script)
            if (done <= frame && frame < done + n)
            {
                e.time = static_cast<u16>(frame - done);
                events.push_back(e);
            }
        note.Play(n, events);
    }
    return note.out;
}
} // namespace

// Events inside a host's block and a voice joining a playing block keep every modulation on
// the same four-frame grid: the note sounds the same in blocks of any size.
TEST(SamplerV2BlockSizes, AModulatedNoteSoundsAlikeInBlocksOfAnySize)
{
    for (bool flip : {false, true})
    {
        const std::vector<float> whole = PlayModulated(4096, flip);
        EXPECT_GT(Testing::LargestDifference(whole, std::vector<float>(whole.size(), 0.0f)), 0.1f);
        for (u32 block : {1u, 7u, 64u, 333u})
            EXPECT_EQ(Testing::LargestDifference(PlayModulated(block, flip), whole), 0.0f)
                << "blocks of " << block << (flip ? ", flip loop" : "");
    }
}

// Through the network: a posted group trigger sounds from frame 0 of the block after the
// refresh it asks for; nine posts (one more than the ring holds) arrive in order.
TEST_F(SamplerV2BlockLoop, PostedGroupTriggersPlayAtFrameZeroInOrder)
{
    c.PlayGroup(g, 1.0f);
    rig.Run();
    ASSERT_NE(g.outputBuffers[0], nullptr);
    EXPECT_NE(g.outputBuffers[0][0], 0.0f);
    EXPECT_EQ(g_player.playedCount, 1u);

    for (u32 i = 0; i < 8; ++i)
        Sampler::Group::Create(*rig.engine);
    rig.Run();
    g_player.playedCount = 0;
    for (u32 i = 0; i < 9; ++i)
        c.PlayGroup(rig.GroupAt(8 - i), 1.0f);
    rig.Run();
    ASSERT_EQ(g_player.playedCount, 9u);
    for (u32 i = 0; i < 9; ++i)
        EXPECT_EQ(g_player.played[i], rig.GroupAt(8 - i).id) << i;
}

// A panic silences what sounded before its block and the posts made before it; the note the
// block's input starts at frame 0, and a post made after the panic, still sound.
TEST_F(SamplerV2BlockLoop, APanicSilencesWhatCameBeforeItNotTheNotesOfItsBlock)
{
    auto prepare = [this](std::initializer_list<ControlEvent> events)
    {
        driver.input.OnClear();
        for (const ControlEvent& e : events)
            driver.input.Insert(e);
        driver.info.processor = c.lastPrepared.Get();
        Sampler::ComponentImpl::OnPrepareRt(driver.info);
    };
    // Whether the busy lane playing the key is in the fast release.
    auto choked = [this](u32 key)
    {
        for (auto* b = g.blocks.GetFirst(); b; b = b->GetNext())
        {
            const auto& block = static_cast<const VoiceBlock&>(*b);
            for (u32 l = 0; l < 4; ++l)
                if (block.laneBusy[l] && block.laneKey[l] == key)
                    return block.ampEnv.phase[l] >= block.ampEnvParams.holdEnd[l] &&
                           block.ampEnv.multiplier[l] == block.chokeCoefficient;
        }
        ADD_FAILURE() << "no voice plays key " << key;
        return false;
    };
    ASSERT_TRUE(c.started.load());
    c.SetPolyphony(16);
    prepare({On(60, 0)});
    c.PlayGroup(g, 1.0f); // a group trigger starts key 0
    c.Panic();
    c.PlayNote(62, 1.0f);
    rig.network->Refresh();
    prepare({On(61, 0)});
    EXPECT_TRUE(choked(60));
    EXPECT_TRUE(choked(0));
    EXPECT_FALSE(choked(61));
    EXPECT_FALSE(choked(62));
    EXPECT_EQ(c.ring.GetUnread(), 0u);

    // A panic waiting behind a full ring goes ahead of the input with the eight before it.
    for (u8 k = 70; k < 78; ++k)
        c.PlayNote(k, 1.0f);
    c.Panic();
    rig.network->Refresh();
    prepare({On(63, 0)});
    for (u32 k = 70; k < 78; ++k)
        EXPECT_TRUE(choked(k)) << k;
    EXPECT_FALSE(choked(63));
}

// A sox sine of 441 Hz played 12 semitones up peaks at 882 Hz.
TEST_F(SamplerV2BlockLoop, AnOctaveUpDoublesTheFrequency)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    Testing::TempFolder folder("sampler-sine");
    const std::string wav = folder / "sine.wav", raw = folder / "sine.raw";
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -b 32 -e floating-point -c 1 " + wav + " synth 1 sine 441"), 0);
    ASSERT_EQ(Testing::RunTool("sox " + wav + " -t raw -e floating-point -b 32 " + raw), 0);
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(raw);
    const u32 frames = static_cast<u32>(bytes.size() / 4);
    ASSERT_EQ(frames, 44100u);
    Strova::Reference<DSP::Sample, false> sine(MakeSample(frames));
    std::memcpy(sine->GetChannel(0), bytes.data(), bytes.size());
    Sampler::SampleRef sineRef(*sine);
    g_player.ref = &sineRef;
    g_player.pitch = 12.0f;

    constexpr u32 kBlocks = 128;
    std::ostringstream out;
    out.precision(9);
    for (u32 i = 0; i < kBlocks; ++i)
    {
        if (i == 0)
            Process(64, {On(60, 0)});
        else
            Process(64);
        for (u32 n = 0; n < 64; ++n)
            out << streams[0]->left[n] << ' ';
    }
    const std::string peak = Testing::PythonOutput(R"(
import sys, numpy as np
x = np.array(sys.stdin.read().split(), dtype=np.float64)
spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
print(np.argmax(spectrum) * 44100.0 / len(x))
)",
                                                   out.str());
    EXPECT_NEAR(std::stod(peak), 882.0, 44100.0 / (64 * kBlocks));
}

// A 440 Hz sine recorded at 44.1 kHz sounds 440 Hz on a 48 kHz output: the voice steps by
// the sample's rate over the output's, not by one frame a frame.
TEST_F(SamplerV2BlockLoop, ASampleKeepsItsPitchAtAnotherOutputRate)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Testing::TempFolder folder("sampler-rate");
    const std::string raw = folder / "sine.f32";
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -c 1 -t f32 " + raw + " synth 1 sine 440"), 0);
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(raw);
    const u32 frames = static_cast<u32>(bytes.size() / 4);
    ASSERT_EQ(frames, 44100u);
    Strova::Reference<DSP::Sample, false> sine(MakeSample(frames, 1, 44100.0f));
    std::memcpy(sine->GetChannel(0), bytes.data(), bytes.size());
    Sampler::SampleRef sineRef(*sine);
    g_player.ref = &sineRef;
    rig.network->SetVariable(Zove::kSampleRate, DSP::Integral32(48000.0f));
    rig.Run();
    ASSERT_EQ(c.timing.sampleRate, 48000.0f);
    driver.Bind(g, 0, 0, 0);

    // Most of the second the sample lasts at 48 kHz.
    constexpr u32 kBlocks = 640;
    std::vector<float> left;
    for (u32 i = 0; i < kBlocks; ++i)
    {
        if (i == 0)
            Process(64, {On(60, 0)});
        else
            Process(64);
        left.insert(left.end(), streams[0]->left, streams[0]->left + 64);
    }
    const double pitch = Testing::MeasurePitch(left, 48000.0);
    EXPECT_NEAR(Testing::Cents(pitch, 440.0), 0.0, 2.0) << pitch << " Hz";
}

TEST_F(SamplerV2BlockLoop, TheLoopAndItsKernelsAllocateAndLockNothing)
{
    Sampler::SampleRef looped(*sample);
    looped.EnableLoop(true);
    looped.SetFadeOut(10.0f);
    g.flags.processA = 0xFF;
    g.flags.block = 0xC1;
    g.flags.lfosUsed = 2;
    g.flags.modEnvsUsed = 2;
    Process(64, {On(1, 0), On(2, 3)}); // warm
    Testing::AllocationGuard allocations;
    Testing::LockCounter locks;
    for (u32 i = 0; i < 20; ++i)
    {
        g_player.ref = i % 2 ? &looped : &ref;
        Process(64, {On(static_cast<u16>(10 + i), static_cast<u16>(i)), On(static_cast<u16>(10 + i), static_cast<u16>(i)),
                     ControlEvent(Zove::kEventNoteOff, static_cast<u16>(40 + i), 0, static_cast<u16>(9 + i), 0.0f)});
    }
    VoiceBlock& b = FirstBlock();
    float left[32] = {}, right[32] = {};
    for (u32 v = 0; v < 256; ++v)
    {
        Sampler::BufferInfo info{Strova::Vec::F4(2.0f), c.effectScratch, left, right, left, right, left, right};
        Sampler::OwnKernels().block[v](g, b, info, 32);
    }
    EXPECT_EQ(allocations.GetCount(), 0u);
    EXPECT_EQ(locks.GetCount(), 0u);
}
} // namespace SamplerV2Test

namespace SamplerV2Test
{
TEST_F(SamplerV2BlockLoop, DroppingTheBlocksFreesEveryLaneAndEmptiesThePool)
{
    Sampler::Group::Create(*rig.engine);
    rig.Run();
    GroupImpl& other = rig.GroupAt(1);
    for (u16 key = 1; key <= 6; ++key)
        VoiceMap::Start(key % 2 ? g : other, key);
    ASSERT_EQ(c.sounding.GetCount(), 2u);
    Strova::Reference<Sampler::Map, false> map(c.currentMap);
    const u32 held = map->GetRetainCount();
    c.voices.Dealloc();
    EXPECT_EQ(c.voices.blockCount, 0u);
    EXPECT_EQ(c.voices.GetRingSize(), 0u);
    EXPECT_EQ(c.voices.voiceCounter, 0u);
    EXPECT_EQ(c.voices.activeCount, 0u);
    EXPECT_EQ(c.voices.active.GetCount(), 0u);
    EXPECT_EQ(c.voices.freeList.GetCount(), 0u);
    EXPECT_TRUE(g.blocks.Empty());
    EXPECT_TRUE(other.blocks.Empty());
    EXPECT_EQ(c.sounding.GetCount(), 0u);
    EXPECT_EQ(map->GetRetainCount(), held - 6); // each lane's hold on its map let go
}
} // namespace SamplerV2Test
