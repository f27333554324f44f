/*
 * Tracks malloc blocks by address under one mutex: Allocate enters each block in m_live, OnFree
 * takes it out again, and m_sizes keeps the requested sizes in order, freed blocks included.
 */
#include "testing/counting_allocator.h"

#include <cstdio>
#include <cstdlib>

namespace Testing
{
void* CountingAllocator::Allocate(Strova::u64 size, Strova::Detail::AllocInfo)
{
    std::lock_guard<std::mutex> lock(m_guard);
    if (m_failures > 0)
    {
        --m_failures;
        // A refused request leaves no entry in m_live or m_sizes.
        return nullptr;
    }
    // malloc(0) may return null, which would look like a refusal; one byte is asked for instead,
    // while the recorded size stays 0.
    void* block = std::malloc(size ? size : 1);
    m_live[block] = size;
    m_sizes.push_back(size);
    return block;
}

Strova::u32 CountingAllocator::GetAllocationCount() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return static_cast<Strova::u32>(m_live.size());
}

void CountingAllocator::OnFree(const void* block)
{
    std::lock_guard<std::mutex> lock(m_guard);
    auto it = m_live.find(block);
    if (it == m_live.end())
    {
        // A foreign block, or a second free of the same one, ends here.
        std::fprintf(stderr, "CountingAllocator: block %p was not allocated here\n", block);
        std::abort();
    }
    m_live.erase(it);
    ++m_frees;
    std::free(const_cast<void*>(block));
}

std::size_t CountingAllocator::GetLive() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return m_live.size();
}

Strova::u64 CountingAllocator::GetLiveBytes() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    Strova::u64 bytes = 0;
    for (const auto& [block, size] : m_live)
        bytes += size;
    return bytes;
}

std::vector<Strova::u64> CountingAllocator::GetSizes() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return m_sizes;
}

std::size_t CountingAllocator::GetFrees() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return m_frees;
}
} // namespace Testing
