/*
 * Fills a table of 2^x for x from about -0.5 to 0.5 at start-up; FastExp2 looks up the remainder
 * of x there and applies its nearest integer as an exponent.
 */
#include "dsp/exp2.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace DSP
{
namespace
{
alignas(16) float gExp2Table[1024];

float SixDigits(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return std::strtof(text, nullptr);
}

const bool gExp2Filled = []
{
    for (int i = 0; i < 1022; ++i)
        gExp2Table[i] = SixDigits(std::exp2((i - 510.5) / 1021.0));
    gExp2Table[1022] = gExp2Table[1021];
    gExp2Table[1023] = SixDigits(std::sqrt(0.5));
    return true;
}();
} // namespace

const float* const kExp2_32bit = gExp2Table;

float FastExp2(float x)
{
    // Outside the float range the table has nothing to add.
    if (!(x > -126.0f && x < 128.0f)) return std::exp2(x);
    const float e = std::nearbyint(x);
    const float f = (x - e) * 1021.0f;
    // For x = 0, f is 0 and g is 510; the weight 0.5 then lands midway between 2^(-0.5/1021) and
    // 2^(0.5/1021).
    const int g = static_cast<int>(std::nearbyint(f + 510.0f)) & 1023;
    const float* t = kExp2_32bit;
    const float next = t[(g + 1) & 1023];
    return std::ldexp(t[g] + (next - t[g]) * (510.5f - static_cast<float>(g) + f), static_cast<int>(e));
}
} // namespace DSP
