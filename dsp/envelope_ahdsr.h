#pragma once
#include "strova/data/type_v4.h"

namespace DSP
{
template <class T> struct EnvelopeAHDSR;

// The four-lane attack-hold-decay-sustain-release envelope, one voice per lane. It has no stage
// variable: each evaluation adds the attack increment to the phase, multiplies the factor once the
// phase has reached the hold end, and takes level = min(phase, 1) (factor range + target).
template <> struct alignas(16) EnvelopeAHDSR<Strova::Vec::F4>
{
    using F4 = Strova::Vec::F4;

    // The level at or below which an envelope past its hold end counts as silent (about -60 dB).
    static const F4 st_floor;

    struct alignas(16) Parameters
    {
        // log2(0.05): a stage of n frames falls to 5 % with the per-frame factor 2^(st_ms2mult / n).
        static const float st_ms2mult;

        // The per-frame factor of a 25 ms fall at the given rate.
        static float FastFall(float stepsPerSecond);

        F4 sampleRate{1.0f};
        F4 attackIncrement{1.0f};
        F4 holdEnd{1.0f};
        F4 decayMultiplier{1.0f};
        F4 releaseMultiplier{1.0f};
        F4 sustain{1.0f};
        float fastReleaseMultiplier = 1.0f;
    };

    F4 phase{1.0f};
    F4 multiplier{1.0f};
    F4 factor{1.0f};
    F4 target{0.0f};
    F4 range{0.0f};
    F4 level{0.0f};
};
} // namespace DSP
