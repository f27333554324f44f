#pragma once
#include "strova/core/array.h"
#include "strova/file/file_system.h"
#include "strova/file/stream.h"
#include "strova/system/files/file.h"

#include <string>
#include <utility>
#include <vector>

namespace Quib
{
using namespace Strova;

// The older single-file container of named partitions ("Dozadere" header, version 1 written):
// sound packs, and presets saved back into one. Read-only it is a locator serving its visible
// partitions by name. Writable it writes copy-on-write: partition bytes go to space the file's
// table does not use, and Commit (or destruction) writes a new table beside the old one and
// then the header, the one write that switches; a crash or a full disk leaves the last
// committed container whole. One thread at a time.
class LegacyMonolith : public File::FileSystem::Locator
{
public:
    struct Partition
    {
        u32 offset = 0;
        u32 capacity = 0;
        u32 size = 0;
        u32 visible = 0;
    };

    // Writable: a container is written where it is; a missing file, an empty one or one with
    // other content becomes a new container, written beside it and renamed over it by the
    // first commit (a missing or empty one on closing too), so that until then it stays as it
    // was, and a missing one is gone again when nothing was committed; an exclusive lock is
    // taken. Read-only: a shared lock, taken without waiting.
    LegacyMonolith(ArrayViewOfType<const wchar_t> path, bool writable);
    ~LegacyMonolith() override;

    // 0 for a file that is no container, and after a failed write (nothing is written then).
    u8 Status() const { return m_status; }
    bool IsWritable() const { return m_writable; }
    void SetHeader(u32 header) { m_header = header; }
    u32 GetHeader() const { return m_header; }

    u32 GetNumPartition() const { return static_cast<u32>(m_partitions.size()); }
    // The index must be below the count.
    Array<wchar_t> GetPartitionID(u32 index) const;
    // The index in name order, or 0xFFFFFFFF.
    u32 Search(ArrayViewOfType<const wchar_t> name) const;
    // The partition's bytes; unknown names and indices give the null stream.
    File::InStream OpenPartition(ArrayViewOfType<const wchar_t> name) const;
    File::InStream OpenPartition(u32 index) const;

    // Writable containers only; false when the bytes did not all reach the file.
    bool WritePartition(ArrayViewOfType<const wchar_t> name, ArrayViewOfType<const u8> bytes, bool visible);
    bool WritePartition(ArrayViewOfType<const wchar_t> name, File::InStream& stream, bool visible);
    void RemovePartition(ArrayViewOfType<const wchar_t> name);
    void Clear();
    // Makes the changes since the last commit the file's, all at once; false (and Status 0)
    // when a write failed, the file then holding what it held at the last commit.
    bool Commit();

    bool OnOpen(Array<wchar_t>& path, File::InStream& stream, u64& fileTime) const override;

private:
    using Entry = std::pair<std::wstring, Partition>;
    using FreeEntry = std::pair<u32, Partition>;

    bool Usable() const { return m_writable && m_status == 1; }
    void Read(u64 fileSize);
    void CreateNew();
    void Stage();
    bool Claim();
    void Unclaim();
    bool Publish();
    bool Place(u32 size, Partition& region);
    void Replace(const std::wstring& name, const Partition& region);
    void Release(const Partition& region);
    bool IsCommitted(const Partition& region) const;
    void ReleaseUncommitted(const std::wstring& name);
    static void Insert(std::vector<FreeEntry>& list, const Partition& region);
    bool TakeFree(u32 size, Partition& region);
    std::vector<u8> EncodeTable(const std::vector<FreeEntry>& freeList) const;
    std::vector<u8> EncodeHeader(u32 tableOffset, u32 tableCapacity, u32 tableSize) const;
    bool WriteAt(u64 position, const void* bytes, u64 count);
    void ReclaimTail(u64 fileSize);
    void Untangle(u64 fileSize);
    void Fail();
    File::InStream Open(const Partition& partition) const;

    Array<wchar_t> m_path;
    u64 m_fileTime = 0;
    Reference<System::File> m_file;
    // While a new container is not yet the file's: the file it is written to, the file it
    // replaces (links followed) and the lock held on that one.
    Array<wchar_t> m_staged;
    Array<wchar_t> m_target;
    Reference<System::File> m_guard;
    // For a new file, which has no lock of its own yet: the file beside it whose lock is held.
    Array<wchar_t> m_claim;
    bool m_created = false;
    bool m_publishOnClose = false;
    bool m_writable;
    u8 m_status = 0;
    u32 m_header = 0;
    u32 m_tableOffset = 0;
    u32 m_tableCapacity = 0;
    u32 m_tableSize = 0;
    u32 m_reserved = 0;
    // Sorted by name, code value by code value.
    std::vector<Entry> m_partitions;
    // Sorted by capacity; a new entry goes in front of equal ones. Space the file's table
    // uses is never listed here.
    std::vector<FreeEntry> m_freeList;
    // Released since the last commit while the file's table still names them.
    std::vector<FreeEntry> m_pending;
    // Offsets of the regions the file's table names.
    std::vector<u32> m_committed;
    // Sorted offsets of partitions whose space is not theirs alone; they are never released.
    std::vector<u32> m_shared;
    bool m_changed = false;
};
} // namespace Quib
