#include "strova/system/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace Strova::System
{
void PrepareForWriting(void* block, u64 size)
{
#ifdef MADV_POPULATE_WRITE
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    // Whole pages only; the partial ones at the ends fault in as usual.
    const std::uintptr_t first = (start + page - 1) & ~(page - 1), end = (start + size) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)size;
#endif
}
} // namespace Strova::System
