#pragma once
#include "strova/core/array.h"
#include "strova/core/debug.h"
#include "strova/file/log.h"
#include "testing/captured_channel.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace FileTesting
{
using Bytes = std::vector<unsigned char>;

inline Strova::Array<wchar_t> Wide(const std::string& text)
{
    std::wstring wide(text.begin(), text.end()); // test paths are ASCII
    return Strova::Array<wchar_t>(wide.c_str());
}

inline std::string Narrow(Strova::ArrayViewOfType<const wchar_t> text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}


// Runs body(0) to body(count - 1) at once, each in a child process of its own, which may cap
// its file size with Cap, and returns what they returned in that order: descriptions of the
// faults found, or nothing. Slow writes (synced files) checked at many offsets share them out.
inline std::string InChildren(unsigned count, const std::function<std::string(unsigned)>& body)
{
    std::vector<int> readEnds;
    std::vector<pid_t> children;
    std::string fault;
    for (unsigned k = 0; k < count; ++k)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
        {
            fault += "no pipe";
            break;
        }
        const pid_t child = fork();
        if (child == 0)
        {
            close(pipeEnds[0]);
            // A write past the cap fails instead of ending the process.
            signal(SIGXFSZ, SIG_IGN);
            const std::string found = body(k);
            const bool sent = write(pipeEnds[1], found.data(), found.size()) == static_cast<ssize_t>(found.size());
            _exit(sent ? 0 : 1);
        }
        close(pipeEnds[1]);
        readEnds.push_back(pipeEnds[0]);
        children.push_back(child);
    }
    for (std::size_t k = 0; k < children.size(); ++k)
    {
        std::string found;
        char buffer[256];
        ssize_t n;
        while ((n = read(readEnds[k], buffer, sizeof buffer)) > 0)
            found.append(buffer, static_cast<std::size_t>(n));
        fault += fault.empty() || found.empty() ? found : "; " + found;
        close(readEnds[k]);
        int status = 0;
        if (children[k] < 0 || waitpid(children[k], &status, 0) != children[k] || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            fault += " (a child did not finish)";
    }
    return fault;
}

// Runs body in a child process, as InChildren does.
inline std::string InChild(const std::function<std::string()>& body)
{
    return InChildren(1, [&body](unsigned) { return body(); });
}

// Runs body (which never returns) in a child process and kills it after delay microseconds,
// as a crash would stop it at any point; false when the child ended before.
inline bool KilledMidway(const std::function<void()>& body, useconds_t delay)
{
    const pid_t child = fork();
    if (child == 0)
    {
        body();
        _exit(3);
    }
    if (child < 0) return false;
    usleep(delay);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// No file may grow past the limit (as on a full disk) until Uncap; for use in InChild.
inline bool Cap(unsigned long long limit)
{
    rlimit cap;
    getrlimit(RLIMIT_FSIZE, &cap);
    cap.rlim_cur = limit;
    return setrlimit(RLIMIT_FSIZE, &cap) == 0;
}

inline void Uncap()
{
    rlimit cap;
    getrlimit(RLIMIT_FSIZE, &cap);
    cap.rlim_cur = cap.rlim_max;
    setrlimit(RLIMIT_FSIZE, &cap);
}

} // namespace FileTesting
