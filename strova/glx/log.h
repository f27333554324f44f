#pragma once
#include "strova/core/debug.h"

namespace Strova::RAZ
{
// The toolkit's channel, "RAZ": type 0 traces, 1 unimplemented or refused calls, 2 deprecations.
extern Debug::Namespace log;

void Log(Debug::LogType type, const char* text);
} // namespace Strova::RAZ
