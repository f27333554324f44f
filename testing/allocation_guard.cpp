#include "testing/allocation_guard.h"

#include <cerrno>
#include <cstddef>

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

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSALINE_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSALINE_SANITIZER_ALLOCATOR 1
#endif

#ifdef TESSALINE_SANITIZER_ALLOCATOR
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
#else
namespace
{
void Install() {}
} // namespace

// Without a sanitizer the C library's allocation calls are taken over here, counted and
// handed on to its own allocator, so that the count is the one the sanitizers' hook gives:
// operator new, the framework's allocators and the other libraries all end in these.
extern "C"
{
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void* __libc_valloc(std::size_t size) noexcept;
void* __libc_pvalloc(std::size_t size) noexcept;

void* malloc(std::size_t size) noexcept
{
    Count();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    Count();
    return __libc_calloc(count, size);
}

// Size 0 frees the block.
void* realloc(void* block, std::size_t size) noexcept
{
    if (size || !block) Count();
    return __libc_realloc(block, size);
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept
{
    std::size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, bytes);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment == 0 || alignment % sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
    void* made = memalign(alignment, size);
    if (!made) return ENOMEM;
    *block = made;
    return 0;
}

void* valloc(std::size_t size) noexcept
{
    Count();
    return __libc_valloc(size);
}

void* pvalloc(std::size_t size) noexcept
{
    Count();
    return __libc_pvalloc(size);
}
}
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
