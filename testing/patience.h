#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace Testing
{
// How long a test waits for a state: far past what a machine loaded to twice its cores takes,
// and never waited out by a test that passes. Counted in an idle machine's seconds (Patience).
inline constexpr double kPatience = 120;

// The load per core over the last minute, from /proc/loadavg; 0 when unread. Linux counts the
// tasks waiting on the disk in it, so a machine short of memory (paging the programs' code back
// in) shows as loaded too.
inline double LoadPerCore()
{
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    double load = 0;
    const bool read = file && std::fscanf(file, "%lf", &load) == 1;
    if (file) std::fclose(file);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return read && cores > 0 ? load / double(cores) : 0;
}

inline double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A wait's patience, spent in an idle machine's seconds: while the machine is loaded past its
// cores, a second of the clock spends only 1 / (load per core) of it, so a wait stretches as
// the work it waits for does; never below the clock, and at most kMostStretch times it, so a
// test that fails on a loaded machine still ends within ctest's limit. Idle, it is the clock.
class Patience
{
public:
    static constexpr double kMostStretch = 4;

    explicit Patience(double seconds = kPatience, std::function<double()> now = SteadySeconds,
                      std::function<double()> loadPerCore = LoadPerCore)
        : m_left(seconds), m_now(std::move(now)), m_load(std::move(loadPerCore)), m_last(m_now())
    {
    }
    // True once the patience is spent; each call spends what passed since the last.
    bool Spent()
    {
        const double now = m_now();
        const double passed = now - m_last;
        m_last = now;
        if (passed > 0) m_left -= passed / std::clamp(m_load(), 1.0, kMostStretch);
        return m_left <= 0;
    }
    // What is left of it, in an idle machine's seconds.
    double Left() const { return std::max(m_left, 0.0); }

private:
    double m_left;
    std::function<double()> m_now, m_load;
    double m_last;
};

// Runs `step` (a short sleep, a clock pass) until `done` holds, for as long as the patience
// (kPatience unless the work waited for grows with the load); true when it did. A count of
// steps is no bound: a loaded machine outlasts any count.
template <class Step, class Done> bool StepUntil(Step step, Done done, double seconds = kPatience)
{
    Patience patience(seconds);
    while (!done())
    {
        if (patience.Spent()) return done();
        step();
    }
    return true;
}
} // namespace Testing
