#pragma once
#include "strova/core/array.h"

namespace Strova::System
{
// The name of the program that loaded the plug-in, for the usage report: empty in the
// standalone program and where the host gives no name. Set by the wrapper's entry on the
// main thread before any instance is made.
extern ArrayViewOfType<const char> kPluginHost;
} // namespace Strova::System
