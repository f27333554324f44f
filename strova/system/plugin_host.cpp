/*
 * Holds the one definition of kPluginHost, empty until assigned.
 */
#include "strova/system/plugin_host.h"

namespace Strova::System
{
ArrayViewOfType<const char> kPluginHost;
} // namespace Strova::System
