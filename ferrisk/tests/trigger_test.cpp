/*
 * Checks what a grain trigger writes into the voice blocks, mostly by firing grains directly
 * rather than letting the engine schedule them. The tests build a rig, give it a sample, set
 * engine state by hand, start grains and then read the lanes, the ring of recent grains and the
 * list of active blocks. Lanes fill in order, so later checks in a test depend on how many grains
 * were fired before them. The last two tests cover grains held back by the gate and parameters
 * stored as NaN.
 */
#include "ferrisk/tests/support.h"

#include <cmath>

namespace FerriskTest
{
namespace
{
void Grain(EngineImpl& e, float spacing = 0.025f)
{
    Private::ProcessGrainTrigger<true>(e, Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, spacing));
}
} // namespace

TEST(FerriskTrigger, LengthWindowPanAndPitchOfOneGrain)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    rig.Use(MakeSample(L"/s.wav", 44100, 2, 22050.0f, [](u32) { return 0.0f; }));
    rig.Run(1);
    e.triggerActive = 1;
    e.RunActivity();
    e.RestartClock();
    // The bend counts in semitones: 12 doubles the pitch, and the sample runs at half the engine's
    // rate, so the increment checked below is 2 * 0.5 = 1 frame per output frame.
    e.pitchBend = 12.0f;
    {
        // Without the default pan spray.
        Ferrisk::Cycle off;
        off.enabled = false;
        Zove::Transaction t(*rig.network, Strova::MakeView(L"Edit"));
        e.GetCycleSet().Set(t, 3, off);
    }
    rig.Set(Ferrisk::kPan, -1.0f);
    Grain(e, 0.1f);
    EXPECT_NEAR(e.grainLength, 2.875f * 0.1f, 1e-6f) << "Density 0.25 gives 2.875 spacings";
    Ferrisk::VoiceBlock& b = *static_cast<Ferrisk::VoiceBlock*>(e.active.GetFirst());
    const u32 lane = 0;
    EXPECT_EQ(b.GetMask(), 1u);
    // The window phase runs from 0 to 1 over the grain: 0.2875 s at 44100 Hz is 12678.75 frames,
    // and the step is one over that.
    EXPECT_FLOAT_EQ(b.windowStep[0], 1.0f / (e.grainLength * 44100.0f));
    EXPECT_FLOAT_EQ(b.windowPeak[0], e.grainAttack);
    // Key 60 and the wheel at +1: one octave up, at the sample's rate over the engine's.
    EXPECT_NEAR(b.increment[lane], 2.0 * 22050.0 / 44100.0, 2e-3);
    EXPECT_FLOAT_EQ(b.gainLeft[0], 4.0f * 0.333f);
    EXPECT_FLOAT_EQ(b.gainRight[0], 0.0f);
    EXPECT_EQ(b.laneData[0], e.GetSample().GetChannelPointers()[0]);
    rig.Set(Ferrisk::kPan, 0.0f);
    Grain(e, 0.1f);
    EXPECT_FLOAT_EQ(b.gainLeft[1], 3.0f * 0.333f) << "the centre gives 3k on both sides";
    EXPECT_FLOAT_EQ(b.gainRight[1], 3.0f * 0.333f);
    EXPECT_EQ(b.laneData[1], e.GetSample().GetChannelPointers()[1]) << "grains alternate channels";
    // Reverse: the grain starts at its end and runs down.
    rig.SetInt(Ferrisk::kReverse, 1);
    // Entry 0x04 of the table runs the grain section of UpdateParameters, which copies the Reverse
    // parameter into e.reverse; the next grain has to find that copy up to date.
    Private::kUpdateParameters[0x04](e);
    Grain(e, 0.1f);
    EXPECT_LT(b.increment[2], 0.0);
    EXPECT_NEAR(b.position[2], double(b.readHigh[2]), 1e-3);
    // The filter's cutoff range: 32.70 Hz at 0, 21.1 kHz at 1.
    for (const auto& [cutoff, hz] : {std::pair{0.0f, 32.70f}, std::pair{0.5f, 830.6f}, std::pair{1.0f, 21098.0f}})
    {
        rig.Set(Ferrisk::kCutoff, cutoff);
        Grain(e, 0.1f);
        // startCounter already points past the newest grain, so its ring slot is one back. Three
        // grains came before this loop, so the later ones land in a second block and b cannot be
        // used for them. The three frequencies are evenly spaced in pitch: the middle one is the
        // square root of 32.70 * 21098, about 830.6.
        const Ferrisk::VoiceBlock& last = static_cast<const Ferrisk::VoiceBlock&>(*e.voices.ring[(e.voices.startCounter - 1) % 16]->block);
        const u32 l = e.voices.ring[(e.voices.startCounter - 1) % 16]->lane;
        EXPECT_NEAR(last.peakFreq[int(l)], hz, hz * 1e-3f);
    }
}

TEST(FerriskTrigger, SixteenLanesFillThenHurryThenStealABlock)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    rig.Use(MakeSample(L"/s.wav", 44100, 1, 44100.0f, [](u32) { return 0.0f; }));
    rig.Set(Ferrisk::kDensity, 1.0f);
    e.triggerActive = 1;
    for (u32 i = 0; i < 16; ++i)
        Grain(e);
    EXPECT_EQ(e.voices.activeCount, 16u);
    EXPECT_EQ(e.voiceBlockMask & 0x0F, 0x0F);
    EXPECT_EQ(e.active.GetCount(), 4u);
    // With 15 lanes busy the grain a new one replaces in the ring is hurried.
    const Zove::VoiceManagerBase::VoiceRef& last = *e.voices.ring[15];
    // A window phase of 1 means the grain has ended, which frees this lane for the next trigger.
    static_cast<Ferrisk::VoiceBlock&>(*last.block).windowPhase.Set(int(last.lane), 1.0f);
    // This binds to the entry behind the slot, not to the slot, so it still names the oldest grain
    // once the slot goes to a newer one.
    const Zove::VoiceManagerBase::VoiceRef& first = *e.voices.ring[0];
    auto& oldest = static_cast<Ferrisk::VoiceBlock&>(*first.block);
    const float before = oldest.windowStep[int(first.lane)];
    Grain(e);
    EXPECT_EQ(e.voices.activeCount, 16u) << "the ended lane was taken again";
    EXPECT_GT(oldest.windowStep[int(first.lane)], before);
    // No lane free: the oldest grain's block gives up all four lanes.
    Grain(e);
    // 16 - 4 + 1 = 13.
    EXPECT_EQ(e.voices.activeCount, 13u) << "a stolen block: four ended, one started";
    EXPECT_EQ(e.active.GetLast(), static_cast<Zove::VoiceManagerBase::AbstractVoiceBlock*>(&oldest));
    EXPECT_EQ(oldest.GetMask(), 1u);
}

TEST(FerriskTrigger, GatedGrainsStillMoveThePositionAndTheCycles)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    // Ten seconds of sample against 8448 frames of running, about 0.19 s, keeps the play position
    // far from the sample's end.
    rig.Use(MakeSample(L"/s.wav", 441000, 1, 44100.0f, [](u32) { return 0.0f; }));
    e.ApplyGateMode(true);
    rig.Run(256);
    rig.Run(4096);
    rig.Run(4096);
    EXPECT_EQ(e.triggerActive, 0u);
    EXPECT_GT(e.grainCount, 0u);
    EXPECT_EQ(e.voices.activeCount, 0u);
    EXPECT_GT(e.GetPlayPosition(), 0) << "the position travels at the speed while gated";
    EXPECT_NE(e.GetCycleSet().GetPhase(3), 0.0f);
}
} // namespace FerriskTest

namespace FerriskTest
{
TEST(FerriskTrigger, StoredNaNsStartGrainsThatReadInsideTheSample)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    rig.Use(MakeSample(L"/s.wav", 16, 1, 44100.0f, [](u32) { return 0.5f; }));
    // The bit pattern of a quiet NaN, put into the storage as it is.
    const DSP::Integral32 nan(0x7FC00000u);
    for (Ferrisk::Parameter p : {Ferrisk::kDensity, Ferrisk::kPitch, Ferrisk::kPan, Ferrisk::kGrainAttack, Ferrisk::kDrive})
        e.GetParameters().GetStorage().SetValueMT(p, nan);
    e.triggerActive = 1;
    Private::ProcessGrainTrigger<true>(e, Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, 0.05f));
    const auto& b = static_cast<const Ferrisk::VoiceBlock&>(*e.active.GetFirst());
    // With 16 frames of sample, 16 is the highest end a read may have. A comparison with NaN is
    // false, so these two checks also fail if a bound itself is NaN.
    EXPECT_LE(b.readHigh[0], 16.0f);
    EXPECT_GE(b.readHigh[0], b.readLow[0]);
    float l[64], r[64];
    // Mask 0xF1 renders block 0 with the shape, sample-rate and filter stages switched on, so a
    // NaN let through by the trigger would spread to the output.
    EngineImpl::kVoiceBlockRoutines[0xF1](e, 64, l, r);
    for (float v : l)
        ASSERT_TRUE(std::isfinite(v));
}
} // namespace FerriskTest
