#pragma once
#include "strova/core/object.h"

namespace Strova::System
{
// An abstract byte stream.
class File : public Object
{
public:
    static const ObjectClass kObjectType;

    File() { m_class = &kObjectType; }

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
    virtual void Truncate() = 0;
};

namespace Detail
{
// The shared null file: writes nothing, reads nothing.
class NullFile final : public File
{
public:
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
