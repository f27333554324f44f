#include "strova/system/tasks/child_process.h"

#include "strova/system/libraries/bundle.h"
#include "strova/system/files/native_path.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace Strova::System
{
namespace
{
class Process final : public Task
{
public:
    Process(pid_t pid, bool group) : m_pid(pid), m_group(group), m_reaped(pid <= 0) {}
    ~Process() override
    {
        // Releasing a group leads to no wait on a program that may never end.
        if (m_group) Kill();
        Wait();
    }

    bool IsBusy() const override { return !Reap(false); }
    void Wait() override { Reap(true); }
    void Terminate() override
    {
        // The child stays a zombie until reaped here, so its pid cannot have been reused.
        std::lock_guard<std::mutex> lock(m_guard);
        if (!m_reaped) kill(m_group ? -m_pid : m_pid, SIGTERM);
    }
    void Kill()
    {
        std::lock_guard<std::mutex> lock(m_guard);
        if (!m_reaped) kill(m_group ? -m_pid : m_pid, SIGKILL);
    }
    bool IsGroup() const { return m_group; }

    s32 GetExitCode() const
    {
        std::lock_guard<std::mutex> lock(m_guard);
        return m_reaped ? m_exitCode : -1;
    }

private:
    // True once the child has ended and been collected.
    bool Reap(bool block) const
    {
        for (;;)
        {
            {
                std::lock_guard<std::mutex> lock(m_guard);
                if (m_reaped) return true;
            }
            if (block)
            {
                // Waits without collecting, so Terminate can still signal meanwhile.
                siginfo_t info;
                while (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) == -1 &&
                       errno == EINTR)
                {
                }
            }
            std::lock_guard<std::mutex> lock(m_guard);
            if (m_reaped) return true;
            if (m_group)
            {
                // The leader's zombie keeps the group's id reserved: what it left running in
                // its group is killed before it is collected.
                siginfo_t info{};
                if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == m_pid)
                    kill(-m_pid, SIGKILL);
            }
            int status = 0;
            pid_t result = waitpid(m_pid, &status, WNOHANG);
            if (result == m_pid)
            {
                m_reaped = true;
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            else if (result == -1 && errno != EINTR)
            {
                // Collected elsewhere (SIGCHLD ignored): ended, outcome unknown.
                m_reaped = true;
                m_exitCode = -1;
            }
            if (m_reaped || !block) return m_reaped;
        }
    }

    const pid_t m_pid;
    const bool m_group;
    mutable std::mutex m_guard;
    mutable bool m_reaped;
    mutable s32 m_exitCode = -1;
};

// Paths in quotes arrive as the bare path; one quote alone is kept. Arguments go as the bytes
// a path names (a file's name that is no UTF-8 stays the same file); false for one holding a
// NUL, which would reach the program cut short.
bool ToArgument(const Array<wchar_t>& argument, Array<char>& bytes)
{
    ArrayViewOfType<const wchar_t> text = argument.GetView();
    if (text.size >= 2 && text[0] == L'"' && text[text.size - 1] == L'"') text = text.Sub(1, text.size - 2);
    return Detail::ToNativePath(text, bytes);
}

pid_t Spawn(const Array<char>& executable, std::vector<Array<char>>& arguments, bool group)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.CStr()));
    for (Array<char>& argument : arguments)
        argv.push_back(argument.GetData());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The program gets none of our files, sockets or locks.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Signals we block or ignore must not stay so in the program, or Terminate could not end it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (group)
    {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    // A bare name is looked up on PATH; anything with a folder part is taken as it is.
    int error = std::strchr(executable.CStr(), '/')
                    ? posix_spawn(&pid, executable.CStr(), &actions, &attributes, argv.data(), environ)
                    : posix_spawnp(&pid, executable.CStr(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

Reference<Task> Start(const Array<wchar_t>& path, const ArrayViewOfType<const Array<wchar_t>>& arguments,
                      bool group)
{
    Array<char> executable = ResolveBundlePath(path.GetView());
    if (executable.Empty() && !Detail::ToNativePath(path.GetView(), executable)) executable.Clear();

    std::vector<Array<char>> bytes(arguments.size);
    bool whole = true;
    for (u32 i = 0; i < arguments.size; ++i)
        whole = ToArgument(arguments[i], bytes[i]) && whole;

    pid_t pid = executable.Empty() || !whole ? -1 : Spawn(executable, bytes, group);
    return Reference<Task>(new (*Strova::Detail::kStandardAllocator) Process(pid, group));
}
} // namespace

Reference<Task> Task::Create(const Array<wchar_t>& path,
                             const ArrayViewOfType<const Array<wchar_t>>& arguments, Priority, bool)
{
    return Start(path, arguments, false);
}

Reference<Task> CreateGroup(const Array<wchar_t>& path,
                            const ArrayViewOfType<const Array<wchar_t>>& arguments)
{
    return Start(path, arguments, true);
}

void EndGroup(Task& task, u32 graceMilliseconds)
{
    auto* process = dynamic_cast<Process*>(&task);
    task.Terminate();
    if (!process || !process->IsGroup()) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMilliseconds);
    while (process->IsBusy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    process->Kill();
    process->Wait();
}

s32 GetExitCode(const Task& task)
{
    const auto* process = dynamic_cast<const Process*>(&task);
    return process ? process->GetExitCode() : -1;
}
} // namespace Strova::System
