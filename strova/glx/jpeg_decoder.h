#pragma once
// Baseline JPEG: sequential Huffman coding, 8-bit samples, one or three components (YCbCr, or
// RGB where a file without a JFIF marker says so by Adobe's marker or the identifiers 'R',
// 'G', 'B'), any sampling factors, restart intervals. All state lives in the call, so decodes
// may run on any thread at once.
#include "strova/core/array.h"

namespace Strova::RAZ::Detail
{
struct JpegImage
{
    u32 width = 0;
    u32 height = 0;
    u32 components = 0; // 1 grey, 3 colour
    Array<u8> pixels;   // rows from the top down: grey bytes, or interleaved R, G, B
};

// False for anything but a complete baseline file (progressive, arithmetic-coded, 12-bit,
// lossless, damaged or truncated, a component without its scan); the image is then left empty.
bool DecodeJpeg(ArrayViewOfType<const u8> bytes, JpegImage& image);
} // namespace Strova::RAZ::Detail
