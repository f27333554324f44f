#include "testing/lock_counter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local std::uint64_t t_locks = 0;

using LockFunction = int (*)(pthread_mutex_t*);

LockFunction Next(const char* name)
{
    return reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, name));
}
} // namespace

// The test program defines both names, so every call through the dynamic linker, from the
// program and from its shared libraries alike, comes here first; the sanitizers' interceptor or
// the C library comes next.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    static const LockFunction next = Next("pthread_mutex_lock");
    ++t_locks;
    return next(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    static const LockFunction next = Next("pthread_mutex_trylock");
    ++t_locks;
    return next(mutex);
}

namespace Testing
{
LockCounter::LockCounter() : m_start(t_locks) {}

std::uint64_t LockCounter::GetCount() const { return t_locks - m_start; }
} // namespace Testing
