#include "strova/system/base/atomic.h"
#include "dsp/integral32.h"
#include "dsp/moving_average.h"

#include <gtest/gtest.h>

TEST(MovingAverage, AveragesTheLastNValuesOverARing)
{
    DSP::MovingAverage<double> average(4);
    EXPECT_EQ(average.GetAverage(), 0.0);
    for (double v : {1.0, 2.0, 3.0, 4.0})
        average.Update(v);
    EXPECT_DOUBLE_EQ(average.GetAverage(), 2.5);
    EXPECT_EQ(average.GetIndex(), 0u);
    average.Update(9.0);
    EXPECT_DOUBLE_EQ(average.GetAverage(), (2.0 + 3.0 + 4.0 + 9.0) / 4.0);
    EXPECT_EQ(average.GetIndex(), 1u);
}

TEST(Integral32, IsOneWordReadByItsType)
{
    EXPECT_EQ(DSP::Integral32(1.0f).AsUnsigned(), 0x3F800000u);
    EXPECT_EQ(DSP::Integral32(-1).AsUnsigned(), 0xFFFFFFFFu);
    EXPECT_EQ(DSP::Integral32(384u).AsInt(), 384);
    // Compared by bits: the two zeros differ, a NaN equals itself.
    EXPECT_FALSE(DSP::Integral32(0.0f) == DSP::Integral32(-0.0f));
    EXPECT_TRUE(DSP::Integral32(0x7FC00001u) == DSP::Integral32(0x7FC00001u));
    Strova::System::Atomic<float> shared(0.5f);
    shared = 0.25f;
    EXPECT_EQ(shared.Load(), 0.25f);
}
