#include "sampler/tests/lock_counter.h"

#include <pthread.h>

namespace
{
thread_local std::uint64_t t_locks = 0;
} // namespace

// The test binary links with --wrap=pthread_mutex_lock: every lock taken by code linked into
// it passes here first.
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    ++t_locks;
    return __real_pthread_mutex_lock(mutex);
}

namespace SamplerV2Test
{
LockCounter::LockCounter() : m_start(t_locks) {}
std::uint64_t LockCounter::GetCount() const { return t_locks - m_start; }
} // namespace SamplerV2Test
