#pragma once
// What the shop makes of the texts the server sends: an item's file inside its product's
// folder and a sound pack's install file name. A text that could lead outside the folder
// makes nothing.
#include "strova/core/array.h"

namespace Tessaline::Lirrow
{
// False for a text holding a NUL or a ".." segment (between strokes of either kind), and,
// unless leadingStroke, one beginning with a stroke.
bool IsSafeServerText(Strova::ArrayViewOfType<const char> text, bool leadingStroke);
// volume + path + name + "." + the file type in lower case, wide; empty when the volume or
// path is not safe (leading stroke included), the name or type is not safe (a stroke
// in them included), or the volume is empty.
Strova::Array<wchar_t> ComposeItemPath(Strova::ArrayViewOfType<const wchar_t> volume,
                                       Strova::ArrayViewOfType<const char> volumeText,
                                       Strova::ArrayViewOfType<const char> path,
                                       Strova::ArrayViewOfType<const char> name,
                                       Strova::ArrayViewOfType<const char> fileType);
// The file name of a download's URL; empty (no install target) when it is empty, ".", ".."
// or the URL holds a NUL.
Strova::Array<wchar_t> GetInstallFileName(Strova::ArrayViewOfType<const char> url);
} // namespace Tessaline::Lirrow
