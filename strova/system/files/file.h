#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/system/files/mapped_bytes.h"

namespace Strova::System
{
// An abstract byte stream: the native file streams, the null file and the data layer's
// memory streams.
class File : public Object
{
public:
    static const ObjectClass kObjectType;

    File() { m_class = &kObjectType; }

    // False once a read, write, sync or truncate has failed, so a whole save can be judged by it.
    virtual bool Status() const = 0;
    virtual bool IsWritable() const = 0;
    // The position is kept.
    virtual u64 GetSize() = 0;
    virtual void SetPosition(u64 position) = 0;
    virtual u64 GetPosition() = 0;
    // Bytes that could not be read are zeroed; returns how many were read.
    virtual u32 Read(void* destination, u32 count) = 0;
    // False when not every byte was written (disk full, closed, read-only).
    virtual bool Write(const void* source, u32 count) = 0;
    virtual void Sync() = 0;
    // Ends the file at the current position.
    virtual void Truncate() = 0;
    // count bytes from offset, mapped to be read in place instead of copied out: for a file read
    // whole. Empty for streams that are no native file on a local disk, and for a range past the
    // end; those are read instead. The position is kept.
    virtual MappedBytes Map(u64 offset, u64 count);

    // Opens a file for reading at position 0; with lock, a shared lock is taken without
    // waiting. Always returns a stream: a failure shows as Status() false.
    static Reference<File> CreateRead(ArrayViewOfType<const wchar_t> path, bool lock);
    // A second, independent reading stream on the file of a stream made by these factories.
    static Reference<File> CreateRead(const File& other, bool lock);
    // Opens a file for reading and writing at position 0, creating it when it is missing and
    // never truncating it; with lock, an exclusive lock is taken without waiting.
    static Reference<File> CreateWrite(ArrayViewOfType<const wchar_t> path, bool lock);
};

namespace Detail
{
// The shared null file: reads nothing, writes nothing.
class NullFile final : public File
{
public:
    NullFile() { m_class = &Object::kObjectType; }
    bool Status() const override { return false; }
    bool IsWritable() const override { return true; }
    u64 GetSize() override { return 0; }
    void SetPosition(u64) override {}
    u64 GetPosition() override { return 0; }
    u32 Read(void* destination, u32 count) override;
    bool Write(const void*, u32) override { return false; }
    void Sync() override {}
    void Truncate() override {}
    void OnDelete() const override {}
};
File& GetNullFile();
} // namespace Detail
} // namespace Strova::System
