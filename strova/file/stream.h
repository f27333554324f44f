#pragma once
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/system/files/file.h"

#include <utility>

namespace Strova::File
{
// The byte-array value object that memory streams, chunks and property sets hold.
using ByteArray = ObjectOf<Array<u8>>;

// A file to read and how many bytes may still be read from it: a whole file, an archive
// partition, an embedded item or a block of memory.
struct InStream
{
    Reference<System::File> file;
    u64 remaining = 0;

    InStream() = default;
    InStream(Reference<System::File> f, u64 count) : file(std::move(f)), remaining(count) {}
    InStream(const InStream&) = default;
    InStream& operator=(const InStream&) = default;
    // The source is left on the null file with nothing to read.
    InStream(InStream&& other) noexcept : file(std::move(other.file)), remaining(other.remaining)
    {
        other.remaining = 0;
    }
    InStream& operator=(InStream&& other) noexcept
    {
        file.Swap(other.file);
        std::swap(remaining, other.remaining);
        return *this;
    }

    // Reads at most the bytes that remain; the rest of the destination is zeroed. Returns
    // the bytes delivered, which a damaged or shrunk file may make fewer than asked.
    u32 Read(void* destination, u32 count);
    // Everything that remains, in one block; empty when it would not fit an array.
    Array<u8> ReadAll();
};

// Puts a stream back as it was when the scope began: its file, the file's read position and
// the count that remained. A reader that gives up leaves the stream where the next expects it.
class InStreamScope
{
public:
    explicit InStreamScope(InStream& stream)
        : m_stream(stream), m_file(stream.file), m_position(stream.file->GetPosition()), m_remaining(stream.remaining)
    {
    }
    ~InStreamScope()
    {
        m_file->SetPosition(m_position);
        m_stream.file = m_file;
        m_stream.remaining = m_remaining;
    }
    InStreamScope(const InStreamScope&) = delete;
    InStreamScope& operator=(const InStreamScope&) = delete;

private:
    InStream& m_stream;
    Reference<System::File> m_file;
    u64 m_position;
    u64 m_remaining;
};

// A file to write and how many bytes were written through this stream.
struct OutStream
{
    Reference<System::File> file;
    u64 written = 0;

    OutStream() = default;
    OutStream(Reference<System::File> f, u64 count) : file(std::move(f)), written(count) {}
    OutStream(const OutStream&) = default;
    OutStream& operator=(const OutStream&) = default;
    OutStream(OutStream&& other) noexcept : file(std::move(other.file)), written(other.written)
    {
        other.written = 0;
    }
    OutStream& operator=(OutStream&& other) noexcept
    {
        file.Swap(other.file);
        std::swap(written, other.written);
        return *this;
    }
    ~OutStream() = default;

    // False when the file did not take every byte.
    bool Write(const void* source, u32 count);
};

// A stream over borrowed bytes, which must outlive it unchanged.
InStream ReadMemory(ArrayViewOfType<const u8> bytes);
// A stream over an array object's bytes as they are now; the object is kept alive.
InStream ReadMemory(const ByteArray& bytes);
// A stream that appends to the array object, after whatever it already holds.
OutStream WriteMemory(ByteArray& bytes);
} // namespace Strova::File
