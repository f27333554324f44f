#pragma once
#include "strova/core/types.h"

namespace Strova
{
// One character of UTF-8 text at `i`, stepping `i` past it. A byte that starts no valid
// sequence (overlong forms, surrogates, values past U+10FFFF, stray continuations) stands
// for itself; so does the lead of a sequence the text ends inside, which sets `cut`.
inline u32 DecodeOneUTF8(const u8* data, u32 count, u32& i, bool* cut = nullptr)
{
    // The lead tells the sequence's length and the range of its second byte.
    const u32 b = data[i];
    u32 length = 1, low = 0x80, high = 0xBF, c = b;
    if (b >= 0xC2 && b <= 0xDF)
        length = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
    {
        length = 3, c = b & 0x0F;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    }
    else if (b >= 0xF0 && b <= 0xF4)
    {
        length = 4, c = b & 0x07;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    }
    u32 k = 1;
    for (; k < length && i + k < count; ++k)
    {
        const u32 next = data[i + k];
        if (next < (k == 1 ? low : 0x80u) || next > (k == 1 ? high : 0xBFu)) break;
        c = (c << 6) | (next & 0x3F);
    }
    if (k == length)
    {
        i += k;
        return c;
    }
    if (cut) *cut = i + k == count;
    ++i;
    return b;
}
} // namespace Strova
