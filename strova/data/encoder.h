#pragma once
#include "strova/core/array.h"
#include "strova/data/plain.h"

#include <bit>
#include <cstring>

namespace Strova::Data
{
// Appends values to a byte array the caller owns, after whatever it already holds.
// Multi-byte numbers are little-endian, as they lie in memory on every supported machine.
class Encoder
{
public:
    explicit Encoder(Array<u8>& output) : m_output(&output) {}

    Array<u8>& GetOutput() const { return *m_output; }
    u32 GetSize() const { return m_output->GetSize(); }

    // Makes room for n more bytes at the end and returns them for the caller to fill.
    u8* Extend(u32 n)
    {
        Array<u8>& out = *m_output;
        u32 size = out.GetSize();
        u64 needed = static_cast<u64>(size) + n;
        Strova::Detail::CheckArraySize(needed);
        if (needed > out.GetCapacity()) out.template DoAllocate<true>(static_cast<u32>(needed));
        out.SetSize(static_cast<u32>(needed));
        return out.GetData() + size;
    }

    void Append(const void* bytes, u32 n)
    {
        if (n) std::memcpy(Extend(n), bytes, n);
    }

    template <PlainImage T> void Append(const T& value) { std::memcpy(Extend(sizeof(T)), &value, sizeof(T)); }

private:
    Array<u8>* m_output;
};

static_assert(std::endian::native == std::endian::little, "the byte forms are little-endian images");
} // namespace Strova::Data
