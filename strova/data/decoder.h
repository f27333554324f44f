#pragma once
#include "strova/core/array.h"
#include "strova/data/plain.h"

#include <cstring>

namespace Strova::Data
{
// Reads values back from a byte range it does not own. It knows where the input ends: a read
// that would pass the end yields zeros, leaves the cursor at the end and marks the decoder
// failed, so a reader of outside bytes tests HasFailed once after reading everything.
class Decoder
{
public:
    Decoder() = default;
    Decoder(const u8* begin, const u8* end) : m_cursor(begin), m_end(end) {}
    Decoder(const u8* data, u32 size) : m_cursor(data), m_end(data + size) {}
    Decoder(ArrayViewOfType<const u8> bytes) : m_cursor(bytes.data), m_end(bytes.data + bytes.size) {}

    bool IsAtEnd() const { return m_cursor >= m_end; }
    u32 GetRemaining() const { return m_cursor < m_end ? static_cast<u32>(m_end - m_cursor) : 0u; }
    bool HasFailed() const { return m_failed; }
    const u8* GetCursor() const { return m_cursor; }
    const u8* GetEnd() const { return m_end; }

    void Fail()
    {
        m_failed = true;
        m_cursor = m_end;
    }

    // The next n bytes, or null when fewer are left.
    const u8* Take(u32 n)
    {
        if (n > GetRemaining())
        {
            Fail();
            return nullptr;
        }
        const u8* p = m_cursor;
        m_cursor += n;
        return p;
    }

    bool Skip(u32 n) { return Take(n) != nullptr || n == 0; }

    bool Read(void* destination, u32 n)
    {
        if (const u8* p = Take(n))
        {
            if (n) std::memcpy(destination, p, n);
            return true;
        }
        if (n) std::memset(destination, 0, n);
        return n == 0;
    }

    template <PlainImage T> bool Read(T& value) { return Read(&value, sizeof(T)); }
    template <PlainImage T> T Read()
    {
        T value{};
        Read(&value, sizeof(T));
        return value;
    }

    // Whether count elements of at least minimum bytes each can still follow; checked before
    // anything is reserved for them, so that a hostile count costs nothing.
    bool CanHold(u64 count, u32 minimum)
    {
        u64 least = count * (minimum ? minimum : 1u);
        if (count >= 0x80000000ull || least > GetRemaining())
        {
            Fail();
            return false;
        }
        return true;
    }

private:
    const u8* m_cursor = nullptr;
    const u8* m_end = nullptr;
    bool m_failed = false;
};
} // namespace Strova::Data
