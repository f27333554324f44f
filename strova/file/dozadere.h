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
    // or left as it is. Null on an archive that is not writable or a file that would pass
    // 4 GiB.
    const PartitionInfo* Retrieve(u64 key, u32 size);
    // A stream at the partition's first byte that writes nothing past its last.
    OutStream Write(const PartitionInfo* partition);
    OutStream Write(u64 key);
    // A stream over the partition's bytes.
    InStream Read(const PartitionInfo* partition) const;
    InStream Read(u64 key) const;
    bool Remove(u64 key);
    // Frees every partition; the next commit writes it.
    void Clear();
    // Writes the table and then the header, syncing after each, so that a crash between the
    // two leaves the previous table in force. False when not writable or the file failed.
    bool Commit();
    // Flushes the file and returns its size.
    u64 GetSize();

    u64 GetClientHeader() const { return m_clientHeader; }
    bool IsWritable() const { return m_writable; }
    bool ClientHeaderMatches() const { return m_clientHeaderMatched; }
    u16 GetGeneration() const { return m_generation; }
    const Partitions& GetPartitions() const { return m_partitions; }
    const FreeRegions& GetFreeRegions() const { return m_freeRegions; }

private:
    void Open();
    bool ReadTable(u64 fileSize);
    bool ReadLegacy(u64 fileSize);
    void CreateNew();
    void Refuse(const char* why);
    PartitionInfo* Place(u64 key, u32 size);
    void Free(u32 offset, u32 size);
    void Unfree(u32 size);
    Array<u8> EncodeTable() const;
    Array<u8> EncodeHeader() const;
    bool WriteAt(u64 position, const void* bytes, u32 count);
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
};
} // namespace Strova::File
