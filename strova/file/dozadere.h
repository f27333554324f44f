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

    using Partitions = Sequence<u64, PartitionInfo>;
    // By size; among equal sizes the most recently freed comes first.
    using FreeRegions = Sequence<u32, u32>;

    Dozadere();
    // Opens the archive under the file's lock: exclusive to write, shared to read. Without
    // the lock, or for a file that is not a sound archive, it is empty and not writable.
    Dozadere(ArrayViewOfType<const wchar_t> path, u64 clientHeader, bool writable);
    ~Dozadere() override;

    const PartitionInfo* Search(u64 key) const;
    // The key's partition with exactly this size: created, moved keeping its bytes, shrunk
    // or left as it is. Null, with the archive as it was, on an archive that is not
    // writable, a file that would pass 4 GiB or a write that failed.
    const PartitionInfo* Retrieve(u64 key, u32 size);
    // A stream at the partition's first byte that writes nothing past its last.
    OutStream Write(const PartitionInfo* partition);
    OutStream Write(u64 key);
    // A stream over the partition's bytes.
    InStream Read(const PartitionInfo* partition) const;
    InStream Read(u64 key) const;
    // False when there is no such partition, or when the change could not be committed
    // (the partition then stays).
    bool Remove(u64 key);
    // Frees every partition; the next commit writes it.
    void Clear();
    // Writes the table to free space, syncs, then points the header at it: the header write
    // is the commit point, so a crash or a failed write leaves the previous table in force.
    // False when not writable or a write failed; the archive then stays as it was.
    bool Commit();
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
    void Refuse(const char* why);
    struct Saved;
    PartitionInfo* Place(u64 key, u32 size);
    void Free(u32 offset, u32 size);
    bool WriteTable();
    Saved Save() const;
    void Restore(Saved&& saved);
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
    // Space the current call added to the end of the file: no table refers to it, so it is
    // free again when the call fails.
    Array<PartitionInfo> m_grown;
};
} // namespace Strova::File
