/*
 * Folds a byte block into a 32-bit or 64-bit number through one template, whose word type sets
 * both the reading step and the width at which sums wrap.
 */
#include "strova/data/checksum.h"

namespace Strova::Data
{
namespace
{
template <class W> W LoadLittle(const u8* p)
{
    W w = 0;
    // The cast comes before the shift, which reaches 56 bits for u64.
    for (unsigned i = 0; i < sizeof(W); ++i)
        w |= static_cast<W>(p[i]) << (8 * i);
    return w;
}

template <class W> W Checksum(const ArrayViewOfType<const u8> bytes)
{
    const u8* p = bytes.data;
    u32 words = bytes.size / sizeof(W);
    W h = 5381;
    u32 i = 0;
    for (; i + 4 <= words; i += 4, p += 4 * sizeof(W))
    {
        h = h * 33u + LoadLittle<W>(p);
        h = h * 33u + LoadLittle<W>(p + sizeof(W));
        h = h * 33u + LoadLittle<W>(p + 2 * sizeof(W));
        h = h * 33u + LoadLittle<W>(p + 3 * sizeof(W));
    }
    for (; i < words; ++i, p += sizeof(W))
        h = h * 33u + LoadLittle<W>(p);
    // A lone byte 1 gives 5381 * 33 + 1 - 5381 = 172193.
    for (u32 t = bytes.size % sizeof(W); t > 0; --t)
        h = h * 33u + *p++;
    return h - 5381u;
}
} // namespace

u32 CalculateChecksum32(const ArrayViewOfType<const u8> bytes) { return Checksum<u32>(bytes); }

u64 CalculateChecksum64(const ArrayViewOfType<const u8> bytes) { return Checksum<u64>(bytes); }
} // namespace Strova::Data
