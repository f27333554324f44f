#include "sampler_v3/mod_sources.h"

#include <gtest/gtest.h>

#include <limits>

namespace SamplerTest
{
using F4 = Strova::Vec::F4;

namespace
{
struct EnvParams
{
    F4 attackIncrement, holdEnd;
};
struct EnvState
{
    F4 phase, multiplier, factor, target, range, level;
};
} // namespace

TEST(SamplerModSources, EnvelopeRisesHoldsDecaysAndReleases)
{
    const EnvParams p{F4(0.25f), F4(1.0f)};
    EnvState e{F4(0.0f), F4(0.5f), F4(1.0f), F4(0.5f), F4(0.5f), F4(1.0f)};
    // The fourth step reaches the hold end and already multiplies.
    for (float expected : {0.25f, 0.5f, 0.75f, 0.75f, 0.625f, 0.5625f})
        EXPECT_EQ(SamplerV3::StepEnvelope(p, e)[2], expected);

    // Released at 0.75 with a multiplier of 0.5.
    EnvState r{F4(1.0f), F4(0.5f), F4(1.0f), F4(0.0f), F4(0.75f), F4(0.75f)};
    EXPECT_EQ(SamplerV3::StepEnvelope(p, r)[0], 0.375f);
    EXPECT_EQ(SamplerV3::StepEnvelope(p, r)[0], 0.1875f);
}

TEST(SamplerModSources, PhaseFoldsWithTiesToEven)
{
    const F4 p = SamplerV3::AdvanceLfoPhase(F4(0.0f), F4(0.5f, -0.5f, 1.5f, 0.75f));
    EXPECT_EQ(p[0], 0.5f);
    EXPECT_EQ(p[1], -0.5f);
    EXPECT_EQ(p[2], -0.5f);
    EXPECT_EQ(p[3], -0.25f);
}

TEST(SamplerModSources, TriangleAndParabolicWaves)
{
    // The triangle from a start phase of 0.25 with a quarter cycle per step: 1, 0, -1, 0.
    F4 phase(0.25f);
    for (float expected : {1.0f, 0.0f, -1.0f, 0.0f})
    {
        phase = SamplerV3::AdvanceLfoPhase(F4(0.25f), phase);
        EXPECT_EQ(SamplerV3::LfoWave(phase, F4(0.5f), F4(1.0f), F4(0.0f))[1], expected);
    }
    // The parabolic sine 2t - t|t|: t = 1 at phase 0.5, t = 0.5 at phase 0.375.
    const F4 wave = SamplerV3::LfoWave(F4(0.5f, 0.375f, -0.375f, 0.0f), F4(0.5f), F4(0.0f), F4(2.0f));
    EXPECT_EQ(wave[0], 1.0f);
    EXPECT_EQ(wave[1], 0.75f);
    EXPECT_EQ(wave[2], 0.75f);
    EXPECT_EQ(wave[3], -1.0f);
    // A narrow width clips the wave at plus and minus w.
    const F4 clipped = SamplerV3::LfoWave(F4(0.5f, 0.0f, 0.3f, 0.2f), F4(0.01f), F4(0.0f), F4(100.0f));
    EXPECT_FLOAT_EQ(clipped[0], 1.0f);
    EXPECT_FLOAT_EQ(clipped[1], -1.0f);
}

TEST(SamplerModSources, TableIsAStepFunctionOfThePosition)
{
    SamplerV3::TablePoints points;
    points.Insert(-2147483648.0f, 0.0f);
    for (auto [x, v] : {std::pair{0.0f, 0.2f}, {1.0f, 0.8f}, {2.0f, 0.4f}, {4.0f, 0.4f}})
        points.Insert(x, v);
    const struct
    {
        float y, v;
    } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.2f}, {1.0f, 0.2f}, {1.0001f, 0.8f}, {3.9f, 0.4f}, {4.0f, 0.4f}};
    for (const auto& c : cases)
        EXPECT_EQ(SamplerV3::LookupTable(points, c.y), c.v) << c.y;
    // Nothing below: the last pair; a position that is not a number finds it too.
    EXPECT_EQ(SamplerV3::LookupTable(points, -3e9f), 0.4f);
    EXPECT_EQ(SamplerV3::LookupTable(points, std::numeric_limits<float>::quiet_NaN()), 0.4f);

    // 3.9 advanced by 0.2 continues from 0.1; exactly 4.0 stays.
    const F4 y = SamplerV3::AdvanceTablePosition(F4(0.1f), F4(2.0f), F4(1.0f), F4(3.9f), F4(4.0f));
    EXPECT_EQ(y[0], (0.1f * 2.0f + 3.9f) - 4.0f);
    EXPECT_EQ(SamplerV3::LookupTable(points, y)[0], 0.2f);
    EXPECT_EQ(SamplerV3::AdvanceTablePosition(F4(0.0f), F4(2.0f), F4(1.0f), F4(4.0f), F4(4.0f))[0], 4.0f);
}
} // namespace SamplerTest
