/*
 * Checks the shared vector constants bit by bit, the denormal handling left by the static
 * initialisers, and the float lane type built on them. The constants are read through a helper
 * that copies a vector into integer and float lanes alike, because a pattern such as all ones is a
 * NaN and equals nothing as a float. The approximations are held to error bounds against exact
 * values or the standard library.
 */
#include "strova/data/type_v4.h"
#include "strova/data/vec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace Strova;

namespace
{
struct Lanes
{
    u32 bits[4];
    float values[4];
};

Lanes Of(const Vec::V4& v)
{
    Lanes lanes;
    std::memcpy(lanes.bits, &v, 16);
    std::memcpy(lanes.values, &v, 16);
    return lanes;
}
} // namespace

TEST(Vec, ConstantsHoldTheirBitPatterns)
{
    struct Case
    {
        const Vec::V4& vector;
        u32 bits;
    };
    const Case cases[] = {
        {Vec::kTrueV4, 0xFFFFFFFFu},
        {Vec::kFalseV4, 0},
        {Vec::kfMinusOne, 0xBF800000u},
        {Vec::kfOne, 0x3F800000u},
        {Vec::kiOne, 1},
        {Vec::kSignMaskV4, 0x80000000u},
        {Vec::f_m_zero, 0x80000000u},
        {Vec::kfRcp2, 0x3F000000u},
        {Vec::_ps_exp_hi, 0x42B0C0A5u},
        {Vec::_ps_exp_lo, 0xC2B0C0A5u},
        {Vec::_ps_cephes_LOG2EF, 0x3FB8AA3Bu},
        {Vec::_ps_cephes_exp_C2, 0xB95E8083u},
        {Vec::_ps_cephes_exp_p0, 0x39506967u},
        {Vec::_ps_cephes_exp_p4, 0x3E2AAAAAu},
        {Vec::kExp2_max, 0x43010000u},
        {Vec::kExp2_min, 0xC2FDFFFFu},
        {Vec::kExpBase, 127},
        {Vec::kLog2_exp, 0x7F800000u},
        {Vec::kLog2_mant, 0x007FFFFFu},
    };
    // Naming the member in the loop header keeps the temporary Lanes alive until the loop ends.
    for (const Case& c : cases)
        for (u32 lane : Of(c.vector).bits)
            EXPECT_EQ(lane, c.bits);
    // The pattern is 2^-17 above -127, so the value must lie strictly between the two whole
    // numbers.
    float min = Of(Vec::kExp2_min).values[0];
    EXPECT_GT(min, -127.0f);
    EXPECT_LT(min, -126.0f);
}

TEST(Vec, SignTables)
{
    // 5 is 0b0101: bits 0 and 2 are set, so lanes 0 and 2 are negative.
    Lanes five = Of(Vec::kSigns[5]);
    EXPECT_EQ(five.values[0], -1.0f);
    EXPECT_EQ(five.values[1], 1.0f);
    EXPECT_EQ(five.values[2], -1.0f);
    EXPECT_EQ(five.values[3], 1.0f);
    for (float v : Of(Vec::kSigns[0]).values)
        EXPECT_EQ(v, 1.0f);
    for (float v : Of(Vec::kSigns[15]).values)
        EXPECT_EQ(v, -1.0f);
}

// The tests run on the thread that ran the static initialisers.
TEST(Vec, LoadingThreadFlushesDenormalsToZero)
{
    EXPECT_TRUE(Vec::init);
    // The flag above is true even where Initalise skips Init, so the register itself is checked:
    // 0x0040 is denormals-are-zero, 0x8000 flush-to-zero.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    // volatile forces the arithmetic to happen at run time, under the thread's control register,
    // instead of being folded by the compiler.
    volatile float small = 1e-30f;
    volatile float product = small * 1e-10f; // would be a denormal
    EXPECT_EQ(product, 0.0f);
    volatile float denormal = std::bit_cast<float>(1u);
    volatile float sum = denormal + 0.0f; // a denormal operand counts as zero
    // Compared as bits, since with denormals-are-zero a float comparison would also call a
    // denormal equal to zero.
    EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(sum)), 0u);
}

TEST(TypeV4, PowersOfTwoFollowExp2)
{
    struct Case
    {
        const char* name;
        float (*function)(float);
        double relative;
    };
    const Case cases[] = {
        {"quartic", [](float x) { return Vec::Exp2(x); }, 4e-6},
        {"cubic", [](float x) { return Vec::Exp2Cubic(x); }, 1e-3},
    };
    for (const Case& c : cases)
    {
        double worst = 0;
        // Adding 0.01f drifts from round values, which does no harm: both sides are computed from
        // the same x.
        for (float x = -20.0f; x <= 20.0f; x += 0.01f)
            worst = std::max(worst, std::fabs(c.function(x) / std::exp2(double(x)) - 1));
        EXPECT_LT(worst, c.relative) << c.name;
        // Whole powers come out exact enough to read back as themselves.
        EXPECT_NEAR(c.function(3.0f), 8.0f, 8.0f * c.relative) << c.name;
    }
    // The quartic clamps: far below the range it stays a tiny positive number, never wraps.
    EXPECT_NEAR(Vec::Exp2(127.0f), std::ldexp(1.0f, 127), std::ldexp(1.0f, 110));
    // The clamp leaves x just above -127, so k is -127 and the exponent field 127 + k is 0, which
    // is why zero is allowed here. Unclamped, 127 - 500 = -373 would wrap to field 139 and read as
    // about 4096.
    EXPECT_GE(Vec::Exp2(-500.0f), 0.0f);
    EXPECT_LT(Vec::Exp2(-500.0f), 1e-37f);
    Vec::F4 lanes = Vec::Exp2(Vec::F4(0.0f, 1.0f, -1.0f, 0.5f));
    EXPECT_NEAR(lanes[1], 2.0f, 1e-5f);
    EXPECT_NEAR(lanes[2], 0.5f, 1e-5f);
    EXPECT_NEAR(lanes[3], std::sqrt(2.0f), 1e-5f);
}

TEST(TypeV4, ReciprocalsAndLaneOperations)
{
    for (float a : {0.001f, 0.3f, 1.0f, 7.0f, 250.0f, 44100.0f})
    {
        EXPECT_NEAR(Vec::RcpEstimate(a) * a, 1.0f, 1e-3f) << a;
        // If a * r is 1 + e, the Newton step gives 1 - e * e: an error near 4e-4 drops to about
        // 1.6e-7.
        EXPECT_NEAR(Vec::Rcp(a) * a, 1.0f, 1e-6f) << a;
    }
    Vec::F4 a(1, -2, 3, -4), b(0.5f, 0.5f, 5, 5);
    Vec::F4 mask = a < b;
    // Lane 0 compares 1 < 0.5 and fails, the other three hold; lane 0 is the lowest bit, hence
    // 0b1110.
    EXPECT_EQ(mask.Mask(), 0b1110);
    // Select takes its last argument where the mask is set, so with a < b this picks the larger
    // value of each lane.
    Vec::F4 picked = Vec::Select(mask, a, b);
    EXPECT_EQ(picked[0], 1);
    EXPECT_EQ(picked[1], 0.5f);
    EXPECT_EQ(Vec::Abs(a)[3], 4);
    EXPECT_EQ(Vec::Clamp(a, Vec::F4(-1.0f), Vec::F4(2.0f))[2], 2);
    a.Set(2, 9);
    EXPECT_EQ(a[2], 9);
    EXPECT_EQ(a[0], 1);
}
