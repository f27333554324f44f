#pragma once
#include "strova/core/types.h"
#include "strova/system/tasks/task.h"

namespace DSP
{
// Sample files of this size or more are read on a worker where the caller allows it
// (BackgroundLoads): in a sanitized build they take a second or more.
inline constexpr Strova::u64 kBackgroundBytes = Strova::u64(32) << 20;

// While one lives on the main thread, a WAV or AIFF file of kBackgroundBytes or more that
// Sample::Retrieve opens is read on a worker, one file at a time, so the window keeps drawing:
// Retrieve answers at once with a silent one-frame placeholder marked missing (zones keep the
// ranges they read), and once the file is read HandOver, which the networks call on every tick
// of the UI clock, puts the sample in the pool in its place and the pool tells its listeners
// (3, the placeholder's name, the path). Ending the sample library cancels the load that is
// running, between two blocks of the file.
class BackgroundLoads
{
public:
    BackgroundLoads();
    ~BackgroundLoads();
    BackgroundLoads(const BackgroundLoads&) = delete;
    BackgroundLoads& operator=(const BackgroundLoads&) = delete;
    // Loads still running or not yet handed over.
    static Strova::u32 GetPending();
    // Main thread: every finished load to the pool, and the pool's listeners told.
    static void HandOver();
};

// While one lives on a thread, the sample readers look at the run flag between blocks of sample
// data and stop a load there as "cancelled" once it is clear.
class LoadRun
{
public:
    explicit LoadRun(const Strova::System::Task::RunFlagStruct& run);
    ~LoadRun();
    LoadRun(const LoadRun&) = delete;
    LoadRun& operator=(const LoadRun&) = delete;
    // True once the flag of this thread's innermost scope is clear.
    static bool Cancelled();

private:
    const Strova::System::Task::RunFlagStruct* m_outer;
};
} // namespace DSP
