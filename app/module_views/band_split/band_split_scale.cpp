/*
 * Maps frequencies to display columns and back on a base-2 log axis, where each octave gets the
 * same width, and tests a column against the crossovers.
 */
#include "app/module_views/band_split/band_split_scale.h"

#include "dsp/exp2.h"

#include <cmath>

namespace Tessaline::BandSplitScale
{
namespace
{
// 1 / ln 2, which turns the natural logs below into base 2.
constexpr float kLog2Mult = 1.4426950408889634f;
} // namespace

float MinLog()
{
    static const float value = 3.912023f * kLog2Mult;
    return value;
}

float MaxLog()
{
    static const float value = 9.998797f * kLog2Mult;
    return value;
}

float ToPosition(float hz, float width)
{
    // On a width of 800, 100 Hz is one octave of about 8.78 above the left edge: 91.1, floored to
    // 91.
    return std::floor((std::log2(hz) - MinLog()) * width / (MaxLog() - MinLog()));
}

float ToFrequency(float x, float width) { return DSP::FastExp2((MaxLog() - MinLog()) * x / width + MinLog()); }

Strova::s32 HoveredCrossover(const float* frequencies, Strova::u32 count, float x, float width)
{
    if (count == 0) return -1;
    const float low = ToFrequency(x - kGrabReach, width), high = ToFrequency(x + kGrabReach, width);
    for (Strova::u32 i = 0; i < count; ++i)
        if (low <= frequencies[i] && frequencies[i] < high) return Strova::s32(i);
    return -1;
}
} // namespace Tessaline::BandSplitScale
