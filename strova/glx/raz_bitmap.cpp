// RAZ bitmap files: a 20-byte little-endian header carrying the record, then the pixels as
// one LZO block (or, from other writers, as they stand).
#include "strova/data/compression.h"
#include "strova/glx/bitmap_codecs.h"

#include <cstring>

namespace Strova::RAZ::Detail
{
namespace
{
constexpr u32 kHeader = 20;
constexpr u8 kMagic[4] = {0x72, 0x18, 0x88, 0x0B}; // djb2 of "RAZ", little-endian

u32 ReadU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }

DecodedBitmap Refused() { return DecodedBitmap(System::BitmapInfo{0, 0, 2, 1}, Array<u8>()); }
} // namespace

Array<u8> EncodeGLX(const System::BitmapInfo& info, BitmapBytes pixels)
{
    const Array<u8> block = Data::Compress(*Data::kLZO, pixels);
    Array<u8> file(kHeader + block.GetSize());
    u8* p = file.GetData();
    std::memcpy(p, kMagic, 4);
    p[6] = 1;
    const u32 width = u32(info.width), height = u32(info.height);
    for (u32 i = 0; i < 4; ++i)
    {
        p[8 + i] = u8(width >> (8 * i));
        p[12 + i] = u8(height >> (8 * i));
    }
    p[16] = u8(info.format);
    p[17] = u8(info.density);
    if (block.GetSize()) std::memcpy(p + kHeader, block.GetData(), block.GetSize());
    return file;
}

DecodedBitmap DecodeGLX(BitmapBytes bytes)
{
    if (bytes.size <= kHeader || std::memcmp(bytes.data, kMagic, 4) != 0) return Refused();
    const u8* p = bytes.data;
    System::BitmapInfo info;
    info.width = s32(ReadU32(p + 8));
    info.height = s32(ReadU32(p + 12));
    info.format = p[16];
    info.density = p[17];
    if (info.format > 5 || info.density == 0) return Refused();
    const BitmapBytes payload(p + kHeader, bytes.size - kHeader);
    const bool compressed = (p[6] | p[7]) != 0;
    if (!compressed) return DecodedBitmap(info, Array<u8>(payload));
    if (payload.size < 4) return Refused();
    // A damaged block is refused, not handed on as pixels.
    Array<u8> pixels;
    if (!Data::Decompress(*Data::kLZO, payload, pixels)) return Refused();
    return DecodedBitmap(info, std::move(pixels));
}
} // namespace Strova::RAZ::Detail
