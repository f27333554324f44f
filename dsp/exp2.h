#pragma once
#include "strova/core/types.h"

namespace DSP
{
// 1024 floats: entry i (0..1021) is 2^((i - 510.5) / 1021) to six significant digits,
// entries 1022 and 1023 hold sqrt 2 and its inverse. Filled at start-up.
extern const float* const kExp2_32bit;

// 2^x through the table with linear interpolation between its entries.
float FastExp2(float x);
} // namespace DSP
