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
#ifdef MADV_HUGEPAGE
    // Fresh memory costs the kernel a fault's worth of work per small page even in one call (two
    // thirds of a five-minute sample's load); the whole huge pages inside the block come in one
    // each. Only those: a neighbour's memory keeps the pages it had.
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const std::uintptr_t hugeFirst = (start + kHuge - 1) & ~(kHuge - 1),
                         hugeEnd = (start + size) & ~(kHuge - 1);
    if (hugeEnd > hugeFirst) madvise(reinterpret_cast<void*>(hugeFirst), hugeEnd - hugeFirst, MADV_HUGEPAGE);
#endif
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)size;
#endif
}
} // namespace Strova::System
