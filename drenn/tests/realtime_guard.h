#pragma once
#include <cstddef>

namespace DrennTest
{
// Counts, on the calling thread while the guard lives, the heap blocks asked for (every
// malloc, which is where new and the framework allocators end) and the mutexes taken.
class RealTimeGuard
{
public:
    RealTimeGuard();
    ~RealTimeGuard();
    RealTimeGuard(const RealTimeGuard&) = delete;
    RealTimeGuard& operator=(const RealTimeGuard&) = delete;

    std::size_t GetAllocations() const;
    std::size_t GetLocks() const;

private:
    std::size_t m_allocations;
    std::size_t m_locks;
};
} // namespace DrennTest
