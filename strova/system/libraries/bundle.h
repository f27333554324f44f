#pragma once
#include "strova/core/array.h"

namespace Strova::System
{
// The executable inside a bundle folder, as UTF-8, or empty text. Tried in order: the
// Linux plug-in layout Contents/<arch>-linux/<name>.so, then in Contents/MacOS: <name>,
// <name>.bin, PluginHooksVST, and the first entry that is not a folder (hidden ones
// included). <name> is the folder's name without its extension.
Array<char> ResolveBundlePath(ArrayViewOfType<const wchar_t> bundle);
} // namespace Strova::System
