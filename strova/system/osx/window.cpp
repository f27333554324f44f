/*
 * Instantiates the null client and the null window, whose GetClient answers with the registered
 * null client.
 */
#include "strova/system/osx/window.h"

#include "strova/system/null_object.h"

namespace Strova::System
{
namespace
{
STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<Detail::NullWindowClient, Window::Client> g_nullClient;
STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<Detail::NullWindow, Window> g_nullWindow;
} // namespace
} // namespace Strova::System
