#pragma once
#include "strova/core/types.h"

namespace Strova::System
{
// Whole seconds since the Unix epoch.
u64 GetTime();

// Milliseconds of the monotonic clock, times the factor the application object sets.
double GetHighResTime();
void SetHighResTimeFactor(double factor);

namespace Detail
{
// Tests replace the clocks; null restores the system's.
using TimeSource = u64 (*)();
using HighResSource = double (*)();
void SetTimeSource(TimeSource source);
void SetHighResSource(HighResSource source);
} // namespace Detail
} // namespace Strova::System
