#include "sampler_v3/tests/kernel_support.h"
#include "engine/voice_fx/tests/fake_voice_core.h"

#include <array>
#include <cmath>
#include <bit>
#include <limits>
#include <utility>
#include <vector>

namespace SamplerTest
{
namespace
{
using SamplerV3::VoiceRef;
using Block = SamplerV3::VoiceBlockImpl;
using F4 = Strova::Vec::F4;

constexpr u32 kStereo = 1, kFade = 2, kLoop = 4, kCrossfade = 8, kFlip = 12, kEngine = 16, kFx = 32, kAux1 = 64,
              kAux2 = 128;

// Six output channels of 64 frames and the working buffer, as a span hands them out.
struct Outputs
{
    std::array<std::vector<float>, 6> channels;
    alignas(16) float scratch[256] = {};
    Outputs()
    {
        for (auto& c : channels)
            c.assign(64, 0.0f);
    }
    SamplerV3::Slice Slice(u32 frames, u32 offset = 0)
    {
        float* p[6];
        for (u32 i = 0; i < 6; ++i)
            p[i] = channels[i].data() + offset;
        return SamplerV3::Slice{p[0], p[1], p[2], p[3], p[4], p[5], frames, scratch};
    }
    float Main(u32 side, u32 f) const { return channels[side][f]; }
};

void Render(KernelRig& rig, Block& block, u32 variant, SamplerV3::Slice& slice)
{
    Strova::Detail::TBinder<SamplerV3::OnProcessVoiceBlockRtBinder, 8>::kFunctions[variant](rig.Group(), block, slice);
}

// Every lane at a steady full level with unit pan gains on the given lanes, none elsewhere.
void Steady(Block& block, u32 lanes = 0xF)
{
    block.ampEnvParams.attackIncrement = F4(0.0f);
    block.ampEnvParams.holdEnd = F4(1.0f);
    block.ampEnv.phase = F4(2.0f);
    block.ampEnv.multiplier = F4(1.0f);
    block.ampEnv.factor = F4(1.0f);
    block.ampEnv.range = F4(0.0f);
    block.ampEnv.target = F4(1.0f);
    const F4 gains = Strova::Vec::B4::FromMask(static_cast<int>(lanes)).v;
    block.panGainLeft = F4(1.0f) & gains;
    block.panGainRight = F4(1.0f) & gains;
}

// The zone's sample takes values[i] at frame i (channel 0, and channel 1 times `right`).
void Fill(KernelRig& rig, const std::vector<float>& values, float right = 1.0f)
{
    DSP::Sample& s = *rig.sample;
    for (u32 ch = 0; ch < s.GetChannelCount(); ++ch)
        for (u32 i = 0; i < values.size() && i < s.GetFrameCount(); ++i)
            s.GetChannelPointers()[ch][i] = values[i] * (ch == 1 ? right : 1.0f);
}

std::vector<float> Ramp(u32 n)
{
    std::vector<float> v(n);
    for (u32 i = 0; i < n; ++i)
        v[i] = static_cast<float>(i);
    return v;
}

// One voice on lane 0 of a fresh block, the other lanes parked and silent.
struct OneVoice
{
    explicit OneVoice(KernelRig& r) : rig(r), voice(r.Start()), block(KernelRig::BlockOf(voice))
    {
        EXPECT_EQ(voice->lane, 0u);
        Steady(block, 1);
    }
    void Place(double position, double increment)
    {
        block.position[0] = position;
        block.increment[0] = increment;
        block.forward[0] = increment > 0 ? -1 : 0;
    }
    // Renders frames one call each and returns lane 0's main-left outputs.
    std::vector<float> Frames(u32 variant, u32 n)
    {
        Outputs out;
        std::vector<float> values;
        for (u32 f = 0; f < n; ++f)
        {
            SamplerV3::Slice s = out.Slice(1, f);
            Render(rig, block, variant, s);
            values.push_back(out.Main(0, f));
        }
        return values;
    }
    KernelRig& rig;
    VoiceRef* voice;
    Block& block;
};
} // namespace

TEST(SamplerVoiceRender, FourPointInterpolationAndExactIntegerSteps)
{
    KernelRig rig;
    Fill(rig, {0, 1, 0, 0, 0});
    OneVoice v(rig);
    v.Place(0.5, 0.0);
    EXPECT_EQ(v.Frames(0, 1)[0], 0.5625f);

    std::vector<float> noise(64);
    for (u32 i = 0; i < noise.size(); ++i)
        noise[i] = std::sin(static_cast<float>(i) * 1.7f) * 0.9f;
    Fill(rig, noise);
    v.Place(0.0, 2.0);
    const std::vector<float> out = v.Frames(0, 8);
    for (u32 k = 0; k < 8; ++k)
        EXPECT_EQ(out[k], noise[2 * k]) << k;
}

TEST(SamplerVoiceRender, LoopModesReadWhereTheyShould)
{
    KernelRig rig;
    Fill(rig, Ramp(2000));
    const struct
    {
        const char* name;
        u32 flags, variant;
        s32 loopStart, loopLength;
        float crossfade;
        double start, increment;
        std::vector<float> reads;
    } cases[] = {
        // Half-open: 14.25 lies past the loop's last frame but inside start + length.
        {"loop", 1, kLoop, 10, 5, 0.0f, 8.0, 1.25, {8, 9.25f, 10.5f, 11.75f, 13, 14.25f, 10.5f, 11.75f, 13, 14.25f, 10.5f}},
        // Reflected by the overshoot; the increment turns positive again at the start.
        {"flip", 3, kFlip, 10, 5, 0.0f, 12.0, 1.5, {12, 13.5f, 13, 11.5f, 10, 11.5f, 13}},
        // Crossfade of 4 frames: weights 0, 1/4, 1/2, 3/4, 1 towards the frame a loop earlier.
        {"crossfade", 1, kCrossfade, 10, 20, 3.0f, 25.0, 1.0, {25, 26 - 5, 27 - 10, 28 - 15, 29 - 20, 10}},
        // Backwards the crossfade sits after the loop's start, towards the frame a loop later.
        {"crossfade backwards", 1, kCrossfade, 10, 20, 3.0f, 14.0, -1.0, {14, 13 + 5, 12 + 10, 11 + 15, 10 + 20, 29}},
    };
    for (const auto& k : cases)
    {
        rig.SetProperties(0, 2000, k.flags, k.loopStart, k.loopLength, 0.0f, k.crossfade);
        OneVoice v(rig);
        v.Place(k.start, k.increment);
        const std::vector<float> out = v.Frames(k.variant, static_cast<u32>(k.reads.size()));
        for (u32 i = 0; i < k.reads.size(); ++i)
            EXPECT_EQ(out[i], k.reads[i]) << k.name << " frame " << i;
        EXPECT_EQ(v.block.alive[0], -1) << k.name;
        v.block.alive[0] = 0;
        EXPECT_EQ(SamplerV3::RetireLanesRt(rig.Component().voiceManager, v.block), 0u);
    }
}

// On a ramp a crossfade as long as the loop mixes into a constant, so a wrap shows as a jump.
// Longer ones would still be mixing at the loop's start; they play as that longest one.
TEST(SamplerVoiceRender, ACrossfadeLongerThanTheLoopPlaysAsLongAsTheLoop)
{
    KernelRig rig;
    Fill(rig, Ramp(2000));
    std::vector<float> longest;
    for (const float crossfade : {4.0f, 5.0f, 20.0f, 4095.0f})
    {
        rig.SetProperties(0, 2000, 1, 10, 5, 0.0f, crossfade);
        OneVoice v(rig);
        v.Place(10.0, 1.0);
        const std::vector<float> out = v.Frames(kCrossfade, 12);
        for (u32 i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], 9.0f, 1e-4f) << crossfade << " frame " << i;
        if (longest.empty()) longest = out;
        EXPECT_EQ(out, longest) << crossfade;
        v.block.alive[0] = 0;
        EXPECT_EQ(SamplerV3::RetireLanesRt(rig.Component().voiceManager, v.block), 0u);
    }
}

// A step longer than the flip loop turns more than once within one frame; a single reflection
// would leave the loop and walk further off at every turn.
TEST(SamplerVoiceRender, AFlipLoopShorterThanAStepStaysInItsLoop)
{
    KernelRig rig;
    Fill(rig, Ramp(2000));
    const struct
    {
        s32 loopLength;
        double start, increment;
    } cases[] = {{5, 100.0, 1.5}, {5, 100.0, 7.3}, {5, 102.0, 16.0}, {2, 100.0, 4.0}, {2, 101.0, -3.0}, {1, 100.0, 1.5},
                 // A start moved past the loop plays its first frame there, then turns into the loop.
                 {5, 150.0, 1.0}, {5, 40.0, -2.5}};
    constexpr s32 kLoopStart = 100;
    for (const auto& k : cases)
    {
        rig.SetProperties(0, 2000, 3, kLoopStart, k.loopLength);
        OneVoice v(rig);
        v.Place(k.start, k.increment);
        const std::vector<float> out = v.Frames(kFlip, 40);
        // The position bounces between the bounds like a ball: a triangle wave of the unturned one.
        const double span = k.loopLength - 1;
        for (u32 n = k.start > kLoopStart + span || k.start < kLoopStart ? 1 : 0; n < out.size(); ++n)
        {
            const double y = k.start - kLoopStart + n * k.increment;
            const double u = span > 0 ? y - 2 * span * std::floor(y / (2 * span)) : 0;
            const double expected = kLoopStart + (u > span ? 2 * span - u : u);
            EXPECT_NEAR(out[n], expected, 1e-3) << k.loopLength << " " << k.increment << " frame " << n;
        }
        v.block.alive[0] = 0;
        SamplerV3::RetireLanesRt(rig.Component().voiceManager, v.block);
    }
}

// The fade-out belongs to the end the lane plays to; a flip loop moving back towards the other
// end must not fade, or its level would step at every turn.
TEST(SamplerVoiceRender, AFlipLoopFadesTowardsTheEndItPlaysTo)
{
    KernelRig rig;
    Fill(rig, std::vector<float>(2000, 1.0f));
    const struct
    {
        bool reverse;
        s32 loopStart;
        double start;
    } cases[] = {{false, 50, 140.0}, {false, 1800, 1890.0}, {true, 50, 60.0}, {true, 1800, 1810.0}};
    constexpr s32 kLoopLength = 101;
    constexpr float kFadeOut = 200.0f;
    for (const auto& k : cases)
    {
        rig.SetProperties(0, 2000, 3, k.loopStart, kLoopLength, kFadeOut);
        OneVoice v(rig);
        v.block.laneReverse[0] = k.reverse ? 1 : 0;
        const double increment = k.reverse ? -1.0 : 1.0;
        v.Place(k.start, increment);
        const std::vector<float> out = v.Frames(kFlip | kFade, 40);
        for (u32 n = 0; n < out.size(); ++n)
        {
            // Ten frames to the turn, then back the other way.
            const double p = n <= 10 ? k.start + n * increment : k.start + (20.0 - n) * increment;
            const double d = k.reverse ? p : 1999.0 - p;
            EXPECT_NEAR(out[n], std::min(d / (kFadeOut + 1.0), 1.0), 1e-5) << k.reverse << " " << k.loopStart << " frame " << n;
        }
        v.block.alive[0] = 0;
        SamplerV3::RetireLanesRt(rig.Component().voiceManager, v.block);
    }
}

// Let go while moving back, a flip lane still turns at its loop's start, also when that is the
// range's first frame (a whole-sample loop): standing on it is no end.
TEST(SamplerVoiceRender, AReleasedFlipLoopTurnsAtTheRangesFirstFrame)
{
    KernelRig rig;
    Fill(rig, std::vector<float>(2000, 1.0f));
    for (const bool reverse : {false, true})
    {
        // Forward: the loop starts at the trim's first frame; reversed, it ends at its last.
        rig.SetProperties(0, 2000, 3, reverse ? 1899 : 0, 101);
        OneVoice v(rig);
        v.block.laneReverse[0] = reverse ? 1 : 0;
        v.Place(reverse ? 1994.0 : 5.0, reverse ? 1.0 : -1.0);
        Strova::Detail::TBinder<SamplerV3::OnReleaseRtBinder, 8>::kFunctions[0x10](v.block);
        ASSERT_EQ(v.block.loopOn[0], 0);
        for (u32 n = 0; n < 12; ++n)
        {
            EXPECT_EQ(v.Frames(kFlip, 1)[0], 1.0f) << reverse << " frame " << n;
            EXPECT_EQ(v.block.alive[0], -1) << reverse << " frame " << n;
        }
        EXPECT_EQ(v.block.position[0], reverse ? 1992.0 : 7.0) << reverse;
        v.block.alive[0] = 0;
        SamplerV3::RetireLanesRt(rig.Component().voiceManager, v.block);
    }
}

// Far into a long sample, a step that is no multiple of the float spacing there must not be
// rounded at every frame: a looping voice would run sharp or flat by up to half a spacing per
// frame (at 2^17 frames and 44.1 kHz on 48 kHz, a third of a percent).
TEST(SamplerVoiceRender, ALoopFarIntoALongSampleKeepsItsRate)
{
    KernelRig rig(400000);
    const struct
    {
        const char* name;
        u32 variant;
        float crossfade;
        double start, increment;
    } cases[] = {
        {"loop", kLoop, 0.0f, 140000.3, 0.91875},
        {"crossfade", kCrossfade, 50.0f, 140000.3, 0.91875},
        {"loop backwards", kLoop, 0.0f, 390000.7, -1.0 / 3.0},
        {"crossfade backwards", kCrossfade, 50.0f, 390000.7, -1.0 / 3.0},
    };
    constexpr s32 kLoopStart = 100000, kLoopLength = 299000;
    for (const auto& k : cases)
    {
        rig.SetProperties(0, 400000, 1, kLoopStart, kLoopLength, 0.0f, k.crossfade);
        OneVoice v(rig);
        v.Place(k.start, k.increment);
        // 300000 frames in calls of 32: the forward lane wraps once, the backward one does not.
        Outputs out;
        for (u32 call = 0; call < 300000 / 32; ++call)
        {
            SamplerV3::Slice s = out.Slice(32);
            Render(rig, v.block, k.variant, s);
        }
        double expected = k.start + 300000.0 / 32 * 32 * k.increment;
        if (expected >= kLoopStart + kLoopLength) expected -= kLoopLength;
        if (expected < kLoopStart) expected += kLoopLength;
        EXPECT_NEAR(v.block.position[0], expected, 0.05) << k.name;
        v.block.alive[0] = 0;
        EXPECT_EQ(SamplerV3::RetireLanesRt(rig.Component().voiceManager, v.block), 0u);
    }
}

TEST(SamplerVoiceRender, FadeOutAndTheStrictEnd)
{
    KernelRig rig;
    rig.SetProperties(0, 2000, 0, 0, 1, 3.0f);
    OneVoice v(rig);
    // 0.5 everywhere; the fade falls over the last 4 frames to 0 at the end frame.
    v.Place(1995.0, 1.0);
    const std::vector<float> faded = v.Frames(kFade, 6);
    const float expected[6] = {0.5f, 0.375f, 0.25f, 0.125f, 0.0f, 0.0f};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(faded[i], expected[i]) << i;
    EXPECT_EQ(v.block.alive[0], 0);

    // The end test is strict: standing on the end frame after a call ends the lane.
    v.Place(1998.0, 1.0);
    v.Frames(0, 1);
    EXPECT_EQ(v.block.position[0], 1999.0);
    EXPECT_EQ(v.block.alive[0], 0);
    v.Place(1997.0, 1.0);
    v.Frames(0, 1);
    EXPECT_EQ(v.block.alive[0], -1);
    // Past the end it adds nothing.
    v.Place(2500.0, 1.0);
    EXPECT_EQ(v.Frames(0, 1)[0], 0.0f);

    // Backwards the fade runs towards the trim's start.
    v.Place(4.0, -1.0);
    const std::vector<float> back = v.Frames(kFade, 5);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(back[i], expected[i]) << i;
}

TEST(SamplerVoiceRender, AStoredFadeOutThatIsNoNumberOrBelowZeroPlaysWithoutAFade)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float stored : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -1.0f, -0.5f})
    {
        KernelRig rig;
        rig.SetProperties(0, 2000, 0, 0, 1, stored, stored);
        EXPECT_EQ(rig.zone->GetFadeOut(), 0.0f) << stored;
        EXPECT_EQ(rig.zone->GetLoopXFade(), 0.0f) << stored;
        EXPECT_EQ(rig.zone->playMode & 2u, 0u) << stored;
        OneVoice v(rig);
        // Even through the fading variant: the lane's fade is one frame long and scales by 1.
        v.Place(1995.0, 1.0);
        const std::vector<float> out = v.Frames(kFade, 4);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], 0.5f) << stored << " frame " << i;
    }
}

TEST(SamplerVoiceRender, ATurnedOverRangeNeverInvertsOrAmplifies)
{
    KernelRig rig;
    rig.SetProperties(0, 2000, 0, 0, 1, 3.0f);
    OneVoice v(rig);
    v.block.startPos.Set(0, 1500.0f);
    v.block.endPos.Set(0, 1000.0f);
    v.Place(1200.0, -1.0);
    for (float value : v.Frames(kFade, 3))
    {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 0.5f);
    }
    // A NaN position reads at the range's start.
    Fill(rig, Ramp(2000));
    v.block.startPos.Set(0, 100.0f);
    v.block.endPos.Set(0, 1000.0f);
    v.Place(std::nan(""), 1.0);
    EXPECT_EQ(v.Frames(0, 1)[0], 100.0f);
}

TEST(SamplerVoiceRender, AZeroFrameCallRewritesOnlyAlive)
{
    KernelRig rig;
    OneVoice v(rig);
    v.Place(1999.0, 1.0);
    v.block.alive[0] = -1;
    const double position = v.block.position[0];
    const float phase = v.block.ampEnv.phase[0], level = v.block.ampEnv.level[0];
    Outputs out;
    out.channels[0][0] = 3.0f;
    for (u32 variant : {0u, kFx | kAux1 | kAux2 | kStereo, kLoop | kFade})
    {
        SamplerV3::Slice s = out.Slice(0);
        const SamplerV3::Slice original = s;
        Render(rig, v.block, variant, s);
        EXPECT_EQ(s.mainLeft, original.mainLeft);
        EXPECT_EQ(s.aux2Right, original.aux2Right);
        EXPECT_EQ(out.Main(0, 0), 3.0f);
        EXPECT_EQ(v.block.position[0], position);
        EXPECT_EQ(v.block.ampEnv.phase[0], phase);
        EXPECT_EQ(v.block.ampEnv.level[0], level);
    }
    EXPECT_EQ(v.block.alive[0], 0);
}

TEST(SamplerVoiceRender, EnvelopeStagesFrameByFrame)
{
    KernelRig rig;
    OneVoice v(rig);
    Block& b = v.block;
    const float m = 0.9f;
    b.ampEnvParams.attackIncrement = F4(0.25f);
    b.ampEnvParams.holdEnd = F4(1.5f);
    b.ampEnv.phase = F4(0.0f);
    b.ampEnv.factor = F4(1.0f);
    b.ampEnv.multiplier = F4(m);
    b.ampEnv.target = F4(0.5f);
    b.ampEnv.range = F4(0.5f);
    const float expected[7] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.5f * m + 0.5f, 0.5f * (m * m) + 0.5f};
    for (float e : expected)
    {
        v.Frames(0, 1);
        EXPECT_EQ(b.ampEnv.level[0], e);
    }
    // A release from the level reached continues without a step.
    const float reached = b.ampEnv.level[0];
    b.ampEnv.phase = b.ampEnvParams.holdEnd;
    b.ampEnv.range = F4(reached);
    b.ampEnv.target = F4(0.0f);
    b.ampEnv.factor = F4(1.0f);
    b.ampEnv.multiplier = F4(0.5f);
    v.Frames(0, 1);
    EXPECT_EQ(b.ampEnv.level[0], reached * 0.5f);
}

// A call whose envelope cannot move (a decay at zero, a multiplier of one, past the attack) takes
// a shorter way; every level and stored value must be what the frame-by-frame steps give,
// with one lane still moving or none, alone and behind the effects' buffer.
TEST(SamplerVoiceRender, AnEnvelopeAtRestGivesWhatItsStepsGive)
{
    struct Case
    {
        float phase, increment, holdEnd, factor, multiplier, range, target;
    };
    const Case cases[] = {
        {3.0f, 0.25f, 1.5f, 0.0f, 0.5f, 0.5f, 0.25f},    // decayed to zero
        {3.0f, 0.25f, 1.5f, -0.0f, 0.5f, 0.5f, 0.0f},    // a negative zero on a zero target
        {2.0f, 0.0f, 1.0f, 0.7f, 1.0f, 0.4f, 0.1f},      // a multiplier of one
        {1.0f, 0.0f, 4.0f, 0.3f, 0.9f, 0.5f, 0.5f},      // still holding, exactly past the attack
        {0.5f, 0.125f, 4.0f, 0.0f, 0.5f, 0.5f, 0.5f},    // the attack still rising
        {2.0f, 0.0f, 1.0f, 1e-30f, 0.5f, 1e30f, 0.0f},   // a decay not yet at zero
        {2.0f, -0.25f, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f},    // a phase running backwards
        {2.0f, 0.25f, 1.0f, 0.0f, INFINITY, 0.5f, 0.5f}, // zero times infinity
    };
    for (const u32 variant : {0u, kFx})
        for (const bool otherMoving : {false, true})
            for (const Case& c : cases)
            {
                KernelRig rig;
                Fill(rig, std::vector<float>(64, 1.0f));
                OneVoice v(rig);
                v.Place(10.0, 1.0);
                Block& b = v.block;
                b.ampEnvParams.attackIncrement = F4(c.increment);
                b.ampEnvParams.holdEnd = F4(c.holdEnd);
                b.ampEnv.phase = F4(c.phase);
                b.ampEnv.factor = F4(c.factor);
                b.ampEnv.multiplier = F4(c.multiplier);
                b.ampEnv.range = F4(c.range);
                b.ampEnv.target = F4(c.target);
                // Lane 1 is silent in the outputs but decides, with the others, whether the call may rest.
                if (otherMoving) b.ampEnv.multiplier.Set(1, 0.5f), b.ampEnv.factor.Set(1, 1.0f);

                float phase = c.phase, factor = c.factor, level = 0.0f;
                std::vector<float> expected;
                for (u32 f = 0; f < 5; ++f)
                {
                    phase = phase + c.increment;
                    if (c.holdEnd <= phase) factor = factor * c.multiplier;
                    level = (phase < 1.0f ? phase : 1.0f) * (factor * c.range + c.target);
                    expected.push_back(level);
                }
                Outputs out;
                SamplerV3::Slice s = out.Slice(5);
                Render(rig, b, variant, s);
                SCOPED_TRACE(testing::Message() << "variant " << variant << " other lane moving " << otherMoving
                                                << " phase " << c.phase << " factor " << c.factor);
                for (u32 f = 0; f < 5; ++f)
                {
                    if (std::isnan(expected[f]) && std::isnan(out.Main(0, f))) continue;
                    EXPECT_EQ(out.Main(0, f), expected[f]) << f;
                }
                const auto bits = [](float x) { return std::bit_cast<u32>(x); };
                EXPECT_EQ(bits(b.ampEnv.phase[0]), bits(phase));
                EXPECT_EQ(bits(b.ampEnv.factor[0]), bits(factor));
                EXPECT_EQ(bits(b.ampEnv.level[0]), bits(level));
            }
}

TEST(SamplerVoiceRender, LanesSumInPairsAndAddToTheOutputs)
{
    KernelRig rig;
    Fill(rig, std::vector<float>(2000, 1.0f));
    OneVoice v(rig);
    Block& b = v.block;
    for (u32 lane = 0; lane < 4; ++lane)
    {
        b.sampleData[0][lane] = b.sampleData[1][lane] = rig.sample->GetChannel(0);
        b.position[lane] = 10.0;
        b.increment[lane] = 0.0;
    }
    Steady(b);
    b.panGainLeft = F4(1e8f, 1.0f, -1e8f, 1.0f);
    b.panGainRight = F4(0.0f);
    b.groupAmp = F4(1.0f, 0.0f, 0.0f, 0.5f);
    Outputs out;
    out.channels[0][0] = 1.0f;
    SamplerV3::Slice s = out.Slice(1);
    Render(rig, b, kAux1 | kAux2, s);
    EXPECT_EQ(out.Main(0, 0), 3.0f);
    // Hard left: nothing on any right channel; a send at level 0 adds zeros.
    EXPECT_EQ(out.Main(1, 0), 0.0f);
    EXPECT_EQ(out.channels[2][0], 0.0f);
    EXPECT_EQ(out.channels[3][0], 0.0f);
    EXPECT_EQ(out.channels[4][0], 1.0f);
    EXPECT_EQ(out.channels[5][0], 0.0f);
    EXPECT_EQ(s.aux1Left, out.channels[2].data() + 1);
    EXPECT_EQ(s.aux2Right, out.channels[5].data() + 1);
    // With the send bits clear the sends' pointers stay.
    s = out.Slice(1);
    Render(rig, b, 0, s);
    EXPECT_EQ(s.mainLeft, out.channels[0].data() + 1);
    EXPECT_EQ(s.aux1Left, out.channels[2].data());
    EXPECT_EQ(s.aux2Right, out.channels[5].data());
    EXPECT_EQ(out.Main(0, 0), 5.0f);
}

TEST(SamplerVoiceRender, StereoChannelsKeepTheirSides)
{
    KernelRig rig(2000, 2);
    Fill(rig, std::vector<float>(2000, 0.5f), 0.0f);
    OneVoice v(rig);
    v.Place(10.0, 1.0);
    v.block.panGainLeft.Set(0, 0.25f);
    v.block.panGainRight.Set(0, 4.0f);
    Outputs out;
    SamplerV3::Slice s = out.Slice(4);
    Render(rig, v.block, kStereo, s);
    for (u32 f = 0; f < 4; ++f)
    {
        EXPECT_EQ(out.Main(0, f), 0.125f);
        EXPECT_EQ(out.Main(1, f), 0.0f);
    }
}

TEST(SamplerVoiceRender, AMonoSampleInAStereoVariantGivesEqualSides)
{
    KernelRig rig;
    Fill(rig, Ramp(2000));
    OneVoice v(rig);
    v.Place(10.25, 1.0);
    Outputs out;
    SamplerV3::Slice s = out.Slice(3);
    Render(rig, v.block, kStereo | kFade, s);
    for (u32 f = 0; f < 3; ++f)
        EXPECT_EQ(out.Main(0, f), out.Main(1, f));
    EXPECT_EQ(out.Main(0, 0), 10.25f);
}

namespace
{
// An effect that doubles its frames and counts its calls.
struct Doubler
{
    static inline u32 monoCalls = 0, stereoCalls = 0, lastCount = 99;
    explicit Doubler(float) {}
    void ProcessMono(Zove::VoiceFX::V4* x, u32 n)
    {
        ++monoCalls;
        lastCount = n;
        for (u32 i = 0; i < n; ++i)
            x[i] = _mm_add_ps(x[i], x[i]);
    }
    void ProcessStereo(Zove::VoiceFX::StereoV4* x, u32 n)
    {
        ++stereoCalls;
        lastCount = n;
        for (u32 i = 0; i < n; ++i)
            x[i].right = _mm_add_ps(x[i].right, x[i].right);
    }
};

void RegisterDoubler(Zove::VoiceFX::Map& map)
{
    Zove::VoiceFX::Type type;
    type.id = Strova::Key("Doubler");
    type.name = Strova::MakeView(L"Doubler");
    type.shortCode = type.name;
    type.parameters.SetSize(map.GetParamsPerType());
    for (auto& p : type.parameters)
        p = new (Heap()) Zove::Param::Properties(Strova::Array<wchar_t>(L"x"), 0.0f, 1.0f, 0.0f, 0.5f, Zove::kAsPercent, 1);
    type.stateSize = sizeof(Doubler);
    type.construct = &Zove::VoiceFX::Map::Construct<Doubler>;
    type.destruct = &Zove::VoiceFX::Map::Destruct<Doubler>;
    map.Register(std::move(type));
}
} // namespace

TEST(SamplerVoiceRender, VoiceEffectsWorkOnTheWholeCallBeforeTheEnvelope)
{
    KernelRig rig;
    OneVoice v(rig);
    v.Place(10.0, 1.0);
    Block& b = v.block;
    b.ampEnvParams.attackIncrement = F4(0.5f);
    b.ampEnv.phase = F4(0.0f);
    Testing::FakeVoiceCore core(&RegisterDoubler);
    core.SetSlot(0, Strova::Key("Doubler"));
    core.SetSlot(2, Strova::Key("Doubler"));
    Zove::VoiceFX::Processor& fx = core.Build(rig.Component().voiceManager.blockCount, 48000.0f);
    // Two doublers (the other slots hold the kind that does nothing).
    const u32 n = 2;
    const float gain = 4.0f;
    SamplerV3::GroupImpl& g = rig.Group();
    g.currentVoiceFx = &fx;
    b.voiceFxEntry = fx.GetChain(b.blockIndex);

    Doubler::monoCalls = 0;
    Outputs out;
    SamplerV3::Slice s = out.Slice(3);
    Render(rig, b, kFx, s);
    EXPECT_EQ(Doubler::monoCalls, n);
    EXPECT_EQ(Doubler::lastCount, 3u);
    // 0.5 doubled by each effect, then the attack's 0.5 and 1.0.
    EXPECT_EQ(out.Main(0, 0), 0.5f * gain * 0.5f);
    EXPECT_EQ(out.Main(0, 1), 0.5f * gain);
    EXPECT_EQ(s.mainLeft, out.channels[0].data() + 3);
    // A call of no frames still calls each effect, with a count of 0.
    s = out.Slice(0, 3);
    Render(rig, b, kFx | kStereo, s);
    EXPECT_EQ(Doubler::stereoCalls, n);
    EXPECT_EQ(Doubler::lastCount, 0u);
    // No enabled effect: the buffered form runs alone.
    g.currentVoiceFx = nullptr;
    Doubler::monoCalls = 0;
    s = out.Slice(1, 3);
    Render(rig, b, kFx, s);
    EXPECT_EQ(Doubler::monoCalls, 0u);
    EXPECT_EQ(out.Main(0, 3), 0.5f);
    b.voiceFxEntry = nullptr;
}

namespace
{
SamplerV3::VoiceBlockX::B4 Constant(SamplerV3::VoiceBlockX&, u32 frames, F4* out)
{
    for (u32 i = 0; i < frames; ++i)
        out[i] = F4(0.25f);
    return Strova::Vec::B4::FromMask(0x5);
}
} // namespace

TEST(SamplerVoiceRender, AnEngineRendersItsOwnLanesAndSaysWhichPlay)
{
    KernelRig rig;
    OneVoice v(rig);
    Block& b = v.block;
    SamplerV3::VoiceBlockX& x = *b.engineBlock;
    x.processMono = &Constant;
    Outputs out;
    SamplerV3::Slice s = out.Slice(2);
    // The fade and loop bits change nothing under an engine.
    Render(rig, b, kEngine | kFade | kFlip, s);
    EXPECT_EQ(out.Main(0, 0), 0.25f);
    EXPECT_EQ(out.Main(0, 1), 0.25f);
    EXPECT_EQ(b.alive[0], -1);
    EXPECT_EQ(b.alive[1], 0);
    EXPECT_EQ(b.alive[2], -1);
    x.processMono = &SamplerV3::VoiceBlockX::RenderNull;
    s = out.Slice(1, 2);
    Render(rig, b, kEngine, s);
    EXPECT_EQ(b.alive[0], 0);
    EXPECT_EQ(out.Main(0, 2), 0.0f);
}
} // namespace SamplerTest

namespace SamplerTest
{
namespace
{
// The real group render, each span's main left kept in order of the buffers.
std::vector<float> g_rendered;
template <u32 kIndex> void RecordingRender(SamplerV3::GroupImpl& g, const SamplerV3::Slice& span)
{
    SamplerV3::GetGroupRenderKernels()[kIndex](g, span);
    g_rendered.insert(g_rendered.end(), span.mainLeft, span.mainLeft + span.frames);
}
struct RecordingKernels
{
    RecordingKernels() : own(SamplerV3::GetKernels())
    {
        Fill(std::make_integer_sequence<u32, 256>{});
        own.process = process.data();
        SamplerV3::InstallKernels(&own);
    }
    ~RecordingKernels() { SamplerV3::InstallKernels(nullptr); }
    template <u32... k> void Fill(std::integer_sequence<u32, k...>) { process = {&RecordingRender<k>...}; }
    std::array<SamplerV3::Kernels::ProcessFn, 256> process;
    SamplerV3::Kernels own;
};
} // namespace

// A one-shot voice held past its sample's end is silent from the end frame on, so the output
// is the same whatever the host's buffer size (it used to hold the last frame until the next
// buffer retired the lane).
TEST(SamplerVoiceRender, ASampleThatRunsOutFallsSilentAtItsEndWhateverTheBufferSize)
{
    // 2000 frames at 44.1 kHz played at 48 kHz: the read position passes the end frame 1999
    // after output frame 2175.
    constexpr u32 kTotal = 8192, kLast = 2175;
    std::vector<float> reference;
    for (const u32 buffer : {1u, 64u, 512u, 4096u})
    {
        KernelRig rig;
        rig.network->SetVariable(Zove::kBufferSize, buffer);
        rig.Refresh();
        const RecordingKernels kernels;
        g_rendered.clear();
        SamplerV3::Trigger t;
        t.velocity = 1.0f;
        SamplerV3::VoiceRef* v = rig.Start(t);
        ASSERT_NE(v, nullptr);
        // No matrix in this rig: the amplitude slot is set by hand.
        KernelRig::BlockOf(v).Dest(Block::kSlotAmp).Set(static_cast<int>(v->lane), 1.0f);
        for (u32 done = 0; done < kTotal; done += buffer)
            rig.network->Process(buffer);
        EXPECT_EQ(rig.Component().voiceManager.activeCount, 0u) << buffer;
        std::vector<float> out = g_rendered;
        ASSERT_LE(out.size(), kTotal) << buffer;
        out.resize(kTotal, 0.0f);
        EXPECT_NE(out[kLast], 0.0f) << buffer << " rendered " << g_rendered.size();
        u32 loud = 0;
        for (u32 f = kLast + 1; f < kTotal; ++f)
            if (out[f] != 0.0f && ++loud <= 3) ADD_FAILURE() << "buffer " << buffer << " frame " << f << ": " << out[f];
        if (reference.empty())
            reference = out;
        else
            for (u32 f = 0; f < kTotal; ++f)
                if (out[f] != reference[f])
                {
                    ADD_FAILURE() << "buffer " << buffer << " differs from buffer 1 at frame " << f;
                    break;
                }
    }
}
} // namespace SamplerTest

namespace SamplerTest
{
// Within one call: the frames after a one-shot lane's end frame add nothing, in the single-pass
// and the buffered forms alike, forwards and backwards; a lane that loops keeps playing there.
TEST(SamplerVoiceRender, FramesPastTheEndAreSilentUnlessTheLaneLoops)
{
    KernelRig rig;
    Fill(rig, Ramp(2000));
    const struct
    {
        const char* name;
        u32 variant;
        double start, increment;
        std::vector<float> reads;
    } cases[] = {
        {"single pass", 0, 1996.0, 1.0, {1996, 1997, 1998, 0, 0, 0}},
        {"stereo", kStereo, 1996.0, 1.0, {1996, 1997, 1998, 0, 0, 0}},
        {"buffered", kFx, 1996.0, 1.0, {1996, 1997, 1998, 0, 0, 0}},
        {"buffered stereo", kFx | kStereo, 1996.0, 1.0, {1996, 1997, 1998, 0, 0, 0}},
        {"backwards", 0, 3.0, -1.0, {3, 2, 1, 0, 0, 0}},
        {"backwards buffered", kFx, 3.0, -1.0, {3, 2, 1, 0, 0, 0}},
    };
    for (const auto& k : cases)
    {
        OneVoice v(rig);
        v.Place(k.start, k.increment);
        Outputs out;
        SamplerV3::Slice s = out.Slice(static_cast<u32>(k.reads.size()));
        Render(rig, v.block, k.variant, s);
        for (u32 f = 0; f < k.reads.size(); ++f)
            EXPECT_EQ(out.Main(0, f), k.reads[f]) << k.name << " frame " << f;
        EXPECT_EQ(v.block.alive[0], 0) << k.name;
        v.block.alive[0] = 0;
        SamplerV3::RetireLanesRt(rig.Component().voiceManager, v.block);
    }

    // A loop that reaches the end frame: the half-open loop's last half frame reads the clamped
    // end, then wraps.
    rig.SetProperties(0, 2000, 1, 1990, 10);
    OneVoice v(rig);
    v.Place(1998.0, 0.5);
    const std::vector<float> looped = v.Frames(kLoop, 5);
    EXPECT_EQ(looped[0], 1998.0f);
    EXPECT_EQ(looped[2], 1999.0f);
    EXPECT_EQ(looped[3], 1999.0f);
    EXPECT_EQ(looped[4], 1990.0f);
    // Released (no longer looping, loop moved out of reach): silent past the end as a one-shot.
    v.block.loopOn[0] = 0;
    v.block.loopEnd.Set(0, 1e9f);
    v.block.loopLength.Set(0, 1e9f);
    v.Place(1998.0, 0.5);
    const std::vector<float> released = v.Frames(kLoop, 5);
    EXPECT_EQ(released[0], 1998.0f);
    EXPECT_EQ(released[2], 0.0f);
    EXPECT_EQ(released[4], 0.0f);
}
} // namespace SamplerTest
