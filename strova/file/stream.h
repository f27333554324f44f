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
