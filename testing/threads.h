#pragma once
// The threads of the test program, for waiting on a worker the test cannot reach: a task's
// thread ends after the task stops being busy, so once it is gone only a tick is left. What a
// thread waits in tells a test that the thread has come to a wait (a poll, a join).
#include "testing/patience.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>

namespace Testing
{
// The ids of this process's threads now. A sanitizer's runtime may start a thread of its own,
// for good, at the first thread made: one is made and ended first, so that one is never new.
inline std::set<pid_t> Threads()
{
    static const bool primed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)primed;
    std::set<pid_t> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.insert(pid_t(std::stol(entry.path().filename().string())));
    return ids;
}

// The threads started since `before` was taken and still running.
inline std::set<pid_t> StartedSince(const std::set<pid_t>& before)
{
    std::set<pid_t> started;
    for (pid_t id : Threads())
        if (!before.count(id)) started.insert(id);
    return started;
}

// The system call the thread waits in now with its first three arguments, or -1 while it runs
// (or has ended).
struct Waiting
{
    long number = -1;
    unsigned long long arguments[3] = {};
};
inline Waiting WaitingIn(pid_t thread)
{
    std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
    Waiting waiting;
    std::string words[3];
    if (!(call >> waiting.number >> words[0] >> words[1] >> words[2])) return {};
    for (int i = 0; i < 3; ++i)
        waiting.arguments[i] = std::stoull(words[i], nullptr, 16);
    return waiting;
}

// Whether `waiter` waits for `thread` to end: a join is a futex wait for the thread's id to go,
// the id being the value waited on.
inline bool Joining(pid_t waiter, pid_t thread)
{
    const Waiting waiting = WaitingIn(waiter);
    return waiting.number == SYS_futex && waiting.arguments[2] == static_cast<unsigned long long>(thread);
}

// Waits, within the patience, until none of the threads runs; true when they have all ended.
inline bool Ended(const std::set<pid_t>& threads)
{
    return StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                     [&]
                     {
                         for (pid_t id : threads)
                             if (std::filesystem::exists("/proc/self/task/" + std::to_string(id))) return false;
                         return true;
                     });
}
} // namespace Testing
