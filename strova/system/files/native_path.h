#pragma once
#include "strova/core/array.h"

#include <string>
#include <string_view>

namespace Strova::System::Detail
{
// The bytes that system calls take: UTF-8, and each byte code (U+DC80..U+DCFF, what
// FromNativePath makes of a byte that is no part of a UTF-8 character) as its own byte again.
// False for a path holding a NUL, which would name some other file.
bool ToNativePath(ArrayViewOfType<const wchar_t> path, Array<char>& native);

// UTF-8 text for the system's tools and for log lines; always valid UTF-8, a byte code shows as
// U+FFFD. Paths handed to a program go as ToNativePath makes them.
std::string ToUtf8(ArrayViewOfType<const wchar_t> text);

// A name or path from the system, decoded from UTF-8; a byte that is no part of a character
// becomes its byte code, so ToNativePath gives back the same bytes for every name.
Array<wchar_t> FromNativePath(std::string_view native);

// A small system file read whole (at most 1 MB); empty when it cannot be read.
std::string ReadSmallFile(const std::string& path);

// The descriptors an open of a file the program keeps (an archive, its lock, a stream) leaves
// free: one that would leave fewer fails as if none were left (EMFILE), so that the last few
// stay for what must not fail then: the save of the session, a pipe to a child, the report.
inline constexpr int kSpareDescriptors = 4;
// Takes a descriptor the open just gave: it, or -1 (closed, errno EMFILE) when it is one of
// the spare ones.
int SpareDescriptors(int handle);
} // namespace Strova::System::Detail
