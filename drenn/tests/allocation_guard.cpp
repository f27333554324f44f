/*
 * Counts the heap requests a thread makes while a guard lives on it. The replaced malloc family,
 * or a sanitizer's hook, calls Count, which raises the thread's total while at least one guard is
 * open; a guard subtracts the total it saw at its start. Both counters belong to the thread, so
 * blocks asked for by other threads stay out.
 */
#include "allocation_guard.h"

#include <cstdlib>

namespace
{
thread_local std::size_t t_allocations = 0;
thread_local int t_guards = 0;

void Count()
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
void OnMalloc(const volatile void*, std::size_t) { Count(); }
void OnFree(const volatile void*) {}
const int g_installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
} // namespace
#else
// Defined in the program, these take the place of glibc's own functions; the __libc_ names reach
// the allocator without coming back here.
extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size)
{
    Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size)
{
    Count();
    return __libc_realloc(block, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    Count();
    return __libc_memalign(alignment, size);
}
}
#endif

namespace DrennTest
{
// Guards nest: an outer count includes the blocks counted by an inner one.
AllocationGuard::AllocationGuard() : m_start(t_allocations) { ++t_guards; }
AllocationGuard::~AllocationGuard() { --t_guards; }
std::size_t AllocationGuard::GetCount() const { return t_allocations - m_start; }
} // namespace DrennTest
