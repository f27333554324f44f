#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

// The main thread's run loop: timers in the manner of CFRunLoop and, in the real loops, file
// descriptors. Timers and watches are added, removed and fired on the loop's own thread;
// only Wake and Stop may be called from elsewhere.
namespace Platform::Runloop
{
using TimerId = std::uint64_t;
inline constexpr TimerId kNoTimer = 0;
using TimerFunction = void (*)(TimerId timer, void* context);
using WatchFunction = void (*)(int fd, void* context);

class Loop
{
public:
    Loop() = default;
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    virtual ~Loop();

    // Milliseconds on the loop's clock (CLOCK_MONOTONIC in the real loops).
    virtual double Now() const = 0;
    // Waits for and handles timers and watches until Stop. A Stop that came before Run
    // ends the next Run at once; either way the request is used up.
    virtual void Run() = 0;
    // One pass that never waits: fires the timers due now and handles what is ready, as a
    // host's idle call into a plug-in does. A stop request is left for the next Run.
    virtual void RunOnce() { FireDueTimers(Now()); }
    // Fires the timers due now and handles nothing else, for a loop of its own that reads its
    // own events (a drag); returns when the next timer is due, infinity when none is.
    double FireTimers();
    // Makes a waiting Run look again; any thread.
    virtual void Wake() = 0;
    void Stop();
    bool IsStopping() const { return m_stopping.load(std::memory_order_acquire); }

    // First firing at `fireTime` (milliseconds on Now's clock); an interval of 0 makes a
    // one-shot timer, which is removed once it has fired. A timer that fires late fires
    // once, and its next firing is the first multiple of the interval after now.
    TimerId AddTimer(double fireTime, double interval, TimerFunction function, void* context);
    // False for an unknown timer. A timer may remove itself, or any other, while it fires.
    bool RemoveTimer(TimerId timer);
    bool HasTimer(TimerId timer) const;
    // Infinity for an unknown timer.
    double GetFireTime(TimerId timer) const;
    double GetInterval(TimerId timer) const;
    std::size_t GetTimerCount() const { return m_timers.size(); }

    // Calls the function whenever the descriptor is readable. The fake loop keeps them but
    // never calls them.
    virtual void AddWatch(int fd, WatchFunction function, void* context);
    virtual void RemoveWatch(int fd);

protected:
    struct Watch
    {
        int fd;
        WatchFunction function;
        void* context;
    };

    // Fires every timer due at `now`, earliest first, equal times in the order they were
    // added. Timers added meanwhile that are already due fire in the same pass. Stops early
    // when the loop is asked to stop.
    void FireDueTimers(double now);
    // Infinity when there is no timer.
    double GetNextFireTime() const;
    // Takes the stop request, if any.
    bool TakeStop() { return m_stopping.exchange(false, std::memory_order_acq_rel); }

    std::vector<Watch> m_watches;

private:
    struct Timer
    {
        TimerId id;
        double fireTime;
        double interval;
        TimerFunction function;
        void* context;
    };
    const Timer* Find(TimerId timer) const;

    std::vector<Timer> m_timers;
    TimerId m_nextId = 1;
    std::atomic<bool> m_stopping{false};
};
} // namespace Platform::Runloop
