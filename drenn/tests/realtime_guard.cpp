/*
 * Counts the heap blocks and mutexes a thread asks for by standing in front of the malloc and
 * pthread functions, then forwarding to the real ones. The thread-local counters grow only while a
 * guard lives on that thread, and they are not reset: a guard notes their values when built and
 * reports the difference, so guards can nest. Sanitizer builds own malloc and count through an
 * installed hook instead, and under ThreadSanitizer locks are not counted at all.
 */
#include "realtime_guard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>

namespace
{
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_locks = 0;
thread_local int t_guards = 0;

void CountAllocation()
{
    if (t_guards > 0) ++t_allocations;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer runtime's allocator interface (its header is not installed with g++).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace
{
// The sanitizers own malloc; they tell installed hooks of every block instead.
void OnMalloc(const volatile void*, std::size_t) { CountAllocation(); }
void OnFree(const volatile void*) {}
const int g_installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
} // namespace
#else
extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t size)
{
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size)
{
    CountAllocation();
    return __libc_realloc(block, size);
}
}
#endif

#if !defined(__SANITIZE_THREAD__)
// ThreadSanitizer defines these itself; elsewhere this program's definitions come first.
namespace
{
using LockFunction = int (*)(pthread_mutex_t*);
LockFunction Next(const char* name) { return reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, name)); }
const LockFunction g_lock = Next("pthread_mutex_lock");
const LockFunction g_tryLock = Next("pthread_mutex_trylock");
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (t_guards > 0) ++t_locks;
    // A mutex may be locked before this file's initialisers have run, while g_lock is still null
    // from zero-initialisation. The function is then looked up on the spot, so early locks still
    // reach the real one.
    return (g_lock ? g_lock : Next("pthread_mutex_lock"))(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    if (t_guards > 0) ++t_locks;
    return (g_tryLock ? g_tryLock : Next("pthread_mutex_trylock"))(mutex);
}
#endif

namespace DrennTest
{
RealTimeGuard::RealTimeGuard() : m_allocations(t_allocations), m_locks(t_locks) { ++t_guards; }
RealTimeGuard::~RealTimeGuard() { --t_guards; }
std::size_t RealTimeGuard::GetAllocations() const { return t_allocations - m_allocations; }
std::size_t RealTimeGuard::GetLocks() const { return t_locks - m_locks; }
} // namespace DrennTest
