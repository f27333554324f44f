#pragma once
// What the editor shell registers for later look-ups by key: its embedded items (listed by
// resources/shell.manifest and the faces its CMakeLists adds) and the texts its parts share.
#include "strova/core/array.h"
#include "strova/file/resources.h"

namespace Tessaline
{
// The beta-feature request's path, stored scrambled under the empty name's key: only the
// beta-feature check reads it (Strova::Resources::Extract gives the plain text).
extern Strova::Resources::Item kCheckFeatures;

// Title suffixes by "edited": the plain title, and " *" after an unsaved edit.
inline const Strova::ArrayViewOfType<const wchar_t> kEditedSuffix[2] = {
    Strova::ArrayViewOfType<const wchar_t>(L""), Strova::ArrayViewOfType<const wchar_t>(L" *")};
} // namespace Tessaline
