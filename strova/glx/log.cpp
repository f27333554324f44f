/*
 * Defines the toolkit's debug channel and writes zero-terminated text to it; text must not be
 * null.
 */
#include "strova/glx/log.h"

#include <cstring>

namespace Strova::RAZ
{
Debug::Namespace log(ArrayViewOfType<const char>("RAZ"), Debug::kOutputAll);

void Log(Debug::LogType type, const char* text)
{
    log.Write(type, ArrayViewOfType<const char>(text, static_cast<u32>(std::strlen(text))));
}
} // namespace Strova::RAZ
