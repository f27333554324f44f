#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/system/file.h"

namespace Strova::System
{
class CriticalSection;
}

namespace DSP
{
// The bytes a loader reads: a file and how many of its bytes, from its current position,
// belong to the sample. Moving it out leaves the null file and 0 bytes.
struct SampleStream
{
    Strova::Reference<Strova::System::File> file{&Strova::System::Detail::GetNullFile()};
    Strova::u64 size = 0;

    SampleStream() = default;
    SampleStream(Strova::System::File& f, Strova::u64 n) : file(&f), size(n) {}
    SampleStream(SampleStream&& other) noexcept : file(std::move(other.file)), size(other.size)
    {
        other.file = &Strova::System::Detail::GetNullFile();
        other.size = 0;
    }
    SampleStream& operator=(SampleStream&& other) noexcept
    {
        file = std::move(other.file);
        size = other.size;
        other.file = &Strova::System::Detail::GetNullFile();
        other.size = 0;
        return *this;
    }
};

// What the loading constructor takes from the cache entry it is built for.
struct SampleToken
{
    const Strova::Array<wchar_t>& resolvedPath;
    bool missing;
};

// The cache that shares samples by path. The resource pool of the file layer provides it;
// the lock serialises look-ups and loads.
class SamplePool
{
public:
    using Create = Strova::Object& (*)(const SampleToken& token, SampleStream& stream);

    virtual ~SamplePool() = default;
    virtual Strova::System::CriticalSection& GetCriticalSection() = 0;
    // Called inside the lock: the object stored for (type, path), made by create from the
    // opened file on the first request (from an empty, missing stream when there is no file).
    virtual Strova::Object& RetrieveToken(Create create, Strova::u32 typeIndex,
                                          const Strova::Array<wchar_t>& path) = 0;
    // Stores an object for (type, path) without loading.
    virtual void InsertToken(const Strova::Array<wchar_t>& path, Strova::u32 typeIndex,
                             Strova::Object& object) = 0;
    // Called inside the lock: drops what nobody uses any more.
    virtual void Flush() = 0;
};
} // namespace DSP
