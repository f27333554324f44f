#pragma once
#include "platform/runloop/loop.h"

namespace Platform::Runloop
{
// A loop on virtual time for tests, driven step by step: nothing happens until the test
// advances the clock. Run returns at once; watches are kept and never called.
class FakeLoop final : public Loop
{
public:
    explicit FakeLoop(double start = 0) : m_now(start) {}

    double Now() const override { return m_now; }
    void Run() override { TakeStop(); }
    void Wake() override { ++m_wakes; }

    // Moves the clock forward by `ms`, stopping at each timer's fire time on the way and
    // firing the timers due there in order. A stop request ends the advance where it is.
    void Advance(double ms);
    // Moves the clock without firing anything, as a stalled main thread would; the next
    // Advance (even by 0) then fires each late timer once.
    void Jump(double ms) { m_now += ms; }
    // Takes back a stop request so the same fake can go on after a Terminate.
    bool TakeStopRequest() { return TakeStop(); }

    unsigned GetWakeCount() const { return m_wakes; }
    std::size_t GetWatchCount() const { return m_watches.size(); }

private:
    double m_now;
    unsigned m_wakes = 0;
};
} // namespace Platform::Runloop
