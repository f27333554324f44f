#pragma once
// The threads of the test program, for waiting on a worker the test cannot reach: a task's
// thread ends after the task stops being busy, so once it is gone only a tick is left.
#include "testing/patience.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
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
