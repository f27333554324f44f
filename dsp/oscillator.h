#pragma once
#include "strova/data/type_v4.h"

// Phase arithmetic of the modulators: four phases at once, kept in -0.5 .. 0.5 cycles.
namespace DSP
{
// The integer nearest to each lane, ties to even; lanes of 2^23 and more are integers already
// (and would not fit the conversion).
inline Strova::Vec::F4 Nearest(Strova::Vec::F4 x)
{
    using namespace Strova::Vec;
    const F4 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(x.v));
    return Select(Abs(x) >= F4(8388608.0f), rounded, x);
}

// A phase less its nearest integer.
inline Strova::Vec::F4 WrapPhase(Strova::Vec::F4 p) { return p - Nearest(p); }

// 8 p (1 - 2 |p|): sin(2 pi p) as two parabolas, peaks +-1 at p = +-0.25.
inline Strova::Vec::F4 SinP(Strova::Vec::F4 p)
{
    using namespace Strova::Vec;
    return F4(8.0f) * p * (F4(1.0f) - F4(2.0f) * Abs(p));
}

// 0.5 + 0.5 sinP(p): the 0 .. 1 wave of the modulators.
inline Strova::Vec::F4 UnitSinP(Strova::Vec::F4 p) { return Strova::Vec::F4(0.5f) + Strova::Vec::F4(0.5f) * SinP(p); }

// 440 Hz x 2^((s - 9) / 12): semitones above middle C to Hz, through the quartic 2^x.
inline Strova::Vec::F4 SemitonesToHz(Strova::Vec::F4 s)
{
    using namespace Strova::Vec;
    return F4(440.0f) * Exp2((s - F4(9.0f)) * F4(1.0f / 12.0f));
}
} // namespace DSP
