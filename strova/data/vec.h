#pragma once
#include "strova/core/types.h"

#include <xmmintrin.h>

// Shared four-lane constants of the vector code, written before main by this unit, which also
// makes the loading thread flush denormal floats to zero.
namespace Strova::Vec
{
using V4 = __m128;

extern V4 kTrueV4, kFalseV4;
extern V4 kfMinusOne, kfZero, kfOne;
extern V4 kiZero, kiOne;
extern V4 kSignMaskV4;
// Vector m holds -1 in lane i where bit i of m is set, +1 elsewhere.
extern V4 kSigns[16];
extern V4 f_m_zero, kfRcp2;
// The single-precision exponential: range clamp, log2 e, ln 2 split in two, polynomial.
extern V4 _ps_exp_hi, _ps_exp_lo, _ps_cephes_LOG2EF, _ps_cephes_exp_C1, _ps_cephes_exp_C2;
extern V4 _ps_cephes_exp_p0, _ps_cephes_exp_p1, _ps_cephes_exp_p2, _ps_cephes_exp_p3, _ps_cephes_exp_p4,
    _ps_cephes_exp_p5;
extern V4 kExp2_max, kExp2_min;
extern V4 kExpBase, kLog2_exp, kLog2_mant;

// Sets denormals-are-zero, then flush-to-zero, on the calling thread; returns true.
bool Init();
extern bool init;
} // namespace Strova::Vec
