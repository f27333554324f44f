#pragma once
#include "dsp/oscillator.h"

namespace DSP
{
// A mid-riser quantiser with a continuous word length, four lanes at once.
template <class V> struct BitRate
{
    struct Parameters
    {
        static constexpr float st_lo = 12.0f; // bits at the bottom of the range
        static constexpr float st_five = 5.0f;
        static constexpr float st_rcp_five = 0.2f;
    };

    V scale = V(2048.0f);         // steps per unit, 2^(bits - 1)
    V output = V(1.0f / 2048.0f); // the level correction over the scale

    // Below five bits the output level is turned down in proportion to the bits.
    void SetBits(V bits)
    {
        using namespace Strova::Vec;
        scale = Exp2(bits - V(1.0f));
        const V level = Select(bits <= V(Parameters::st_five), V(1.0f), V(Parameters::st_rcp_five) * bits);
        output = level * RcpEstimate(scale);
    }

    V Quantise(V x) const { return (Nearest(scale * x + V(0.5f)) - V(0.5f)) * output; }
};
} // namespace DSP
