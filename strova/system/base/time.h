#pragma once
#include "strova/system/base/types.h"

namespace Strova::System
{
// Whole seconds since 1970-01-01 00:00 UTC.
u64 GetTime();

// Milliseconds of the monotonic clock, times the factor the application object sets; it
// never goes backwards.
double GetHighResTime();
void SetHighResTimeFactor(double factor);

// Whole seconds counted by the UI clock (the fraction cut off), whatever the real time.
s64 GetUpTime();

namespace Detail
{
// The UI clock's running count of seconds; it adds its tick to it on the main thread.
double GetUpTimeSeconds();
void SetUpTimeSeconds(double seconds);

// Tests replace the clocks; null restores the system's.
using TimeSource = u64 (*)();
using HighResSource = double (*)();
void SetTimeSource(TimeSource source);
void SetHighResSource(HighResSource source);
} // namespace Detail
} // namespace Strova::System
