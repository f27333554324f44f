/*
 * Pins the arithmetic that turns group parameters into the values the kernels read. The first
 * tests call the pure functions with known inputs; many compare floats exactly, so a changed
 * approximation shows up. The later ones set parameters through the rig, run an update kernel
 * chosen by a mask of sections, and read the fields of the group and of a voice block attached by
 * hand.
 */
#include "sampler_v3/group_update.h"
#include "sampler_v3/tests/group_rig.h"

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
    } cases[] = {
        {0.0f, 0.0f}, {0.25f, 0.161389694f}, {0.5f, 0.457412839f}, {0.75f, 1.00027621f}, {1.0f, 1.99527967f}};
    for (const auto& c : cases)
        EXPECT_EQ(SamplerV3::GainCurve(c.v), c.g) << c.v;
}

TEST(SamplerGroupUpdate, FreeLfoRateSpansSevenOctavesFromAnEighthHertz)
{
    EXPECT_EQ(SamplerV3::FreeLfoRate(0.0f), 0.125f);
    // The rate is 0.125 times 2 to the power of 7 times the speed. At 0.5 the exact result would
    // be 1.41421; the pinned 1.414 is what the approximated power yields.
    EXPECT_EQ(SamplerV3::FreeLfoRate(0.5f), 1.41400003f);
    EXPECT_EQ(SamplerV3::FreeLfoRate(1.0f), 16.0f);
}

TEST(SamplerGroupUpdate, ShapeMovesFromTriangleToAClippedWave)
{
    const SamplerV3::LfoShapeCoefficients triangle = SamplerV3::ComputeLfoShape(0.0f);
    EXPECT_EQ(triangle.triangleLevel, 1.0f);
    EXPECT_EQ(triangle.shapedLevel, 0.0f);
    // The width is about 1 / (A + 1), here 1/2, within the relative error of 1.5/4096 that SSE
    // allows its reciprocal estimate.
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
    // Entry i holds a period in ticks and the cycles per beat, halving and doubling along the
    // table: 6144 and 1/16 at 0, 384 and 1 at 4, 48 and 8 at 7.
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
        // Speed 4/7 times 7 picks entry 4: 384 ticks, one cycle per beat, so 2 Hz at 2 beats per
        // second. Mults 0 to 4 scale the rate by 1/2, 2/3, 1, 3/2 and 2 and the period by the
        // inverse, so mult 1 gives 576 ticks.
        const SamplerV3::SyncedLfoRate r = SamplerV3::ComputeSyncedLfoRate(4.0f / 7.0f, c.mult, table, 2.0f);
        EXPECT_EQ(r.rate, c.hz) << c.mult;
        EXPECT_EQ(r.lockPeriod, c.period) << c.mult;
        EXPECT_NEAR(r.lockScale, 1.0f / static_cast<float>(c.period), 1e-9f) << c.mult;
    }
    // Speed 1 is the last note value ("1/32"), 0.99 the one before.
    EXPECT_EQ(SamplerV3::ComputeSyncedLfoRate(1.0f, 2, table, 1.0f).lockPeriod, 48u);
    // 0.99 times 7 is 6.93, which is cut down to entry 6, not rounded to 7.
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
    // Speeds clamp to entries 0 and 7, with NaN landing on 0; mults clamp to 0 and 4. So mult 9
    // halves 6144 to 3072 and mult -3 doubles it to 12288.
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
using F4 = Strova::Vec::F4;
using DSP::Integral32;

TEST(SamplerGroupUpdate, EnvelopePagesBecomeTimesSustainAndVelocity)
{
    const Integral32 six[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const Integral32 four[4] = {0.1f, 0.2f, 0.3f, 0.6f};
    const struct
    {
        const Integral32* page;
        bool full, sustain;
        F4 durations;
        float level;
    } cases[] = {
        {six, true, true, F4(0.1f, 0.2f, 0.3f, 0.5f), 0.4f},
        {six, true, false, F4(0.1f, 0.2f, 0.3f, 0.5f), 0.0f},
        {four, false, false, F4(0.1f, 0.2f, 0.3f, SamplerV3::GroupImpl::kDefaultReleaseTime), 0.0f},
        {four, false, true, F4(0.1f, 0.0f, 0.0f, 0.3f), 1.0f},
    };
    for (const auto& c : cases)
    {
        // A full page has its level in value 3, replaced by 0 with sustain off, and its release in
        // value 4. In a short page the third value is the release when sustain is on, with the
        // middle times 0 and the level 1; otherwise it is the third time and the release is a
        // default.
        const SamplerV3::EnvelopeSettings e = SamplerV3::ReadEnvelopePage(c.page, c.full, c.sustain);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(e.durations[k], c.durations[k]) << c.full << c.sustain << k;
        EXPECT_EQ(e.sustain, c.level) << c.full << c.sustain;
        EXPECT_EQ(e.velocity, 0.6f) << c.full << c.sustain;
    }
}

TEST(SamplerGroupUpdate, SectionsWriteTheGroupsKernelValues)
{
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    const Integral32* main = g.mainPage.values;
    rig.Set(main + 0, Integral32(-7.5f));
    // This is the bit pattern of -0.0f, which equals zero as a float, so reverse has to be decided
    // on the bits.
    rig.Set(main + 1, Integral32(0x80000000u));
    rig.Set(main + 2, Integral32(0.75f));
    rig.Set(main + 3, Integral32(-1.5f));
    rig.Set(g.enginePage.values + 1, Integral32(0.25f));
    rig.Set(g.fxPage.values + 7, Integral32(0.125f));
    g.pitchFlags = 0;
    g.ampEnvEnabled = 0;
    g.releaseEnvFlags = 0x06;
    rig.Update(0x0F);
    EXPECT_EQ(g.pitchValues[0], -7.5f);
    EXPECT_EQ(g.pitchValues[2], 0.25f);
    EXPECT_EQ(g.reverse, 1) << "a negative zero switches reverse on";
    EXPECT_EQ(g.ampValues[0], 1.00027621f);
    EXPECT_EQ(g.ampValues[1], -1.5f) << "pan is copied, not clamped";
    EXPECT_EQ(g.fxValues[7], 0.125f);
    EXPECT_EQ(g.pitchFlags, 0x07);
    EXPECT_EQ(g.releaseEnvFlags, 0x04) << "the envelope is off: bit 1 cleared, the others kept";
    g.ampEnvEnabled = 1;
    rig.Update(0x08);
    EXPECT_EQ(g.releaseEnvFlags, 0x06);
}

TEST(SamplerGroupUpdate, EntriesWithAndWithoutThePadBitAgree)
{
    // Every entry i below 16 and its twin i + 16 leave the same group values.
    auto run = [](u32 index)
    {
        // Each run builds a fresh rig, so no value left by one entry can hide a difference in its
        // twin.
        GroupRig rig;
        SamplerV3::GroupImpl& g = rig.G();
        rig.Set(g.mainPage.values + 2, Integral32(0.5f));
        rig.Set(g.lfoPages[1].values + 2, Integral32(0.3f));
        rig.Update(static_cast<u8>(index));
        std::vector<float> v;
        for (int k = 0; k < 4; ++k)
            for (F4 x : {g.pitchValues, g.ampValues, g.ampEnvDurations, g.modEnvDurations[2],
                         g.lfos[1].lfoIncrement, g.lfos[1].lfoShapeWidth})
                v.push_back(x[k]);
        v.insert(v.end(),
                 {g.fxValues[0], g.ampEnvSustain, g.modEnvVelocity[0], static_cast<float>(g.pitchFlags),
                  static_cast<float>(g.releaseEnvFlags), static_cast<float>(g.reverse)});
        return v;
    };
    for (u32 index : {0u, 1u, 6u, 15u, 0x41u, 0x6Fu})
        EXPECT_EQ(run(index), run(index | 0x10)) << index;
}

TEST(SamplerGroupUpdate, RateEditsAndTempoChangesReachHeldNotes)
{
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    // The block joins before the update, since the kernel passes new LFO increments on to the
    // blocks active at that moment.
    SamplerV3::VoiceBlockImpl& b = rig.Take(0);
    rig.Set(g.lfoPages[0].values + 2, Integral32(0.5f));
    rig.Update(0x40);
    const F4 rate = g.lfos[0].lfoIncrement;
    // 48000 Hz in steps of four samples is 12000 steps per second, so the increment is in cycles
    // per step.
    EXPECT_EQ(rate[0], 1.41400003f * (1.0f / 12000.0f));
    EXPECT_EQ(b.lfo[0].lfoIncrement[3], rate[3]);

    // Synced at 384 ticks per beat: a new tempo moves the held note's LFO with the group.
    rig.network->SetVariable(Zove::kPPQ, 384u);
    g.lfos[0].lfoSyncMode = 1;
    rig.C().tempo = 2.0f;
    rig.Update(0x40);
    // Speed 0.5 times 7 is 3.5, cut to entry 3: 768 ticks and half a cycle per beat.
    EXPECT_EQ(g.lfos[0].lfoRate[0], 1.0f) << "the note value 1/2, Mult One, at 2 beats per second";
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(b.lfo[0].lfoIncrement[lane], g.lfos[0].lfoIncrement[lane]);
    EXPECT_EQ(g.lfos[0].lfoLockPeriod, 768u);

    // Back to free: the rate is the free one again, the lock period stays.
    g.lfos[0].lfoSyncMode = 0;
    rig.Update(0x40);
    EXPECT_EQ(g.lfos[0].lfoRate[0], 1.41400003f);
    EXPECT_EQ(g.lfos[0].lfoLockPeriod, 768u);
}
} // namespace SamplerTest
