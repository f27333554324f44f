/*
 * Gives byte arrays and borrowed runs of bytes the form of a file, so that formats read and write
 * memory as they do a disk file. ReadMemory and WriteMemory put an adapter derived from
 * System::File into an InStream or OutStream: the stream counts bytes, while the adapter holds the
 * read position or appends to its array. Copy joins the pieces by packing one data set and
 * unpacking the bytes into another.
 */
#include "strova/file/format.h"
#include "strova/file/stream.h"

#include <cstring>

namespace Strova::File
{
const ObjectClass Format::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Format>::value, "Format",
                                      Key("Format"));
const ObjectClass StreamableFormat::kObjectType(&Format::kObjectType,
                                                &RunTimeTypeIndex<StreamableFormat>::value,
                                                "StreamableFormat", Key("StreamableFormat"));

namespace
{
// Reads a borrowed run of bytes. A read past the end delivers what is left, zeroes the rest
// and marks the reader failed, whatever count the caller asked for.
class MemoryReader : public System::File
{
public:
    explicit MemoryReader(ArrayViewOfType<const u8> bytes) : m_begin(bytes.data), m_size(bytes.size) {}

    bool Status() const override { return !m_failed; }
    bool IsWritable() const override { return false; }
    u64 GetSize() override { return m_size; }
    void SetPosition(u64 position) override { m_position = position; }
    u64 GetPosition() override { return m_position; }
    u32 Read(void* destination, u32 count) override
    {
        // The position may have been set past the end; the test keeps the unsigned difference from
        // wrapping. With 10 bytes, position 8 and a count of 5, left is 2: two bytes are copied,
        // three are zeroed, and the position stops at 10.
        u64 left = m_position < m_size ? m_size - m_position : 0;
        u32 n = count <= left ? count : static_cast<u32>(left);
        if (n) std::memcpy(destination, m_begin + m_position, n);
        if (n < count)
        {
            std::memset(static_cast<u8*>(destination) + n, 0, count - n);
            m_failed = true;
        }
        m_position += n;
        return n;
    }
    bool Write(const void*, u32) override { return false; }
    void Sync() override {}
    void Truncate() override {}

private:
    const u8* m_begin;
    u64 m_size;
    u64 m_position = 0;
    bool m_failed = false;
};

// A reader that keeps its array object alive.
class MemoryReaderX final : public MemoryReader
{
public:
    // The view is taken once, here: the reference keeps the object alive, but bytes appended to it
    // later are not seen.
    explicit MemoryReaderX(const ByteArray& bytes)
        : MemoryReader(bytes.GetValue().GetView()), m_array(const_cast<ByteArray*>(&bytes))
    {
    }

private:
    Reference<Object> m_array;
};

// Appends to an array object; its position is always the array's end.
class MemoryWriter final : public System::File
{
public:
    explicit MemoryWriter(ByteArray& target) : m_holder(&target), m_target(target.GetValue()) {}

    bool Status() const override { return !m_failed; }
    bool IsWritable() const override { return true; }
    u64 GetSize() override { return m_target.GetSize(); }
    // Ignored, as Truncate is, so the calls WriteMemory makes to both leave the array's earlier
    // bytes in place.
    void SetPosition(u64) override {}
    u64 GetPosition() override { return m_target.GetSize(); }
    u32 Read(void* destination, u32 count) override
    {
        if (count) std::memset(destination, 0, count);
        return 0;
    }
    bool Write(const void* source, u32 count) override
    {
        // Arrays stop at 2^31 elements; a larger result is refused, not fatal.
        if (static_cast<u64>(m_target.GetSize()) + count >= 0x80000000ull)
        {
            m_failed = true;
            return false;
        }
        if (count) m_target.Push(ArrayViewOfType<const u8>(static_cast<const u8*>(source), count));
        return true;
    }
    void Sync() override {}
    void Truncate() override {}

private:
    Reference<Object> m_holder;
    Array<u8>& m_target;
    bool m_failed = false;
};
} // namespace

u32 InStream::Read(void* destination, u32 count)
{
    // Asking the file for no more than remains keeps a reader inside its part of a larger file.
    // With 4 bytes remaining and a count of 10, the file is asked for 4 and the last 6 are zeroed
    // here.
    u32 n = count <= remaining ? count : static_cast<u32>(remaining);
    u32 got = n ? file->Read(destination, n) : 0;
    if (n < count) std::memset(static_cast<u8*>(destination) + n, 0, count - n);
    // Lowered by what was asked of the file, not by what it delivered, so a short file still uses
    // up the count.
    remaining -= n;
    return got;
}

Array<u8> InStream::ReadAll()
{
    if (remaining == 0 || remaining >= 0x80000000ull) return Array<u8>();
    Array<u8> bytes(static_cast<u32>(remaining));
    u32 got = Read(bytes.GetData(), bytes.GetSize());
    // Drops the tail that a short read did not deliver.
    bytes.SetSize(got);
    return bytes;
}

bool OutStream::Write(const void* source, u32 count)
{
    written += count;
    return file->Write(source, count);
}

InStream ReadMemory(ArrayViewOfType<const u8> bytes)
{
    return InStream(Reference<System::File>(new (*Detail::kStandardAllocator) MemoryReader(bytes)),
                    bytes.size);
}

InStream ReadMemory(const ByteArray& bytes)
{
    return InStream(Reference<System::File>(new (*Detail::kStandardAllocator) MemoryReaderX(bytes)),
                    bytes.GetValue().GetSize());
}

OutStream WriteMemory(ByteArray& bytes)
{
    OutStream stream(Reference<System::File>(new (*Detail::kStandardAllocator) MemoryWriter(bytes)), 0);
    stream.file->SetPosition(0);
    stream.file->Truncate();
    return stream;
}

void ErrorHandler::OnError(ArrayViewOfType<const u8>) const {}

bool Copy(const Format& format, const Data::Dynamic& source, Data::Dynamic& target)
{
    Array<u8> bytes;
    format.OnPack(source, bytes);
    // Resetting only after the pack is done lets a source that is also the target be read before
    // it is emptied.
    format.OnReset(target);
    return format.OnUnpack(bytes.GetView(), target, ErrorHandler());
}
} // namespace Strova::File
