/*
 * Runs the voice effects on a fake voice core and checks their output, and often their internal
 * state, against values worked out by hand, a second instance or the unchanged input. Most tests
 * build a One, which puts a single effect type in slot 0 of one block, then feed it Sines or
 * Pairs, whose lanes differ so that a mix-up between voices shows. Keys, modulation and parameters
 * set on the core reach the effect's coefficients during the next Mono or Stereo call, so tests
 * process a few frames before reading state. The effect's state carries over from call to call.
 * The last tests check that the callbacks allocate nothing and that the paired filter routine
 * matches two single runs.
 */
#include "engine/voice_fx/chorus.h"
#include "engine/voice_fx/degraders.h"
#include "engine/voice_fx/filters.h"
#include "engine/voice_fx/frequency_shifter.h"
#include "engine/voice_fx/modulation.h"
#include "engine/voice_fx/register.h"
#include "engine/voice_fx/shape.h"
#include "testing/allocation_guard.h"
#include "engine/voice_fx/tests/fake_voice_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using Testing::FakeVoiceCore;
using namespace Tessaline::Engine;
using namespace Tessaline::Engine::VoiceFX;
using Strova::u32;

namespace
{
constexpr float kSampleRate = 44100.0f;

// A core running one effect type in slot 0, on one voice block.
struct One : FakeVoiceCore
{
    One(Strova::Key type, float a, float b, Strova::u16 options = 0, float rate = kSampleRate) : FakeVoiceCore(&RegisterVoiceFX)
    {
        SetSlot(0, type, options);
        SetParam(0, 0, a);
        SetParam(0, 1, b);
        Build(1, rate);
    }
    // T has to be the class that implements the effect type given to the constructor. The
    // reference stays good over later processing, so tests keep it and read updated values.
    template <class T> T& Get() { return State<T>(0, 0); }

    std::vector<F4> Mono(const std::vector<F4>& in)
    {
        // The core processes in place; working on a copy keeps the caller's input for comparison.
        std::vector<F4> x = in;
        ProcessMono(0, reinterpret_cast<V4*>(x.data()), static_cast<u32>(x.size()));
        return x;
    }
    std::vector<DSP::Stereo<F4>> Stereo(const std::vector<DSP::Stereo<F4>>& in)
    {
        std::vector<DSP::Stereo<F4>> x = in;
        ProcessStereo(0, reinterpret_cast<StereoV4*>(x.data()), static_cast<u32>(x.size()));
        return x;
    }
};

// Four different sines, one per lane.
std::vector<F4> Sines(u32 n, float amplitude = 0.5f)
{
    std::vector<F4> x(n);
    for (u32 i = 0; i < n; ++i)
        x[i] = F4(amplitude * std::sin(0.01f * i), amplitude * std::sin(0.023f * i + 1), amplitude * std::sin(0.05f * i + 2),
                  amplitude * std::sin(0.11f * i + 3));
    return x;
}
std::vector<DSP::Stereo<F4>> Pairs(u32 n, float amplitude = 0.5f)
{
    // The right channel is the left one seven frames later, so a swap of channels changes the
    // result.
    std::vector<F4> l = Sines(n, amplitude), r = Sines(n + 7, amplitude);
    std::vector<DSP::Stereo<F4>> x(n);
    for (u32 i = 0; i < n; ++i)
        x[i] = {l[i], r[i + 7]};
    return x;
}
} // namespace

TEST(VoiceFXShape, FullDriveClipsToAFifteenthOfTheCeilingAndStereoAddsBackTheDryPart)
{
    // The effect keeps an envelope and gain between calls, so mono and stereo need separate cores
    // to start from the same state.
    One mono(kFxShape, 0.25f, 1.0f), stereo(kFxShape, 0.25f, 1.0f);
    const std::vector<F4> x = Sines(2000, 1.0f);
    std::vector<DSP::Stereo<F4>> pairs(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        pairs[i] = {x[i], x[i]};
    const std::vector<F4> m = mono.Mono(x);
    const std::vector<DSP::Stereo<F4>> s = stereo.Stereo(pairs);
    const F4 drive = mono.Get<Shape>().drive;
    EXPECT_NEAR(drive[0], 1000.0f, 1.0f);
    EXPECT_NEAR(mono.Get<Shape>().wet[0], 0.15f, 1e-6f);
    for (size_t i = 0; i < x.size(); ++i)
        for (int lane = 0; lane < 4; ++lane)
        {
            // With t limited to 8, the clip curve t (1 - |t| / 16) peaks at 8 * 0.5 = 4, and the
            // wet factor 0.15 turns that into 0.6.
            ASSERT_LE(std::fabs(m[i][lane]), 0.6f + 1e-6f);
            // Mono is 0.15 clip(y drive), stereo 0.15 (clip(y drive) - y).
            const float y = (m[i][lane] - s[i].left[lane]) / 0.15f;
            // y is recovered from a difference of two outputs, and its rounding error is
            // multiplied by a drive of about 1000 here. That is why the comparison below allows
            // 2e-4.
            const float t = std::fmin(std::fmax(y * drive[lane], -8.0f), 8.0f);
            ASSERT_NEAR(m[i][lane], 0.15f * t * (1.0f - std::fabs(t) / 16.0f), 2e-4f);
            ASSERT_EQ(s[i].left[lane], s[i].right[lane]);
        }
}

TEST(VoiceFXShape, WithoutDriveOrCompressionTheStartGainSettlesToOne)
{
    One core(kFxShape, 0.0f, 0.0f);
    core.StartVoice(0, 1);
    const std::vector<F4> y = core.Mono(std::vector<F4>(400, F4(0.5f)));
    // The gain begins at 0.75, so an input of 0.5 first comes out near 0.375.
    EXPECT_NEAR(y[0][1], 0.5f * 0.75f, 0.01f);
    // 99 % of the way in 3 ms.
    EXPECT_NEAR(y[132][1], 0.5f, 0.5f * 0.25f * 0.011f);
    // After three such periods the remaining gap of 0.125 has shrunk by about a million.
    EXPECT_NEAR(y[399][1], 0.5f, 1e-4f);
}

// A voice hotter than full scale (a resonant filter before the shaper, a loud float file) follows
// the level curve's tangent at full level, 1 + (1 - compress) (level - 1): the curve's powers of
// (1 - level) would blow the gain up, flip it or, from about 256 up, give infinity minus infinity.
TEST(VoiceFXShape, LevelsAboveFullScaleFollowTheCurvesTangent)
{
    for (float compress : {0.0f, 0.25f, 1.0f})
        for (float level : {1.5f, 3.0f, 300.0f, 1000.0f})
        {
            One core(kFxShape, compress, 0.0f);
            for (u32 lane = 0; lane < 4; ++lane)
                core.StartVoice(0, lane);
            const std::vector<F4> y = core.Mono(std::vector<F4>(2000, F4(level)));
            // K is the level the curve reaches at full scale: 1 for compress 0, about 0.711 for
            // 0.25 and 0.5 for 1. With compress 0 the output then equals the input level; with
            // compress 1 it stays near 0.5 however loud the input is.
            const float c1 = 1.0f - compress, K = 0.5f * c1 * c1 * c1 + 0.5f;
            // A steady level leaves the envelope stepping between the level and one release below.
            const auto out = [&](float envelope)
            {
                const float e = envelope + 0.0001f;
                return K * (1.0f + c1 * (e - 1.0f)) * level / e;
            };
            // The envelope falls to 1 % in 2.5 ms, or 110.25 samples, which makes the factor per
            // sample about 0.959.
            const float release = std::pow(0.01f, 1.0f / (0.0025f * kSampleRate));
            // The output may sit at either end of the envelope's last step. Under compression the
            // lower envelope gives the larger output, without it both ends agree, so the bounds
            // below are sorted with fmin and fmax.
            const float a = out(level), b = out(level * release);
            ASSERT_GE(y.back()[0], std::fmin(a, b) * 0.999f) << "compress " << compress << " level " << level;
            ASSERT_LE(y.back()[0], std::fmax(a, b) * 1.001f) << "compress " << compress << " level " << level;
        }
}

TEST(VoiceFXModulation, AVoiceStartRestartsOnlyItsOwnLane)
{
    for (Strova::Key type : {kFxAM, kFxFM})
    {
        SCOPED_TRACE(type.value);
        One started(type, 0.75f, 1.0f), untouched(type, 0.75f, 1.0f);
        const std::vector<F4> x = Sines(300);
        // A hundred frames move the oscillators away from their starting point, so that a restart
        // makes a difference.
        std::vector<F4> a = started.Mono({x.begin(), x.begin() + 100});
        std::vector<F4> b = untouched.Mono({x.begin(), x.begin() + 100});
        started.StartVoice(0, 2);
        // Both cores continue with the same input, and the lanes that were not restarted must
        // agree exactly, not just closely.
        a = started.Mono({x.begin() + 100, x.end()});
        b = untouched.Mono({x.begin() + 100, x.end()});
        for (size_t i = 0; i < a.size(); ++i)
            for (int lane : {0, 1, 3})
                ASSERT_EQ(a[i][lane], b[i][lane]) << i << " lane " << lane;
        if (type == kFxAM)
        {
            EXPECT_NEAR(a[0][2], 0.0f, 0.02f); // the trough at depth 1: gain 0
        }
    }
}

TEST(VoiceFXModulation, DepthZero)
{
    const std::vector<F4> x = Sines(64);
    // AM passes the input unchanged.
    One am(kFxAM, 0.3f, 0.0f);
    const std::vector<F4> y = am.Mono(x);
    for (size_t i = 0; i < x.size(); ++i)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(y[i][lane], x[i][lane]) << i;
    // FM delays by one sample with a gentle treble loss.
    One fm(kFxFM, 0.3f, 0.0f);
    const std::vector<F4> z = fm.Mono(x);
    // Frame 0 has no predecessor in x, so the check begins at frame 1.
    for (size_t i = 1; i < x.size(); ++i)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_NEAR(z[i][lane], 0.75f * x[i - 1][lane] + 0.25f * x[i][lane], 1e-6f);
}

TEST(VoiceFXModulation, FmHoldsItsOscillatorBelowTheNyquistFrequencyAndItsReadsInsideTheLine)
{
    One fm(kFxFM, 1.0f, 1.0f, 1);
    fm.key = F4(0.0f, 24.0f, 48.0f, 0.0f).v;
    // Eight frames are enough to bring the new key and parameters into the state read below.
    fm.Mono(Sines(8));
    auto& state = fm.Get<FM>();
    EXPECT_EQ(state.master.GetBufferSize(), 4096);
    // Lane 3 has the same key as lane 0, so three lanes cover the cases.
    for (int lane = 0; lane < 3; ++lane)
        EXPECT_LE(state.frequency[lane], 22050.0f * 1.001f);
    // The widest swing: 30 ms in oversampled steps, plus the four-point read.
    fm.SetParam(0, 0, 0.0f);
    fm.key = F4(0.0f).v;
    fm.Mono(Sines(8));
    // 30 ms is 1323 samples, or 2646 steps at twice the rate. Three more for the interpolated read
    // still fit in the 4096 entries of the line.
    EXPECT_NEAR(state.excursion[0], 0.06f * kSampleRate, 1.0f);
    EXPECT_LT(state.excursion[0] + 3.0f, 4096.0f);
}

TEST(VoiceFXFilters, KeyTrackingInitVoiceLimitsAndGains)
{
    One lp(kFxLP12, 0.5f, 1.0f, 1);
    lp.key = F4(0.0f, 12.0f, 0.0f, 0.0f).v;
    // Modulation adds to A: lane 2 asks for 0.5 + 0.6 and lane 3 for 0.5 - 2. Both leave the
    // range, so their cutoffs must land exactly on the limits of 21100 Hz and 1 Hz.
    lp.modulation[0][0] = F4(0.0f, 0.0f, 0.6f, -2.0f).v;
    lp.Mono(Sines(10));
    const auto& svf = lp.Get<SVF<kLowPass>>();
    EXPECT_NEAR(svf.filter.cutoff[0], 830.6f, 0.1f);
    // With option 1 the cutoff follows the key, and 12 semitones double it, from 830.6 to about
    // 1661 Hz.
    EXPECT_NEAR(svf.filter.cutoff[1] / svf.filter.cutoff[0], 2.0f, 1e-4f);
    EXPECT_EQ(svf.filter.cutoff[2], 21100.0f);
    EXPECT_EQ(svf.filter.cutoff[3], 1.0f);
    EXPECT_NEAR(svf.filter.gain[0], 0.707844f, 1e-6f);

    // Full resonance, loud input: the limiter keeps every state within +-250.
    lp.modulation[0][0] = F4(0.0f).v;
    std::vector<F4> loud = Sines(4000, 1.0e4f);
    lp.Mono(loud);
    for (const F4& v : {svf.channels[0].s1, svf.channels[0].s2})
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_LE(std::fabs(v[lane]), 250.0f);

    // A voice start clears its own lane only.
    const auto before = svf.channels[0];
    lp.StartVoice(0, 2);
    for (int lane : {0, 1, 3})
    {
        EXPECT_EQ(svf.channels[0].s1[lane], before.s1[lane]);
        EXPECT_EQ(svf.channels[0].s2[lane], before.s2[lane]);
    }
    EXPECT_EQ(svf.channels[0].s1[2], 0.0f);
    EXPECT_EQ(svf.channels[0].hp[2], 0.0f);

    One ladder(kFxLP24, 1.0f, 0.75f);
    // A is already at the top, so the added 0.5 tests the ladder's own limit, 22000 Hz rather than
    // the 21100 Hz of the other filter.
    ladder.modulation[0][0] = F4(0.5f).v;
    std::vector<F4> y = ladder.Mono(std::vector<F4>(1, F4(1000.0f)));
    const auto& l = ladder.Get<Ladder<kLowPass>>();
    EXPECT_EQ(l.cutoff[0], 22000.0f);
    // 9 dB is a factor of about 2.818; the high-pass ladder below is instead turned down by 2.25
    // dB, to about 0.772.
    EXPECT_NEAR(l.driveLP[0], std::pow(10.0f, 9.0f / 20.0f), 1e-3f);
    One high(kFxHP24, 0.5f, 1.0f);
    high.Mono(Sines(4));
    EXPECT_NEAR(high.Get<Ladder<kHighPass>>().driveHP[0], std::pow(10.0f, -2.25f / 20.0f), 1e-4f);
    // A huge input drives the first stage with exactly 4: the first state becomes 2 v.
    One hot(kFxLP24, 0.5f, 0.0f);
    hot.Mono(std::vector<F4>(1, F4(1000.0f)));
    const auto& h = hot.Get<Ladder<kLowPass>>();
    // The stage starts from zero, so its state after one frame is the whole step 2 v. The input of
    // 1000 does not appear in the formula because the drive has already been limited to 4.
    EXPECT_NEAR(h.stages[0][0][0], 2.0f * h.gB[0] * 4.0f * (1.0f - h.gB[0] * h.rcpB[0]), 1e-6f);
}

// A held note's coefficients are the ones its inputs give now: unchanged inputs keep them, and
// any change (A, B alone, one lane's modulation, the key while tracking it) gives what a
// fresh filter computes from the new inputs, bit for bit.
TEST(VoiceFXFilters, CoefficientsFollowEveryChangeOfTheirInputs)
{
    struct Inputs
    {
        float a, b;
        F4 modulation, key;
    };
    // tail: a modulation below A's precision; shifted: A and its modulation moved, their sum not.
    const F4 none(0.0f), lane2(0.0f, 0.0f, 0.1f, 0.0f), key3(0.0f, 0.0f, 0.0f, 7.0f), tail(1e-30f), shifted(0.25f);
    // Step 1 repeats step 0, and the steps after it change B, modulation, key and A in turn before
    // step 7 returns to the start. Step 8 adds 1e-30 to 0.5, which a float rounds back to 0.5.
    // Step 9 reaches the same sum as 0.25 + 0.25. Step 10 changes A, modulation and key together.
    const Inputs steps[] = {{0.5f, 0.2f, none, none},  {0.5f, 0.2f, none, none},   {0.5f, 0.3f, none, none},
                            {0.5f, 0.3f, lane2, none}, {0.5f, 0.3f, lane2, key3},  {0.6f, 0.3f, lane2, key3},
                            {0.6f, 0.3f, lane2, none}, {0.5f, 0.2f, none, none},   {0.5f, 0.2f, tail, none},
                            {0.25f, 0.2f, shifted, none}, {0.5f, 0.2f, tail, key3}};
    using P = DSP::SVF<F4>::Parameters;
    for (Strova::u16 tracking : {0, 1})
    {
        // This core lives through the whole sequence, while the one it is compared with is rebuilt
        // for each step and has no earlier inputs to remember.
        One held(kFxLP12, steps[0].a, steps[0].b, tracking);
        for (const Inputs& s : steps)
        {
            One fresh(kFxLP12, s.a, s.b, tracking);
            for (One* core : {&held, &fresh})
            {
                core->SetParam(0, 0, s.a);
                core->SetParam(0, 1, s.b);
                core->modulation[0][0] = s.modulation.v;
                core->key = s.key.v;
                core->Mono(Sines(4));
            }
            const P& h = held.Get<SVF<kLowPass>>().filter;
            const P& f = fresh.Get<SVF<kLowPass>>().filter;
            // Comparing bytes is stricter than ==, which treats 0 and -0 as equal. The step index
            // in the message tells which change of inputs went wrong.
            for (F4 P::*field : {&P::cutoff, &P::resonance, &P::g, &P::c0, &P::c1, &P::d, &P::gain})
                EXPECT_EQ(std::memcmp(&(h.*field), &(f.*field), sizeof(F4)), 0)
                    << "tracking " << tracking << ", step " << (&s - steps);
        }
    }
}

// A host at a low rate with "Cutoff" at the top: the filter must stay a filter, not ring up to
// millions. From 22.05 kHz up the top stays 21100 Hz; below it, it falls with the rate.
TEST(VoiceFXFilters, TheTopCutoffStaysStableAtLowRates)
{
    for (float rate : {8000.0f, 11025.0f, 16000.0f, 22050.0f, 48000.0f})
        for (Strova::Key type : {kFxLP12, kFxBP12, kFxHP12, kFxNotch12})
            for (float b : {0.0f, 0.125f, 0.9f})
            {
                One core(type, 1.0f, b, 0, rate);
                // With A at 1, lanes 1 and 2 push past the top by different amounts, lane 0 sits
                // on it and lane 3 just below.
                core.modulation[0][0] = F4(0.0f, 0.1f, 0.3f, -0.05f).v;
                const float amplitude = 0.5f;
                float peak = 0.0f;
                for (const F4& v : core.Mono(Sines(20000, amplitude)))
                    for (int lane = 0; lane < 4; ++lane)
                        peak = std::isnan(v[lane]) ? INFINITY : std::max(peak, std::fabs(v[lane]));
                // The limit is 4 for an input of 0.5: room for resonance, but not for a growing
                // oscillation.
                EXPECT_LT(peak, 8.0f * amplitude) << "rate " << rate << ", type " << std::hex << type << ", B " << b;
                // The state is read as the low-pass class, which fits this one type of the four.
                if (type != kFxLP12) continue;
                const F4 top = core.Get<SVF<kLowPass>>().filter.cutoff;
                // At 8000 Hz, for example, the top is 21100 * 8000 / 22050, about 7655 Hz.
                if (rate >= 22050.0f) EXPECT_EQ(top[1], 21100.0f);
                else EXPECT_FLOAT_EQ(top[1], 21100.0f * rate / 22050.0f) << "rate " << rate;
                // Going 0.3 past the top must give the same cutoff as going 0.1 past it.
                EXPECT_EQ(top[2], top[1]);
            }
}

TEST(VoiceFXDegraders, SampleRateAtRateZeroReturnsItsInputOnEveryCapture)
{
    One core(kFxSampleRate, 0.0f, 1.0f);
    const std::vector<F4> x = Sines(5000);
    const std::vector<F4> y = core.Mono(x);
    // The hold rate is a hair below the sample rate. Over 5000 frames that adds up to about a
    // hundredth of a frame, so the output can still equal the input throughout.
    EXPECT_NEAR(core.Get<SampleRate>().holdRate[0], 44099.9f, 0.1f);
    for (size_t i = 0; i < x.size(); ++i)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(y[i][lane], x[i][lane]) << i;
    // At 96 kHz the hold rate stays at 44.1 kHz, so some frames hold.
    One fast(kFxSampleRate, 0.0f, 1.0f, 0, 96000.0f);
    const std::vector<F4> z = fast.Mono(x);
    int held = 0;
    // Neighbouring sine samples differ in value, so a repeated output marks a frame that was held.
    for (size_t i = 1; i < x.size(); ++i)
        held += z[i][0] == z[i - 1][0];
    // 44100 of 96000 frames capture a new value, which leaves about 2703 of the 5000 held.
    EXPECT_NEAR(held, 5000 * (1.0 - 44100.0 / 96000.0), 5);
    // Depth 0 passes the input unchanged.
    One dry(kFxSampleRate, 0.7f, 0.0f);
    const std::vector<F4> d = dry.Mono(x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(d[i][1], x[i][1]);
}

TEST(VoiceFXDegraders, BitDepthAtOneBitGivesAFifthOfHalfASteps)
{
    One core(kFxBitDepth, 1.0f, 1.0f);
    const std::vector<F4> x = Sines(500, 0.9f);
    const std::vector<F4> y = core.Mono(x);
    // One bit leaves the two levels 0.5 and -0.5, scaled by 0.2 to 0.1 and -0.1. An input of
    // exactly 0, as in lane 0 at the first frame, counts as negative.
    for (size_t i = 0; i < x.size(); ++i)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_NEAR(y[i][lane], x[i][lane] > 0.0f ? 0.1f : -0.1f, 1e-3f) << x[i][lane];
    One half(kFxBitDepth, 0.0f, 0.5f);
    const std::vector<F4> h = half.Mono(x);
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Levels lie half a step off the whole numbers, so none of them is zero. For x = 0.3, 2048
        // x + 0.5 is 614.9, which rounds to 615, and q becomes 614.5 / 2048, about 0.30005. Half
        // the dry signal plus a quarter of q then gives about 0.2250.
        const float q = (std::nearbyint(2048.0f * x[i][0] + 0.5f) - 0.5f) / 2048.0f;
        // Within a step: the scale is the quartic 2^11 and its reciprocal an estimate.
        ASSERT_NEAR(h[i][0], 0.5f * x[i][0] + 0.25f * q, 0.25f / 2048.0f + 1e-4f);
    }
}

TEST(VoiceFXStereo, ChorusAtDepthZeroAddsTheInputOneSampleEarlier)
{
    for (Strova::u16 options : {0, 2})
    {
        One core(kFxChorus, 0.25f, 0.0f, options);
        core.StartVoice(0, 0);
        // At this sample rate the widest swing is 0.2 s, or 8820 samples, which fits in the line.
        EXPECT_EQ(core.Get<VoiceFX::Chorus>().master.GetBufferSize(), 16384);
        const std::vector<DSP::Stereo<F4>> x = Pairs(200);
        const std::vector<DSP::Stereo<F4>> y = core.Stereo(x);
        for (size_t i = 1; i < x.size(); ++i)
            for (int lane = 0; lane < 4; ++lane)
            {
                // Option 2 leaves the delayed signal alone at full level; without it, dry and
                // delayed parts are added at 0.75 each.
                const float l = options ? x[i - 1].left[lane] : 0.75f * (x[i].left[lane] + x[i - 1].left[lane]);
                const float r = options ? x[i - 1].right[lane] : 0.75f * (x[i].right[lane] + x[i - 1].right[lane]);
                ASSERT_NEAR(y[i].left[lane], l, 1e-6f) << i;
                ASSERT_NEAR(y[i].right[lane], r, 1e-6f) << i;
            }
    }
}

TEST(VoiceFXStereo, ChorusSwingAndKeyTracking)
{
    One core(kFxChorus, 0.25f, 1.0f, 1);
    core.key = F4(0.0f, 12.0f, 0.0f, 0.0f).v;
    core.Stereo(Pairs(8));
    const auto& c = core.Get<VoiceFX::Chorus>();
    EXPECT_NEAR(c.excursion[0], 0.2f * kSampleRate, 1.0f);
    EXPECT_NEAR(c.frequency[0], 0.2555f, 1e-3f);
    EXPECT_NEAR(c.frequency[1] / c.frequency[0], 2.0f, 1e-3f);
    // Twelve semitones double the frequency and halve the swing. Their product stays the same, and
    // with it the rate at which the delay changes and so the depth of the pitch movement.
    EXPECT_NEAR(c.excursion[1] / c.excursion[0], 0.5f, 2e-3f);
    // A voice starts at the swing asked for; a depth change then glides over about 100 ms.
    core.StartVoice(0, 0);
    EXPECT_EQ(c.currentExcursion[0], c.excursion[0]);
    core.SetParam(0, 1, 0.5f);
    core.Stereo(Pairs(441));
    // After 10 ms the swing must still be far from its target; a jump would already have reached
    // it.
    EXPECT_GT(c.currentExcursion[0], c.targetExcursion[0] * 2.0f);
    core.Stereo(Pairs(4410));
    // After 110 ms in total, at most 1.1 % of the original distance may remain.
    EXPECT_NEAR(c.currentExcursion[0], c.targetExcursion[0], 0.011f * (0.2f * kSampleRate - c.targetExcursion[0]));
}

TEST(VoiceFXStereo, WidthOptionsSwapInvertAndNarrow)
{
    const std::vector<DSP::Stereo<F4>> x = Pairs(32);
    // Option 7 sets three bits together. At full width this swaps the channels and inverts both,
    // so left comes out as -right.
    One all(kFxStereoWidth, 1.0f, 0.0f, 7);
    const std::vector<DSP::Stereo<F4>> y = all.Stereo(x);
    // Option 2 inverts the left channel before the width is applied. Width 0 then averages -left
    // and right, which puts (right - left) / 2 in both channels.
    One mid(kFxStereoWidth, 0.0f, 0.0f, 2);
    const std::vector<DSP::Stereo<F4>> z = mid.Stereo(x);
    for (size_t i = 0; i < x.size(); ++i)
        for (int lane = 0; lane < 4; ++lane)
        {
            ASSERT_EQ(y[i].left[lane], -x[i].right[lane]);
            ASSERT_EQ(y[i].right[lane], -x[i].left[lane]);
            ASSERT_NEAR(z[i].left[lane], 0.5f * (x[i].right[lane] - x[i].left[lane]), 1e-7f);
            ASSERT_NEAR(z[i].right[lane], z[i].left[lane], 1e-7f);
        }
}

TEST(VoiceFXShifter, DepthZeroPassesTheInputExactly)
{
    One core(kFxFreqShifter, 0.5f, 0.0f);
    const std::vector<F4> x = Sines(300);
    const std::vector<F4> y = core.Mono(x);
    // Exact equality is required here, so a dry path that picks up rounding from the shifted part
    // would fail.
    for (size_t i = 0; i < x.size(); ++i)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(y[i][lane], x[i][lane]);
}

// A float sample may hold points near the float range, which overflow in the all-pass chains
// and leave them infinite or NaN. The next voice in that lane must sound again; the other lanes,
// and a lane whose state is finite, run on as they were.
TEST(VoiceFXShifter, AVoiceStartClearsOnlyALaneThatWentNonFinite)
{
    for (bool stereo : {false, true})
    {
        One core(kFxFreqShifter, 0.5f, 1.0f);
        One clean(kFxFreqShifter, 0.5f, 1.0f);
        std::vector<DSP::Stereo<F4>> hot = Pairs(64);
        for (F4* x : {&hot[10].left, &hot[10].right})
            x->Set(0, 3.0e38f);
        // 3.0e38 still fits in a float, whose largest value is about 3.4e38. The jump to -3.0e38
        // one frame later is 6.0e38 and does not, so differences inside the chains overflow in
        // lane 0.
        for (F4* x : {&hot[11].left, &hot[11].right})
            x->Set(0, -3.0e38f);
        // Mono runs take the left channel and return it in both, so the same checks below serve
        // mono and stereo.
        const auto run = [stereo](One& c, const std::vector<DSP::Stereo<F4>>& x) {
            if (stereo) return c.Stereo(x);
            std::vector<F4> mono(x.size());
            for (size_t i = 0; i < x.size(); ++i)
                mono[i] = x[i].left;
            const std::vector<F4> y = c.Mono(mono);
            std::vector<DSP::Stereo<F4>> out(y.size());
            for (size_t i = 0; i < y.size(); ++i)
                out[i] = {y[i], y[i]};
            return out;
        };
        run(core, hot);
        run(clean, Pairs(64));
        // Infinity or NaN in either term carries into the sum, so one test covers both chains.
        // Without this check a change to the input or filter could leave nothing to clear, and the
        // test would pass without testing it.
        ASSERT_FALSE(std::isfinite(core.Get<FrequencyShifter>().sections[11].previous[0][0] +
                                   core.Get<FrequencyShifter>().sections[11].previous[1][0]))
            << "the fixture no longer overflows the chains";
        // Lanes 1 to 3 saw the same input in both cores; a voice starting in lane 1 of one keeps
        // its ringing state.
        core.StartVoice(0, 0);
        // The reference core gets no voice start, so lane 1 matches it below only if this start
        // leaves its finite state alone.
        core.StartVoice(0, 1);
        const std::vector<DSP::Stereo<F4>> y = run(core, Pairs(200)), expected = run(clean, Pairs(200));
        float tail = 0.0f;
        for (size_t i = 0; i < y.size(); ++i)
        {
            for (int lane = 1; lane < 4; ++lane)
            {
                ASSERT_EQ(y[i].left[lane], expected[i].left[lane]) << "stereo " << stereo << ", frame " << i;
                ASSERT_EQ(y[i].right[lane], expected[i].right[lane]) << "stereo " << stereo << ", frame " << i;
            }
            ASSERT_TRUE(std::isfinite(y[i].left[0]) && std::isfinite(y[i].right[0])) << "stereo " << stereo << ", frame " << i;
            tail = std::max(tail, std::fabs(y[i].left[0]));
        }
        // A lane stuck at silence would also be finite, so the peak has to show real signal.
        EXPECT_GT(tail, 0.1f) << "the new voice in lane 0 is heard";
    }
}

TEST(VoiceFXRealTime, NoCallbackAllocates)
{
    FakeVoiceCore core(&RegisterVoiceFX);
    // Going through the registered types means a newly added effect is covered without a change
    // here.
    for (Strova::u32 i = 0; i < core.map.GetNumType(); ++i)
    {
        const Zove::VoiceFX::Type& type = core.map.GetType(i);
        SCOPED_TRACE(std::string(type.name.data, type.name.data + type.name.size));
        for (Strova::u16 options : {0, 1, 3, 7})
        {
            core.SetSlot(0, type.id, options);
            // Two blocks are built and the second is used, so the callbacks run on state that is
            // not at index 0.
            core.Build(2, kSampleRate);
            std::vector<F4> mono = Sines(256);
            std::vector<DSP::Stereo<F4>> stereo = Pairs(256);
            // The guard comes after the core and buffers are made, because building them
            // allocates. It ends with the loop body, so the next round's setup is not counted
            // either.
            Testing::AllocationGuard guard;
            core.StartVoice(1, 3);
            core.ProcessMono(1, reinterpret_cast<V4*>(mono.data()), 256);
            core.ProcessStereo(1, reinterpret_cast<StereoV4*>(stereo.data()), 256);
            EXPECT_EQ(guard.GetCount(), 0u);
        }
    }
}

namespace
{
// Two instances of one filter type side by side give each what it gives alone, bit for bit.
template <int kType> void ExpectPairMatchesSingles()
{
    using Filter = SVF<kType>;
    Filter a1(kSampleRate, 0), b1(kSampleRate, 0);
    const V4 key{};
    // The two instances get different settings, and below very different levels, so taking a
    // coefficient or state from the wrong one changes the output.
    const float pa[2] = {0.7f, 0.6f}, pb[2] = {0.35f, 0.1f};
    const V4 ma[2] = {F4(0.0f, 0.05f, -0.1f, 0.2f).v, {}}, mb[2] = {{}, {}};
    a1.template Update<false>(key, pa, ma);
    b1.template Update<false>(key, pb, mb);
    // Copying after Update gives the pair the same coefficients and empty state as the singles.
    // The singles then run through Mono and the copies through the paired routine.
    Filter a2 = a1, b2 = b1;
    Callbacks c{};
    a2.Bind(c, 0);
    ASSERT_NE(c.ProcessMono2, nullptr);
    // Loud enough for the state limits to act.
    std::vector<F4> xa1 = Sines(64, 600.0f), xb1 = Sines(64, 0.5f);
    std::vector<F4> xa2 = xa1, xb2 = xb1;
    u32 at = 0;
    // The counts add up to the 64 frames of the buffers. They include an empty call, a single
    // frame and odd lengths, and later calls show whether state is carried over correctly.
    for (u32 count : {0u, 1u, 4u, 27u, 32u})
    {
        a1.Mono(reinterpret_cast<V4*>(xa1.data() + at), count);
        b1.Mono(reinterpret_cast<V4*>(xb1.data() + at), count);
        c.ProcessMono2(&a2, reinterpret_cast<V4*>(xa2.data() + at), &b2, reinterpret_cast<V4*>(xb2.data() + at), count);
        at += count;
    }
    EXPECT_EQ(std::memcmp(xa1.data(), xa2.data(), sizeof(F4) * xa1.size()), 0) << kType;
    EXPECT_EQ(std::memcmp(xb1.data(), xb2.data(), sizeof(F4) * xb1.size()), 0) << kType;
    // The state is compared as well, since a difference in it might not be heard until the next
    // block.
    EXPECT_EQ(std::memcmp(&a1.channels[0], &a2.channels[0], sizeof(a1.channels[0])), 0) << kType;
    EXPECT_EQ(std::memcmp(&b1.channels[0], &b2.channels[0], sizeof(b1.channels[0])), 0) << kType;
}
} // namespace

TEST(VoiceFXFilters, TwoInstancesSideBySideGiveWhatEachGivesAlone)
{
    // The filter type is a template argument, so each type needs its own call.
    ExpectPairMatchesSingles<kLowPass>();
    ExpectPairMatchesSingles<kBandPass>();
    ExpectPairMatchesSingles<kHighPass>();
    ExpectPairMatchesSingles<kNotch>();
}
