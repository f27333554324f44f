#pragma once
#include <cstdint>

namespace SamplerV2Test
{
// Counts the mutex locks this thread takes while it exists.
class LockCounter
{
public:
    LockCounter();
    std::uint64_t GetCount() const;

private:
    std::uint64_t m_start;
};
} // namespace SamplerV2Test
