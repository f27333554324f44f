#include "sampler_v3/group_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace SamplerTest
{
using SamplerV3::ComponentImpl;

TEST(SamplerGroupUpdate, GainCurvePassesUnityAtThreeQuarters)
{
    const struct
    {
        float v, g;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.161389694f}, {0.5f, 0.457412839f}, {0.75f, 1.00027621f}, {1.0f, 1.99527967f}};
    for (const auto& c : cases)
        EXPECT_EQ(SamplerV3::GainCurve(c.v), c.g) << c.v;
}

TEST(SamplerGroupUpdate, FreeLfoRateSpansSevenOctavesFromAnEighthHertz)
{
    EXPECT_EQ(SamplerV3::FreeLfoRate(0.0f), 0.125f);
    EXPECT_EQ(SamplerV3::FreeLfoRate(0.5f), 1.41400003f);
    EXPECT_EQ(SamplerV3::FreeLfoRate(1.0f), 16.0f);
}

TEST(SamplerGroupUpdate, ShapeMovesFromTriangleToAClippedWave)
{
    const SamplerV3::LfoShapeCoefficients triangle = SamplerV3::ComputeLfoShape(0.0f);
    EXPECT_EQ(triangle.triangleLevel, 1.0f);
    EXPECT_EQ(triangle.shapedLevel, 0.0f);
    EXPECT_NEAR(triangle.width, 0.5f, 0.5f * 1.5f / 4096);

    const SamplerV3::LfoShapeCoefficients sine = SamplerV3::ComputeLfoShape(0.5f);
    EXPECT_EQ(sine.triangleLevel, 0.0f);
    EXPECT_EQ(sine.shapedLevel, 2.0000026f);

    // 40 dB of drive: A = 100.005287, d = A + 1.
    const SamplerV3::LfoShapeCoefficients square = SamplerV3::ComputeLfoShape(1.0f);
    EXPECT_EQ(square.shapedLevel, 101.005287f);
    EXPECT_NEAR(square.width, 1.0f / 101.005287f, 1.5f / 4096 / 101.0f);
}

namespace
{
// The component's table at 384 ticks per beat.
void FillSyncTable(ComponentImpl::SyncDivision (&table)[8], float ppq)
{
    for (int i = 0; i < 8; ++i)
        table[i] = {ppq * std::ldexp(1.0f, 4 - i), std::ldexp(1.0f, i - 4)};
}
} // namespace

TEST(SamplerGroupUpdate, SyncedRatesFollowNoteValueMultAndTempo)
{
    ComponentImpl::SyncDivision table[8];
    FillSyncTable(table, 384.0f);
    const struct
    {
        int mult;
        float hz;
        unsigned period;
    } cases[] = {{2, 2.0f, 384}, {0, 1.0f, 768}, {1, 1.3333334f, 576}, {3, 3.0f, 256}, {4, 4.0f, 192}};
    for (const auto& c : cases)
    {
        const SamplerV3::SyncedLfoRate r = SamplerV3::ComputeSyncedLfoRate(4.0f / 7.0f, c.mult, table, 2.0f);
        EXPECT_EQ(r.rate, c.hz) << c.mult;
        EXPECT_EQ(r.lockPeriod, c.period) << c.mult;
        EXPECT_NEAR(r.lockScale, 1.0f / static_cast<float>(c.period), 1e-9f) << c.mult;
    }
    // Speed 1 is the last note value ("1/32"), 0.99 the one before.
    EXPECT_EQ(SamplerV3::ComputeSyncedLfoRate(1.0f, 2, table, 1.0f).lockPeriod, 48u);
    EXPECT_EQ(SamplerV3::ComputeSyncedLfoRate(0.99f, 2, table, 1.0f).lockPeriod, 96u);
}

TEST(SamplerGroupUpdate, OutOfRangeSpeedAndMultStayInsideTheTables)
{
    ComponentImpl::SyncDivision table[8];
    FillSyncTable(table, 384.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float speed;
        int mult;
        unsigned period;
    } cases[] = {{1.5f, 2, 48}, {-0.5f, 2, 6144}, {nan, 2, 6144}, {0.0f, 9, 3072}, {0.0f, -3, 12288}};
    for (const auto& c : cases)
        EXPECT_EQ(SamplerV3::ComputeSyncedLfoRate(c.speed, c.mult, table, 1.0f).lockPeriod, c.period)
            << c.speed << " " << c.mult;
}

TEST(SamplerGroupUpdate, WithoutTickResolutionTheLockScaleIsZeroNotInfinite)
{
    ComponentImpl::SyncDivision table[8] = {};
    const SamplerV3::SyncedLfoRate r = SamplerV3::ComputeSyncedLfoRate(0.5f, 2, table, 2.0f);
    EXPECT_EQ(r.rate, 0.0f);
    EXPECT_EQ(r.lockPeriod, 0u);
    EXPECT_EQ(r.lockScale, 0.0f);
}
} // namespace SamplerTest
