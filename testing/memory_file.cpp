/*
 * Reads and writes copy between the caller's buffer and one byte vector at a shared position,
 * which advances by the bytes moved; Truncate cuts the vector there.
 */
#include "testing/memory_file.h"

#include <cstring>

namespace Testing
{
Strova::u32 MemoryFile::Read(void* destination, Strova::u32 count)
{
    Strova::u32 available = 0;
    if (m_open && m_position < m_bytes.size())
        available = static_cast<Strova::u32>(std::min<Strova::u64>(count, m_bytes.size() - m_position));
    if (available) std::memcpy(destination, m_bytes.data() + m_position, available);
    // A short read clears the rest of the buffer: 10 asked with 4 left copies 4, zeroes 6 and
    // returns 4.
    if (count > available)
        std::memset(static_cast<unsigned char*>(destination) + available, 0, count - available);
    m_position += available;
    return available;
}

bool MemoryFile::Write(const void* source, Strova::u32 count)
{
    if (!m_open || !m_writable || m_failWrites) return false;
    // From a position past the end, the resize also fills the gap with zeros.
    if (m_position + count > m_bytes.size()) m_bytes.resize(m_position + count);
    if (count) std::memcpy(m_bytes.data() + m_position, source, count);
    m_position += count;
    return true;
}

void MemoryFile::Truncate()
{
    if (m_position < m_bytes.size()) m_bytes.resize(m_position);
}
} // namespace Testing
