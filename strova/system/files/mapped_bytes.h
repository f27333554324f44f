#pragma once
#include "strova/core/types.h"

#include <cstddef>

namespace Strova::System
{
// Bytes of a file mapped read-only from the page cache, read in place instead of copied out.
// Another program may cut the file short while it is mapped, and a read of a page past the new
// end then faults: read the bytes only inside ReadMapped.
class MappedBytes
{
public:
    MappedBytes() = default;
    MappedBytes(void* base, std::size_t length, std::size_t offset, u64 size)
        : m_base(base), m_length(length), m_data(static_cast<const u8*>(base) + offset), m_size(size)
    {
    }
    MappedBytes(MappedBytes&& other) noexcept { Swap(other); }
    MappedBytes& operator=(MappedBytes&& other) noexcept
    {
        MappedBytes(static_cast<MappedBytes&&>(other)).Swap(*this);
        return *this;
    }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;
    ~MappedBytes();

    bool Empty() const { return m_data == nullptr; }
    const u8* GetData() const { return m_data; }
    u64 GetSize() const { return m_size; }

private:
    void Swap(MappedBytes& other) noexcept;

    void* m_base = nullptr;
    std::size_t m_length = 0;
    const u8* m_data = nullptr;
    u64 m_size = 0;
};

// Runs read(context), which may read the bytes; false when a page of them could not be read
// (the file was cut short or its disk failed) or the view is empty. A fault ends read where it
// stands, without unwinding: read must hold nothing that needs a destructor or a lock. A file
// cut inside the view's last page reads zeros past its new end without a fault: a caller that
// must know checks the file's size once the read is done.
bool ReadMapped(const MappedBytes& bytes, void (*read)(void* context), void* context);

namespace Detail
{
// Maps count bytes from offset of the open regular file, on a local disk only: a network
// file would fault in small pieces where reading it in large blocks is faster. Empty when the
// range passes the file's end or the file cannot be mapped.
MappedBytes MapFile(int handle, u64 offset, u64 count);
} // namespace Detail
} // namespace Strova::System
