#include "sampler_v3/group_update.h"

#include "dsp/lane_constants.h"
#include "strova/data/type_v4.h"

#include <bit>

namespace SamplerV3
{
using Strova::s32;
using Strova::u32;
using F4 = Strova::Vec::F4;

const ComponentImpl::LfoUnit ComponentImpl::kLfoUnit[5] = {
    {0.5f, 2.0f},                                 // "Half"
    {std::bit_cast<float>(0x3F2AAAABu), 1.5f},    // "Dot"
    {1.0f, 1.0f},                                 // "One"
    {1.5f, std::bit_cast<float>(0x3F2AAAABu)},    // "Tripl"
    {2.0f, 0.5f},                                 // "Dbl"
};

namespace
{
// About 1 / (2^2.625 - 1): a Gain of 0.75 is unity.
const float kGainScale = std::bit_cast<float>(0x3E462285u);
} // namespace

float GainCurve(float v)
{
    // The power of two times the scale is exact, so scaling the cubic's result is the same
    // number as scaling its 2^n first.
    return Strova::Vec::Exp2Cubic(v * 3.5f) * kGainScale + -kGainScale;
}

LfoShapeCoefficients ComputeLfoShape(float shape)
{
    const F4 u = F4(shape) * F4(2.0f);
    const F4 e = (Strova::Vec::Max(u - F4(1.0f), F4(0.0f)) * DSP::LFO<F4>::kForty) *
                 DSP::Detail::ConvertConstants<F4>::f_db2a_mult;
    const F4 d = Strova::Vec::Exp2(e) + F4(1.0f);
    const F4 clipped = Strova::Vec::Min(u, F4(1.0f));
    return {Strova::Vec::RcpEstimate(d)[0], (F4(1.0f) - clipped)[0], (clipped * d)[0]};
}

float FreeLfoRate(float speed) { return Strova::Vec::Exp2Cubic(speed * 7.0f) * 0.125f; }

SyncedLfoRate ComputeSyncedLfoRate(float speed, s32 mult, const ComponentImpl::SyncDivision (&table)[8], float tempo)
{
    // Speed and Mult come from parameters whose ranges keep them inside the tables; a value
    // from outside (or not a number) is held to the nearest end.
    const float x = speed * 7.0f;
    const u32 i = x >= 7.0f ? 7u : (x >= 1.0f ? static_cast<u32>(x) : 0u);
    const u32 m = mult < 0 ? 0u : (mult > 4 ? 4u : static_cast<u32>(mult));
    const ComponentImpl::LfoUnit& unit = ComponentImpl::kLfoUnit[m];
    SyncedLfoRate r;
    r.rate = (table[i].multiplier * tempo) * unit.rate;
    const float period = unit.period * table[i].ticks;
    r.lockPeriod = static_cast<u32>(period);
    // Before the tick resolution is known the period is 0: no scale rather than an infinite one.
    r.lockScale = r.lockPeriod == 0 ? 0.0f : 1.0f / period;
    return r;
}
} // namespace SamplerV3
