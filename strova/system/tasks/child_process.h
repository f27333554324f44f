#pragma once
#include "strova/core/types.h"
#include "strova/system/tasks/task.h"

namespace Strova::System
{
// Child programs are started with Task::Create (program, arguments, priority, flag): the
// program is a bundle folder (its executable found as for plug-ins) or an executable file,
// or a bare name looked up on PATH. No shell is involved, and the program's standard
// input, output and error are the null device.

// A program's exit code once it has ended by itself; -1 while it runs, when it could not
// be started, or when a signal ended it (a crash, Terminate). A program that wrote its
// output and then failed is told apart from one that succeeded only by this.
s32 GetExitCode(const Task& task);
} // namespace Strova::System
