#include "testing/allocation_guard.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals: reading them allocates nothing and runs no initialiser.
constinit thread_local int t_depth = 0;
constinit thread_local std::uint64_t t_count = 0;

void Count()
{
    if (t_depth > 0) ++t_count;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator calls these hooks for every block it hands out, whether asked
// for by malloc or by operator new.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace
{
void OnMalloc(const volatile void*, std::size_t) { Count(); }
void OnFree(const volatile void*) {}

void Install()
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
    (void)installed;
}
} // namespace

const bool Testing::AllocationGuard::kSeesMalloc = true;
#else
namespace
{
void Install() {}
} // namespace

// The library's array, nothrow and delete forms go through these two.
void* operator new(std::size_t size)
{
    Count();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    Count();
    const std::size_t align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = size ? (size + align - 1) / align * align : align;
    if (void* block = std::aligned_alloc(align, rounded)) return block;
    throw std::bad_alloc();
}

const bool Testing::AllocationGuard::kSeesMalloc = false;
#endif

namespace Testing
{
AllocationGuard::AllocationGuard()
{
    Install();
    m_start = t_count;
    ++t_depth;
}

AllocationGuard::~AllocationGuard() { --t_depth; }

std::uint64_t AllocationGuard::GetCount() const { return t_count - m_start; }
} // namespace Testing
