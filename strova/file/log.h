#pragma once
#include "strova/core/debug.h"

namespace Strova::File
{
// The file subsystem's log channel, "File".
extern Debug::Namespace log;
} // namespace Strova::File
