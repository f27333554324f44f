/*
 * Feeds the system's two time sources from process-wide atomics, which the constructor fills
 * before it installs the functions that read them, so the first reading already sees the given
 * times.
 */
#include "testing/fake_clock.h"

#include "strova/system/base/time.h"

#include <atomic>

namespace Testing
{
namespace
{
std::atomic<Strova::u64> g_seconds{0};
std::atomic<double> g_milliseconds{0.0};
Strova::u64 Seconds() { return g_seconds.load(); }
double Milliseconds() { return g_milliseconds.load(); }
} // namespace

FakeClock::FakeClock(Strova::u64 seconds, double milliseconds)
{
    g_seconds = seconds;
    g_milliseconds = milliseconds;
    Strova::System::Detail::SetTimeSource(&Seconds);
    Strova::System::Detail::SetHighResSource(&Milliseconds);
}

FakeClock::~FakeClock()
{
    Strova::System::Detail::SetTimeSource(nullptr);
    Strova::System::Detail::SetHighResSource(nullptr);
}

void FakeClock::SetTime(Strova::u64 seconds) { g_seconds = seconds; }

void FakeClock::SetHighRes(double milliseconds) { g_milliseconds = milliseconds; }

void FakeClock::Advance(double milliseconds)
{
    g_milliseconds = g_milliseconds.load() + milliseconds;
    // Seconds take the whole seconds of this call alone: 2500 ms adds 2, and 999 ms adds 0.
    g_seconds = g_seconds.load() + static_cast<Strova::u64>(milliseconds / 1000.0);
}
} // namespace Testing
