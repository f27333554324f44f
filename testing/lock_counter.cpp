#include "testing/lock_counter.h"

#include <pthread.h>

namespace
{
thread_local std::uint64_t t_locks = 0;
} // namespace

// The test program is linked with --wrap for both names: every call made from its own code
// comes here first.
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
extern "C" int __real_pthread_mutex_trylock(pthread_mutex_t* mutex);

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    ++t_locks;
    return __real_pthread_mutex_lock(mutex);
}

extern "C" int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    ++t_locks;
    return __real_pthread_mutex_trylock(mutex);
}

namespace Testing
{
LockCounter::LockCounter() : m_start(t_locks) {}

std::uint64_t LockCounter::GetCount() const { return t_locks - m_start; }
} // namespace Testing
