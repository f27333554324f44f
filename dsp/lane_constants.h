#pragma once
#include "strova/data/type_v4.h"

// Four-lane constants the voice kernels of the samplers share.
namespace DSP
{
template <class T> struct LFO;
template <> struct LFO<Strova::Vec::F4>
{
    static const Strova::Vec::F4 kForty;
};

namespace Detail
{
template <class T> struct Constants;
// The smoother formula's 1, 1/1000, 1/10000 and log2(1/100).
template <> struct Constants<Strova::Vec::F4>
{
    static const Strova::Vec::F4 kOne, kMilli, kTenThousandth, kLog2Hundredth;
    // The voice kernels' lane constants.
    static const Strova::Vec::F4 f_zero, f_one, f_two, f_four, f_minus_one, f_minus_two, f_rcp_two, f_rcp_three,
        f_rcp_four, f_rcp_twelve, f_tenthousand;
};

template <class T> struct ConvertConstants;
template <> struct ConvertConstants<Strova::Vec::F4>
{
    // Decibels to amplitude as 2^(dB x f_db2a_mult).
    static const Strova::Vec::F4 f_db2a_mult;
};
} // namespace Detail
} // namespace DSP
