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


// Runs body in a child process, which may cap its file size with Cap, and returns what body
// returned: a description of the first fault found, or nothing.
inline std::string InChild(const std::function<std::string()>& body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0)
    {
        close(pipeEnds[0]);
        // A write past the cap fails instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        const std::string fault = body();
        const bool sent = write(pipeEnds[1], fault.data(), fault.size()) == static_cast<ssize_t>(fault.size());
        _exit(sent ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string fault;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        fault.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fault += " (the child did not finish)";
    return fault;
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
