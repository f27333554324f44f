#pragma once

#include <chrono>

namespace Testing
{
// How long a test waits for a state: far past what a machine loaded to twice its cores takes,
// and never waited out by a test that passes.
inline constexpr double kPatience = 120;

// Runs `step` (a short sleep, a clock pass) until `done` holds, for as long as the patience
// (kPatience unless the work waited for grows with the load); true when it did. A count of
// steps is no bound: a loaded machine outlasts any count.
template <class Step, class Done> bool StepUntil(Step step, Done done, double seconds = kPatience)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end) return done();
        step();
    }
    return true;
}
} // namespace Testing
