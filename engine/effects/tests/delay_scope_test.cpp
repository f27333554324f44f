#include "engine/effects/beat_delay_core.h"
#include "engine/effects/scope_core.h"
#include "testing/allocation_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using Strova::u32;
using Tessaline::Engine::BeatDelayCore;
using Tessaline::Engine::EventMonitorCore;
using Tessaline::Engine::ScopeCore;

constexpr float kRate = 44100.0f;

// Where the echo starts.
std::size_t FirstAbove(const std::vector<float>& v, float level)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i]) > level) return i;
    return v.size();
}

TEST(BeatDelayCore, EchoesOnTheBeat)
{
    BeatDelayCore delay;
    EXPECT_EQ(delay.GetMaster().GetBufferSize(), 524288);
    delay.SetSampleRate(kRate);
    ASSERT_TRUE(delay.SetTempo(2.0f)); // 120 BPM
    BeatDelayCore::Settings s;         // "1/16", Time 2, "x2"
    s.feedback = 0.0f;
    s.crossOver = 0.0f;
    s.resonance = 0.0f;
    s.mix = 1.0f;
    delay.SetParameters(s);
    std::vector<float> impulse(30000, 0.0f), outL(30000), outR(30000);
    impulse[0] = 1.0f;
    Testing::AllocationGuard guard;
    for (u32 i = 0; i < 30000; i += 1000)
        delay.Process(1000, &impulse[i], &impulse[i], &outL[i], &outR[i]);
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_EQ(outL[0], 0.0f) << "Mix 1: no dry signal";
    EXPECT_EQ(FirstAbove(outL, 0.01f), 11025u + 1);
    EXPECT_EQ(FirstAbove(outR, 0.01f), 22050u + 1);
    double energy = 0;
    for (std::size_t i = 11026; i < 11040; ++i)
        energy += outL[i] * outL[i];
    EXPECT_GT(energy, 0.5) << "the echo filters smear it over a few samples";
    // Mix 0 passes the input unchanged.
    s.mix = 0.0f;
    delay.SetParameters(s);
    std::vector<float> noise(1000), outN(1000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin(0.2f * i);
    delay.Process(1000, noise.data(), noise.data(), outN.data(), outN.data());
    EXPECT_EQ(outN, noise);
}

TEST(BeatDelayCore, MappingEdges)
{
    BeatDelayCore delay;
    delay.SetSampleRate(kRate);
    BeatDelayCore::Settings s;
    s.feedback = 1.0f;
    s.crossOver = 0.75f;
    delay.SetParameters(s);
    EXPECT_NEAR(delay.feedbackMatrix[2], 0.9503f, 1e-4) << "all feedback crosses";
    EXPECT_EQ(delay.feedbackMatrix[0], 0.0f);
    EXPECT_NEAR(delay.echoWeights[1], 0.4706f, 1e-4);
    s.crossOver = 0.25f;
    delay.SetParameters(s);
    EXPECT_FLOAT_EQ(delay.feedbackMatrix[0], delay.feedbackMatrix[2]) << "half crosses";
    EXPECT_EQ(delay.echoWeights[1], 1.0f);
    s.crossOver = 1.0f;
    s.mix = 0.5f;
    delay.SetParameters(s);
    EXPECT_FLOAT_EQ(delay.echoWeights[1], 0.25f);
    EXPECT_EQ(delay.dry[0], 1.0f);
    EXPECT_FLOAT_EQ(delay.wet[0], 0.75f);
    EXPECT_NEAR(delay.band.resonance[0], 0.6875f, 1e-6);

    // "1/16T" is a twelfth of a beat; times beyond the lines are held at their end.
    ASSERT_TRUE(delay.SetTempo(1.0f));
    s.unit = 0;
    s.time = 3;
    delay.SetParameters(s);
    EXPECT_NEAR(delay.reads[0].whole, 11025, 1);
    s.unit = 2;
    s.time = 16;
    s.offset = 4;
    delay.SetParameters(s);
    EXPECT_EQ(delay.reads[0].whole, 4 * 44100);
    EXPECT_EQ(delay.reads[1].whole, BeatDelayCore::kLineSize - 4);
    EXPECT_FALSE(delay.SetTempo(0.0f));
    EXPECT_FALSE(delay.SetTempo(NAN));
    EXPECT_EQ(delay.secondsPerBeat, 1.0f);
}

// The whole echo path frame by frame, as a plain scalar model: the band-pass colour on the
// way in, crossed feedback through its soft clip, the two fractional reads, the two low-pass
// stages and the high-pass stage, the right echo's weight and the mix. Exact reciprocals and
// 2^x, so the kernel's estimates leave a small difference; a tap, a channel or a stage out of
// place leaves a large one. The echo filters' memories are modelled apart from their cutoff,
// so that a change of settings in the middle meets no jump: the kernel keeps h = s / 2W, and
// a "Lo - Hi" move that left it so multiplied the echo by the ratio of the cutoffs for a sample.
TEST(BeatDelayCore, EveryFrameMatchesAModelOfTheEchoPath)
{
    struct Case
    {
        float rate, beatsPerSecond;
        BeatDelayCore::Settings s, then;
        bool bass; // a loud low sine all through, else a burst of noise
    };
    // Fractional delays, part of the feedback crossing; then all of it with a weighted right
    // echo; then the echo filters opening from low to high while a bass note echoes.
    const Case cases[] = {
        {48000.0f, 2.3f, {1, 3, 1, 0.7f, 0.35f, 0.3f, 0.6f, 0.6f}, {1, 3, 1, 0.7f, 0.35f, 0.3f, 0.6f, 0.6f}, false},
        {44100.0f, 3.1f, {0, 5, 3, 0.9f, 0.8f, 0.8f, 0.2f, 0.85f}, {0, 5, 3, 0.9f, 0.8f, 0.8f, 0.2f, 0.85f}, false},
        {44100.0f, 2.0f, {2, 1, 2, 0.6f, 0.2f, 0.0f, 0.3f, 0.7f}, {2, 1, 2, 0.6f, 0.2f, 0.55f, 0.3f, 0.7f}, true},
        {96000.0f, 2.0f, {2, 1, 0, 0.3f, 0.6f, 0.9f, 0.0f, 1.0f}, {2, 1, 0, 0.3f, 0.6f, 0.1f, 0.0f, 1.0f}, true},
    };
    auto tan = [](double w) { return w + w * w * w / 3 + w * w * w * w * w / 7.5; };
    auto hz = [](double note) { return 440 * std::exp2((note - 69) / 12); };
    auto cubic = [](double x)
    {
        const double n = std::nearbyint(x), f = x - n;
        return std::exp2(n) * (((0.056 * f + 0.242) * f + 0.693) * f + 1);
    };
    struct Model
    {
        double bg, R, c0, c1, d, bandGain, lowW, highW, times[2], D, C, weight[2], dry, wet;
    };
    for (const Case& c : cases)
    {
        const double pi = 3.14159012;
        auto map = [&](const BeatDelayCore::Settings& s)
        {
            Model o;
            const double H = s.loHi, m = s.mix;
            o.R = s.resonance;
            // Band-pass.
            o.bg = tan(pi * std::clamp(hz(36 + 48 * H), 1.0, 21100.0) / c.rate);
            const double res = 0.35 * o.R + 0.6, k = 2 * (1 - res);
            o.c0 = k + 2 * o.bg;
            o.c1 = o.bg * (k + o.bg);
            o.d = 1 / (1 + o.c1);
            o.bandGain = 1 + (0.707844 - 1) * std::pow(res, 4);
            // Echo filters.
            o.lowW = tan(hz(48 + 84 * std::min(4 * H * H, 1.0)) * pi / c.rate);
            o.highW = tan(hz(24 + 84 * std::max(2 * H - 1, 0.0)) * pi / c.rate);
            // Times, feedback, weights, mix.
            const double A = 1.0 / c.beatsPerSecond * 0.001 * BeatDelayCore::kUnits[s.unit] * s.time * c.rate;
            o.times[0] = A;
            o.times[1] = A * BeatDelayCore::kMult[s.offset];
            o.D = 0.18381651 * (cubic(2.625 * s.feedback) - 1);
            o.C = std::min(2.0 * s.crossOver, 1.0);
            const double B = std::max(2.0 * s.crossOver - 1, 0.0);
            o.weight[0] = 1;
            o.weight[1] = 1 / (3 * (B + 0.5 * (B * B - B)) + 1);
            o.dry = std::min(2 * (1 - m), 1.0);
            o.wet = m * (2 - m);
            return o;
        };
        BeatDelayCore delay;
        delay.SetSampleRate(c.rate);
        ASSERT_TRUE(delay.SetTempo(c.beatsPerSecond));
        delay.SetParameters(c.s);

        const u32 n = 40000, change = 20000;
        std::vector<float> inL(n), inR(n), outL(n), outR(n);
        std::mt19937 random(9);
        std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
        for (u32 i = 0; i < (c.bass ? n : 3000); ++i)
            if (c.bass)
                inL[i] = 0.7f * std::sin(0.006f * float(i)), inR[i] = -0.5f * std::sin(0.004f * float(i));
            else
                inL[i] = noise(random), inR[i] = 0.5f * std::sin(0.01f * float(i)) + 0.2f * noise(random);
        for (u32 i = 0; i < n; i += 1000)
        {
            if (i == change) delay.SetParameters(c.then);
            delay.Process(1000, &inL[i], &inR[i], &outL[i], &outR[i]);
        }

        std::vector<double> line[2] = {std::vector<double>(n), std::vector<double>(n)};
        // The echo filters' memories as the outputs' sums (twice a low-pass's output less its
        // memory): they do not depend on the cutoff.
        double hp[2] = {}, s1[2] = {}, s2[2] = {}, m1[2] = {}, m2[2] = {}, mh[2] = {}, e[2] = {};
        auto sat = [](double v, double limit)
        {
            const double w = std::clamp(v, -2 * limit, 2 * limit);
            return (1 - std::fabs(w) / (4 * limit)) * w;
        };
        auto lowPass = [](double x, double W, double& memory)
        {
            const double y = (W * x + memory) / (1 + W);
            memory = 2 * y - memory;
            return y;
        };
        Model o = map(c.s);
        double worst = 0, level = 0;
        for (u32 i = 0; i < n; ++i)
        {
            if (i == change) o = map(c.then);
            const double x[2] = {inL[i], inR[i]};
            const double fb[2] = {(1 - o.C) * o.D * e[0] + o.C * o.D * e[1], (1 - o.C) * o.D * e[1] + o.C * o.D * e[0]};
            double model[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                const double h = (x[ch] - (o.c0 * s1[ch] + o.c1 * hp[ch] + s2[ch])) * o.d;
                const double v1 = s1[ch] + o.bg * (hp[ch] + h);
                const double v2 = s2[ch] + o.bg * (s1[ch] + v1);
                hp[ch] = h;
                s1[ch] = sat(v1, 250);
                s2[ch] = sat(v2, 250);
                line[ch][i] = sat(fb[ch], 2) + (1 - o.R) * x[ch] + o.R * 2 * o.bandGain * v1;
                // The read lies (delay + 1) samples behind the write, between two samples.
                const double back = o.times[ch] + 1;
                const long whole = long(std::floor(back));
                const double t = back - double(whole);
                auto at = [&](long j) { return j >= 0 && j <= long(i) ? line[ch][std::size_t(j)] : 0.0; };
                const long j = long(i) - whole;
                // Catmull-Rom from y1 (t = 0) to y2 (t = 1), y0 and y3 the neighbours outside.
                const double y0 = at(j + 1), y1 = at(j), y2 = at(j - 1), y3 = at(j - 2);
                double r = y1 + 0.5 * t * (y2 - y0 + t * (2 * y0 - 5 * y1 + 4 * y2 - y3 + t * (3 * (y1 - y2) + y3 - y0)));
                r = lowPass(r, o.lowW, m1[ch]);
                r = lowPass(r, o.lowW, m2[ch]);
                r = r - lowPass(r, o.highW, mh[ch]);
                model[ch] = r * o.weight[ch];
            }
            e[0] = model[0];
            e[1] = model[1];
            worst = std::max({worst, std::fabs(outL[i] - (o.dry * x[0] + o.wet * e[0])),
                              std::fabs(outR[i] - (o.dry * x[1] + o.wet * e[1]))});
            level = std::max(level, std::fabs(o.wet * e[0]));
        }
        EXPECT_GT(level, 0.05) << "echoes come back at rate " << c.rate;
        EXPECT_LT(worst, 2e-3) << "at rate " << c.rate << (c.bass ? " with a bass note" : "");
    }
}

TEST(BeatDelayCore, FullFeedbackStaysBounded)
{
    BeatDelayCore delay;
    delay.SetSampleRate(kRate);
    BeatDelayCore::Settings s;
    s.feedback = 1.0f;
    s.crossOver = 0.5f;
    s.resonance = 1.0f;
    s.time = 1;
    delay.SetParameters(s);
    std::vector<float> loud(44100 * 2, 0.0f), outL(loud.size()), outR(loud.size());
    std::mt19937 random(2);
    std::uniform_real_distribution<float> d(-4, 4);
    for (std::size_t i = 0; i < 4410; ++i)
        loud[i] = d(random);
    delay.Process(static_cast<u32>(loud.size()), loud.data(), loud.data(), outL.data(), outR.data());
    for (float v : outL)
        ASSERT_LT(std::fabs(v), 20.0f);
}

// Below about 35 kHz the top echo cutoffs lie past the Nyquist frequency, where the tangent
// series runs away; a new "Lo - Hi" or rate then rescaled the echo memories by thousands and
// the echo burst to 9 from noise of 0.5. After the change the echo is no louder than before.
TEST(BeatDelayCore, EchoCutoffsPastTheNyquistFrequencyChangeWithoutABurst)
{
    struct Case
    {
        float rate, loHi, then, thenLoHi;
    };
    const Case cases[] = {
        {8000.0f, 0.5f, 8000.0f, 0.0f}, {16000.0f, 0.5f, 16000.0f, 0.0f}, {8000.0f, 0.5f, 192000.0f, 0.5f}};
    for (const Case& c : cases)
    {
        BeatDelayCore delay;
        delay.SetSampleRate(c.rate);
        BeatDelayCore::Settings s;
        s.feedback = 0.0f;
        s.resonance = 0.0f;
        s.mix = 1.0f;
        s.loHi = c.loHi;
        delay.SetParameters(s);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> inL(64), inR(64), outL(64), outR(64);
        float before = 0.0f, after = 0.0f;
        for (u32 block = 0; block < 2000; ++block)
        {
            if (block == 1000)
            {
                delay.SetSampleRate(c.then);
                s.loHi = c.thenLoHi;
                delay.SetParameters(s);
            }
            for (u32 i = 0; i < 64; ++i)
                inL[i] = d(random), inR[i] = d(random);
            delay.Process(64, inL.data(), inR.data(), outL.data(), outR.data());
            float& peak = block < 1000 ? before : after;
            for (u32 i = 0; i < 64; ++i)
                peak = std::max({peak, std::fabs(outL[i]), std::fabs(outR[i])});
        }
        EXPECT_LT(after, 1.25f * before) << c.rate << " Hz at Lo - Hi " << c.loHi << ", then " << c.then
                                         << " Hz at " << c.thenLoHi;
    }
}

TEST(ScopeCore, PassesBitForBitAndRecordsColumns)
{
    ScopeCore scope;
    scope.SetSampleRate(kRate);
    std::vector<float> l(44100, 0.5f), r(44100, 0.0f), outL(44100), outR(44100);
    l[7] = NAN;
    l[8] = -0.0f;
    scope.Process(44100, l.data(), r.data(), outL.data(), outR.data());
    EXPECT_EQ(std::memcmp(l.data(), outL.data(), l.size() * 4), 0);
    EXPECT_EQ(std::memcmp(r.data(), outR.data(), r.size() * 4), 0);
    EXPECT_EQ(scope.columnCounter, 128u) << "1024 columns over 8 s";
    EXPECT_EQ(scope.left[5][0], 0.5f);
    EXPECT_EQ(scope.left[5][1], 0.0f);
    EXPECT_EQ(scope.right[5][0], 0.0f);
    EXPECT_EQ(scope.right[5][1], 0.0f);

    EXPECT_FALSE(scope.SetWindowSize(0.0f));
    EXPECT_FALSE(scope.SetWindowSize(-1.0f));
    ASSERT_TRUE(scope.SetWindowSize(2.0f));
    scope.Process(4410, r.data(), r.data(), outL.data(), outR.data());
    EXPECT_EQ(scope.left[5][0], 0.0f) << "restarted from zeros";
    EXPECT_NEAR(scope.columnCounter, 128 + 51, 1);
}

TEST(ScopeCore, StateBlob)
{
    ScopeCore scope;
    scope.mode = 3;
    scope.SetWindowSize(4.0f);
    const Strova::Array<Strova::u8> blob = scope.Store();
    ASSERT_EQ(blob.GetSize(), 6u);
    ScopeCore back;
    EXPECT_TRUE(back.Restore(blob.GetView()));
    EXPECT_EQ(back.mode, 3);
    EXPECT_EQ(back.windowSize, 4.0f);
    const Strova::u8 shortBlob[5] = {1, 2, 0, 0, 0};
    const Strova::u8 version0[6] = {0, 2, 0, 0, 0x80, 0x40};
    const Strova::u8 noWindow[6] = {1, 2, 0, 0, 0, 0};
    for (Strova::ArrayViewOfType<const Strova::u8> bad :
         {Strova::ArrayViewOfType<const Strova::u8>{shortBlob, 5},
          Strova::ArrayViewOfType<const Strova::u8>{version0, 6},
          Strova::ArrayViewOfType<const Strova::u8>{noWindow, 6}})
    {
        EXPECT_FALSE(back.Restore(bad));
        EXPECT_EQ(back.mode, 3);
        EXPECT_EQ(back.windowSize, 4.0f);
    }
}

TEST(EventMonitorCore, KeepsTheLastThirtyTwoEvents)
{
    EventMonitorCore monitor;
    EXPECT_EQ(monitor.ring[31][0], 12);
    Zove::EventStream in, out;
    for (Strova::u16 k = 1; k <= 40; ++k)
    {
        in.Insert(Zove::ControlEvent(Zove::kEventNoteOn, k, k, 60, 1.0f));
        if (k == 20) in.Insert(Zove::ClockEvent(k, 2.0f, 0));
    }
    monitor.Process(in, out);
    EXPECT_EQ(monitor.GetCounter(), 40u);
    EXPECT_EQ(out.GetCount(), 41u) << "clock events pass without counting";
    Zove::ControlEvent entry;
    std::memcpy(&entry, monitor.ring[8], 12);
    EXPECT_EQ(entry.noteId, 9);
    std::memcpy(&entry, monitor.ring[7], 12);
    EXPECT_EQ(entry.noteId, 40);
    // Again into the same output: it is emptied and refilled within what it holds.
    Testing::AllocationGuard guard;
    monitor.Process(in, out);
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_EQ(out.GetCount(), 41u);
    EXPECT_EQ(monitor.GetCounter(), 80u);
}
} // namespace
