#pragma once
// A fuzz target's one-time set-up (libraries, worlds, engines), made from LLVMFuzzerInitialize,
// outside the time limit libFuzzer puts on each input: on a loaded machine a set-up that takes
// a fraction of a second alone can pass that limit.
//
// What the set-up keeps must not carry one input's state into the next: a finding has to replay
// from its own file, run alone. Keep libraries, pools and networks here; make the engine,
// module or view an input reads into anew for each input.
#include "testing/temp_folder.h"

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

// A scratch folder for the whole run, under the temporary folder ($TMPDIR, else /tmp), named
// prefix-XXXXXX and removed with what it holds at exit; ends with "/".
inline const std::string& ScratchFolder(const std::string& prefix)
{
    static const TempFolder folder(prefix);
    static const std::string path = folder("");
    return path;
}
} // namespace Testing
