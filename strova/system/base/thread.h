#pragma once
#include "strova/system/base/types.h"

namespace Strova::System
{
using ThreadID = void*;

// The POSIX thread handle of the calling thread.
ThreadID GetThreadID();

// Sleeps the calling thread; 0 returns at once.
void SuspendThread(u32 milliseconds);
} // namespace Strova::System
