#pragma once
#include <cstdint>

namespace Testing
{
// The mutex locks (lock and trylock) the calling thread has taken since it was made. The test
// program links with -Wl,--wrap=pthread_mutex_lock -Wl,--wrap=pthread_mutex_trylock, so every
// call from code linked into it is counted.
class LockCounter
{
public:
    LockCounter();
    std::uint64_t GetCount() const;

private:
    std::uint64_t m_start;
};
} // namespace Testing
