/*
 * Drives the gate and stereo width cores directly, with no module or network around them, and
 * checks their texts, mappings, envelopes and glides in numbers. The tests that process audio set
 * the sample rate before the parameters, since times turn into frame counts and steps at that
 * rate. GateRun feeds a gate and records its gain, while InBlocks and ExpectEveryBlockSizeAlike
 * render one signal in several block sizes, so state carried wrongly over a block boundary shows
 * as a difference.
 */
#include "engine/effects/gate_core.h"
#include "engine/effects/stereo_width_core.h"
#include "strova/core/convert.h"
#include "testing/allocation_guard.h"
#include "testing/largest_difference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Strova::u32;
using Tessaline::Engine::GateCore;
using Tessaline::Engine::StereoWidthCore;
using WText = Strova::Array<wchar_t>;

constexpr float kRate = 44100.0f;

std::string Narrow(const WText& text)
{
    const Strova::Array<char> c = Strova::ToCString(text);
    return std::string(c.GetData(), c.GetSize());
}
WText Wide(const char* text)
{
    return Strova::ToWString(Strova::ArrayViewOfType<const char>{text, static_cast<u32>(std::strlen(text))});
}

TEST(GateCore, Texts)
{
    WText text;
    // The threshold reads as -40 × (1 - v)² dB: v = 1 - √0.15 gives -40 × 0.15 = -6 dB, v = 1
    // gives 0 dB and v = 0 gives -40 dB.
    GateCore::ThresholdToString(DSP::Integral32(1.0f - std::sqrt(0.15f)), text);
    EXPECT_EQ(Narrow(text), "-6.00 dB");
    struct Case
    {
        float v, base, top;
        const char* text;
    };
    // The times follow base + (top - base) × v²: at v = 0.25 between 2.5 and 250 ms that is 2.5 +
    // 247.5 × 0.0625 = 17.97, shown as 18.0 ms.
    const Case cases[] = {
        {0.0f, 2.5f, 250.0f, "2.5 ms"},
        {1.0f, 2.5f, 250.0f, "250.0 ms"},
        {0.25f, 2.5f, 250.0f, "18.0 ms"},
        {0.25f, 2.5f, 500.0f, "33.6 ms"},
        {1.0f, 2.5f, 500.0f, "500.0 ms"},
        // The release text shows the times the gate releases in.
        {0.0f, GateCore::kReleaseBase, GateCore::kReleaseTop, "15.0 ms"},
        {1.0f, GateCore::kReleaseBase, GateCore::kReleaseTop, "1000.0 ms"},
    };
    for (const Case& c : cases)
    {
        GateCore::DisplayTime(c.v, c.base, c.top, text);
        EXPECT_EQ(Narrow(text), c.text);
        // The text is rounded to 0.1 ms, so v comes back only roughly: 18.0 ms reads as √(15.5 /
        // 247.5) = 0.25025.
        EXPECT_NEAR(GateCore::StringToTime(text, c.base, c.top), c.v, 2e-3) << c.text;
    }
    EXPECT_EQ(GateCore::StringToTime(Wide("1 ms"), 2.5f, 250.0f), 0.0f);
    EXPECT_EQ(GateCore::StringToThreshold(Wide("0")).AsFloat(), 1.0f);
    EXPECT_NEAR(GateCore::StringToThreshold(Wide("-40")).AsFloat(), 0.0f, 1e-6);
    EXPECT_NEAR(GateCore::StringToThreshold(Wide("-6")).AsFloat(), 1.0f - std::sqrt(0.15f), 1e-5);
    EXPECT_EQ(GateCore::StringToThreshold(Wide("6")).AsFloat(), 1.0f) << "above 0 dB: fully up, not NaN";
}

struct GateRun
{
    GateCore gate;
    std::vector<float> gain; // output over input, left

    GateRun(float thrshld, float attack, float hold, float release)
    {
        gate.SetSampleRate(kRate);
        gate.SetParameters(thrshld, attack, hold, release, 1.0f);
        Feed(std::vector<float>(8820, 0.0f), std::vector<float>(8820, 0.0f)); // the mix fades in
        gain.clear();
    }
    // l and r must be equally long. A left sample of 0 adds no gain, as nothing can be divided by
    // it, so an index into gain is a frame number only while the left channel is never 0. A failed
    // ASSERT leaves Feed alone, not the test that called it.
    void Feed(const std::vector<float>& l, const std::vector<float>& r)
    {
        std::vector<float> outL(l.size()), outR(l.size());
        for (std::size_t i = 0; i < l.size(); i += 50)
        {
            const u32 n = static_cast<u32>(std::min<std::size_t>(50, l.size() - i));
            gate.Process(n, &l[i], &r[i], &outL[i], &outR[i]);
            ASSERT_LE(gate.envelope, 1.0f);
        }
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i] != 0.0f) gain.push_back(outL[i] / l[i]);
    }
};

TEST(GateCore, ThresholdsAndMix)
{
    GateCore gate;
    gate.SetSampleRate(kRate);
    gate.SetParameters(1.0f, 0.25f, 0.25f, 0.25f, 1.0f);
    EXPECT_FLOAT_EQ(gate.threshold, 1.0f);
    gate.SetParameters(0.0f, 0.25f, 0.25f, 0.25f, 0.0f);
    EXPECT_NEAR(gate.threshold, 0.01f, 1e-6);
    EXPECT_NEAR(gate.releaseTimeMs, 76.5625f, 1e-3);
    // Up to 25 ms of attack only the exponential step, from 50 ms only the linear one.
    EXPECT_EQ(gate.linearAttackStep, 0.0f);
    EXPECT_GT(gate.exponentialAttackCoefficient, 0.0f);
    gate.SetParameters(0.0f, 1.0f, 0.25f, 1.0f, 0.0f);
    EXPECT_EQ(gate.exponentialAttackCoefficient, 0.0f);
    EXPECT_NEAR(gate.linearAttackStep, 1.0f / (0.25f * kRate), 1e-7);
    EXPECT_NEAR(gate.releaseTimeMs, 1000.0f, 1e-3);
    // Mix 0 passes the input unchanged however the gate moves.
    std::vector<float> in(1000);
    // Threshold 0 is an amplitude of 0.01, so the bursts of 0.5 lie above it and the stretches of
    // 0.001 below.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = (i % 300 < 100) ? 0.5f : 0.001f;
    std::vector<float> out(1000), outR(1000);
    gate.Process(1000, in.data(), in.data(), out.data(), outR.data());
    EXPECT_EQ(out, in);
}

TEST(GateCore, BurstOpensHoldsForHoldPlusAttackThenReleases)
{
    const float thrshld = 1.0f - std::sqrt(0.5f); // -20 dB
    GateRun run(thrshld, 0.0f, 0.25f, 0.0f);
    const u32 hold = run.gate.holdLength;
    // Hold 0.25 is 33.59 ms and attack 0 adds its 2.5 ms: 36.09 ms at 44.1 frames per ms is
    // 1591.7, cut to 1591 frames.
    EXPECT_EQ(hold, static_cast<u32>(kRate * 0.001f * (497.5f * 0.0625f + 2.5f + 2.5f)));
    // The threshold of -20 dB is an amplitude of 0.1, between the burst and the quiet part. No
    // sample is 0, so the indices into run.gain below are frame numbers.
    std::vector<float> signal(4410, 0.5f), quiet(hold + 4000, 0.001f);
    signal.insert(signal.end(), quiet.begin(), quiet.end());
    run.Feed(signal, signal);
    EXPECT_GT(run.gain[400], 0.99f) << "opened within the 2.5 ms attack";
    EXPECT_GT(run.gain[4410 + hold - 1], 0.99f) << "held";
    // 800 frames are 18 ms, past the whole release; 100 frames are 2.3 ms, when the gate must
    // still be closing, which rules out a sudden cut.
    EXPECT_LT(run.gain[4410 + hold + 800], 0.02f) << "released in 15 ms";
    EXPECT_GT(run.gain[4410 + hold + 100], 0.02f);
}

TEST(GateCore, EnvelopeNeverPassesOneAndDetectionIsLinked)
{
    // Attack times between 25 and 50 ms mix the exponential and the linear step.
    for (float attack : {0.0f, 0.3f, 0.4f, 0.45f, 1.0f})
    {
        // Attack 0.3 is 24.8 ms, just inside the exponential range, 0.4 is 42.1 ms and mixes both
        // steps, 0.45 is 52.6 ms and just linear. The 30000 frames last 680 ms, long enough for
        // the 250 ms of attack 1.0.
        GateRun run(0.5f, attack, 0.0f, 0.0f);
        std::vector<float> loudLeft(30000, 0.9f), silentRight(30000, 0.0f);
        run.Feed(loudLeft, silentRight);
        EXPECT_LE(run.gate.envelope, 1.0f);
        EXPECT_GT(run.gate.envelope, 0.99f) << "the right channel opens with the left";
        for (float g : run.gain)
            ASSERT_LE(g, 1.0f);
    }
}

// process(frames, inL, inR, outL, outR) over the two channels in blocks of `block` frames;
// the output's left channel, then its right.
template <class Process>
std::vector<float> InBlocks(Process&& process, const std::vector<float>& l, const std::vector<float>& r, u32 block)
{
    std::vector<float> outL(l.size()), outR(l.size());
    for (std::size_t i = 0; i < l.size(); i += block)
        process(static_cast<u32>(std::min<std::size_t>(block, l.size() - i)), &l[i], &r[i], &outL[i], &outR[i]);
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
}

// render(block) of a fresh state, in blocks of 1, 2, 3, 5 and 17 frames against one block.
template <class Render> void ExpectEveryBlockSizeAlike(Render&& render, u32 whole)
{
    // render has to build its state anew on each call, or a later rendering would start where the
    // one before ended.
    const std::vector<float> one = render(whole);
    for (u32 block : {1u, 2u, 3u, 5u, 17u})
    {
        EXPECT_LT(Testing::LargestDifference(render(block), one), 1e-6f) << "blocks of " << block;
    }
}

// The mix fades in from 0 from the first block: blocks of one frame fade it as one large block
// does, while the gate opens and closes.
TEST(GateCore, EveryBlockSizeFadesTheMixAlike)
{
    std::vector<float> l(8000), r(8000);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        // Threshold 0.5 is -10 dB, an amplitude of 0.316, which only the louder level passes. The
        // hold is 7.475 ms or 329 frames, so the gate starts to close within the 900 quiet frames.
        const float level = (i % 1500 < 600) ? 0.5f : 0.002f;
        l[i] = level * std::sin(0.05f * float(i));
        r[i] = level * std::cos(0.031f * float(i));
    }
    ExpectEveryBlockSizeAlike(
        [&](u32 block)
        {
            GateCore gate;
            gate.SetSampleRate(kRate);
            gate.SetParameters(0.5f, 0.1f, 0.0f, 0.1f, 1.0f);
            return InBlocks([&](auto... a) { gate.Process(a...); }, l, r, block);
        },
        8000);
}

// Width 1 to 0 from the first frame: the narrowing glides in 50 ms whatever the block size, so
// blocks of one frame sound as one large block does.
TEST(StereoWidthCore, EveryBlockSizeNarrowsAlike)
{
    std::vector<float> l(3000), r(3000);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = std::sin(0.05f * float(i)), r[i] = 0.5f * std::cos(0.021f * float(i));
    ExpectEveryBlockSizeAlike(
        [&](u32 block)
        {
            StereoWidthCore width;
            width.SetSampleRate(kRate);
            width.SetParameters(false, 0.0f);
            return InBlocks([&](auto... a) { width.ProcessMoving(a...); }, l, r, block);
        },
        3000);
}

TEST(StereoWidthCore, NarrowsSwapsAndSettles)
{
    StereoWidthCore width;
    width.SetSampleRate(kRate);
    std::vector<float> l(1027), r(1027);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = std::sin(0.01f * i), r[i] = std::cos(0.013f * i);
    std::vector<float> outL(l.size() + 1, 99.0f), outR(l.size() + 1, 99.0f);
    width.SetParameters(true, 1.0f);
    EXPECT_FALSE(width.ProcessMoving(1027, l.data(), r.data(), outL.data(), outR.data()));
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_EQ(outL[i], r[i]);
        ASSERT_EQ(outR[i], l[i]);
    }
    EXPECT_EQ(outL[1027], 99.0f) << "exactly N frames";

    // Width 1 to 0: 99 % of the way in 50 ms, then the settled form.
    width.SetParameters(false, 0.0f);
    u32 frames = 0;
    bool moving = true;
    Testing::AllocationGuard guard;
    // The cap of 44100 frames ends the loop if the amount never settles. 50 ms are 2205 frames,
    // exactly 35 calls of 63; the checks skip that one call and look at current before and after
    // it.
    while (moving && frames < 44100)
    {
        moving = width.ProcessMoving(63, l.data(), r.data(), outL.data(), outR.data());
        frames += 63;
        if (frames <= 2205 - 63)
        {
            EXPECT_LT(width.current, 0.99f);
        }
        else if (frames >= 2205 + 63)
        {
            EXPECT_GE(width.current, 0.99f);
        }
    }
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_GE(width.current, 0.9999f);
    // The remainder falls to 1 % in 50 ms and so to 0.01 % in 100 ms, which is 4410 frames.
    EXPECT_NEAR(frames, 4410, 700) << "settles within 1e-4 in about 100 ms";
    width.ProcessSettled(1027, l.data(), r.data(), outL.data(), outR.data());
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        const float mid = (l[i] + r[i]) * 0.5f;
        ASSERT_NEAR(outL[i], mid, 1e-4);
        ASSERT_NEAR(outR[i], mid, 1e-4);
    }
}
} // namespace
