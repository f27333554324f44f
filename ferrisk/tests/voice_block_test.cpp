/*
 * Checks the voice block render routines against independent references: a numpy model for
 * reading, interpolation, window and pan, sox for the peaking filter, and worked numbers for the
 * grain start settings. Hold fills a lane by hand, so a test controls the position, the bounds,
 * the window and the gains without going through a trigger. Render then calls the routine that a
 * mask selects. Other tests start real grains to compare a split render with a whole one and to
 * read the settings a trigger computes.
 */
#include "ferrisk/tests/support.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

namespace FerriskTest
{
using Ferrisk::VoiceBlock;

namespace
{
// A busy lane with a window held at 1 and unit gain on the left, so the output is the read.
void Hold(VoiceBlock& b, u32 lane, const float* data, float low, float high, double position, double increment)
{
    const int j = int(lane);
    b.SetLane(lane, true);
    b.laneData[lane] = data;
    b.readLow.Set(j, low);
    b.readHigh.Set(j, high);
    b.position[lane] = position;
    b.increment[lane] = increment;
    // A step of 0 freezes the phase at 0.5. That equals the peak, so the rising side applies and
    // the weight is 0.5 * 2 = 1. windowFall plays no part and stays unset.
    b.windowStep.Set(j, 0.0f);
    b.windowPhase.Set(j, 0.5f);
    b.windowPeak.Set(j, 0.5f);
    b.windowRise.Set(j, 2.0f);
    b.gainLeft.Set(j, 1.0f);
    b.gainRight.Set(j, 0.0f);
}
// The mask has the layout of voiceBlockMask: the low four bits name the blocks to render, 0x10 and
// 0x20 switch on the shape and sample-rate stages, and the top two bits pick the filter mode, 0
// being no filter. The routine overwrites the output buffers and does not add to them.
void Render(EngineImpl& e, u8 mask, u32 frames, float* left, float* right)
{
    EngineImpl::kVoiceBlockRoutines[mask](e, frames, left, right);
}
} // namespace

// The read, interpolation, window and pan of one block against a numpy model in float32.
TEST(FerriskVoiceBlocks, MatchesAModelOfReadInterpolateWindowAndPan)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    // The fixed seed makes runs repeatable. The model gets the generated values over its input, so
    // it does not have to reproduce the generator.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    DSP::Sample* s = MakeSample(L"/n.wav", 2000, 1, 44100.0f, [&](u32) { return value(random); });
    rig.samples.emplace_back(s);
    const float* data = s->GetChannel(0);
    VoiceBlock& b = e.voices.storage[0];
    // The lanes cover different reads: whole frames, fractional steps, a start at the last frame
    // that is held at the upper bound from the second output frame on (1999 + 1.5 is cut to 2000),
    // and a backward read. The held lane interpolates past the 2000 frames of data, where the
    // model expects zeros.
    const double starts[4] = {100.0, 500.25, 1999.0, 700.0};
    const double steps[4] = {1.0, 0.37, 1.5, -0.73};
    for (u32 lane = 0; lane < 4; ++lane)
    {
        // A forward lane has its start as the lower bound. Lane 3 runs down from 700 and gets 600
        // instead; after 119 steps of -0.73 it is at about 613.
        Hold(b, lane, data, float(lane == 3 ? 600 : starts[lane]), lane == 2 ? 2000.0f : 1900.0f, starts[lane], steps[lane]);
        // The windows last about 100, 50, 34 and 25 frames, so the 120 frames rendered show the
        // rise, the fall and the silence after the end in each lane. Rise and fall meet at 1 at
        // the peak: 0.3 / 0.3 and (1 - 0.3) / 0.7.
        b.windowStep.Set(int(lane), 0.01f * float(lane + 1));
        b.windowPhase.Set(int(lane), 0.0f);
        b.windowPeak.Set(int(lane), 0.3f);
        b.windowRise.Set(int(lane), 1.0f / 0.3f);
        b.windowFall.Set(int(lane), 1.0f / 0.7f);
        b.gainLeft.Set(int(lane), 0.25f * float(lane + 1));
        b.gainRight.Set(int(lane), 1.0f - 0.2f * float(lane));
    }
    constexpr u32 kFrames = 120;
    std::vector<float> left(kFrames), right(kFrames);
    Render(e, 0x01, kFrames, left.data(), right.data());

    std::ostringstream in;
    // Nine significant digits bring a float32 back unchanged from text.
    in.precision(9);
    for (u32 i = 0; i < 2000; ++i)
        in << data[i] << ' ';
    in << '\n';
    // The model keeps positions in double and the rest in float32. Its cubic passes through the
    // samples: t = 0 gives x0, and at t = 1 the terms sum to x0 - d = x1. The phase advances
    // before it is used, so the first frame already has a weight above zero. Lanes are summed as
    // (0 + 2) + (1 + 3) to round like a four-wide horizontal add.
    const std::string script = R"(
import sys, numpy as np
f = np.float32
data = np.array(sys.stdin.readline().split(), dtype=np.float32)
pad = np.concatenate([np.zeros(16, f), data, np.zeros(16, f)])
starts = [100.0, 500.25, 1999.0, 700.0]; steps = [1.0, 0.37, 1.5, -0.73]
low = [100, 500.25, 1999, 600]; high = [1900, 1900, 2000, 1900]
phases = [f(0)] * 4
for i in range(120):
    accL = []; accR = []
    for j in range(4):
        p = min(max(starts[j] + steps[j] * i, low[j]), high[j])
        n = int(p); t = f(p - n)
        xm1, x0, x1, x2 = (pad[16 + n + k] for k in (-1, 0, 1, 2))
        c1 = (x1 - xm1) * f(0.5); d = x0 - x1
        c3 = (x2 - x0) * f(0.5) + d + d + c1; c2 = -(c1 + d + c3)
        y = ((c3 * t + c2) * t + c1) * t + x0
        ph = phases[j] = min(phases[j] + f(0.01 * (j + 1)), f(1))
        w = ph * f(1 / 0.3) if ph <= f(0.3) else (f(1) - ph) * f(1 / 0.7)
        v = w * y
        accL.append(f(0.25 * (j + 1)) * v); accR.append(f(1 - 0.2 * j) * v)
    print(repr(float((accL[0] + accL[2]) + (accL[1] + accL[3]))), repr(float((accR[0] + accR[2]) + (accR[1] + accR[3]))))
)";
    std::istringstream out(Testing::PythonOutput(script, in.str()));
    for (u32 i = 0; i < kFrames; ++i)
    {
        double l = 0, r = 0;
        out >> l >> r;
        // The tolerance leaves room for rounding differences, and ASSERT stops at the first bad
        // frame instead of reporting the ones after it.
        ASSERT_NEAR(left[i], l, 1e-5) << i;
        ASSERT_NEAR(right[i], r, 1e-5) << i;
    }
}

TEST(FerriskVoiceBlocks, FirstReadDeepReadsSplitCallsAndSilence)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    // A ramp over 8 million frames: deep reads interpolate the fraction as at the start.
    constexpr u32 kLong = 8000000;
    // The ramp rises by 1/4096 per frame, exact in float32, and the cubic reproduces a straight
    // line. Neither lane comes near a wrap: they start at 1000 and at 7999000 % 4096 = 3608.
    DSP::Sample* s = MakeSample(L"/ramp.wav", kLong, 1, 44100.0f, [](u32 i) { return float(i % 4096) / 4096.0f; });
    rig.samples.emplace_back(s);
    VoiceBlock& b = e.voices.storage[0];
    Hold(b, 0, s->GetChannel(0), 1000.0f, float(kLong), 1000.0, 0.25);
    // Between 4194304 and 8388608 a float32 moves in steps of 0.5, so 7999000.25 would be lost in
    // one. The quarter steps of this lane come out right only if the fraction is taken from the
    // double position.
    Hold(b, 1, s->GetChannel(0), 7999000.0f, float(kLong), 7999000.0, 0.25);
    // Lane 1 goes to the right alone, so one render shows the two lanes apart.
    b.gainLeft.Set(1, 0.0f);
    b.gainRight.Set(1, 1.0f);
    float left[8], right[8];
    Render(e, 0x01, 8, left, right);
    EXPECT_FLOAT_EQ(left[0], s->GetChannel(0)[1000]) << "the first read is the readLow frame";
    const float base = float(7999000 % 4096) / 4096.0f;
    for (u32 i = 0; i < 8; ++i)
    {
        EXPECT_NEAR(left[i], float(1000 % 4096 + 0.25 * i) / 4096.0f, 1e-6f) << i;
        EXPECT_NEAR(right[i], base + float(0.25 * i) / 4096.0f, 1e-6f) << i;
    }

    // n + m frames in two calls are one call of n + m, with every stage on.
    Rig one(44100.0f), two(44100.0f);
    std::vector<float> a(100), b2(100), r1(100), r2(100);
    // Both rigs go through identical steps, so any later difference comes from how the render was
    // split.
    for (Rig* r : {&one, &two})
    {
        DSP::Sample* n = MakeSample(L"/x.wav", 5000, 1, 44100.0f, [](u32 i) { return std::sin(0.01f * float(i)); });
        r->samples.emplace_back(n);
        r->Set(Ferrisk::kDrive, 0.7f);
        r->Set(Ferrisk::kLofiMix, 0.5f);
        r->Set(Ferrisk::kFilterMix, 0.5f);
        r->Run(1);
        r->E().ApplySample(*n);
        r->Run(1);
        // Six grains fill one block and half of the next, so the render meets full, partly filled
        // and resting blocks.
        for (u32 g = 0; g < 6; ++g)
            Private::ProcessGrainTrigger<true>(r->E(), Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, 0.05f));
    }
    // The three filter modes run one after another on the same rigs, and the states carry over
    // from one to the next.
    for (u8 mode : {0x40, 0x80, 0xC0})
    {
        const u8 mask = u8(0x3F | mode);
        Render(one.E(), mask, 100, a.data(), r1.data());
        // 37 is no multiple of four, so the split falls inside a group of four frames. Exact
        // equality requires that whatever a routine needs for its next frame is stored in the
        // engine between calls.
        Render(two.E(), mask, 37, b2.data(), r2.data());
        Render(two.E(), mask, 63, b2.data() + 37, r2.data() + 37);
        for (u32 i = 0; i < 100; ++i)
        {
            ASSERT_EQ(a[i], b2[i]) << int(mode) << " " << i;
            ASSERT_EQ(r1[i], r2[i]) << int(mode) << " " << i;
        }
    }

    // Resting lanes, and variants with no block flag, give exact zeros.
    Rig rest(44100.0f);
    float l[16], r[16];
    // In turn: resting blocks without stages, stages without blocks, both, and neither. The buffer
    // is filled with ones first, so a zero proves that the routine wrote it.
    for (u8 mask : {0x0F, 0xF0, 0xFF, 0x00})
    {
        std::fill(l, l + 16, 1.0f);
        Render(rest.E(), mask, 16, l, r);
        for (u32 i = 0; i < 16; ++i)
            ASSERT_EQ(l[i], 0.0f) << int(mask);
    }
}

TEST(FerriskVoiceBlocks, GrainStartSettingsOfTheStages)
{
    struct Case
    {
        float rate, frequency;
        float lofiRate, step, gain;
    };
    // The middle frequency is the geometric mean of the ends: the square root of 44106 * 99.52 is
    // about 2095. The step is the lo-fi rate over the engine's, so 44106 / 48000 = 0.91888.
    const Case cases[] = {
        {44100, 0.0f, 44100, 1.0f, 1.0f}, {48000, 0.0f, 44106, 0.91888f, 1.0f}, {44100, 0.5f, 2095, 2095 / 44100.f, 1.0f},
        {44100, 1.0f, 99.52f, 99.52f / 44100, 1.908f}};
    for (const Case& c : cases)
    {
        Rig rig(c.rate);
        EngineImpl& e = rig.E();
        rig.Set(Ferrisk::kFrequency, c.frequency);
        rig.Set(Ferrisk::kCutoff, 1.0f);
        rig.Set(Ferrisk::kResonance, 1.0f);
        rig.Set(Ferrisk::kDrive, 1.0f);
        Private::ProcessGrainTrigger<true>(e, Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, 0.05f));
        const VoiceBlock& b = static_cast<const VoiceBlock&>(*e.active.GetFirst());
        if (c.rate == 44100.0f && c.frequency == 0.0f)
        {
            // The curve's 44106 Hz would give 1.00014 at this engine rate, so an exact 1 shows
            // that the step stops at the engine's rate.
            EXPECT_EQ(b.lofiStep[0], 1.0f) << "exactly one at 44.1 kHz";
        }
        // The steps range from 1 down to about 0.00226, so the tolerance is relative to the
        // expected value.
        EXPECT_NEAR(b.lofiStep[0], c.step, c.step * 1e-3f) << c.rate << " " << c.frequency;
        EXPECT_NEAR(b.lofiGain[0], c.gain, 1e-3f);
        if (c.rate == 44100.0f)
        {
            // This matches the series w + w^3/3 + w^5/7.5, the form ToneCoefficients uses, at w =
            // pi * 21098 / 44100 = 1.503. The true tangent there is near 14.7, so a change to an
            // exact tan would fail here.
            EXPECT_NEAR(b.svfG[0], 3.657f, 3e-3f);
            EXPECT_NEAR(b.svfOutGain[0], 0.8475f, 1e-4f);
            EXPECT_NEAR(b.lowDrive[0], 1000.0f, 1.0f);
            EXPECT_NEAR(b.lowWeight[0], 0.04999f, 1e-6f);
            EXPECT_EQ(b.dryWeight[0], 0.0f);
        }
    }
}

// The peaking stage is the biquad sox runs with the same coefficients.
TEST(FerriskVoiceBlocks, PeakingStageEqualsSoxBiquadAndSvfStaysBounded)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    VoiceBlock& b = e.voices.storage[0];
    b.peakFreq = F4(2000.0f);
    b.peakRes = F4(0.4f);
    b.peakGainDb = F4(12.0f);
    b.filterMix = F4(1.0f);
    // The coefficients are derived from the four fields above, so this call has to follow them.
    b.UpdateFilterCoefficients();
    constexpr u32 kFrames = 4000;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-0.2f, 0.2f);
    // The noise stays within 0.2 to leave headroom, because sox clips at full scale: even a factor
    // of 3.98, which is 12 dB, would give only about 0.8. The eight extra frames keep the
    // interpolation's look-ahead inside the data.
    DSP::Sample* s = MakeSample(L"/p.wav", kFrames + 8, 1, 44100.0f, [&](u32) { return value(random); });
    rig.samples.emplace_back(s);
    // Starting at 0 with a step of 1 the reads fall on whole frames, so the filter's input is the
    // sample itself, the same data sox gets.
    Hold(b, 0, s->GetChannel(0), 0.0f, float(kFrames + 4), 0.0, 1.0);
    std::vector<float> left(kFrames), right(kFrames);
    Render(e, 0x81, kFrames, left.data(), right.data());
    Testing::TempFolder folder;
    const std::string in = folder.Path() + "/in.raw", out = folder.Path() + "/out.raw";
    Testing::WriteWholeFile(in, s->GetChannel(0), kFrames * 4);
    char args[256];
    // sox takes b0 b1 b2 a0 a1 a2 and subtracts the feedback terms. The block stores a1 and a2
    // with the opposite sign, so they are negated here.
    std::snprintf(args, sizeof args, "biquad %.9g %.9g %.9g 1 %.9g %.9g", b.peakB0[0], b.peakB1[0], b.peakB2[0],
                  -b.peakA1[0], -b.peakA2[0]);
    // Raw files carry no header, so rate, encoding, width and channel count have to be spelled
    // out.
    ASSERT_EQ(Testing::RunTool("sox -t raw -r 44100 -e floating-point -b 32 -c 1 " + in +
                               " -t raw -e floating-point -b 32 " + out + " " + args),
              0);
    const std::vector<unsigned char> filtered = Testing::ReadWholeFile(out);
    ASSERT_EQ(filtered.size(), kFrames * 4);
    const float* z = reinterpret_cast<const float*>(filtered.data());
    for (u32 i = 0; i < kFrames; ++i)
        ASSERT_NEAR(left[i] + s->GetChannel(0)[i], z[i], 1e-5f) << i; // mix 1 gives z - u

    // "BP" at mix 1: a sine at the centre comes out about 2.663 times as large.
    Rig centre(44100.0f);
    VoiceBlock& c = centre.E().voices.storage[0];
    c.peakFreq = F4(1000.0f);
    c.peakGainDb = F4(12.0f);
    c.filterMix = F4(1.0f);
    c.UpdateFilterCoefficients();
    DSP::Sample* sine = MakeSample(L"/c.wav", 20000, 1, 44100.0f,
                                   [](u32 i) { return 0.1f * std::sin(2.0f * 3.14159265f * 1000.0f * float(i) / 44100.0f); });
    centre.samples.emplace_back(sine);
    Hold(c, 0, sine->GetChannel(0), 0.0f, 20000.0f, 0.0, 1.0);
    std::vector<float> l2(20000), r2(20000);
    Render(centre.E(), 0x81, 20000, l2.data(), r2.data());
    float peak = 0.0f;
    // The first 10000 frames, about 0.23 s, are left out so that the filter's start-up does not
    // count. A period is 44.1 frames, so over many periods some samples fall close to the crest.
    for (u32 i = 10000; i < 20000; ++i)
        peak = std::max(peak, std::fabs(l2[i]));
    EXPECT_NEAR(peak / 0.1f, 2.663f, 0.03f);

    // The state-variable filter's states stay within 250 under full-scale steps at full resonance.
    Rig svf(44100.0f);
    VoiceBlock& v = svf.E().voices.storage[0];
    v.svfCutoff = F4(21100.0f);
    v.svfRes = F4(0.85f);
    v.filterMix = F4(1.0f);
    v.UpdateFilterCoefficients();
    // A square wave that flips every 50 frames.
    DSP::Sample* steps = MakeSample(L"/q.wav", 20000, 1, 44100.0f, [](u32 i) { return (i / 50) % 2 ? 1.0f : -1.0f; });
    svf.samples.emplace_back(steps);
    Hold(v, 0, steps->GetChannel(0), 0.0f, 20000.0f, 0.0, 1.0);
    // These are the two filter modes other than the peaking one. Together they read 2 * 100 * 64 =
    // 12800 frames, so the lane stays inside its 20000 frames of sample.
    for (u8 mode : {0x41, 0xC1})
        for (u32 k = 0; k < 100; ++k)
        {
            Render(svf.E(), mode, 64, l2.data(), r2.data());
            // A NaN state fails this check too, since a comparison with NaN is false.
            ASSERT_LE(std::fabs(v.svfBand[0]), 250.0f);
            ASSERT_LE(std::fabs(v.svfLow[0]), 250.0f);
        }
}
} // namespace FerriskTest
