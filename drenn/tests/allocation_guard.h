#pragma once
#include <cstddef>

namespace DrennTest
{
// Counts the heap blocks the calling thread asks for while the guard lives (every malloc,
// which is where new and the framework allocators end).
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;

    std::size_t GetCount() const;

private:
    std::size_t m_start;
};
} // namespace DrennTest
