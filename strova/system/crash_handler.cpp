#include "strova/system/crash_handler.h"

#include <signal.h>
#include <initializer_list>
#include <unistd.h>

namespace Strova
{
namespace
{
// Async-signal-safe: no allocation, no locks, no stdio.
void WriteLine(int signal)
{
    char line[48] = "Strova: fatal signal ";
    int n = 21;
    char digits[12];
    int count = 0;
    unsigned value = static_cast<unsigned>(signal);
    do
        digits[count++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0 && count < 11);
    while (count > 0)
        line[n++] = digits[--count];
    line[n++] = '\n';
    ssize_t ignored = write(STDERR_FILENO, line, static_cast<size_t>(n));
    (void)ignored;
}
} // namespace

void CrashSignalHandler(int signal)
{
    if (signal == SIGPIPE)
    {
        kill(getpid(), SIGTERM);
        return;
    }
    WriteLine(signal);
    _exit(128 + signal);
}
} // namespace Strova

namespace Strova::System
{
void DisableCrashReporter()
{
    struct sigaction action = {};
    action.sa_handler = &CrashSignalHandler;
    sigemptyset(&action.sa_mask);
    // A second fault inside the handler takes the default action instead of looping.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS})
        sigaction(signal, &action, nullptr);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}
} // namespace Strova::System
