#pragma once
#include "strova/core/types.h"
#include "strova/system/tasks/task.h"

namespace Strova::System
{
// Child programs are started with Task::Create (program, arguments, priority, flag): the
// program is a bundle folder (its executable found as for plug-ins) or an executable file,
// or a bare name looked up on PATH. No shell is involved, and the program's standard
// input, output and error are the null device. Arguments reach it as the bytes a path of
// the same text names (so a file name that is no UTF-8 still names its file); a program
// with an argument that holds a NUL is not started, as one that cannot start.

// A program's exit code once it has ended by itself; -1 while it runs, when it could not
// be started, or when a signal ended it (a crash, Terminate). A program that wrote its
// output and then failed is told apart from one that succeeded only by this.
s32 GetExitCode(const Task& task);

// Starts a program as Task::Create does, as the leader of a process group of its own, for a
// program that may run code which hangs or starts programs of its own. Terminate then goes to
// the whole group; once the leader has ended, what is left of its group is killed before the
// leader is collected, and releasing the last reference kills the group first, so a release
// never waits on a program that does not end.
Reference<Task> CreateGroup(const Array<wchar_t>& path,
                            const ArrayViewOfType<const Array<wchar_t>>& arguments);

// Ends a group started by CreateGroup whatever its programs do with signals: Terminate, then
// SIGKILL to the group when the leader has not ended within the grace; returns once the
// leader has been collected. Any other task is only terminated.
void EndGroup(Task& task, u32 graceMilliseconds);
} // namespace Strova::System
