#include "dsp/envelope_ahdsr.h"

#include "dsp/exp2.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace DSP
{
using F4 = Strova::Vec::F4;

const F4 EnvelopeAHDSR<F4>::st_floor(std::bit_cast<float>(0x3A830FAAu));
const float EnvelopeAHDSR<F4>::Parameters::st_ms2mult = static_cast<float>(1.0 / std::log(2.0) * std::log(0.05));

float EnvelopeAHDSR<F4>::Parameters::FastFall(float stepsPerSecond)
{
    return FastExp2(st_ms2mult / std::max(0.025f * stepsPerSecond - 1.0f, 1.0f));
}

void EnvelopeAHDSR<F4>::Parameters::SetRate(F4 stepsPerSecond)
{
    rate = stepsPerSecond;
    rateReciprocal = F4(1.0f) / stepsPerSecond;
    fastFall = FastFall(stepsPerSecond[0]);
}
} // namespace DSP
