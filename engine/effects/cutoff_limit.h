#pragma once
#include "dsp/svf.h"

#include <cmath>

namespace Tessaline::Engine::Effects
{
// The highest cutoff a state-variable filter takes at a sample rate. Past the Nyquist
// frequency its pre-warp runs away (at Cut 1 and 16 kHz a filter gave millions from a signal
// of 0.5), so below about 44 kHz the top is the angle the ladder holds its own to (1.50845,
// 0.48 of pi); from there up the filters' own 21100 Hz holds.
inline float TopCutoff(float sampleRate)
{
    return std::fmin(sampleRate * (1.50845f / 3.14159f), DSP::SVF<Strova::Vec::F4>::Parameters::kMax);
}
} // namespace Tessaline::Engine::Effects
