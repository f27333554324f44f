#include "strova/system/base/thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace Strova::System
{
ThreadID GetThreadID() { return reinterpret_cast<ThreadID>(pthread_self()); }

void SuspendThread(u32 milliseconds)
{
    if (milliseconds == 0) return;
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}
} // namespace Strova::System
