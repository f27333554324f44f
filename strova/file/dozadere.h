#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/data/dynamic.h"
#include "strova/file/lock.h"
#include "strova/file/stream.h"

namespace Strova::File
{
// Many byte records (partitions) in one file, each under a 64-bit key, created, resized and
// removed in place. Freed space is reused by best fit. Many processes may read an archive,
// or one may write it. File layout, little-endian: u32 kHeader, u16 version, u16 generation,
// u64 client header, u32 table offset, u32 table capacity; the table holds the partitions
// (u64 key, u32 offset, u32 size) and the free regions (u32 size, u32 offset).
class Dozadere : public Data::Dynamic
{
public:
    static constexpr u32 kHeader = 0xC15965B3u;

    struct PartitionInfo
    {
        static constexpr bool kPlainImage = true;
        u32 offset = 0;
        u32 size = 0;
    };

    struct Private
    {
        static constexpr u16 kVersion = 1;
        static constexpr u8 kNullByte = 0;
        static constexpr char kLegacyHeaderID[9] = "Dozadere";
    };

    // What the write streams share with their archive (opaque).
    struct WriteRecord;

    using Partitions = Sequence<u64, PartitionInfo>;
    // By size; among equal sizes the most recently freed comes first.
    using FreeRegions = Sequence<u32, u32>;

    Dozadere();
    // Opens the archive under the file's lock: exclusive to write, shared to read. Without
    // the lock, or for a file that is not a sound archive, it is empty and not writable.
    Dozadere(ArrayViewOfType<const wchar_t> path, u64 clientHeader, bool writable);
    ~Dozadere() override;

    const PartitionInfo* Search(u64 key) const;
    // The key's partition with exactly this size, ready to be written: created, or moved to
    // free space keeping its first bytes, so that the bytes the file's table names are never
    // written over. Nothing reaches the table until Commit. A partition made since the last
    // commit is resized where it lies when it shrinks or keeps its size. The entry of an
    // existing key keeps its address. Null on an archive that is not writable, or a file that
    // would pass 4 GiB or a write that failed: every change since the last commit is then
    // undone (earlier pointers to new entries no longer hold).
    const PartitionInfo* Retrieve(u64 key, u32 size);
    // A stream at the partition's first byte that writes nothing past its last. A partition
    // the table in force names is first moved as Retrieve does. A failed write makes the
    // next commit fail and undo the changes since the last one.
    OutStream Write(const PartitionInfo* partition);
    OutStream Write(u64 key);
    // A stream over the partition's bytes.
    InStream Read(const PartitionInfo* partition) const;
    InStream Read(u64 key) const;
    // Removes the partition and commits (what else was changed since the last commit goes
    // with it). False when there is no such partition, or when the commit failed.
    bool Remove(u64 key);
    // Frees every partition; the next commit writes it.
    void Clear();
    // Writes the table to free space, syncs, then points the header at it: the header write
    // is the commit point, so a crash or a failed write leaves the previous table in force,
    // and partitions written since the last commit replace theirs all at once. False when not
    // writable or a write since the last commit failed; the archive is then as the file's
    // table has it.
    bool Commit();
    // Undoes every change since the last commit (what a caller does when a write failed);
    // earlier pointers to entries no longer hold.
    void Revert();
    // Flushes the file and returns its size.
    u64 GetSize();

    u64 GetClientHeader() const { return m_clientHeader; }
    bool IsWritable() const { return m_writable; }
    bool ClientHeaderMatches() const { return m_clientHeaderMatched; }
    u16 GetGeneration() const { return m_generation; }
    const Partitions& GetPartitions() const { return m_partitions; }
    // The free space that may be used now; space freed since the last commit is held back
    // until a commit lists it, because the table in force still refers to it.
    const FreeRegions& GetFreeRegions() const { return m_freeRegions; }

private:
    void Open();
    bool ReadTable(u64 fileSize);
    bool ReadLegacy(u64 fileSize);
    void CreateNew();
    void ReclaimTail(u64 fileSize);
    void Refuse(const char* why);
    PartitionInfo* Place(u64 key, u32 size);
    bool Take(u32 size, PartitionInfo& region);
    bool IsStaged(u64 key, const PartitionInfo& partition) const;
    void Release(u32 offset, u32 size, bool staged);
    void Free(u32 offset, u32 size);
    bool WriteTable();
    void Snapshot();
    bool Grow(u32 size, u64& end);
    Array<u8> EncodeTable(const FreeRegions& free) const;
    Array<u8> EncodeHeader(u32 tableOffset, u32 tableCapacity) const;
    bool WriteAt(u64 position, const void* bytes, u32 count);
    bool Synced();
    void Reopen();
    bool CopyBytes(u32 from, u32 to, u32 count);

    Array<wchar_t> m_path;
    Reference<Detail::Lock> m_lock;
    Reference<System::File> m_file;
    bool m_writable = false;
    bool m_clientHeaderMatched = false;
    // A table read from the older layout is never rewritten in place.
    bool m_legacyTable = false;
    bool m_overlapping = false;
    u64 m_clientHeader = 0;
    u16 m_generation = 0;
    u32 m_tableOffset = 0;
    u32 m_tableCapacity = 0;
    Partitions m_partitions;
    FreeRegions m_freeRegions;
    // Freed since the last commit.
    FreeRegions m_pending;
    // The tables as the file's table has them (as opened, or as last committed).
    struct Committed
    {
        Partitions partitions;
        FreeRegions free;
        FreeRegions pending;
    } m_committed;
    // Space added to the end of the file since: no table in force refers to it, so it is
    // free again when the changes are undone.
    Array<PartitionInfo> m_grown;
    // Shared with the write streams handed out since the last commit.
    Reference<WriteRecord> m_writes;
};
} // namespace Strova::File
