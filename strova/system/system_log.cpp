#include "strova/system/system_log.h"

namespace Strova::System
{
// Ready before other units' initialisers, which may already open files.
__attribute__((init_priority(103)))
Debug::Namespace log(ArrayViewOfType<const char>("System"), Debug::kOutputAll);

namespace Detail
{
void LogSystem(std::string_view text) { Debug::Print(log, ArrayViewOfType<const char>(text)); }
} // namespace Detail
} // namespace Strova::System
