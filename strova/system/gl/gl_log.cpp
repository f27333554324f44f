/*
 * Forwards text to the log channel by pointer and length, so it needs no terminator.
 */
#include "strova/system/gl/gl_log.h"
#include "strova/system/system_log.h"

namespace Strova::System::Detail
{
void LogGl(Debug::LogType type, std::string_view text)
{
    log.Write(type, ArrayViewOfType<const char>(text.data(), static_cast<u32>(text.size())));
}
} // namespace Strova::System::Detail
