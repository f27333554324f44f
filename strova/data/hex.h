#pragma once
#include "strova/core/array.h"

namespace Strova::Data
{
// Two digits per byte, high half first; an empty input gives the empty text.
Array<char> BytesToHex(const ArrayViewOfType<const u8> bytes, bool upper);

// Pairs of digits to bytes; an odd last digit is dropped. Nothing is rejected: a character
// that is no digit still gives a value, as it always has in stored names.
Array<u8> HexToBytes(const ArrayViewOfType<const char> text);
} // namespace Strova::Data
