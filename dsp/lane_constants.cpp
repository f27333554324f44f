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
const F4 Constants<F4>::f_zero(0.0f);
const F4 Constants<F4>::f_one(1.0f);
const F4 Constants<F4>::f_two(2.0f);
const F4 Constants<F4>::f_four(4.0f);
const F4 Constants<F4>::f_minus_one(-1.0f);
const F4 Constants<F4>::f_minus_two(-2.0f);
const F4 Constants<F4>::f_rcp_two(0.5f);
const F4 Constants<F4>::f_rcp_three(1.0f / 3.0f);
const F4 Constants<F4>::f_rcp_four(0.25f);
const F4 Constants<F4>::f_rcp_twelve(1.0f / 12.0f);
const F4 Constants<F4>::f_tenthousand(10000.0f);
// log2(e) times the single-precision ln(10) / 20, multiplied in single precision: the kernels'
// decibel curves are fixed to this product (0.1660984), not to the exact log2(10) / 20.
const F4 ConvertConstants<F4>::f_db2a_mult(1.442695f * 0.11513064f);
} // namespace Detail
} // namespace DSP
