#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"

namespace Quib
{
using namespace Strova;

// Watches a folder through a 64-bit checksum of its names (and, recursively, of its files'
// modification times), recomputed on a worker thread again and again. The main thread
// calls back with the path and the new checksum whenever a finished scan differs from the
// checksum the owner knows. Main thread only.
class FolderMonitor : public Object
{
public:
    static const ObjectClass kObjectType;
    using Callback = FnOfType<void(const Array<wchar_t>& path, u64 checksum)>;

    // The running state of one scan.
    struct ChecksumCalculator
    {
        u64 sum = 5381;
        bool valid = true;
    };

    FolderMonitor() { m_class = &kObjectType; }

    virtual void SetChecksum(u64 checksum) = 0;
    virtual u64 GetChecksum() const = 0;
    // The next tick on which no scan runs starts one.
    virtual void Refresh() = 0;

    // The folder path ends in "/". A checksum of 0 means none is known: the first scan is
    // then adopted without a call. Fast monitors rescan every 32 ticks, others every 64.
    static Reference<FolderMonitor> Create(const Array<wchar_t>& path, bool recursive, const Callback& onChange,
                                           u64 checksum, bool fast);

    // djb2 over the characters in 64 bits, each taken as a signed 32-bit value.
    static u64 NameChecksum(ArrayViewOfType<const wchar_t> name);
    // The scans themselves, run on the calling thread; `running` is polled between entries.
    static u64 FlatChecksum(ArrayViewOfType<const wchar_t> folder, const bool* running);
    static void ParseFolder(ChecksumCalculator& calculator, ArrayViewOfType<const wchar_t> folder,
                            const bool* running);
};
} // namespace Quib
