#pragma once
#include "strova/core/types.h"

namespace Testing
{
// Replaces the system clocks while it exists; time moves only when the test says so.
class FakeClock
{
public:
    FakeClock(Strova::u64 seconds = 1700000000, double milliseconds = 0.0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void SetTime(Strova::u64 seconds);
    void SetHighRes(double milliseconds);
    void Advance(double milliseconds);
};
} // namespace Testing
