/*
 * Defines the "File" log channel and converts wide names to UTF-8, copied into an array that
 * outlives the local string.
 */
#include "strova/file/log.h"

#include "strova/system/files/native_path.h"

#include <string>

namespace Strova::File
{
Debug::Namespace log(ArrayViewOfType<const char>("File"), Debug::kOutputAll);

Array<char> LogText(ArrayViewOfType<const wchar_t> text)
{
    const std::string utf8 = System::Detail::ToUtf8(text);
    return Array<char>(ArrayViewOfType<const char>(std::string_view(utf8)));
}
} // namespace Strova::File
