#pragma once
#include "strova/core/debug.h"

#include <string_view>

namespace Strova::System::Detail
{
// One line on the "System" channel at the given type.
void LogGl(Debug::LogType type, std::string_view text);
} // namespace Strova::System::Detail
