/*
 * Turns PNG, JPEG and BMP bytes into a bitmap record with its pixel array, writes records back as
 * PNG or BMP, and crops or halves them. DecodeBitmap picks a decoder by the first bytes; the
 * decoders divide the pixel size by density, so a record holds points, and the other functions
 * multiply it back before touching pixels. The encoders, CropBitmap and HalveBitmap put the record
 * and its bytes through VerifyBitmap before computing with either, and answer a refusal with an
 * empty result. BMP rows are read by functions from a table indexed by row order and pixel size.
 */
#include "strova/glx/bitmap_codecs.h"

#include "strova/glx/jpeg_decoder.h"
#include "strova/system/gl/opengl.h"

#include <cstdlib>
#include <cstring>
#include <lodepng.h>

namespace Strova::RAZ::Detail
{
namespace
{
// A record of no size: the answer to a refusal, and the start from which the PNG and JPEG decoders
// fill in theirs.
DecodedBitmap Empty(u32 format, u32 density)
{
    System::BitmapInfo info;
    info.width = 0;
    info.height = 0;
    info.format = format;
    info.density = density;
    return DecodedBitmap(info, Array<u8>());
}

u32 ReadU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 ReadU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
void PutU32(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

constexpr u32 kRAZMagic = 0x0B881872u;
// The first four bytes of a PNG file, 89 50 4E 47, as ReadU32 sees them.
constexpr u32 kPNGMagic = 0x474E5089u;

// The picture's size in pixels from a record that passed VerifyBitmap.
u32 PixelWidth(const System::BitmapInfo& info) { return u32(info.width) * info.density; }
u32 PixelHeight(const System::BitmapInfo& info) { return u32(info.height) * info.density; }

// Rows of `row` bytes from the cursor, in file order or reversed, each followed by `skip`.
void CopyRows(Data::Decoder& cursor, Array<u8>& pixels, u32 row, u32 skip, u32 rows, bool reverse)
{
    pixels.SetSizeForOverwrite(row * rows);
    for (u32 r = 0; r < rows; ++r)
    {
        // Reversed, row 0 of three lands in output row 2. The skip also follows the last row, so
        // the caller's length check has to count its padding, as DecodeBMP does.
        u8* out = pixels.GetData() + u64(reverse ? rows - 1 - r : r) * row;
        cursor.Read(out, row);
        cursor.Skip(skip);
    }
}
} // namespace

const VerifyBitmapFn VerifyBitmap = &System::Common::VerifyBitmap;

// Reached from DecodeBMP for 8 and 16 bits a pixel. Width 0 and no pixels make it an ordinary
// refusal.
void MicrosoftBitmapParser::Unsupported(Data::Decoder&, System::BitmapInfo& info, Array<u8>& pixels)
{
    info.format = 2;
    info.width = 0;
    info.height = 0;
    pixels.Clear();
}

void MicrosoftBitmapParser::BMP_24bit(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels)
{
    const u32 row = 3 * u32(info.width);
    // Skips the padding to a multiple of four: width 5 gives 15 bytes and skips 1, while width 4
    // gives 12 and the outer % 4 turns 4 into 0.
    CopyRows(cursor, pixels, row, (4 - row % 4) % 4, u32(info.height), false);
    info.format = 1;
}

// For files whose first row is the bottom one. The bytes keep the file's blue, green, red order,
// unlike those of format 0, which EncodeBMP has to swap.
void MicrosoftBitmapParser::BMP_24bitInverted(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels)
{
    const u32 row = 3 * u32(info.width);
    CopyRows(cursor, pixels, row, (4 - row % 4) % 4, u32(info.height), true);
    info.format = 1;
}

void MicrosoftBitmapParser::BMP_32bit(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels)
{
    // Four bytes a pixel always end on a multiple of four, so nothing is skipped.
    CopyRows(cursor, pixels, 4 * u32(info.width), 0, u32(info.height), false);
    info.format = 3;
}

void MicrosoftBitmapParser::BMP_32bitInverted(Data::Decoder& cursor, System::BitmapInfo& info, Array<u8>& pixels)
{
    CopyRows(cursor, pixels, 4 * u32(info.width), 0, u32(info.height), true);
    info.format = 3;
}

// A bottom-up 24-bit file gives 4 + 3 - 1 = 6, BMP_24bitInverted; a top-down 32-bit one gives 0 +
// 4 - 1 = 3, BMP_32bit.
const MicrosoftBitmapParser::Reader MicrosoftBitmapParser::kLoadBMP[8] = {
    &Unsupported, &Unsupported, &BMP_24bit,         &BMP_32bit,
    &Unsupported, &Unsupported, &BMP_24bitInverted, &BMP_32bitInverted};

DecodedBitmap DecodeBitmap(BitmapBytes bytes, u32 density)
{
    if (bytes.size < 9) return Empty(0, density);
    if (ReadU32(bytes.data) == kPNGMagic) return DecodePNG(bytes, density);
    if (bytes.data[0] == 0xFF && bytes.data[1] == 0xD8) return DecodeJPG(bytes, density);
    if (ReadU32(bytes.data) == kRAZMagic) return DecodeGLX(bytes);
    return DecodeBMP(bytes, density);
}

DecodedBitmap DecodePNG(BitmapBytes bytes, u32 density)
{
    LodePNGState state;
    lodepng_state_init(&state);
    // lodepng converts to this layout whatever the file holds, so the output has four bytes a
    // pixel and is recorded as format 2.
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    unsigned char* out = nullptr;
    unsigned w = 0, h = 0;
    const unsigned error = lodepng_decode(&out, &w, &h, &state, bytes.data, bytes.size);
    lodepng_state_cleanup(&state);
    // The whole picture must fit one array.
    if (error || u64(w) * h * 4 >= 0x80000000ull)
    {
        std::free(out);
        return Empty(2, density);
    }
    DecodedBitmap result = Empty(2, density);
    Get<0>(result).width = s32(w / density);
    Get<0>(result).height = s32(h / density);
    // The limit above keeps this 32-bit product from wrapping: 23170 by 23170 passes with
    // 2147395600 bytes, 23171 by 23171 does not.
    Get<1>(result) = Array<u8>(BitmapBytes(out, w * h * 4));
    std::free(out);
    return result;
}

DecodedBitmap DecodeJPG(BitmapBytes bytes, u32 density)
{
    JpegImage image;
    if (!DecodeJpeg(bytes, image)) return Empty(0, density);
    DecodedBitmap result = Empty(0, density);
    Get<0>(result).width = s32(image.width / density);
    Get<0>(result).height = s32(image.height / density);
    if (image.components == 3)
        Get<1>(result) = std::move(image.pixels);
    else
    {
        // Grey shown as colour, so the record keeps three bytes a pixel.
        Array<u8>& pixels = Get<1>(result);
        const u32 n = image.pixels.GetSize();
        pixels.SetSizeForOverwrite(n * 3);
        for (u32 i = 0; i < n; ++i)
            std::memset(pixels.GetData() + u64(i) * 3, image.pixels[i], 3);
    }
    return result;
}

DecodedBitmap DecodeBMP(BitmapBytes bytes, u32 density)
{
    // Without the BM signature the refusal carries format 0; once it is there, the refusals below
    // carry format 2.
    if (bytes.size < 2 || bytes.data[0] != 'B' || bytes.data[1] != 'M') return Empty(0, density);
    constexpr u64 kHeaders = 54;
    if (bytes.size < kHeaders) return Empty(2, density);
    const u8* p = bytes.data;
    const s32 width = s32(ReadU32(p + 18));
    const s32 height = s32(ReadU32(p + 22));
    const u32 b = ReadU16(p + 28) / 8u;
    const u32 compression = ReadU32(p + 30);
    // Rows start at the data offset once the information header is a full one (V3 to V5,
    // perhaps with a colour table); the 54 of the oldest readers otherwise.
    u64 offset = kHeaders;
    if (ReadU32(p + 14) >= 40)
    {
        offset = ReadU32(p + 10);
        if (offset < kHeaders || offset > bytes.size) return Empty(2, density);
    }
    if (compression != 0 || b < 1 || b > 4 || width <= 0) return Empty(2, density);
    // Widened before the sign changes, since -2147483648 has no positive s32.
    const u64 rows = height < 0 ? u64(-s64(height)) : u64(height);
    u64 row = u64(width) * b;
    if (b == 3) row = (row + 3) & ~u64(3);
    if (b == 3 || b == 4)
    {
        // Compared in 64 bits before the readers allocate or copy, so the rows are known to lie
        // within the file.
        if (offset + rows * row > bytes.size) return Empty(2, density);
    }

    Data::Decoder cursor(bytes.data + offset, u32(bytes.size - offset));
    System::BitmapInfo info;
    info.width = width;
    info.height = s32(rows);
    Array<u8> pixels;
    MicrosoftBitmapParser::kLoadBMP[(height >= 0 ? 4 : 0) + b - 1](cursor, info, pixels);
    if (b == 3 || b == 4)
    {
        info.width = s32(u32(info.width) / density);
        info.height = s32(u32(info.height) / density);
    }
    info.density = density;
    return DecodedBitmap(info, std::move(pixels));
}

Array<u8> EncodePNG(const System::BitmapInfo& info, BitmapBytes pixels, bool compress)
{
    if (!VerifyBitmap(info, pixels) || (info.format != 0 && info.format != 2)) return {};
    LodePNGState state;
    lodepng_state_init(&state);
    const LodePNGColorType type = info.format == 0 ? LCT_RGB : LCT_RGBA;
    state.info_raw.colortype = type;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = 8;
    if (!compress)
    {
        // Stored blocks, no matching and no filtering: a larger file for less work.
        state.encoder.zlibsettings.btype = 0;
        state.encoder.zlibsettings.use_lz77 = 0;
        state.encoder.filter_strategy = LFS_ZERO;
    }
    unsigned char* out = nullptr;
    size_t size = 0;
    const unsigned error = lodepng_encode(&out, &size, pixels.data, PixelWidth(info), PixelHeight(info), &state);
    lodepng_state_cleanup(&state);
    Array<u8> result;
    if (!error && size < 0x80000000ull) result = Array<u8>(BitmapBytes(out, u32(size)));
    std::free(out);
    return result;
}

Array<u8> EncodeBMP(const System::BitmapInfo& info, BitmapBytes pixels)
{
    if (info.format != 0 || !VerifyBitmap(info, pixels)) return {};
    const u32 w = PixelWidth(info), h = PixelHeight(info);
    const u64 stride = (u64(w) * 3 + 3) & ~u64(3);
    const u64 total = 54 + stride * h;
    if (total >= 0x80000000ull) return {};
    Array<u8> file(static_cast<u32>(total));
    u8* p = file.GetData();
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 10, 54);
    PutU32(p + 14, 40);
    PutU32(p + 18, w);
    // A negative height says the rows run from the top down, so they can be written in the order
    // they have in memory.
    PutU32(p + 22, u32(-s64(h)));
    p[26] = 1;
    p[28] = 24;
    for (u32 y = 0; y < h; ++y)
    {
        const u8* in = pixels.data + u64(y) * w * 3;
        u8* out = p + 54 + y * stride;
        for (u32 x = 0; x < w; ++x)
        {
            out[x * 3] = in[x * 3 + 2];
            out[x * 3 + 1] = in[x * 3 + 1];
            out[x * 3 + 2] = in[x * 3];
        }
    }
    PutU32(p + 2, file.GetSize());
    return file;
}

DecodedBitmap CropBitmap(const System::BitmapInfo& info, BitmapBytes pixels, const System::Rect<int>& rect)
{
    System::BitmapInfo refused = info;
    refused.width = 0;
    refused.height = 0;
    // Formats 0 and 1 have three bytes a pixel, on which the copy below counts.
    if (!VerifyBitmap(info, pixels) || info.format > 1) return DecodedBitmap(refused, Array<u8>());
    const s64 d = info.density;
    const s64 x = s64(rect.x) * d, y = s64(rect.y) * d, cw = s64(rect.width) * d, ch = s64(rect.height) * d;
    const s64 w = s64(info.width) * d, h = s64(info.height) * d;
    // The rectangle is in points: at density 2, x 10 and width 20 become pixels 20 to 59. An empty
    // one is refused like one that leaves the picture.
    if (x < 0 || y < 0 || cw <= 0 || ch <= 0 || x + cw > w || y + ch > h) return DecodedBitmap(refused, Array<u8>());
    System::BitmapInfo out = info;
    out.width = rect.width;
    out.height = rect.height;
    Array<u8> bytes;
    bytes.SetSizeForOverwrite(u32(cw * ch * 3));
    for (s64 r = 0; r < ch; ++r)
        std::memcpy(bytes.GetData() + r * cw * 3, pixels.data + ((y + r) * w + x) * 3, size_t(cw * 3));
    return DecodedBitmap(out, std::move(bytes));
}

DecodedBitmap HalveBitmap(const System::BitmapInfo& info, BitmapBytes pixels)
{
    System::BitmapInfo out = info;
    out.width = 0;
    out.height = 0;
    if (!VerifyBitmap(info, pixels)) return DecodedBitmap(out, Array<u8>());
    const u32 b = System::kBPP[info.format];
    const u32 d = info.density;
    // Halved in points and rounded down: 5 points at density 2 are 10 pixels, the result has 2
    // points or 4 pixels, and the last 2 source pixels are left out.
    out.width = info.width / 2;
    out.height = info.height / 2;
    const u32 ow = d * u32(out.width), oh = d * u32(out.height);
    const u64 stride = u64(info.width) * d * b;
    Array<u8> bytes;
    bytes.SetSizeForOverwrite(ow * oh * b);
    u8* o = bytes.GetData();
    for (u32 i = 0; i < oh; ++i)
    {
        const u8* top = pixels.data + 2 * u64(i) * stride;
        const u8* bottom = top + stride;
        for (u32 j = 0; j < ow; ++j)
            for (u32 k = 0; k < b; ++k)
            {
                // Position of channel k in the left pixel; a + b is the same channel of its right
                // neighbour. Samples 10, 11, 12 and 14 sum to 47 and give 11.
                const u64 a = 2 * u64(j) * b + k;
                *o++ = u8((top[a] + top[a + b] + bottom[a] + bottom[a + b]) >> 2);
            }
    }
    return DecodedBitmap(out, std::move(bytes));
}
} // namespace Strova::RAZ::Detail
