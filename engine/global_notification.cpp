/*
 * Keeps one process-wide sink pointer in an atomic, which posting calls, or prints to the log
 * while it is null, and which installing swaps.
 */
#include "engine/global_notification.h"

#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "zove/core_network.h"

#include <atomic>

namespace Tessaline
{
namespace
{
std::atomic<GlobalNotificationSink> g_sink{nullptr};
}

void PostGlobalNotification(Strova::ArrayViewOfType<const wchar_t> text)
{
    // Loaded once, so the pointer tested is the one called even if an install runs in between.
    if (GlobalNotificationSink sink = g_sink.load(std::memory_order_acquire))
        sink(text);
    else
        Strova::Debug::Print(Zove::Core::GetLog(), Strova::ToCString(text).GetView());
}

GlobalNotificationSink InstallGlobalNotification(GlobalNotificationSink sink) { return g_sink.exchange(sink); }
} // namespace Tessaline
