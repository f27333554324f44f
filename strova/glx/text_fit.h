#pragma once
#include "strova/core/array.h"
#include "strova/glx/constants.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/point.h"
#include "strova/glx/resources.h"
#include "strova/glx/size.h"

namespace Strova::RAZ::Detail
{
// Where a line starts, on its baseline, inside a box of the given size.
Point AlignText(const Font& font, const ArrayViewOfType<const wchar_t>& text, const Size& box, Alignment alignment);
// Shorten a text wider than the limit, marking the cut with "..."; a text that fits is untouched.
void TruncateRight(const Font& font, float limit, Array<wchar_t>& text);
void TruncateLeft(const Font& font, float limit, Array<wchar_t>& text);
// Drops leading path components whole behind ".../"; falls back to TruncateLeft.
void TruncatePath(const Font& font, float limit, Array<wchar_t>& text);
// Breaks the text at spaces into lines no wider than width where words allow; width comes
// back as the larger of itself and the widest recorded line.
Array<Array<wchar_t>> WrapText(const Font& font, float& width, const ArrayViewOfType<const wchar_t>& text);
} // namespace Strova::RAZ::Detail
