#pragma once
// The values of Scanlet's one argument, "path=...;output=...;debug=...". A value is written
// with "%", ";", "=" and the double quote as "%" and two hexadecimal digits, so that a file
// name holding them reaches Scanlet whole and can set no other field; Scanlet reads them back.
#include "strova/core/array.h"

namespace Tessaline::Engine
{
Strova::Array<wchar_t> EscapeScanletValue(Strova::ArrayViewOfType<const wchar_t> value);
// A "%" not followed by two hexadecimal digits stays as it is, as in a path typed by hand.
Strova::Array<wchar_t> UnescapeScanletValue(Strova::ArrayViewOfType<const wchar_t> value);
} // namespace Tessaline::Engine
