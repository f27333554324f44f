#pragma once
#include "strova/core/array.h"

#include <string>
#include <string_view>

namespace Strova::System::Detail
{
// The UTF-8 form that system calls take. False for a path holding a NUL, which would
// name some other file.
bool ToNativePath(ArrayViewOfType<const wchar_t> path, Array<char>& native);

// UTF-8 text for the system's tools and for log lines.
std::string ToUtf8(ArrayViewOfType<const wchar_t> text);

// A name or path from the system, decoded from UTF-8.
Array<wchar_t> FromNativePath(std::string_view native);

// A small system file read whole (at most 1 MB); empty when it cannot be read.
std::string ReadSmallFile(const std::string& path);
} // namespace Strova::System::Detail
