#pragma once
#include "strova/core/debug.h"

namespace Strova::VM
{
// The script VM's log channel, "VM".
extern Debug::Namespace log;
} // namespace Strova::VM
