#pragma once
#include "strova/core/types.h"

namespace DSP::Detail
{
// De-interleaves frames of one sample format into the sample's channels.
using LoadFn = void (*)(const Strova::u8* source, float* const* channels, Strova::u32 frames,
                        Strova::u32 count);

// Indexed [bytes per sample - 1][channels], 1 to 4 bytes and 0 to 8 channels; 1-byte
// samples and 0 channels give silence.
extern const LoadFn kLoadFns[4][9];
extern const LoadFn kLoadBigEndianFns[4][9];
} // namespace DSP::Detail
