#pragma once
#include <cstdint>

namespace Testing
{
// The mutex locks (lock and trylock) the calling thread has taken since it was made. Linking the
// counter puts its own pthread_mutex_lock and pthread_mutex_trylock in front of the C library's,
// so every call from the program and its shared libraries is counted.
class LockCounter
{
public:
    LockCounter();
    std::uint64_t GetCount() const;

private:
    std::uint64_t m_start;
};
} // namespace Testing
