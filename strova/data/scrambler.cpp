/*
 * XORs a block in place with a key stream that depends on the start state alone, never on the
 * bytes, which is why a second identical call restores them.
 */
#include "strova/data/scrambler.h"

namespace Strova::Data
{
namespace
{
template <class W> void Scramble(W state, ArrayViewOfType<u8> bytes)
{
    u8* p = bytes.data;
    const W step = static_cast<W>(kScramblerStep);
    for (u32 words = bytes.size / sizeof(W); words > 0; --words, p += sizeof(W))
    {
        // State 0x04030201 is XORed into four bytes as 1, 2, 3 and 4, lowest first.
        for (unsigned i = 0; i < sizeof(W); ++i)
            p[i] ^= static_cast<u8>(state >> (8 * i));
        state *= step;
    }
    for (u32 j = 0; j < bytes.size % sizeof(W); ++j)
        p[j] ^= static_cast<u8>(state >> (8 * j));
}
} // namespace

// Key 3 over 10 bytes starts at 30, so a block must be unscrambled at the length it was scrambled
// with.
void EncryptDecrypt32(u32 key, ArrayViewOfType<u8>&& bytes) { Scramble<u32>(key * bytes.size, bytes); }

void EncryptDecrypt64(u64 key, ArrayViewOfType<u8>&& bytes) { Scramble<u64>(key * bytes.size, bytes); }

namespace Detail
{
void LegacyEncryptDecrypt32(u32 key, ArrayViewOfType<u8>&& bytes) { Scramble<u32>(key, bytes); }
} // namespace Detail
} // namespace Strova::Data
