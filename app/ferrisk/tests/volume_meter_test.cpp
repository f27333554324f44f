// The level meter: its fast decibels against a float32 port of the formula (exact) and against
// 20 log10 (close), and the bar lengths and lights it lays out.
#include "app/ferrisk/volume_meter.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace
{
using Strova::u32;

// Every operation rounded to float32, as the meter computes.
const char kModel[] = R"(
import struct, sys
def f(x): return struct.unpack('f', struct.pack('f', x))[0]
for line in sys.stdin:
    level = f(float(line))
    bits = struct.unpack('I', struct.pack('f', level))[0]
    e = f(((bits >> 23) & 0xFF) - 127)
    m = f(f(bits & 0x7FFFFF) * f(1.0 / 8388608.0))
    inner = f(f(1.34625) - f(f(0.346247) * m))
    print(repr(f(f(6.0206) * f(e + f(m * inner)))))
)";

TEST(VolumeMeter, TheFastDecibelsMatchTheirModelAndStayNear20Log10)
{
    std::vector<float> levels;
    // The factor 1.37 lands between powers of two, so m takes many values.
    for (float l = 1.0e-4f; l < 8.0f; l *= 1.37f)
        levels.push_back(l);
    // 0.5, 1 and 2 have a mantissa part of 0; 0.999 sits at the other end, with e = -1 and m just
    // under 1.
    levels.insert(levels.end(), {0.1f, 0.5f, 1.0f, 2.0f, 0.0005f, 0.999f});
    std::ostringstream input;
    // Nine significant digits give back the same float32 when Python parses them; the default six
    // can lose some, and the exact comparison below would fail.
    input.precision(9);
    for (float l : levels)
        input << l << "\n";
    const std::vector<double> model = Testing::PythonNumbers(kModel, input.str());
    ASSERT_EQ(model.size(), levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const float db = Ferrisk::FastDecibels(levels[i]);
        EXPECT_EQ(db, static_cast<float>(model[i])) << levels[i];
        // The quadratic strays furthest near m = 0.18, about 0.046 dB too low, so this bound
        // leaves little room for changed coefficients.
        EXPECT_NEAR(db, 20.0 * std::log10(double(levels[i])), 0.05) << levels[i];
    }
    EXPECT_EQ(Ferrisk::FastDecibels(1.0f), 0.0f);
    EXPECT_EQ(Ferrisk::FastDecibels(0.0f), -INFINITY);
    EXPECT_EQ(Ferrisk::FastDecibels(-0.5f), -INFINITY);
    EXPECT_EQ(Ferrisk::FastDecibels(NAN), -INFINITY);
}

TEST(VolumeMeter, BarsCoverTheLast60DecibelsAndLightOnlyWhileOver)
{
    const u32 w = 86; // a 92-pixel control
    const struct
    {
        float level;
        u32 length;
    } cases[] = {
        {0.1f, u32(std::lround(w * (1.0f + Ferrisk::FastDecibels(0.1f) / 60.0f)))}, // about two thirds
        {0.0005f, 0}, {0.0f, 0}, {1.0f, w}, {4.0f, w}, {0.001f, 0},
    };
    // 0.001 comes out near -60.01 dB and 0.0005 near -66, so both clamp to 0; 4.0 is about +12 dB
    // and clamps to the full 86.
    for (const auto& c : cases)
        EXPECT_EQ(Ferrisk::MeterLength(c.level, w), c.length) << c.level;
    // 0.1 comes out near -19.97 dB, a fraction of 0.667, and 86 times that is about 57.4: 57
    // pixels.
    EXPECT_EQ(Ferrisk::MeterLength(0.1f, w), u32(std::lround(0.6667 * w)));

    const Ferrisk::MeterLayout layout = Ferrisk::LayOutMeter(92.0f, 0.75f, 0.0f, 1.0f, {1.0f, 0.1f}, {0.5f, 0.0f});
    EXPECT_EQ(layout.trackWidth, 86.0f);
    EXPECT_EQ(layout.overX, 88.0f);
    EXPECT_EQ(layout.channels[0].y, 7.0f);
    EXPECT_EQ(layout.channels[1].y, 14.0f);
    EXPECT_EQ(layout.channels[0].length, 86u);
    EXPECT_TRUE(layout.channels[0].over);
    EXPECT_FALSE(layout.channels[1].over) << "an over value of 0 is not over";
    // 0.75 of the range 0 to 1 over the 86-pixel track.
    EXPECT_FLOAT_EQ(layout.pointerX, 64.5f);
}
} // namespace
