#pragma once
// The raster codecs: PNG, baseline JPEG, uncompressed BMP and RAZ bitmap files into decoded
// bitmaps, PNG, BMP and RAZ files out, crops and halvings. A failed decode is a record of
// width 0 with no pixels (the format says nothing). Thread: any thread.
#include "strova/core/array.h"
#include "strova/core/tuple.h"
#include "strova/data/decoder.h"
#include "strova/system/osx/window.h"

namespace Strova::RAZ::Detail
{
using DecodedBitmap = Tuple<System::BitmapInfo, Array<u8>>;
using BitmapBytes = ArrayViewOfType<const u8>;

// Chooses the decoder by the first bytes; density is the caller's pixels per point (1 or more).
DecodedBitmap DecodeBitmap(BitmapBytes bytes, u32 density);
DecodedBitmap DecodePNG(BitmapBytes bytes, u32 density);
// Grey files come out as R = G = B, like colour ones.
DecodedBitmap DecodeJPG(BitmapBytes bytes, u32 density);
DecodedBitmap DecodeBMP(BitmapBytes bytes, u32 density);
// The file's own format and density.
DecodedBitmap DecodeGLX(BitmapBytes bytes);

Array<u8> EncodePNG(const System::BitmapInfo& info, BitmapBytes pixels, bool compress);
// Top-down 24-bit rows.
Array<u8> EncodeBMP(const System::BitmapInfo& info, BitmapBytes pixels);
Array<u8> EncodeGLX(const System::BitmapInfo& info, BitmapBytes pixels);

DecodedBitmap CropBitmap(const System::BitmapInfo& info, BitmapBytes pixels, const System::Rect<int>& rect);
DecodedBitmap HalveBitmap(const System::BitmapInfo& info, BitmapBytes pixels);

using VerifyBitmapFn = bool (*)(const System::BitmapInfo&, const ArrayViewOfType<const u8>&);
extern const VerifyBitmapFn VerifyBitmap;

// The BMP row readers, indexed by (height >= 0 ? 4 : 0) + bytes per pixel - 1.
struct MicrosoftBitmapParser
{
    using Reader = void (*)(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels);
    static void Unsupported(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels);
    static void BMP_24bit(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels);
    static void BMP_32bit(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels);
    static void BMP_24bitInverted(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels);
    static void BMP_32bitInverted(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels);
    static const Reader kLoadBMP[8];
};
} // namespace Strova::RAZ::Detail
