/*
 * Checks the running mean's bookkeeping and the accuracy of the table-driven power of two. One
 * test follows sum, scale, mean and index through a few adds; the other reads table entries
 * directly, then compares interpolated powers with std::exp2 as a ratio.
 */
#include "dsp/exp2.h"
#include "dsp/moving_average.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MovingAverage, MeanOfTheLastEntriesAfterSetSize)
{
    DSP::MovingAverage<float> average;
    EXPECT_EQ(average.GetSize(), 1u);
    EXPECT_EQ(average.mean, 0.0f);
    average.SetSize(4, 2.0f);
    EXPECT_EQ(average.sum, 8.0f);
    EXPECT_EQ(average.scale, 0.25f);
    EXPECT_EQ(average.mean, 2.0f);
    // 2 2 2 2 -> 6 2 2 2 -> 6 10 2 2: the oldest value leaves first.
    EXPECT_EQ(average.Add(6.0f), 3.0f);
    EXPECT_EQ(average.Add(10.0f), 5.0f);
    for (int i = 0; i < 4; ++i)
        average.Add(1.0f);
    EXPECT_EQ(average.mean, 1.0f);
    // Six adds into four slots: the index wraps to 6 mod 4 = 2.
    EXPECT_EQ(average.index, 2u);

    DSP::MovingAverage<double> zeros(3);
    EXPECT_EQ(zeros.Add(3.0), 1.0);
}

TEST(Exp2Table, EntriesAndInterpolatedPower)
{
    const float* t = DSP::kExp2_32bit;
    EXPECT_FLOAT_EQ(t[1021], 1.41421f);
    EXPECT_FLOAT_EQ(t[1022], 1.41421f);
    EXPECT_FLOAT_EQ(t[1023], 0.707107f);
    EXPECT_FLOAT_EQ(t[0], 0.707107f);
    for (float x : {-20.3f, -1.0f, -0.25f, 0.0f, 0.4f, 0.5f, 3.7f, 30.1f})
        EXPECT_NEAR(DSP::FastExp2(x) / std::exp2(x), 1.0, 5e-6) << x; // six significant digits
}
