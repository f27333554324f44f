#pragma once
#include "strova/core/array.h"

namespace Strova::Data
{
// The standard message digests over a whole block, in their standard byte order.
Array<u8> SHA1(const ArrayViewOfType<const u8> bytes);   // 20 bytes
Array<u8> SHA256(const ArrayViewOfType<const u8> bytes); // 32 bytes
} // namespace Strova::Data
