/*
 * Checks how a process ends on fatal signals and on a write to a closed pipe. Each body runs in a
 * forked child, since the ending under test would otherwise take the test runner with it. The
 * child's stderr goes into a pipe, which the parent reads to its end before it collects the exit
 * status. The tests then compare both the status and the exact text.
 */
#include "platform/runloop/application.h"
#include "strova/system/crash_handler.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace
{
struct Outcome
{
    int status = 0;
    std::string error;
};

// Runs the body in a forked child with the crash handler installed.
Outcome RunChild(const std::function<void()>& body)
{
    int errorPipe[2];
    EXPECT_EQ(pipe(errorPipe), 0);
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(errorPipe[1], STDERR_FILENO);
        close(errorPipe[0]);
        Strova::System::DisableCrashReporter();
        body();
        // Leaves without the exit handlers and stdio buffers that the fork copied from the test
        // runner, which would otherwise run or be written twice.
        _exit(0);
    }
    // The parent's copy of the write end must go first: while it is open, read never reports the
    // end of the pipe and the loop below hangs.
    close(errorPipe[1]);
    Outcome outcome;
    char buffer[256];
    ssize_t n;
    while ((n = read(errorPipe[0], buffer, sizeof(buffer))) > 0)
        outcome.error.append(buffer, static_cast<std::size_t>(n));
    close(errorPipe[0]);
    // Waiting comes after the reading, since a child blocked on a full pipe could not exit.
    waitpid(pid, &outcome.status, 0);
    return outcome;
}

// An unmapped address that no sanitizer checks ahead of the fault.
volatile std::uintptr_t g_nowhere = 16;
} // namespace

TEST(CrashHandler, SynchronousFaultsEndTheProcessAtOnce)
{
    struct Case
    {
        const char* name;
        int signal;
        std::function<void()> body;
    } cases[] = {
        {"bad write", SIGSEGV, [] { *reinterpret_cast<volatile int*>(g_nowhere) = 1; }},
        {"raised SIGBUS", SIGBUS, [] { raise(SIGBUS); }},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"raised SIGILL", SIGILL, [] { raise(SIGILL); }},
        {"raised SIGFPE", SIGFPE, [] { raise(SIGFPE); }},
    };
    for (const Case& c : cases)
    {
        Outcome outcome = RunChild(c.body);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << c.name;
        // The process must exit by itself with the shell's code for the signal, not die of it:
        // SIGSEGV is 11, so 139; SIGABRT is 6, so 134.
        EXPECT_EQ(WEXITSTATUS(outcome.status), 128 + c.signal) << c.name;
        EXPECT_EQ(outcome.error, "Strova: fatal signal " + std::to_string(c.signal) + "\n") << c.name;
    }
}

TEST(CrashHandler, ClosedPipeEndsTheRunLoopInOrder)
{
    using namespace Platform::Runloop;
    Outcome outcome = RunChild(
        []
        {
            struct Recorder : Delegate
            {
                void ApplicationWillTerminate() override
                {
                    ssize_t ignored = write(STDERR_FILENO, "will terminate\n", 15);
                    (void)ignored;
                }
            };
            // Static, so that the pointer given to the application outlives this body.
            static Recorder recorder;
            Application::Shared().SetDelegate(&recorder);
            Loop& loop = GetMainLoop();
            loop.AddTimer(loop.Now() + 10, 0,
                          [](TimerId, void*)
                          {
                              int ends[2];
                              if (pipe(ends) != 0) _exit(3);
                              close(ends[0]);
                              // With the read end closed, this write raises SIGPIPE, whose default
                              // action would kill the child and fail the WIFEXITED check.
                              ssize_t ignored = write(ends[1], "x", 1);
                              (void)ignored;
                          },
                          nullptr);
            // A way out if the loop never ends. Status 4 tells that case from 3, where no pipe
            // could be made.
            loop.AddTimer(loop.Now() + 5000, 0, [](TimerId, void*) { _exit(4); }, nullptr);
            // The terminate request arrives as SIGTERM, which the loop takes as a Terminate.
            Application::Shared().Main(0, nullptr);
        });
    ASSERT_TRUE(WIFEXITED(outcome.status)) << "ended by signal " << WTERMSIG(outcome.status);
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(outcome.error, "will terminate\n");
}
