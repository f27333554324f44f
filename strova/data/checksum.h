#pragma once
#include "strova/core/array.h"

namespace Strova::Data
{
// Fast fingerprints of byte blocks: h = h * 33 + word over whole little-endian words, then
// the tail bytes, less the seed, so that the empty block gives 0.
u32 CalculateChecksum32(const ArrayViewOfType<const u8> bytes);
u64 CalculateChecksum64(const ArrayViewOfType<const u8> bytes);
} // namespace Strova::Data
