#include "platform/runloop/poll_loop.h"

#include "platform/runloop/x_connection.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Platform::Runloop
{
PollLoop::PollLoop(XConnection* x) : m_x(x), m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_wake < 0) throw std::runtime_error("eventfd failed");
}

PollLoop::~PollLoop() { close(m_wake); }

double PollLoop::Now() const
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) * 1e-6;
}

void PollLoop::Wake()
{
    std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing is lost when the write fails.
    [[maybe_unused]] ssize_t written = write(m_wake, &one, sizeof one);
}

void PollLoop::Run()
{
    while (!TakeStop())
    {
        FireDueTimers(Now());
        if (IsStopping()) continue;
        // Xlib may already hold events read along with a reply; poll() would not see them.
        if (m_x) m_x->Dispatch();
        if (IsStopping()) continue;
        WaitOnce(true);
    }
}

void PollLoop::RunOnce()
{
    FireDueTimers(Now());
    if (IsStopping()) return;
    if (m_x) m_x->Dispatch();
    if (IsStopping()) return;
    WaitOnce(false);
}

void PollLoop::WaitOnce(bool wait)
{
    std::vector<pollfd> fds;
    fds.push_back({m_wake, POLLIN, 0});
    // A lost connection's descriptor would report its hang-up on every pass.
    const bool x = m_x && !m_x->IsLost();
    if (x) fds.push_back({m_x->GetFd(), POLLIN, 0});
    std::size_t firstWatch = fds.size();
    for (const Watch& w : m_watches)
        fds.push_back({w.fd, POLLIN, 0});

    timespec timeout{};
    timespec* limit = wait ? nullptr : &timeout;
    double next = GetNextFireTime();
    if (wait && std::isfinite(next))
    {
        double left = next - Now();
        if (left < 0) left = 0;
        double seconds = std::floor(left / 1000.0);
        timeout.tv_sec = static_cast<time_t>(seconds);
        timeout.tv_nsec = static_cast<long>((left - seconds * 1000.0) * 1e6);
        if (timeout.tv_nsec > 999999999) timeout.tv_nsec = 999999999;
        limit = &timeout;
    }
    int ready = ppoll(fds.data(), fds.size(), limit, nullptr);
    if (ready <= 0) return; // timeout or a signal: the timers are looked at again

    if (fds[0].revents)
    {
        std::uint64_t count;
        [[maybe_unused]] ssize_t got = read(m_wake, &count, sizeof count);
    }
    if (x && fds[1].revents) m_x->Dispatch();
    // A watch function may remove watches: call by descriptor, checking each is still there.
    for (std::size_t i = firstWatch; i < fds.size(); ++i)
    {
        if (!fds[i].revents) continue;
        if (fds[i].revents & POLLNVAL)
        {
            RemoveWatch(fds[i].fd); // closed behind our back: it would wake every pass
            continue;
        }
        for (const Watch& w : m_watches)
            if (w.fd == fds[i].fd)
            {
                Watch copy = w;
                copy.function(copy.fd, copy.context);
                break;
            }
    }
}
} // namespace Platform::Runloop
