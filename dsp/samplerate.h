#pragma once
#include "strova/data/type_v4.h"

namespace DSP
{
// Sample-and-hold at a lower rate, four lanes at once: a lane captures its input whenever its
// accumulator passes 1 and holds it until the next capture.
template <class V> struct SampleRate
{
    // The rate range in semitones above middle C: 44100 Hz at st_lo, about 99.52 Hz at st_hi.
    struct Parameters
    {
        static const V st_lo;
        static const V st_hi;
    };

    V increment = V(0.0f);   // hold rate / sample rate
    V accumulator = V(1.0f); // so the first frame captures

    // The lanes that capture this frame.
    V Advance()
    {
        const V t = accumulator + increment;
        const V capture = t >= V(1.0f);
        accumulator = t - (capture & V(1.0f));
        return capture;
    }
    // A capturing lane takes x; the held value is the output, so a capture gives the input itself.
    static V Hold(V capture, V x, V& held)
    {
        held = Strova::Vec::Select(capture, held, x);
        return held;
    }
};

template <class V> const V SampleRate<V>::Parameters::st_lo = V(9.0f + 55.289284f * 1.44269504f);
template <class V> const V SampleRate<V>::Parameters::st_hi = V(9.0f - 17.8374767f * 1.44269504f);
} // namespace DSP
