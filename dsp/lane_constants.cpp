#include "dsp/lane_constants.h"

#include <cmath>

namespace DSP
{
using F4 = Strova::Vec::F4;

const F4 LFO<F4>::kForty(40.0f);

namespace Detail
{
const F4 Constants<F4>::kOne(1.0f);
const F4 Constants<F4>::kMilli(0.001f);
const F4 Constants<F4>::kTenThousandth(0.0001f);
const F4 Constants<F4>::kLog2Hundredth(static_cast<float>(std::log2(0.01)));
// log2(e) times the single-precision ln(10) / 20, multiplied in single precision: the kernels'
// decibel curves are fixed to this product (0.1660984), not to the exact log2(10) / 20.
const F4 ConvertConstants<F4>::f_db2a_mult(1.442695f * 0.11513064f);
} // namespace Detail
} // namespace DSP
