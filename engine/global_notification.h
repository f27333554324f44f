#pragma once
#include "strova/core/array.h"

namespace Tessaline
{
// Posts the text to the module network of every open instance. The product installs the
// routine that knows its instances; until then the text goes to the "ZovE" debug channel.
// Any thread.
void PostGlobalNotification(Strova::ArrayViewOfType<const wchar_t> text);

using GlobalNotificationSink = void (*)(Strova::ArrayViewOfType<const wchar_t> text);
// Returns the routine it replaces. Start-up (or a test) only.
GlobalNotificationSink InstallGlobalNotification(GlobalNotificationSink sink);
} // namespace Tessaline
