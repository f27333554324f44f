#pragma once
#include "strova/data/type_v4.h"

namespace DSP
{
template <class T> struct EnvelopeAHDSR;

// The four-lane attack-hold-decay-sustain-release envelope: one voice per lane.
template <> struct EnvelopeAHDSR<Strova::Vec::F4>
{
    using F4 = Strova::Vec::F4;

    // The level every stage ends at or starts from instead of zero.
    static const F4 st_floor;

    // What the kernels read for a rate: the rate and the factors derived from it.
    struct alignas(16) Parameters
    {
        // A time of n steps becomes the per-step factor 2^(st_ms2mult / n): the level falls
        // to 5 % over it.
        static const float st_ms2mult;

        Parameters() { SetRate(F4(1.0f)); }
        // Steps per second in every lane; the fast fall takes 25 ms.
        void SetRate(F4 stepsPerSecond);
        static float FastFall(float stepsPerSecond);

        F4 rate;
        F4 rateReciprocal;
        float fastFall = 0.0f;
    };
};
} // namespace DSP
