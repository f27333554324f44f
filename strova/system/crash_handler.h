#pragma once

namespace Strova
{
// A synchronous fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes one line to the
// standard error and ends the process at once with 128 + the signal number, without a
// core dump: nothing else is safe inside the handler. A write to a closed pipe (SIGPIPE)
// asks for the orderly quit by sending the process SIGTERM.
void CrashSignalHandler(int signal);
} // namespace Strova

namespace Strova::System
{
// Installs CrashSignalHandler for the six signals, in place of their default actions.
void DisableCrashReporter();
} // namespace Strova::System
