#pragma once
// Byte helpers the codec tests share.
#include "strova/glx/bitmap_codecs.h"

#include <cstdio>
#include <string>
#include <vector>

namespace CodecFixture
{
using Bytes = std::vector<Strova::u8>;

inline Strova::RAZ::Detail::BitmapBytes View(const Bytes& b) { return {b.data(), Strova::u32(b.size())}; }
inline Strova::RAZ::Detail::BitmapBytes View(const Strova::Array<Strova::u8>& a) { return a.GetView(); }
inline Bytes ToBytes(const Strova::Array<Strova::u8>& a) { return Bytes(a.begin(), a.end()); }

// Lower-case hex, as Python's bytes.hex() prints it.
inline std::string Hex(const Bytes& bytes)
{
    std::string hex;
    for (Strova::u8 b : bytes)
    {
        char t[3];
        std::snprintf(t, sizeof t, "%02x", b);
        hex += t;
    }
    return hex;
}
} // namespace CodecFixture
