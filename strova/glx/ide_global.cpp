/*
 * Keeps one flag for the whole program, off until set.
 */
#include "strova/glx/ide_global.h"

namespace Strova::IDE::Global
{
namespace
{
bool g_enabled = false;
}

bool IsEnabled() { return g_enabled; }
void SetEnabled(bool enabled) { g_enabled = enabled; }
} // namespace Strova::IDE::Global
