#include "sampler/engine.h"
#include "sampler/kernels.h"
#include "testing/lock_counter.h"
#include "sampler/tests/support.h"
#include "testing/allocation_guard.h"
#include "sampler/tests/fake_sampler_v2_kernels.h"

#include <gtest/gtest.h>

#include <thread>

namespace SamplerV2Test
{
namespace
{
using Sampler::GroupImpl;
using Sampler::VoiceBlock;
using Call = Testing::FakeSlicerEngine::Call;
using Family = Testing::FakeSamplerV2Kernels::Family;
using VoiceRef = Zove::VoiceManagerBase::VoiceRef;

// Two sample references of one sample: plain and looped (another play-mode word).
struct Samples
{
    Samples() : sample(MakeSample(1000)), plain(*sample), loop(*sample) { loop.EnableLoop(true); }
    VoiceRef* Start(GroupImpl& g, u16 key, bool looping = false)
    {
        return g.CreateVoice(*g.access, key, looping ? loop : plain, Sampler::Trigger{});
    }
    Strova::Reference<DSP::Sample, false> sample;
    Sampler::SampleRef plain, loop;
};

VoiceBlock& BlockOf(VoiceRef* v) { return static_cast<VoiceBlock&>(*v->block); }

// The fast release: phase at the hold point, falling at the choke rate.
bool FastReleased(VoiceRef* v)
{
    const VoiceBlock& b = BlockOf(v);
    const int l = static_cast<int>(v->lane);
    return b.ampEnv.phase[l] == b.ampEnvParams.holdEnd[l] && b.ampEnv.multiplier[l] == b.chokeCoefficient;
}
} // namespace

// Recording kernels, a slicer and its first group, and two sample references.
class SamplerV2Voices : public ::testing::Test
{
protected:
    Testing::FakeSamplerV2Kernels kernels;
    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    GroupImpl& g = rig.GroupAt(0);
    Samples s;
};

TEST_F(SamplerV2Voices, LanesBlocksAndStealing)
{
    c.SetPolyphony(32);

    // A matching block's lowest free lane, without a rebind.
    VoiceRef* first = s.Start(g, 1);
    const u32 triggers = kernels.CountOf(Family::Trigger);
    VoiceRef* second = s.Start(g, 2);
    EXPECT_EQ(first->block, second->block);
    EXPECT_EQ(second->lane, 1u);
    EXPECT_EQ(kernels.CountOf(Family::Trigger), triggers + 1);
    EXPECT_EQ(c.sounding.GetCount(), 1u);
    EXPECT_EQ(g.lastVoice, second);

    // The ring full, the 33rd start takes ring slot 1's block whole.
    for (u32 i = 2; i < 32; ++i)
        s.Start(g, static_cast<u16>(10 + i));
    EXPECT_TRUE(c.voices.freeList.Empty());
    EXPECT_EQ(c.voices.activeCount, 32u);
    auto& victim = static_cast<VoiceBlock&>(*c.voices.ring[1]->block);
    const u32 busy = static_cast<u32>(__builtin_popcount(victim.BusyMask()));
    VoiceRef* stolen = s.Start(g, 99);
    EXPECT_EQ(&BlockOf(stolen), &victim);
    EXPECT_EQ(stolen->lane, 0u);
    EXPECT_EQ(victim.BusyMask(), 1u);
    EXPECT_EQ(c.voices.activeCount, 32u - busy + 1u);
    // The stolen lanes left the active list with the steal.
    EXPECT_EQ(c.voices.active.GetCount(), c.voices.activeCount);

    // Release by key: the key's lanes in the index's high nibble, no lanes elsewhere.
    kernels.Clear();
    g.ReleaseVoices(*g.access, 99);
    EXPECT_EQ(kernels.CountOf(Family::Release), g.blocks.GetCount());
    for (u32 i = 0; i < kernels.Count(); ++i)
        EXPECT_EQ(kernels.At(i).index >> 4, kernels.At(i).block == &victim ? 1u : 0u);
    kernels.Clear();
    g.ReleaseVoices(*g.access, 1234);
    for (u32 i = 0; i < kernels.Count(); ++i)
        EXPECT_EQ(kernels.At(i).index >> 4, 0u);
}

TEST_F(SamplerV2Voices, PolyphonyEndedLanesAndReuseOrder)
{
    // Another play mode never shares a block, even beside free lanes.
    VoiceRef* plain = s.Start(g, 100);
    VoiceRef* looped = s.Start(g, 101, true);
    EXPECT_NE(looped->block, plain->block);
    EXPECT_EQ(looped->lane, 0u);
    g.ChokeVoices(*g.access);
    for (auto* b = g.blocks.GetFirst(); b; b = b->GetNext())
        for (u32 lane = 0; lane < 4; ++lane)
            static_cast<VoiceBlock*>(b)->ampEnv.level.Set(static_cast<int>(lane), 0.0f);
    rig.Run(); // both ended at their fast release

    c.SetPolyphony(8);
    VoiceRef* started[9];
    for (u32 i = 0; i < 9; ++i)
        started[i] = s.Start(g, static_cast<u16>(i));
    // Nine busy with polyphony 8: the oldest alone falls away.
    EXPECT_TRUE(FastReleased(started[0]));
    for (u32 i = 1; i < 9; ++i)
        EXPECT_FALSE(FastReleased(started[i])) << i;

    // Lanes whose render ended are freed by the next buffer's activity pass; the block freed
    // last is taken first.
    const VoiceBlock* lastFreed = static_cast<VoiceBlock*>(g.blocks.GetLast());
    for (auto* b = g.blocks.GetFirst(); b; b = b->GetNext())
        kernels.ended[static_cast<VoiceBlock*>(b)->index] = 0xF;
    rig.Run();
    rig.Run();
    EXPECT_EQ(c.voices.activeCount, 0u);
    EXPECT_TRUE(c.sounding.Empty());
    EXPECT_EQ(&BlockOf(s.Start(g, 1)), lastFreed);
}

TEST_F(SamplerV2Voices, CommandsReachTheMapAndStreamsChokeHeldKeys)
{
    rig.network->SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
    rig.engine->PlayNote(60, 0.8f);
    rig.Run();
    ASSERT_NE(rig.engine->lastMap, nullptr);
    const Testing::FakeSlicerEngine::Map& map = rig.Map();
    ASSERT_EQ(map.count, 1u);
    EXPECT_EQ(map.records[0].call, Call::NoteOn);
    EXPECT_EQ(map.records[0].event.number, 60u);
    EXPECT_EQ(map.records[0].event.noteId, 0xFFC3u);
    EXPECT_TRUE(c.keyboard.IsHeld(60));

    // Twelve quick posts: eight through the ring, four handed over by the refresh, in order.
    for (u8 k = 0; k < 12; ++k)
        rig.engine->PlayNote(static_cast<u8>(20 + k), 1.0f);
    EXPECT_EQ(c.ring.GetWaiting(), 4u);
    rig.Run();
    const Testing::FakeSlicerEngine::Map& next = rig.Map();
    ASSERT_EQ(next.count, 12u);
    for (u32 k = 0; k < 12; ++k)
        EXPECT_EQ(next.records[k].event.number, 20u + k);
    c.Settle(); // the next post or refresh learns they were delivered
    EXPECT_EQ(c.ring.GetWaiting(), 0u);

    // A new input stream: every held key's map gets one choke, the mask ends empty.
    const u32 before = next.count;
    c.inputStreamId ^= 0x5555;
    c.UpdateMap(*c.access);
    rig.Run();
    EXPECT_FALSE(c.keyboard.IsHeld(60));
    EXPECT_FALSE(c.keyboard.IsHeld(25));
    ASSERT_EQ(next.count, before + 12u);
    for (u32 k = 0; k < 12; ++k)
    {
        EXPECT_EQ(next.records[before + k].event.type, Zove::kEventChoke);
        EXPECT_EQ(next.records[before + k].event.number, 20u + k);
    }
    EXPECT_EQ(map.records[map.count - 1].event.type, Zove::kEventChoke); // key 60, through its own map
}

TEST_F(SamplerV2Voices, PanicReachesClearedGroupsAndDiscardChokes)
{
    rig.Run();
    GroupImpl& kept = rig.GroupAt(0);
    auto& cleared = static_cast<GroupImpl&>(Sampler::Group::Create(*rig.engine));
    rig.Run();
    VoiceRef* a = s.Start(cleared, 5);
    cleared.Discard(false); // without choke its voices play on
    rig.Run();
    EXPECT_FALSE(FastReleased(a));
    rig.engine->Panic();
    rig.Run();
    EXPECT_TRUE(FastReleased(a));

    VoiceRef* b = s.Start(kept, 6);
    kept.Discard(true);
    rig.Run();
    EXPECT_TRUE(FastReleased(b));
    EXPECT_EQ(kept.chokePending.load(), 0);
}

// Before the first block nothing sounds, so a panic asked then silences nothing: it does not
// wait for that block to choke the voice the block starts.
TEST_F(SamplerV2Voices, APanicBeforeTheFirstBlockLeavesItsVoicesAlone)
{
    rig.engine->Panic();
    VoiceRef* a = s.Start(g, 5);
    rig.Run();
    EXPECT_FALSE(FastReleased(a));
    rig.engine->Panic();
    rig.Run();
    EXPECT_TRUE(FastReleased(a));
}

TEST_F(SamplerV2Voices, PrepareInstallsFlagsAndKeepsBusesInsideTheStreams)
{
    rig.Run();
    EXPECT_EQ(g.flags.triggerA | g.flags.triggerB, 0);
    EXPECT_EQ(g.flags.processA | g.processB, 0);

    g.EnableAmpEnv(true);
    const u8 aux[5] = {1, 1, 2, 1, 5};
    g.StoreProperty(Sampler::GroupProperties::kAux, Sampler::ByteView(aux, 5), {});
    rig.Run();
    EXPECT_EQ(g.flags.triggerA & 0x02, 0x02);
    EXPECT_EQ(c.outputsToClear, 6u); // buses 0, 2 and 5: streams 0 to 5

    c.SetNumOutput(2);
    g.output = 7; // as files and undo may leave it
    rig.Run();
    const Zove::Core::Pin* last = rig.engine->GetOutputs().GetLast();
    EXPECT_EQ(g.outputBuffers[0], static_cast<Zove::StereoStream&>(last->GetStream()).left);
    EXPECT_EQ(g.output, 7);
}

TEST_F(SamplerV2Voices, ParameterKernels)
{
    Zove::Param::Allocation& set = g.parameters->GetStorage();
    auto index = [this](const Sampler::Group::PageView& page, u32 i) { return static_cast<u32>(page.values - g.values) + i; };

    // Levels against a float32 model of the law.
    const std::pair<float, u32> gains[5] = {
        {0.0f, 0x00000000u}, {0.25f, 0x3E254357u}, {0.5f, 0x3EEA3204u}, {0.75f, 0x3F80090Du}, {1.0f, 0x3FFF6553u}};
    for (const auto& [value, bits] : gains)
    {
        set.Store(index(g.mainPage, 2), DSP::Integral32(value));
        Sampler::kParameterKernels[2](g);
        EXPECT_EQ(std::bit_cast<u32>(g.amplitude[0]), bits) << value;
    }
    g.processB = 0;
    Sampler::kParameterKernels[3](g);
    EXPECT_EQ(g.processB, 5);

    // LFO shape and free speed.
    const std::pair<float, u32> shapes[3] = {{0.5f, 0x4000000Bu}, {0.75f, 0x4130013Eu}, {1.0f, 0x42CA02B5u}};
    for (const auto& [value, bits] : shapes)
    {
        set.Store(index(g.lfoPages[0], 0), DSP::Integral32(value));
        Sampler::kParameterKernels[64](g);
        EXPECT_EQ(std::bit_cast<u32>(g.lfos[0].shapeGain[0]), bits) << value;
        EXPECT_NEAR(g.lfos[0].clipWidth[0], 1.0f / g.lfos[0].shapeGain[0], 1e-3f);
    }
    const std::pair<float, u32> speeds[3] = {{0.0f, 0x3E000000u}, {0.5f, 0x3FB4FDF4u}, {1.0f, 0x41800000u}};
    for (const auto& [value, bits] : speeds)
    {
        set.Store(index(g.lfoPages[0], 2), DSP::Integral32(value));
        Sampler::kParameterKernels[64](g);
        EXPECT_EQ(std::bit_cast<u32>(g.lfos[0].rate[0]), bits) << value;
    }

    // Synced: tempo 2, PPQ 384, "Speed" 0.5 is "1/2".
    g.flags.lfoSyncMode[0] = 1;
    set.Store(index(g.lfoPages[0], 2), DSP::Integral32(0.0f));
    Sampler::kParameterKernels[64](g);
    EXPECT_EQ(g.lfos[0].lockPeriod, 0u); // no PPQ yet: no lock length
    EXPECT_EQ(g.lfos[0].lockStep, 0.0f);
    rig.network->SetVariable(Zove::kPPQ, DSP::Integral32(384u));
    set.Store(index(g.lfoPages[0], 2), DSP::Integral32(0.5f));
    struct Synced
    {
        u32 mult;
        float rate;
        u32 period;
    };
    const Synced synced[4] = {{2, 1.0f, 768}, {1, 2.0f / 3.0f, 1152}, {3, 1.5f, 512}, {9, 2.0f, 384}};
    for (const Synced& row : synced)
    {
        set.Store(index(g.lfoPages[0], 3), DSP::Integral32(row.mult));
        Sampler::kParameterKernels[64](g);
        EXPECT_FLOAT_EQ(g.lfos[0].rate[0], row.rate) << row.mult;
        EXPECT_EQ(g.lfos[0].lockPeriod, row.period) << row.mult;
        EXPECT_FLOAT_EQ(g.lfos[0].lockStep, 1.0f / static_cast<float>(row.period)) << row.mult;
    }
    set.Store(index(g.lfoPages[0], 3), DSP::Integral32(2u));
    set.Store(index(g.lfoPages[0], 2), DSP::Integral32(1.0f));
    Sampler::kParameterKernels[64](g);
    EXPECT_EQ(g.lfos[0].lockPeriod, 48u);

    // Amp envelope cases.
    g.flags.sustainOn = 0;
    Sampler::kParameterKernels[8](g);
    EXPECT_EQ(g.ampEnvelope.times[3], GroupImpl::kDefaultReleaseTime);
    EXPECT_EQ(g.ampEnvelope.sustain, 0.0f);
    g.flags.sustainOn = 1;
    g.flags.ampEnvOn = 1;
    Sampler::kParameterKernels[8](g);
    EXPECT_EQ(g.ampEnvelope.times[1], 0.0f);
    EXPECT_EQ(g.ampEnvelope.times[3], g.ampEnvPage.values[2].AsFloat());
    EXPECT_EQ(g.ampEnvelope.sustain, 1.0f);
    EXPECT_EQ(g.releaseB & 0x02, 0x02);

    EngineRig<&Testing::FakeSlicerEngine::ConfigureFull> full;
    GroupImpl& f = full.GroupAt(0);
    f.flags.sustainOn = 0;
    Sampler::kParameterKernels[8](f);
    EXPECT_EQ(f.ampEnvelope.times[3], f.ampEnvPage.values[4].AsFloat());
    EXPECT_EQ(f.ampEnvelope.sustain, 0.0f);
}

TEST_F(SamplerV2Voices, RealTimePathsAllocateAndLockNothing)
{
    rig.Run();
    for (u32 i = 0; i < 40; ++i) // warm: every block taken once
        s.Start(g, static_cast<u16>(i), i % 2 != 0);
    g.parameters->GetStorage().UpdateMT();

    Testing::AllocationGuard allocations;
    Testing::LockCounter locks;
    for (u32 i = 0; i < 40; ++i) // with stealing and a parameter pass
        s.Start(g, static_cast<u16>(i), i % 3 == 0);
    g.ReleaseVoices(*g.access);
    g.ReleaseVoices(*g.access, 3);
    g.ChokeVoices(*g.access);
    c.ChokeVoicesRT();
    c.ActivityPassRt();
    c.RenderSpanRt(0, 32);
    EXPECT_EQ(allocations.GetCount(), 0u);
    EXPECT_EQ(locks.GetCount(), 0u);
}

TEST_F(SamplerV2Voices, ConcurrentPostsEditsAndRefreshesBesideTheAudioThread)
{
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            while (!done.load(std::memory_order_acquire))
            {
                rig.network->Process(64);
                std::this_thread::yield();
            }
        });
    const u32 gain = static_cast<u32>(g.mainPage.values - g.values) + 2;
    for (u32 i = 0; i < 200; ++i)
    {
        rig.engine->PlayNote(static_cast<u8>(i & 127), 1.0f);
        rig.engine->ReleaseNote(static_cast<u8>(i & 127));
        g.parameters->GetStorage().SetValueMT(gain, DSP::Integral32(static_cast<float>(i % 10) / 10.0f));
        if (i % 50 == 0) g.EnableAmpEnv(i % 100 == 0);
        rig.network->Refresh();
    }
    done.store(true, std::memory_order_release);
    audio.join();
    // However far the audio thread got, the last refresh's prepare step delivers the rest; the
    // main thread then learns so at its next post or refresh.
    rig.Run();
    c.Settle();
    EXPECT_EQ(c.ring.GetUnread(), 0u);
    EXPECT_EQ(c.ring.GetWaiting(), 0u);
}
} // namespace SamplerV2Test

namespace SamplerV2Test
{
TEST_F(SamplerV2Voices, StandardEngineStartsLanesForwardAndReversed)
{
    rig.network->SetVariable(Zove::kSampleRate, DSP::Integral32(48000.0f));
    Strova::Reference<DSP::Sample, false> sample(MakeSample(1000, 2));
    Sampler::VoiceBlock& block = c.voices.GetBlock(0);
    ASSERT_EQ(block.engineBlock, c.standardEngine->blocks.GetFirst());
    block.laneSample[0] = block.laneSample[1] = sample.Get();
    block.engineBlock->Start(block, 0, 100.0, 900.0, 2.0f, false);
    block.engineBlock->Start(block, 1, 100.0, 900.0, 2.0f, true);
    const double step = 44100.0 * 2.0 * static_cast<double>(1.0f / 48000.0f);
    EXPECT_EQ(block.player.position[0], 100.0);
    EXPECT_EQ(block.player.forward[0], 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(block.player.increment[0], step);
    EXPECT_EQ(block.player.position[1], 900.0); // reversed: from the trim end, stepping back
    EXPECT_EQ(block.player.forward[1], 0u);
    EXPECT_DOUBLE_EQ(block.player.increment[1], -step);
    EXPECT_EQ(block.player.dataRight[0], sample->GetChannelPointers()[1]);
    EXPECT_EQ(block.engineBlock->GetPosition(block)[1], 900.0f);
    block.laneSample[0] = block.laneSample[1] = nullptr;
}
} // namespace SamplerV2Test

namespace SamplerV2Test
{
TEST_F(SamplerV2Voices, AnEmptyGroupBindsEntryZeroEverywhere)
{
    rig.Run();
    s.Start(g, 1);
    rig.Run();
    ASSERT_NE(kernels.Last(Family::Trigger), nullptr);
    EXPECT_EQ(kernels.Last(Family::Trigger)->index, 0u);
    // The render index is process A (nothing routed) with the changed-value bits the first
    // parameter pass raised; the render kernels clear those as values settle.
    ASSERT_NE(kernels.Last(Family::Render), nullptr);
    EXPECT_EQ(g.flags.processA, 0);
    EXPECT_EQ(kernels.Last(Family::Render)->index, g.processB);
    EXPECT_EQ(g.processB, 0x07);
    ASSERT_NE(kernels.Last(Family::Block), nullptr);
    EXPECT_EQ(kernels.Last(Family::Block)->index, 0u);
    EXPECT_EQ(kernels.Last(Family::Block)->frames, 64u);
    EXPECT_EQ(c.outputsToClear, 1u); // every group on bus 0: stream 0 only
}
} // namespace SamplerV2Test
