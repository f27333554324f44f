#pragma once
// A fuzz target's one-time set-up (libraries, worlds, engines), made from LLVMFuzzerInitialize,
// outside the time limit libFuzzer puts on each input: on a loaded machine a set-up that takes
// a fraction of a second alone can pass that limit.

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
} // namespace Testing
