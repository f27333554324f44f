/*
 * Pulls both channels towards their mean by one shared amount, either gliding to its target or
 * fixed. The moving form advances the amount once per group of four frames and keeps its place in
 * the group between calls; the settled form only reads the amount.
 */
#include "engine/effects/stereo_width_core.h"

#include "strova/data/type_v4.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::Engine
{
namespace
{
using Strova::u32;
using Strova::Vec::F4;

// Both inputs are loaded before either store, so a call may work in place. With x = 1, y = 0 and c
// = 0.5 the results are 0.75 and 0.25.
inline void Four(const float* a, const float* b, float* outL, float* outR, u32 i, F4 c)
{
    const F4 x = F4::LoadUnaligned(a + i), y = F4::LoadUnaligned(b + i);
    const F4 mid = (x + y) * F4(0.5f);
    ((mid - x) * c + x).StoreUnaligned(outL + i);
    ((mid - y) * c + y).StoreUnaligned(outR + i);
}

inline void One(const float* a, const float* b, float* outL, float* outR, u32 i, float c)
{
    const float x = a[i], y = b[i], mid = (x + y) * 0.5f;
    outL[i] = (mid - x) * c + x;
    outR[i] = (mid - y) * c + y;
}
} // namespace

void StereoWidthCore::SetSampleRate(float rate)
{
    // 2^-6.643856 is 0.01, so about 1% of a jump is left after timeMs. At 44100 Hz and 50 ms that
    // takes 551 steps, a coefficient near 0.0083.
    coefficient = 1.0f - Strova::Vec::Exp2Cubic(-6.643856f / std::fmax(1.0f, 0.00025f * rate * timeMs));
}

bool StereoWidthCore::ProcessMoving(u32 frames, const float* inL, const float* inR, float* outL, float* outR)
{
    const float* a = swap ? inR : inL;
    const float* b = swap ? inL : inR;
    // One step per four frames of the stream, however the calls cut it: a step per call as
    // well would glide four times as fast in a host's calls of one to three frames.
    u32 i = 0, at = phase;
    while (i < frames)
    {
        if (at == 0)
        {
            current += (target - current) * coefficient;
            if (i + 4 <= frames)
            {
                Four(a, b, outL, outR, i, F4(current));
                i += 4;
                continue;
            }
        }
        // Runs to the end of the group or of the call: three frames from phase 0 leave phase 3,
        // and the next call takes one frame before it steps again.
        const u32 n = std::min(4u - at, frames - i);
        for (const u32 end = i + n; i < end; ++i)
            One(a, b, outL, outR, i, current);
        at = (at + n) & 3u;
    }
    phase = at;
    return std::fabs(target - current) > tolerance;
}

void StereoWidthCore::ProcessSettled(u32 frames, const float* inL, const float* inR, float* outL, float* outR)
{
    const float* a = swap ? inR : inL;
    const float* b = swap ? inL : inR;
    u32 i = 0;
    for (; i + 4 <= frames; i += 4)
        Four(a, b, outL, outR, i, F4(current));
    for (; i < frames; ++i)
        One(a, b, outL, outR, i, current);
}
} // namespace Tessaline::Engine
