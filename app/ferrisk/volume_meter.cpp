/*
 * Turns linear levels into decibels, decibels into bar lengths and those into a pixel layout, each
 * function calling the one before it and keeping no state.
 */
#include "app/ferrisk/volume_meter.h"

#include <cmath>
#include <cstring>

namespace Ferrisk
{
float FastDecibels(float level)
{
    // Written as a negation so that NaN, which fails the comparison, also returns here.
    if (!(level > 0.0f)) return -INFINITY;
    Strova::u32 bits;
    std::memcpy(&bits, &level, 4);
    const float e = static_cast<float>(static_cast<int>((bits >> 23) & 0xFF) - 127);
    const float m = static_cast<float>(bits & 0x7FFFFF) * (1.0f / 8388608.0f);
    return 6.0206f * (e + m * (1.34625f - 0.346247f * m));
}

Strova::u32 MeterLength(float level, Strova::u32 width)
{
    float fraction = FastDecibels(level) / 60.0f + 1.0f;
    // Silence arrives as -INFINITY and becomes 0 here, before lround, which cannot round an
    // infinity.
    fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    return static_cast<Strova::u32>(std::lround(fraction * static_cast<float>(width)));
}

MeterLayout LayOutMeter(float controlWidth, float value, float minimum, float maximum, const float (&levels)[2],
                        const float (&overs)[2])
{
    MeterLayout layout{};
    // Controls of 6 pixels or less get a zero track, so the cast to unsigned below sees no
    // negative width.
    const float w = controlWidth > 6.0f ? controlWidth - 6.0f : 0.0f;
    layout.trackWidth = w;
    layout.overX = controlWidth - 4.0f;
    for (int c = 0; c < 2; ++c)
        layout.channels[c] = {c == 0 ? 7.0f : 14.0f, MeterLength(levels[c], static_cast<Strova::u32>(w)), overs[c] > 0.0f};
    const float span = maximum - minimum;
    layout.pointerX = span > 0.0f ? (value - minimum) / span * w : 0.0f;
    return layout;
}
} // namespace Ferrisk
