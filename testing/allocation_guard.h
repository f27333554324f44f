#pragma once
#include <cstdint>

namespace Testing
{
// Counts the heap blocks that the thread which made it asks for while it exists: every malloc
// and its kin, which operator new and the framework's allocators use, in every build (the
// sanitizers' hook, or in a plain build the C library's calls taken over by the test program).
// Other threads' allocations do not count. Guards nest; each counts from its own
// construction. Use it on one thread only.
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;

    std::uint64_t GetCount() const;

private:
    std::uint64_t m_start;
};
} // namespace Testing
