#pragma once
#include "strova/core/allocator.h"

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Testing
{
// Records every block it hands out and takes back; can be told to refuse.
class CountingAllocator : public Strova::Detail::Allocator
{
public:
    void* Allocate(Strova::u64 size, Strova::Detail::AllocInfo tag) override;
    Strova::u32 GetAllocationCount() const override;
    void OnFree(const void* block) override;

    std::size_t GetLive() const;
    // The bytes of the blocks still out.
    Strova::u64 GetLiveBytes() const;
    std::vector<Strova::u64> GetSizes() const;
    std::size_t GetFrees() const;
    // The next n requests yield no block.
    void FailNext(int n) { m_failures = n; }

private:
    mutable std::mutex m_guard;
    std::unordered_map<const void*, Strova::u64> m_live;
    std::vector<Strova::u64> m_sizes;
    std::size_t m_frees = 0;
    int m_failures = 0;
};
} // namespace Testing
