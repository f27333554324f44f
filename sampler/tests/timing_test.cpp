/*
 * Checks the arithmetic the sampler derives from sample rate, PPQ and polyphony, along with the
 * clamps and the choice of group ids. Apart from the voice pools these are plain values, so no
 * engine is built. Rejected input must leave the earlier results in place, which is why the checks
 * run in sequence on one Timing object.
 */
#include "sampler/tests/support.h"
#include "sampler/timing.h"
#include "sampler/voice_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace SamplerV2Test
{
TEST(SamplerV2Timing, SampleRateAndPPQ)
{
    Sampler::Timing t;
    EXPECT_EQ(t.sampleRate, 4.0f);
    EXPECT_EQ(t.chokeCoefficient, 1.0f);
    ASSERT_TRUE(t.SetSampleRate(44100.0f));
    // The control rate is a quarter of the sample rate: 44100 / 4 = 11025.
    EXPECT_EQ(t.controlRate, 11025.0f);
    EXPECT_NEAR(t.channels[0].coefficient[0], 0.0033360f, 2e-7f);
    // The coefficient is such that 0.01 remains after 1378.125 control steps, an eighth of a
    // second; channel 1 takes 1102.5 steps, a tenth.
    EXPECT_NEAR(t.channels[0].coefficient[0], 1.0f - std::pow(0.01f, 1.0f / 1378.125f), 2e-7f);
    EXPECT_NEAR(t.channels[1].coefficient[0], 1.0f - std::pow(0.01f, 1.0f / 1102.5f), 2e-7f);
    EXPECT_NEAR(t.chokeCoefficient, 0.997284f, 2e-6f);
    for (float bad : {0.0f, -1.0f, NAN, INFINITY})
    {
        EXPECT_FALSE(t.SetSampleRate(bad));
        EXPECT_EQ(t.controlRate, 11025.0f);
        EXPECT_NEAR(t.chokeCoefficient, 0.997284f, 2e-6f);
    }

    EXPECT_FALSE(t.SetPPQ(0));
    EXPECT_EQ(t.ppqReciprocal, 1.0f);
    ASSERT_TRUE(t.SetPPQ(96));
    EXPECT_FLOAT_EQ(t.ppqReciprocal, 1.0f / 96);
    // Ticks are PPQ divided by the multiplier: 96 / 0.0625 = 1536, and 96 / 8 = 12.
    EXPECT_EQ(t.divisions[0].ticks, 1536.0f);
    EXPECT_EQ(t.divisions[0].multiplier, 0.0625f);
    EXPECT_EQ(t.divisions[4].ticks, 96.0f);
    EXPECT_EQ(t.divisions[7].ticks, 12.0f);
    EXPECT_EQ(t.divisions[7].multiplier, 8.0f);
}

TEST(SamplerV2Timing, PoolSizesAndClamps)
{
    struct Case
    {
        u16 maximum;
        u32 blocks;
    };
    // A block holds four voices and the count rounds up, so 30 voices need 8 blocks; a maximum of
    // 0 still gets one.
    for (const Case c : {Case{32, 8}, Case{30, 8}, Case{0, 1}, Case{1, 1}})
    {
        Sampler::VoicePool pool(c.maximum);
        ASSERT_EQ(pool.GetBlockCount(), c.blocks) << c.maximum;
        EXPECT_EQ(pool.ring.GetSize(), 4 * c.blocks);
        // Free list in array order; every ring slot on lane 0 of the first block.
        u32 i = 0;
        for (auto* block = pool.freeList.GetFirst(); block; block = block->GetNext(), ++i)
            EXPECT_EQ(static_cast<Sampler::VoiceBlock*>(block)->index, i);
        EXPECT_EQ(i, c.blocks);
        for (auto* slot : pool.ring)
            EXPECT_EQ(slot, &pool.GetBlock(0).voices[0]);
    }

    Sampler::Config config{};
    Testing::FakeSlicerEngine::Configure(config);
    EXPECT_EQ(Sampler::ClampPolyphony(config, 40), 32u);
    EXPECT_EQ(Sampler::ClampPolyphony(config, 0), 1u);
    EXPECT_EQ(Sampler::ClampPolyphony(config, 16), 16u);
    config.maxPolyphony = 0;
    EXPECT_EQ(Sampler::ClampPolyphony(config, 5), 1u);

    // Clamped before narrowing to a byte, where 256 would turn into 0 and 300 into 44.
    EXPECT_EQ(Sampler::ClampOutputs(300), 255);
    EXPECT_EQ(Sampler::ClampOutputs(256), 255);
    EXPECT_EQ(Sampler::ClampOutputs(0), 0);
    EXPECT_EQ(Sampler::ClampBus(0, 2), 0);
    EXPECT_EQ(Sampler::ClampBus(3, 2), 1);
    EXPECT_EQ(Sampler::ClampBus(7, 2), 1);
    // With an output count of 0 the bus is passed through instead of being held to the last
    // output.
    EXPECT_EQ(Sampler::ClampBus(7, 0), 7);
}

TEST(SamplerV2Timing, GroupIdsSkipListedOnesAndWrap)
{
    std::set<u16> listed = {0, 1, 2, 5};
    auto holds = [&](u16 id) { return listed.count(id) != 0; };
    // The counter is the first candidate: 1 and 2 are listed, so 3 is taken and the search goes on
    // from 4.
    u16 counter = 1; // after a reset, beside group 0
    EXPECT_EQ(Sampler::TakeGroupId(counter, holds), 3);
    EXPECT_EQ(Sampler::TakeGroupId(counter, holds), 4);
    EXPECT_EQ(Sampler::TakeGroupId(counter, holds), 6);
    counter = 0xFFFF;
    EXPECT_EQ(Sampler::TakeGroupId(counter, holds), 0xFFFF);
    EXPECT_EQ(Sampler::TakeGroupId(counter, holds), 3); // wrapped past 0, 1, 2
}
} // namespace SamplerV2Test
