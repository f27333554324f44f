#pragma once
// The standalone program started as a user starts it: standard input and error are pipes of
// the test (or standard input a terminal it gives).
#include "testing/patience.h"
#include "testing/spawn_args.h"
#include "testing/x_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ProgramTest
{
using Testing::kPatience;

inline double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

class Program
{
public:
    // `display` empty: started without $DISPLAY. `terminal`, when given, becomes standard input.
    // `environment` ("NAME=value") is added to this process's, in place of its entries of
    // those names. `wrapper`, when given, is a program (its path first) that runs the program
    // in its own place with the same process, as prlimit does.
    Program(std::vector<std::string> args, const std::string& display, int terminal = -1,
            const std::vector<std::string>& environment = {}, const std::vector<std::string>& wrapper = {})
    {
        // A given entry replaces the inherited one: the first of two names is the one read.
        std::vector<std::string> env;
        for (std::string& inherited : Testing::EnvironmentWithDisplay(display))
        {
            const std::string name = inherited.substr(0, inherited.find('=') + 1);
            bool given = false;
            for (const std::string& entry : environment)
                given = given || entry.compare(0, name.size(), name) == 0;
            if (!given) env.push_back(std::move(inherited));
        }
        env.insert(env.end(), environment.begin(), environment.end());
        // The program opens Mesa at run time, so its thread-local blocks come from malloc and
        // the leak checker's guess at their bounds can send its tracer into a wild range at
        // exit. Untracked, they are only lost as roots: it may report more, never hide a leak.
        bool sanitizerOptions = false;
        for (std::string& entry : env)
            if (entry.compare(0, 13, "ASAN_OPTIONS=") == 0)
            {
                entry += ":intercept_tls_get_addr=0";
                sanitizerOptions = true;
            }
        if (!sanitizerOptions) env.push_back("ASAN_OPTIONS=intercept_tls_get_addr=0");
        args.insert(args.begin(), TESSALINE_PROGRAM);
        args.insert(args.begin(), wrapper.begin(), wrapper.end());
        std::vector<char*> argv = Testing::SpawnVector(args), envp = Testing::SpawnVector(env);

        int in[2], err[2];
        if (pipe(in) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, terminal >= 0 ? terminal : in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(err[1]);
        m_in = in[1];
        m_err = err[0];
    }
    ~Program()
    {
        if (m_pid > 0 && !m_exited)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_in >= 0) close(m_in);
        if (m_err >= 0) close(m_err);
    }

    void Type(unsigned char byte) { ASSERT_EQ(write(m_in, &byte, 1), 1); }
    void Signal(int signal) { ASSERT_EQ(kill(m_pid, signal), 0); }

    // The exit status, or -1 when it has not ended within `seconds` of patience; stderr is
    // collected.
    int Wait(double seconds)
    {
        Testing::Patience patience(seconds);
        while (!m_exited)
        {
            Drain(20);
            if (!Reaped() && patience.Spent()) return -1;
        }
        return m_status;
    }
    // True once `done` holds, asked again and again while the program runs, for `seconds` of
    // patience at most; stderr is collected meanwhile.
    bool Until(const std::function<bool()>& done, double seconds = kPatience)
    {
        Testing::Patience patience(seconds);
        while (!done())
            if (patience.Spent() || Step(0.05) != -1) return done();
        return true;
    }
    bool HasEnded() { return Reaped(); }
    int GetStatus() const { return m_status; }
    // True once the program has written `text` to standard error within `seconds`.
    bool WaitForError(const std::string& text, double seconds = kPatience)
    {
        return Until([&] { return m_errors.find(text) != std::string::npos; }, seconds);
    }
    // True once the program, asked with --stdin-keys, says that the input so far shows: the X
    // events sent before are handled and a frame drawn after them has reached the server.
    bool Drawn(double seconds = kPatience)
    {
        const std::size_t before = CountOf("tessaline: drawn\n");
        Type(0);
        return Until([&] { return CountOf("tessaline: drawn\n") > before; }, seconds);
    }
    std::size_t CountOf(const std::string& text) const
    {
        std::size_t count = 0;
        for (std::size_t at = m_errors.find(text); at != std::string::npos; at = m_errors.find(text, at + 1))
            ++count;
        return count;
    }
    const std::string& GetErrors() const { return m_errors; }
    pid_t GetPid() const { return m_pid; }
    // The reader of standard error goes, as a pager does when its user quits it.
    void CloseErrors()
    {
        if (m_err >= 0) close(m_err);
        m_err = -1;
    }

private:
    // Like Wait, but back as soon as the program writes to standard error: what the caller
    // waits for is often that line.
    int Step(double seconds)
    {
        const std::size_t before = m_errors.size();
        const double until = Now() + seconds;
        while (!m_exited && m_errors.size() == before && Now() < until)
        {
            Drain(std::max(1, int((until - Now()) * 1000)));
            Reaped();
        }
        return m_exited ? m_status : -1;
    }
    // True once the program has ended, its status and last errors kept.
    bool Reaped()
    {
        int status = 0;
        if (m_exited || waitpid(m_pid, &status, WNOHANG) != m_pid) return m_exited;
        m_exited = true;
        Drain(0);
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    void Drain(int timeoutMs)
    {
        pollfd p{m_err, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0)
        {
            char buffer[4096];
            ssize_t n = read(m_err, buffer, sizeof buffer);
            if (n <= 0) break;
            m_errors.append(buffer, static_cast<std::size_t>(n));
            timeoutMs = 0;
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_err = -1;
    bool m_exited = false;
    int m_status = -1;
    std::string m_errors;
};

// The program's main window once it shows, asked while the program runs (its errors read, its
// end seen at once); empty when it ended first or the patience ran out.
inline std::string WaitForWindow(Program& program, const std::string& display)
{
    std::string found;
    program.Until([&] {
        const Testing::ToolResult r =
            Testing::RunX(display, {"xdotool", "search", "--onlyvisible", "--name", "^Tessaline$"});
        found = r.status == 0 ? r.output.substr(0, r.output.find('\n')) : std::string();
        return !found.empty();
    });
    return found;
}
// What a failed wait for the window saw: the program's end or how long it was waited for.
inline std::string WindowMissing(Program& program)
{
    const std::string what = program.HasEnded()
                                 ? "the program ended with status " + std::to_string(program.GetStatus())
                                 : "the program ran on without one for the whole patience";
    return "no window: " + what + "; its errors: " + program.GetErrors();
}

} // namespace ProgramTest
