/*
 * Keeps timers and watches in plain vectors and fires due timers by rescanning the list before
 * each call. A derived loop supplies the clock, passes its time to FireDueTimers and uses
 * GetNextFireTime to decide how far to wait or advance. Stop only sets a flag and wakes the loop,
 * which checks the flag between timers.
 */
#include "platform/runloop/loop.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Platform::Runloop
{
Loop::~Loop() = default;

void Loop::Stop()
{
    // Set before the wake, or a loop could wake, see no request and go back to waiting.
    m_stopping.store(true, std::memory_order_release);
    Wake();
}

TimerId Loop::AddTimer(double fireTime, double interval, TimerFunction function, void* context)
{
    TimerId id = m_nextId++;
    m_timers.push_back({id, fireTime, interval > 0 ? interval : 0, function, context});
    return id;
}

bool Loop::RemoveTimer(TimerId timer)
{
    auto it =
        std::find_if(m_timers.begin(), m_timers.end(), [timer](const Timer& t) { return t.id == timer; });
    if (it == m_timers.end()) return false;
    m_timers.erase(it);
    return true;
}

const Loop::Timer* Loop::Find(TimerId timer) const
{
    for (const Timer& t : m_timers)
        if (t.id == timer) return &t;
    return nullptr;
}

bool Loop::HasTimer(TimerId timer) const { return Find(timer) != nullptr; }

double Loop::GetFireTime(TimerId timer) const
{
    const Timer* t = Find(timer);
    return t ? t->fireTime : std::numeric_limits<double>::infinity();
}

double Loop::GetInterval(TimerId timer) const
{
    const Timer* t = Find(timer);
    return t ? t->interval : 0;
}

double Loop::GetNextFireTime() const
{
    double next = std::numeric_limits<double>::infinity();
    for (const Timer& t : m_timers)
        next = std::min(next, t.fireTime);
    return next;
}

double Loop::FireTimers()
{
    FireDueTimers(Now());
    return GetNextFireTime();
}

void Loop::FireDueTimers(double now)
{
    while (!IsStopping())
    {
        // Timers are few (the UI clock and the odd one-shot): a scan is cheapest.
        Timer* due = nullptr;
        // The strict comparison keeps the earlier entry on a tie, hence the order of adding.
        for (Timer& t : m_timers)
            if (t.fireTime <= now && (!due || t.fireTime < due->fireTime)) due = &t;
        if (!due) return;

        // A copy, because removing the timer, or the function adding others, invalidates `due`.
        Timer fired = *due;
        if (fired.interval > 0)
        {
            // Missed firings are dropped, not caught up: the next one is the first after now.
            double steps = std::floor((now - fired.fireTime) / fired.interval) + 1;
            // Due at 100 with interval 30 and now 175, steps is 3 and next is 190.
            double next = fired.fireTime + steps * fired.interval;
            // Rounding may leave next at or before now, which would fire the timer again in this
            // pass.
            while (next <= now)
                next += fired.interval;
            due->fireTime = next;
        }
        else
        {
            RemoveTimer(fired.id);
        }
        // Rescheduled before the call, so the function may remove or replace its own timer.
        fired.function(fired.id, fired.context);
    }
}

void Loop::AddWatch(int fd, WatchFunction function, void* context)
{
    // One watch per descriptor: adding it again replaces the old function and context.
    RemoveWatch(fd);
    m_watches.push_back({fd, function, context});
}

void Loop::RemoveWatch(int fd)
{
    std::erase_if(m_watches, [fd](const Watch& w) { return w.fd == fd; });
}
} // namespace Platform::Runloop
