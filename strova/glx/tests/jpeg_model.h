#pragma once
// The JPEG decoder as it was before its fast paths: the tests hold the fast one to its output.
#include "strova/glx/jpeg_decoder.h"

namespace JpegModel
{
bool Decode(Strova::ArrayViewOfType<const Strova::u8> bytes, Strova::RAZ::Detail::JpegImage& image);
}
