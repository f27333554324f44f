#pragma once
// The processes a test program (a misbehaving plug-in, a stand-in validator) says it left
// running, and whether they have ended; the test program's own children not yet collected.
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Testing
{
// The pids in the file, one a line; empty while there is no file.
inline std::vector<pid_t> ReadPids(const std::string& path)
{
    std::vector<pid_t> pids;
    std::ifstream in(path);
    for (long pid = 0; in >> pid;)
        pids.push_back(pid_t(pid));
    return pids;
}

// True when the process is gone, or is a zombie that only waits to be collected by whoever
// inherited it.
inline bool HasEnded(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size()) return true;
    const char state = stat[name + 2];
    return state == 'Z' || state == 'X';
}

// The children of this process's threads that have not been collected: running, or ended and
// waiting for their parent's wait.
inline std::vector<pid_t> Children()
{
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::ifstream in(task.path() / "children");
        for (long pid = 0; in >> pid;)
            pids.push_back(pid_t(pid));
    }
    return pids;
}
} // namespace Testing
