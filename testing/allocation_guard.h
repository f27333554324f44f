#pragma once
#include <cstdint>

namespace Testing
{
// Counts the heap allocations that the thread which made it asks for while it exists:
// every global operator new and, in the sanitizer builds that tests run in, every malloc
// too, which the framework's allocators use. Other threads' allocations do not count.
// Guards nest; each counts from its own construction. Use it on one thread only.
class AllocationGuard
{
public:
    // Whether malloc is seen as well as operator new.
    static const bool kSeesMalloc;

    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;

    std::uint64_t GetCount() const;

private:
    std::uint64_t m_start;
};
} // namespace Testing
