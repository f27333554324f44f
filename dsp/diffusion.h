#pragma once
#include "dsp/delay.h"

namespace DSP::Delay
{
// Where a modulated line is read (see ReadCubic).
struct ReadPosition
{
    Strova::s32 whole = 1;
    float fraction = 1.0f;

    // whole = the delay truncated, fraction = whole + 1 - delay.
    void Set(float delay)
    {
        whole = static_cast<Strova::s32>(delay);
        fraction = static_cast<float>(whole) + 1.0f - delay;
    }
};

// The four-point Catmull-Rom read of a float line, from y1 (t = 0) to y2 (t = 1) with
// y0..y3 at (w - whole - 3) .. (w - whole), each index masked. With t = whole + 1 - delay the
// read lies delay + 1 samples behind the sample written at w in the same frame.
inline float ReadCubic(const float* buffer, Strova::s32 w, Strova::s32 mask, ReadPosition at)
{
    const Strova::s32 p = w - at.whole - 3;
    const float y0 = buffer[p & mask], y1 = buffer[(p + 1) & mask];
    const float y2 = buffer[(p + 2) & mask], y3 = buffer[(p + 3) & mask];
    const float t = at.fraction;
    const float r1 = y1 - y2;
    const float r0 = (y2 - y0) * 0.5f;
    const float r2 = r0 + r1;
    const float r3 = (y3 - y1) * 0.5f + r1 + r2;
    return ((r3 * t - (r2 + r3)) * t + r0) * t + y1;
}

// A float line run as an all-pass diffuser: coefficient g, its negation and the delayed output
// of the last step.
class DiffusionProcessor : public Processor<float>
{
public:
    float g = 0.5f;
    float minusG = -0.5f;
    float d = 0.0f;

    void SetCoefficient(float value)
    {
        g = value;
        minusG = -value;
    }

    // v = -g i + d; g v + i is written at w; d becomes the read at `at` (used one step later).
    float Step(float input, Strova::s32 w, ReadPosition at)
    {
        const float v = minusG * input + d;
        float* buffer = GetBuffer();
        const Strova::s32 mask = GetMask();
        buffer[w & mask] = g * v + input;
        d = ReadCubic(buffer, w, mask, at);
        return v;
    }
};
} // namespace DSP::Delay
