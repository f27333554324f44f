#include "dsp/chorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using Strova::Vec::F4;

// A settled engine at 44.1 kHz: oscillator Hz, depth in samples, mix.
void Settle(DSP::Chorus& engine, float hz, float depth, float mix)
{
    engine.SetSampleRate(44100.0f);
    engine.glide.target = engine.glide.current = F4(hz, depth, mix, 0.0f);
    float in[4] = {}, out[4];
    EXPECT_TRUE((engine.Process<DSP::Chorus::kTri, false, true>(in, in, out, out, 4)));
}

// On a ramp, the wet output of a tap d samples deep reads n - 1 - d exactly (the cubic
// read is exact on a line), so the ramp shows every frame's delay.
template <int kShape> std::vector<float> Delays(float depth)
{
    DSP::Chorus engine;
    Settle(engine, 21.0f, depth, 1.0f);
    // A phase step of 1/64 lands on the wrap itself, where "Sat" dips below zero.
    engine.increment = 1.0f / 64.0f;
    engine.phase = 0.0f;
    const int n = 30000;
    std::vector<float> in(n), out(n), right(n);
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(i);
    engine.Process<kShape, false, false>(in.data(), in.data(), out.data(), right.data(), n);
    std::vector<float> delays;
    for (int i = 20000; i < n; ++i)
        delays.push_back(float(i - 1) - out[i]);
    return delays;
}
} // namespace

TEST(ChorusEngine, EveryTapStaysBehindTheWriteAndInsideItsDepth)
{
    for (const std::vector<float>& delays : {Delays<DSP::Chorus::kTri>(16000.0f), Delays<DSP::Chorus::kSin>(16000.0f),
                                             Delays<DSP::Chorus::kSat>(16000.0f), Delays<3>(16000.0f)})
    {
        float lowest = 1e9f, highest = -1e9f;
        for (float d : delays)
        {
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
        // "Sat" dips below zero near the wrap; a tap never reads ahead of the write.
        EXPECT_GE(lowest, -0.01f);
        EXPECT_LE(highest, 16000.01f);
        EXPECT_GT(highest, 15990.0f);
    }
}

TEST(ChorusEngine, AFreshEngineGivesTheDryInput)
{
    DSP::Chorus engine;
    EXPECT_NEAR(engine.glide.coefficient[0], 0.99f, 1e-6f);
    std::vector<float> l = {0.5f, -0.25f, 1.0f}, r = {0.1f, 0.2f, 0.3f};
    std::vector<float> ol(3), orr(3);
    engine.Process<DSP::Chorus::kSin, true, false>(l.data(), r.data(), ol.data(), orr.data(), 3);
    EXPECT_EQ(ol, l);
    EXPECT_EQ(orr, r);
}
