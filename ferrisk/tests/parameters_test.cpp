/*
 * Pins the parameter table, the speed table and the conversion between speed settings and text to
 * fixed values. The speed tests build on each other: a setting from -1 to 1 maps to position (v +
 * 1) x 63.5 in the speed table, and the text shows the entry there as a percentage. Entering text
 * goes the other way, from a speed to a table position and back to a setting.
 */
#include "ferrisk/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Ferrisk;
using Strova::u32;

namespace
{
std::wstring Show(float v)
{
    Strova::Array<wchar_t> text;
    SpeedParamToString(DSP::Integral32(v), text);
    return std::wstring(text.GetView().data, text.GetView().size);
}
float Enter(const wchar_t* text) { return StringToSpeedParam(Strova::Array<wchar_t>(text)).AsFloat(); }
} // namespace

TEST(FerriskParameters, TableOrderSectionsKeysAndDefaults)
{
    struct Row
    {
        Parameter index;
        const wchar_t* name;
        u32 key;
        Strova::u8 mask;
        float min, max, def;
    };
    const Row rows[] = {
        {kRetrig, L"Retrig", 0x858fe8a8, 0x01, 0, 2, 0},      {kGain, L"Gain", 0x85898e88, 0x01, -60, 12, -3},
        {kStart, L"Start", 0x0e1a9edc, 0x02, 0, 1, 0},        {kLength, L"Length", 0xd16e5b14, 0x02, 0, 1, 1},
        {kPitch, L"Pitch", 0x9086b284, 0x04, -36, 36, 0},     {kWrap, L"Wrap", 0x2b2ed926, 0x04, 0, 3, 0},
        {kSpeed, L"Speed", 0x90c0931d, 0x04, -1, 1, 73.0f / 127.0f},
        {kDensity, L"Density", 0x2b243856, 0x04, 0, 1, 0.25f}, {kPan, L"Pan", 0xb3bb7a0b, 0x04, -1, 1, 0},
        {kShapeAmount, L"Shape", 0xd113b2d2, 0x08, 0, 1, 0},  {kFrequency, L"Frequency", 0xcba0a0b1, 0x10, 0, 1, 0.5f},
        {kFilterTone, L"Tone", 0xac3e6779, 0x20, -1, 1, 0},   {kResonance, L"Resonance", 0x53b7f05a, 0x20, 0, 1, 0.25f},
        {kSize, L"Size", 0xc644810a, 0x40, 0, 1, 0.5f},       {kReverbMix, L"Mix", 0xcfb4667d, 0x40, 0, 1, 0},
        {kShapeEnable, L"Shape", 0x0d34efce, 0x80, 0, 1, 1},  {kFilterMode, L"Filter Mode", 0x53b7dc50, 0x80, 0, 2, 1},
    };
    // Two rows are named "Shape", the amount and the switch, so a name does not identify a
    // parameter; the keys differ.
    for (const Row& r : rows)
    {
        const ParameterInfo& p = kParameters[r.index];
        EXPECT_STREQ(p.name, r.name) << r.index;
        EXPECT_EQ(u32(p.key), r.key) << r.index;
        EXPECT_EQ(p.GetMask(), r.mask) << r.index;
        EXPECT_EQ(p.min, r.min) << r.index;
        EXPECT_EQ(p.max, r.max) << r.index;
        EXPECT_EQ(p.def, r.def) << r.index;
    }
    EXPECT_STREQ(kParameters[kFilterMode].items[1], L"BP");
    const u32 sectionKeys[] = {0x858fe8a8, 0x0e1a9edc, 0x9086b284, 0xd113b2d2,
                               0xcba0a0b1, 0x53b7b29c, 0xc644810a, 0x0d34efce};
    for (u32 s = 0; s < kSectionCount; ++s)
        EXPECT_EQ(u32(GetSectionKey(Section(s))), sectionKeys[s]) << kSectionNames[s];
}

TEST(FerriskParameters, SpeedTableFollowsItsRule)
{
    EXPECT_EQ(kSpeedTable[63], 0.0f);
    EXPECT_EQ(kSpeedTable[64], 0.0f);
    EXPECT_EQ(kSpeedTable[0], -8.0f);
    EXPECT_EQ(kSpeedTable[55], -0.102875f);
    EXPECT_EQ(kSpeedTable[91], 0.5f);
    EXPECT_EQ(kSpeedTable[100], 1.0f);
    // This entry lies past the mirrored pairs and repeats the end value, as k = 63 already gives
    // 2^6 / 8 = 8.
    EXPECT_EQ(kSpeedTable[128], 8.0f);
    for (u32 k = 0; k < 64; ++k)
    {
        // Speed doubles every nine entries: k = 27 gives 2^2 / 8 = 0.5 and k = 36 gives 1. Below
        // nine the factor k / 9 pulls the curve down to exactly 0 at k = 0.
        const double s = (k >= 9 ? 1.0 : k / 9.0) * std::exp2((double(k) - 9.0) / 9.0) / 8.0;
        EXPECT_NEAR(kSpeedTable[64 + k], s, s * 2e-5 + 1e-6) << k;
        // Mirrored indices add up to 127, so entries 63 and 64 are both zero.
        EXPECT_EQ(kSpeedTable[63 - k], -kSpeedTable[64 + k]) << k;
    }
}

TEST(FerriskParameters, SpeedTextBothWays)
{
    EXPECT_EQ(Show(73.0f / 127.0f), L"100.0%");
    EXPECT_EQ(Show(-1.0f), L"-800.0%");
    EXPECT_EQ(Show(0.0f), L"0.0%");
    // Setting 0.5 falls at position 95.25, a quarter of the way from 0.680 to 0.735, which gives
    // 0.694.
    EXPECT_EQ(Show(0.5f), L"69.4%");
    EXPECT_EQ(Show(1.0f), L"800.0%");
    EXPECT_EQ(Show(-3.0f), L"-800.0%"); // out of range stays in the table

    EXPECT_FLOAT_EQ(Enter(L"100"), 73.0f / 127.0f);
    // -50 % is entry 36, the mirror of 91, and 36 / 63.5 - 1 = -0.433071.
    EXPECT_NEAR(Enter(L"-50"), -0.433071f, 1e-6f);
    // Speeds beyond the table's 800 % stop at the end of the range.
    EXPECT_EQ(Enter(L"900"), 1.0f);
    EXPECT_EQ(Enter(L"-800"), -1.0f);
    // Two entries hold zero; the upper one, 64, is taken, so the setting comes out slightly above
    // 0.
    EXPECT_NEAR(Enter(L"0"), 64.0f / 63.5f - 1.0f, 1e-7f);
}
