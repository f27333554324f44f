#include "strova/system/base/time.h"

#include <atomic>
#include <ctime>

namespace Strova::System
{
namespace
{
std::atomic<Detail::TimeSource> g_timeSource{nullptr};
std::atomic<Detail::HighResSource> g_highResSource{nullptr};
std::atomic<double> g_factor{1.0};
std::atomic<double> g_upTime{0.0};
} // namespace

u64 GetTime()
{
    if (auto source = g_timeSource.load(std::memory_order_acquire)) return source();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<u64>(now.tv_sec);
}

double GetHighResTime()
{
    if (auto source = g_highResSource.load(std::memory_order_acquire)) return source();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    double ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) * 1e-6;
    return ms * g_factor.load(std::memory_order_relaxed);
}

void SetHighResTimeFactor(double factor) { g_factor.store(factor, std::memory_order_relaxed); }

s64 GetUpTime() { return static_cast<s64>(g_upTime.load(std::memory_order_relaxed)); }

namespace Detail
{
double GetUpTimeSeconds() { return g_upTime.load(std::memory_order_relaxed); }

void SetUpTimeSeconds(double seconds) { g_upTime.store(seconds, std::memory_order_relaxed); }

void SetTimeSource(TimeSource source) { g_timeSource.store(source, std::memory_order_release); }

void SetHighResSource(HighResSource source) { g_highResSource.store(source, std::memory_order_release); }
} // namespace Detail
} // namespace Strova::System
