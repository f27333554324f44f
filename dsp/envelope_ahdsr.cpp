/*
 * Defines the envelope's silence floor and computes its fast-fall factor.
 */
#include "dsp/envelope_ahdsr.h"

#include "dsp/exp2.h"
#include "dsp/sample.h"

#include <algorithm>
#include <bit>

namespace DSP
{
using F4 = Strova::Vec::F4;

const F4 EnvelopeAHDSR<F4>::st_floor(std::bit_cast<float>(0x3A830FAAu));
// ln 0.05 in base 2, multiplied in single precision.
const float EnvelopeAHDSR<F4>::Parameters::st_ms2mult = OtherConstants<void>::kLog2_mult * -2.9957323f;

float EnvelopeAHDSR<F4>::Parameters::FastFall(float stepsPerSecond)
{
    // At 48000 steps per second the divisor is 1199; the minimum of 1 keeps very low rates from
    // dividing by zero.
    return FastExp2(st_ms2mult / std::max(0.025f * stepsPerSecond - 1.0f, 1.0f));
}
} // namespace DSP
