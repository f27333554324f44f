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
    for (const Case& c : cases)
        for (u32 lane : Of(c.vector).bits)
            EXPECT_EQ(lane, c.bits);
    float min = Of(Vec::kExp2_min).values[0];
    EXPECT_GT(min, -127.0f);
    EXPECT_LT(min, -126.0f);
}

TEST(Vec, SignTables)
{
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
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    volatile float small = 1e-30f;
    volatile float product = small * 1e-10f; // would be a denormal
    EXPECT_EQ(product, 0.0f);
    volatile float denormal = std::bit_cast<float>(1u);
    volatile float sum = denormal + 0.0f; // a denormal operand counts as zero
    EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(sum)), 0u);
}
