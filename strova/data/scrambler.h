#pragma once
#include "strova/core/array.h"

namespace Strova::Data
{
// Step of the scrambler's state after each word; its low half serves the 32-bit forms.
// Writers and readers of scrambled data must agree on it, so it never changes.
inline constexpr u64 kScramblerStep = 6364136223846793005ull;

// Keyed XOR over whole little-endian words, then the tail; the same call scrambles and
// unscrambles. It hides data from casual reading and is no protection.
void EncryptDecrypt32(u32 key, ArrayViewOfType<u8>&& bytes);
void EncryptDecrypt64(u64 key, ArrayViewOfType<u8>&& bytes);

namespace Detail
{
// The older form, whose state does not depend on the block's length.
void LegacyEncryptDecrypt32(u32 key, ArrayViewOfType<u8>&& bytes);
} // namespace Detail
} // namespace Strova::Data
