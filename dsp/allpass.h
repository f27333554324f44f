#pragma once
#include "strova/data/type_v4.h"

namespace DSP
{
// A first-order all-pass section, y = a (x - y[n-1]) + x[n-1], with a previous output per
// channel. A chain passes each section's previous output on as the next one's previous input.
template <class V> struct AllPass1P
{
    struct Parameters
    {
        static constexpr float st_fifteen = 15.0f;
    };

    V a;
    V previous[2]; // output of the last frame, left and right

    // a = -(1 - w) / (1 + w), w = pi f / rate.
    void SetCorner(float hz, float sampleRate)
    {
        const V w = V(3.14159265f * hz / sampleRate);
        a = -(V(1.0f) - w) * Strova::Vec::Rcp(V(1.0f) + w);
    }

    // One frame of channel c; inPrevious comes in as this section's previous input and leaves
    // as its previous output, the next section's previous input.
    V Process(V in, V& inPrevious, int c)
    {
        const V y = a * (in - previous[c]) + inPrevious;
        inPrevious = previous[c];
        previous[c] = y;
        return y;
    }
};
} // namespace DSP
