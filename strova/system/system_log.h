#pragma once
#include "strova/core/debug.h"

#include <string_view>

namespace Strova::System
{
// The platform layer's log channel, "System".
extern Debug::Namespace log;

namespace Detail
{
// One line on the channel, exactly as given.
void LogSystem(std::string_view text);
} // namespace Detail
} // namespace Strova::System
