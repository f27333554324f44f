#pragma once
#include "strova/data/type_v4.h"

namespace DSP
{
// The four-lane sample reader of a voice block (its state lives in the block).
struct SamplePlayerV4
{
    // 16 silent floats: a parked lane points 16 bytes in, so reads at frames -1 to 3 give 0.
    static const float st_null[16];
};
} // namespace DSP
