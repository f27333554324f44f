#pragma once
#include "strova/core/array.h"

namespace Strova::System
{
// The general text clipboard, shared with other programs. Any character survives the
// round trip, including those outside the basic plane.
void SetClipboard(const Array<wchar_t>& text);
// Empty text when the clipboard holds no text.
Array<wchar_t> GetClipboard();
} // namespace Strova::System
