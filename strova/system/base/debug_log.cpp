#include "strova/system/base/debug_log.h"

#include <atomic>

namespace Strova::System
{
namespace
{
std::atomic<Detail::DebugLogSink> g_sink{nullptr};
}

void DebugLog(const char* text)
{
    if (auto sink = g_sink.load(std::memory_order_acquire)) sink(text ? text : "");
}

void DebugPause() {}

void DebugBreak(const char*) {}

namespace Detail
{
void SetDebugLogSink(DebugLogSink sink) { g_sink.store(sink, std::memory_order_release); }
} // namespace Detail
} // namespace Strova::System
