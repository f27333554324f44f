#pragma once
// A fuzz target's one-time set-up (libraries, worlds, engines), made from LLVMFuzzerInitialize,
// outside the time limit libFuzzer puts on each input: on a loaded machine a set-up that takes
// a fraction of a second alone can pass that limit.
//
// What the set-up keeps must not carry one input's state into the next: a finding has to replay
// from its own file, run alone. Keep libraries, pools and networks here; make the engine,
// module or view an input reads into anew for each input.
#include "testing/temp_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>

namespace Testing
{
// Made on the first call, destroyed at exit.
template <class T> T& Once()
{
    static T made;
    return made;
}

// Made on the first call and never destroyed: for a set-up whose parts must not go in the
// exit's destructors.
template <class T> T& Kept()
{
    static T* made = new T();
    return *made;
}

// Removes the folder once this process has ended, however it ends. libFuzzer leaves by _Exit
// on a finding, a time-out or an interrupt, where no exit handler runs: a shell started here
// waits on a pipe that nothing writes and only the end of this process closes.
inline void RemoveWhenTheProcessEnds(const std::string& folder)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its input is the pipe; the writing end stays here alone (closed in the shell at exec,
    // and in any program this one starts).
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    const char* script = "cat >/dev/null; chmod -R u+rwx -- \"$0\" 2>/dev/null; rm -rf -- \"$0\"";
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script),
                          const_cast<char*>(folder.c_str()), nullptr};
    pid_t shell = 0;
    posix_spawn(&shell, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
}

// A scratch folder for the whole run, under the temporary folder ($TMPDIR, else /tmp), named
// prefix-XXXXXX and removed with what it holds at exit, or soon after the run ends otherwise;
// ends with "/".
inline const std::string& ScratchFolder(const std::string& prefix)
{
    static const TempFolder folder(prefix);
    static const std::string path = [] {
        RemoveWhenTheProcessEnds(folder.Path());
        return folder("");
    }();
    return path;
}
} // namespace Testing
