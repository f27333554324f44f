#pragma once
#include "dsp/ladder.h"
#include "dsp/param_glide.h"
#include "dsp/svf.h"

namespace DSP
{
// The stereo filter of the filter effect: a state-variable filter (low-pass, band-pass,
// high-pass, notch) and a ladder (24 dB low-pass and high-pass), run by one of sixteen kernels
// chosen from the mode and from whether the cutoff and resonance are still gliding. Left and
// right ride in lanes 0 and 1 of every vector. Everything here is real-time safe except where
// a method says otherwise.
class Filter
{
public:
    using F4 = Strova::Vec::F4;
    using Kernel = void (*)(Filter&, Strova::u32 frames, const float* inL, const float* inR, float* outL,
                            float* outR);

    enum Mode : Strova::u32
    {
        kLP,
        kBP,
        kHP,
        kNotch,
        kLP24,
        kHP24
    };
    static constexpr float kLadderMax = 22000.0f;

    // Glide lanes: 0 the cutoff in Hz, 1 the resonance.
    ParamGlide glide;
    SVF<F4>::Parameters svf;
    SVF<F4>::State svfState;
    Ladder<F4>::Parameters ladder;
    Ladder<F4>::State ladderState;
    Kernel kernel;
    // Frames of the current glide step already processed, kept across calls.
    Strova::u32 glidePhase = 0;

    // Index b0 + 2 b1 + 4 b2 + 8 b3: b0, b1, b2 the bits of the mode (b2: the ladder), b3 the
    // glide kernels, which recompute the coefficients every four frames and hand over to their
    // twin without b3 once the glide has settled.
    static const Kernel kKernels[16];

    Filter();

    // Glide rate and both filters' coefficients for the rate; states and glide values stay.
    // Not real-time: the network calls it while it sets its variables.
    void SetSampleRate(float sampleRate);
    // New glide targets and the glide kernel of the mode (only its low three bits count).
    void SetTargets(float cutoffHz, float resonance, Strova::u32 mode)
    {
        glide.target = F4(cutoffHz, resonance, 0.0f, 0.0f);
        kernel = kKernels[8 + (mode & 7)];
    }
    void Process(Strova::u32 frames, const float* inL, const float* inR, float* outL, float* outR)
    {
        kernel(*this, frames, inL, inR, outL, outR);
    }

    // The "Cut" mapping: 440 x 2^(9.333334 cut - 3.75) with the cubic 2^x, note 24 + 112 cut.
    static float CutToHz(float cut) { return 440.0f * Strova::Vec::Exp2Cubic(9.333334f * cut - 3.75f); }
};
} // namespace DSP
