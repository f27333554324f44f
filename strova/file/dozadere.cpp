#include "strova/file/dozadere.h"

#include "strova/core/key.h"
#include "strova/data/codec.h"
#include "strova/file/log.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Strova::File
{
namespace
{
constexpr u32 kHeaderSize = 24;
constexpr u32 kLegacyHeaderSize = 32;
constexpr u32 kNewCapacity = 128;
constexpr u32 kCopyBlock = 1024;
// Offsets are 32-bit: the file may not grow past this.
constexpr u64 kLargest = 0xFFFFFFFFull;
// A table is read into one array.
constexpr u32 kLargestTable = 0x80000000u;

using PartitionInfo = Dozadere::PartitionInfo;

// The part of a file one partition occupies. Positions are the file's own; nothing is read
// or written outside the part, and an attempt marks the stream failed.
} // namespace

// Whether a write stream handed out since the last commit failed.
struct Dozadere::WriteRecord final : public Object
{
    bool failed = false;
};

namespace
{
class PartitionFile final : public System::File
{
public:
    PartitionFile(Reference<System::File> file, u64 begin, u64 size,
                  Reference<Dozadere::WriteRecord> record = Reference<Dozadere::WriteRecord>())
        : m_file(std::move(file)), m_begin(begin), m_end(begin + size), m_record(std::move(record))
    {
    }

    bool Status() const override { return !m_failed && m_file->Status(); }
    bool IsWritable() const override { return m_file->IsWritable(); }
    u64 GetSize() override { return m_end; }
    void SetPosition(u64 position) override { m_file->SetPosition(position); }
    u64 GetPosition() override { return m_file->GetPosition(); }

    u32 Read(void* destination, u32 count) override
    {
        u32 allowed = Allowed(count);
        u32 got = allowed ? m_file->Read(destination, allowed) : 0;
        if (got < count) std::memset(static_cast<u8*>(destination) + got, 0, count - got);
        return got;
    }

    bool Write(const void* source, u32 count) override
    {
        u32 allowed = Allowed(count);
        bool ok = (allowed == 0 || m_file->Write(source, allowed)) && allowed == count;
        if (!ok && !m_record.IsNull()) m_record->failed = true;
        return ok;
    }

    void Sync() override
    {
        m_file->Sync();
        if (!m_file->Status() && !m_record.IsNull()) m_record->failed = true;
    }
    // A partition never shortens the archive.
    void Truncate() override {}

private:
    u32 Allowed(u32 count)
    {
        u64 position = m_file->GetPosition();
        u64 left = position >= m_begin && position < m_end ? m_end - position : 0;
        u32 allowed = count <= left ? count : static_cast<u32>(left);
        if (allowed < count) m_failed = true;
        return allowed;
    }

    Reference<System::File> m_file;
    u64 m_begin;
    u64 m_end;
    Reference<Dozadere::WriteRecord> m_record;
    bool m_failed = false;
};

struct Region
{
    u64 begin;
    u64 end;
};

// Every region in use or listed free must lie inside the file, past the header, and apart
// from every other one.
bool Disjoint(std::vector<Region>& regions, u64 fileSize)
{
    std::sort(regions.begin(), regions.end(),
              [](const Region& a, const Region& b) { return a.begin < b.begin; });
    u64 end = kHeaderSize;
    for (const Region& r : regions)
    {
        if (r.begin < end || r.end > fileSize) return false;
        end = r.end;
    }
    return true;
}

u64 LegacyKey(const Array<wchar_t>& name) { return Djb2Of64(std::wstring_view(name.GetData(), name.GetSize())); }
} // namespace

Dozadere::Dozadere() : m_lock(Strova::Detail::NullInstance<Detail::Lock>::instance) {}

Dozadere::Dozadere(ArrayViewOfType<const wchar_t> path, u64 clientHeader, bool writable)
    : m_path(path), m_clientHeader(clientHeader)
{
    m_lock = new (*Strova::Detail::kStandardAllocator) Detail::Lock(path, writable);
    if (m_lock->IsHeld())
    {
        m_file = writable ? System::File::CreateWrite(path, false) : System::File::CreateRead(path, false);
        m_writable = writable && m_file->Status();
    }
    else if (path.size)
    {
        // Mostly another process writing it (or reading it, for a writer): nothing is read.
        Debug::Detail::Print(log, Debug::kLogWarning, "archive not opened: its lock is held elsewhere or cannot be made",
                             LogText(m_path.GetView()));
    }
    Open();
    Snapshot();
}

Dozadere::~Dozadere() = default;

void Dozadere::Open()
{
    // No lock, or no file: nothing is read and nothing written.
    if (m_file.IsNull()) return;
    const u64 size = m_file->GetSize();
    if (size == 0)
    {
        if (m_writable) CreateNew();
        return;
    }
    u8 head[kLegacyHeaderSize] = {};
    m_file->SetPosition(0);
    const u32 got = m_file->Read(head, size < kLegacyHeaderSize ? static_cast<u32>(size) : kLegacyHeaderSize);
    u32 magic;
    std::memcpy(&magic, head, 4);
    bool sound;
    if (got >= kHeaderSize && magic == kHeader)
    {
        std::memcpy(&m_generation, head + 6, 2);
        u64 stored;
        std::memcpy(&stored, head + 8, 8);
        std::memcpy(&m_tableOffset, head + 16, 4);
        std::memcpy(&m_tableCapacity, head + 20, 4);
        m_clientHeaderMatched = stored == m_clientHeader;
        sound = ReadTable(size);
    }
    else if (got >= kLegacyHeaderSize && std::memcmp(head, Private::kLegacyHeaderID, 8) == 0)
    {
        sound = ReadLegacy(size);
    }
    else
    {
        // Writing a new archive over it would destroy whatever this file is.
        if (m_writable) Refuse("not an archive");
        return;
    }
    if (sound && m_overlapping && m_writable)
    {
        // Writing one of two partitions that share bytes would damage the other.
        m_partitions.Clear();
        m_freeRegions.Clear();
        Refuse("overlapping regions");
        return;
    }
    if (!sound)
    {
        m_partitions.Clear();
        m_freeRegions.Clear();
        m_clientHeaderMatched = false;
        if (m_writable) Refuse("damaged archive");
        return;
    }
    // A converted archive keeps its contents whatever its client word.
    if (!m_clientHeaderMatched && m_writable && !m_legacyTable)
    {
        // Contents of another owner's layout are dropped; their space becomes free.
        for (const auto& item : m_partitions)
            if (item.value.size) Free(item.value.offset, item.value.size);
        m_partitions.Clear();
        ++m_generation;
        m_clientHeaderMatched = true;
    }
    if (m_writable && !m_legacyTable) ReclaimTail(size);
}

// Space past everything the table lists was added by changes that never got committed (a
// crash between a partition's write and the commit): no table refers to it, so it is free.
void Dozadere::ReclaimTail(u64 fileSize)
{
    if (fileSize > kLargest) return;
    u64 end = static_cast<u64>(m_tableOffset) + m_tableCapacity;
    auto reach = [&end](u64 offset, u64 size)
    {
        if (size) end = std::max(end, offset + size);
    };
    for (const auto& item : m_partitions)
        reach(item.value.offset, item.value.size);
    for (const auto& item : m_freeRegions)
        reach(item.value, item.key);
    for (const auto& item : m_pending)
        reach(item.value, item.key);
    if (end < fileSize) m_freeRegions.Insert(static_cast<u32>(fileSize - end), static_cast<u32>(end));
}

bool Dozadere::ReadTable(u64 fileSize)
{
    if (m_tableOffset < kHeaderSize || m_tableCapacity < 8 || m_tableCapacity >= kLargestTable ||
        static_cast<u64>(m_tableOffset) + m_tableCapacity > fileSize)
        return false;
    Array<u8> table(m_tableCapacity);
    m_file->SetPosition(m_tableOffset);
    if (m_file->Read(table.GetData(), m_tableCapacity) != m_tableCapacity) return false;
    Data::Decoder decoder(table.GetView());
    // Read in stored order, so that equal free sizes keep theirs. An entry that lies past the
    // end of the file (space a failed write never added) holds nothing to keep: it is dropped,
    // and the rest of the archive stays.
    u32 dropped = 0;
    auto inside = [&](u32 offset, u32 size)
    {
        const bool fits = static_cast<u64>(offset) + size <= fileSize;
        dropped += fits ? 0 : 1;
        return fits;
    };
    const u32 count = decoder.Read<u32>();
    if (!decoder.CanHold(count, 16)) return false;
    for (u32 i = 0; i < count; ++i)
    {
        const u64 key = decoder.Read<u64>();
        const PartitionInfo p = decoder.Read<PartitionInfo>();
        if (i && m_partitions.GetSize() && m_partitions.GetKey(m_partitions.GetSize() - 1) >= key) return false;
        if (inside(p.offset, p.size)) m_partitions.Push(key, p);
    }
    const u32 free = decoder.Read<u32>();
    if (!decoder.CanHold(free, 8)) return false;
    for (u32 i = 0; i < free; ++i)
    {
        const u32 size = decoder.Read<u32>();
        const u32 offset = decoder.Read<u32>();
        if (inside(offset, size)) m_freeRegions.Push(size, offset);
    }
    if (decoder.HasFailed()) return false;
    if (dropped)
        Debug::Detail::Print(log, Debug::kLogWarning, "archive entries past the end of the file dropped:", dropped,
                             LogText(m_path.GetView()));
    std::vector<Region> regions{{m_tableOffset, static_cast<u64>(m_tableOffset) + m_tableCapacity}};
    for (const auto& item : m_partitions)
        if (item.value.size) regions.push_back({item.value.offset, static_cast<u64>(item.value.offset) + item.value.size});
    for (const auto& item : m_freeRegions)
        if (item.key) regions.push_back({item.value, static_cast<u64>(item.value) + item.key});
    return Disjoint(regions, fileSize);
}

bool Dozadere::ReadLegacy(u64 fileSize)
{
    u8 head[kLegacyHeaderSize];
    m_file->SetPosition(0);
    m_file->Read(head, kLegacyHeaderSize);
    Data::Decoder header(head, kLegacyHeaderSize);
    header.Skip(8);
    const u32 version = header.Read<u32>();
    const u32 clientWord = header.Read<u32>();
    m_tableOffset = header.Read<u32>();
    m_tableCapacity = header.Read<u32>();
    const u32 tableLength = header.Read<u32>();
    m_clientHeaderMatched = clientWord == static_cast<u32>(m_clientHeader);
    if (m_tableOffset < kLegacyHeaderSize || tableLength > m_tableCapacity ||
        m_tableCapacity >= kLargestTable || static_cast<u64>(m_tableOffset) + m_tableCapacity > fileSize)
        return false;
    Array<u8> table(tableLength);
    m_file->SetPosition(m_tableOffset);
    if (tableLength && m_file->Read(table.GetData(), tableLength) != tableLength) return false;
    Data::Decoder decoder(table.GetView());
    const u32 count = decoder.Read<u32>();
    if (!decoder.CanHold(count, 2 + 16)) return false;
    std::vector<Region> regions{{m_tableOffset, static_cast<u64>(m_tableOffset) + m_tableCapacity}};
    for (u32 i = 0; i < count; ++i)
    {
        const u32 length = decoder.Read<u16>();
        const u8* units = decoder.Take(length * 2u);
        const u32 offset = decoder.Read<u32>();
        decoder.Skip(4);
        const u32 used = decoder.Read<u32>();
        decoder.Skip(4);
        if (decoder.HasFailed() || static_cast<u64>(offset) + used > fileSize) return false;
        if (used && offset < kLegacyHeaderSize) return false;
        Array<wchar_t> name(length);
        Data::Detail::ReadUnits16(units, name.GetData(), length);
        if (version != 1)
            for (wchar_t& c : name)
                if (c == L'\\') c = L'/';
        // A name that repeats keeps its first record.
        u64 key = LegacyKey(name);
        if (m_partitions.Search(key) >= 0) continue;
        m_partitions.Insert(key, PartitionInfo{offset, used});
        if (used) regions.push_back({offset, static_cast<u64>(offset) + used});
    }
    // The gaps between the regions in use are the free space; the older layout may let
    // regions overlap, which leaves no gap there, and such a file is only read.
    std::sort(regions.begin(), regions.end(),
              [](const Region& a, const Region& b) { return a.begin < b.begin; });
    // No table refers to the gaps, so they are free at once; the older header's last 8 bytes
    // only once the new header is in force.
    auto gap = [this](u64 begin, u64 end)
    { m_freeRegions.Insert(static_cast<u32>(end - begin), static_cast<u32>(begin)); };
    Free(kHeaderSize, kLegacyHeaderSize - kHeaderSize);
    u64 end = kLegacyHeaderSize;
    for (const Region& r : regions)
    {
        if (r.begin > end) gap(end, r.begin);
        if (r.begin < end) m_overlapping = true;
        end = std::max(end, r.end);
    }
    if (end < fileSize && fileSize <= kLargest) gap(end, fileSize);
    m_generation = 0;
    m_legacyTable = true;
    return true;
}

void Dozadere::CreateNew()
{
    m_tableOffset = kHeaderSize;
    m_tableCapacity = kNewCapacity;
    m_generation = 0;
    Array<u8> start = EncodeHeader(m_tableOffset, m_tableCapacity);
    // The empty table: no partitions, no free regions.
    start.SetSize(kHeaderSize + 8);
    const bool ok = WriteAt(kHeaderSize + kNewCapacity - 1, &Private::kNullByte, 1) &&
                    WriteAt(0, start.GetData(), start.GetSize()) && Synced();
    if (!ok)
    {
        // A header whose table runs past the end would make the file unreadable for good;
        // an empty file is made new again by the next writer.
        m_file->SetPosition(0);
        m_file->Truncate();
        m_file->Sync();
    }
    m_writable = m_clientHeaderMatched = ok;
}

void Dozadere::Refuse(const char* why)
{
    Debug::Detail::Print(log, Debug::kLogWarning, "archive not opened for writing:", why, LogText(m_path.GetView()));
    m_writable = false;
    m_file = nullptr;
    m_lock = Strova::Detail::NullInstance<Detail::Lock>::instance;
}

const PartitionInfo* Dozadere::Search(u64 key) const { return m_partitions.SearchValue(key); }

// The table in force may still list the region: it is reused only once a commit has
// replaced that table.
void Dozadere::Free(u32 offset, u32 size)
{
    if (size) m_pending.Insert(size, offset);
}

// A region that only changes made since the last commit used is free again at once.
void Dozadere::Release(u32 offset, u32 size, bool staged)
{
    if (!size) return;
    if (staged)
        m_freeRegions.Insert(size, offset);
    else
        Free(offset, size);
}

// Whether the partition lies where the table in force has none of its bytes: made or moved
// since the last commit (a partition of no bytes has none anywhere).
bool Dozadere::IsStaged(u64 key, const PartitionInfo& partition) const
{
    const PartitionInfo* committed = m_committed.partitions.SearchValue(key);
    return !committed || committed->offset != partition.offset || partition.size == 0 || committed->size == 0;
}

void Dozadere::Snapshot()
{
    m_committed.partitions = m_partitions;
    m_committed.free = m_freeRegions;
    m_committed.pending = m_pending;
    m_grown.Clear();
    m_writes = new (*Strova::Detail::kStandardAllocator) WriteRecord();
}

// Back to what the file's table holds; the space added since is free.
void Dozadere::Revert()
{
    m_partitions = m_committed.partitions;
    m_freeRegions = m_committed.free;
    m_pending = m_committed.pending;
    for (const PartitionInfo& r : m_grown)
        m_freeRegions.Insert(r.size, r.offset);
    m_grown.Clear();
    m_writes = new (*Strova::Detail::kStandardAllocator) WriteRecord();
    Reopen();
}

// A failed write leaves its stream failed for good; the next call gets a fresh one.
void Dozadere::Reopen()
{
    if (!m_writable) return;
    m_file = System::File::CreateWrite(m_path.GetView(), false);
    m_writable = m_file->Status();
}

// Extends the file by size bytes (its last byte written), from end.
bool Dozadere::Grow(u32 size, u64& end)
{
    end = m_file->GetSize();
    if (end + size > kLargest) return false;
    if (size == 0) return true;
    if (!WriteAt(end + size - 1, &Private::kNullByte, 1)) return false;
    m_grown.Push(PartitionInfo{static_cast<u32>(end), size});
    return true;
}

// Free space for size bytes: the smallest region that fits, from its start, else the end.
bool Dozadere::Take(u32 size, PartitionInfo& region)
{
    region.size = size;
    u32 at = m_freeRegions.LowerBound(size);
    if (at < m_freeRegions.GetSize())
    {
        const u32 regionSize = m_freeRegions.GetKey(at);
        region.offset = m_freeRegions.GetValue(at);
        m_freeRegions.Remove(at);
        if (regionSize > size) m_freeRegions.Insert(regionSize - size, region.offset + size);
        return true;
    }
    u64 end = 0;
    if (!Grow(size, end)) return false;
    region.offset = static_cast<u32>(end);
    return true;
}

PartitionInfo* Dozadere::Place(u64 key, u32 size)
{
    PartitionInfo placed;
    if (!Take(size, placed)) return nullptr;
    return &m_partitions.Insert(key, placed);
}

const PartitionInfo* Dozadere::Retrieve(u64 key, u32 size)
{
    if (!m_writable) return nullptr;
    PartitionInfo* current = m_partitions.SearchValue(key);
    if (!current)
    {
        PartitionInfo* placed = Place(key, size);
        if (placed) return placed;
        Revert();
        return nullptr;
    }
    const bool staged = IsStaged(key, *current);
    if (staged && current->size >= size)
    {
        Release(current->offset + size, current->size - size, true);
        current->size = size;
        return current;
    }
    // Bytes the table in force names are never written: the partition moves, with what it
    // held, to space of its own. The old region is not taken: it is held back or in use.
    const PartitionInfo old = *current;
    PartitionInfo moved;
    if (!Take(size, moved) || !CopyBytes(old.offset, moved.offset, old.size < size ? old.size : size))
    {
        Revert();
        return nullptr;
    }
    ++m_generation;
    *current = moved;
    Release(old.offset, old.size, staged);
    return current;
}

bool Dozadere::CopyBytes(u32 from, u32 to, u32 count)
{
    Reference<System::File> in = System::File::CreateRead(m_path.GetView(), false);
    Reference<System::File> out = System::File::CreateWrite(m_path.GetView(), false);
    u8 buffer[kCopyBlock];
    bool ok = in->Status() && out->Status();
    for (u32 done = 0; done < count && ok;)
    {
        u32 n = count - done < kCopyBlock ? count - done : kCopyBlock;
        in->SetPosition(from + done);
        out->SetPosition(to + done);
        ok = in->Read(buffer, n) == n && out->Write(buffer, n);
        done += n;
    }
    out->Sync();
    return ok && out->Status();
}

OutStream Dozadere::Write(const PartitionInfo* partition)
{
    if (!partition || !m_writable) return OutStream();
    for (const auto& item : m_partitions)
        if (&item.value == partition)
        {
            // Retrieve keeps the entry where it is, so the caller's pointer stays good.
            if (!IsStaged(item.key, item.value) && !Retrieve(item.key, partition->size)) return OutStream();
            Reference<System::File> file(new (*Strova::Detail::kStandardAllocator) PartitionFile(
                System::File::CreateWrite(m_path.GetView(), false), partition->offset, partition->size, m_writes));
            file->SetPosition(partition->offset);
            ++m_generation;
            return OutStream(std::move(file), 0);
        }
    return OutStream();
}

OutStream Dozadere::Write(u64 key) { return Write(Search(key)); }

InStream Dozadere::Read(const PartitionInfo* partition) const
{
    if (!partition) return InStream();
    Reference<System::File> file(new (*Strova::Detail::kStandardAllocator) PartitionFile(
        System::File::CreateRead(m_path.GetView(), false), partition->offset, partition->size));
    file->SetPosition(partition->offset);
    return InStream(std::move(file), partition->size);
}

InStream Dozadere::Read(u64 key) const { return Read(Search(key)); }

bool Dozadere::Remove(u64 key)
{
    s32 index = m_partitions.Search(key);
    if (index < 0) return false;
    const PartitionInfo p = m_partitions.GetValue(static_cast<u32>(index));
    if (!m_writable)
    {
        // Nothing reaches the file of an archive that is only read.
        m_partitions.Remove(static_cast<u32>(index));
        return true;
    }
    Release(p.offset, p.size, IsStaged(key, p));
    m_partitions.Remove(static_cast<u32>(index));
    ++m_generation;
    return Commit();
}

void Dozadere::Clear()
{
    for (const auto& item : m_partitions)
        Release(item.value.offset, item.value.size, IsStaged(item.key, item.value));
    m_partitions.Clear();
    ++m_generation;
}

Array<u8> Dozadere::EncodeTable(const FreeRegions& free) const
{
    Array<u8> table;
    Data::Encoder encoder(table);
    Data::Encode(encoder, m_partitions);
    Data::Encode(encoder, free);
    return table;
}

Array<u8> Dozadere::EncodeHeader(u32 tableOffset, u32 tableCapacity) const
{
    Array<u8> header;
    Data::Encoder encoder(header);
    encoder.Append(kHeader);
    encoder.Append(Private::kVersion);
    encoder.Append(m_generation);
    encoder.Append(m_clientHeader);
    encoder.Append(tableOffset);
    encoder.Append(tableCapacity);
    return header;
}

bool Dozadere::WriteAt(u64 position, const void* bytes, u32 count)
{
    m_file->SetPosition(position);
    return m_file->Write(bytes, count);
}

bool Dozadere::Synced()
{
    m_file->Sync();
    return m_file->Status();
}

bool Dozadere::Commit()
{
    if (!m_writable) return false;
    if (m_writes->failed)
    {
        // The partitions written since hold what nobody can tell: the table in force stays.
        Debug::Detail::Print(log, Debug::kLogWarning, "archive changes undone after a failed write:", LogText(m_path.GetView()));
        Revert();
        return false;
    }
    if (WriteTable())
    {
        Snapshot();
        return true;
    }
    Revert();
    return false;
}

// The new table goes to space the table in force does not use, so that table stays whole
// until the header, written last, points away from it. Nothing in memory changes unless
// the header was written.
bool Dozadere::WriteTable()
{
    if (!m_writable) return false;
    // What the new table lists free: the free space, what was freed since the last commit
    // and the old table's region, added oldest first so that the most recent leads.
    FreeRegions listed = m_freeRegions;
    for (u32 i = m_pending.GetSize(); i-- > 0;)
        listed.Insert(m_pending.GetKey(i), m_pending.GetValue(i));
    if (m_tableCapacity) listed.Insert(m_tableCapacity, m_tableOffset);
    // Taking a region for the table removes one free entry and may add its remainder, so
    // the table never grows past this length.
    const u32 length = EncodeTable(listed).GetSize();
    u64 capacity = m_tableCapacity ? m_tableCapacity : kNewCapacity;
    while (capacity < length)
        capacity *= 2;
    if (capacity > kLargest) return false;
    const u32 room = static_cast<u32>(capacity);
    u64 offset = 0;
    const u32 at = m_freeRegions.LowerBound(room);
    if (at < m_freeRegions.GetSize())
    {
        const u32 regionSize = m_freeRegions.GetKey(at);
        offset = m_freeRegions.GetValue(at);
        const s32 entry = listed.Search(regionSize);
        // Equal sizes: find this very region among them.
        u32 i = static_cast<u32>(entry);
        while (listed.GetValue(i) != offset)
            ++i;
        listed.Remove(i);
        if (regionSize > room) listed.Insert(regionSize - room, static_cast<u32>(offset) + room);
    }
    else if (!Grow(room, offset))
    {
        return false;
    }
    const Array<u8> table = EncodeTable(listed);
    if (!WriteAt(offset, table.GetData(), table.GetSize()) || !Synced()) return false;
    const Array<u8> header = EncodeHeader(static_cast<u32>(offset), room);
    if (!WriteAt(0, header.GetData(), header.GetSize()) || !Synced())
    {
        // Which table is in force can no longer be told: nothing more is written.
        Debug::Detail::Print(log, Debug::kLogError, "archive header write failed:", LogText(m_path.GetView()));
        m_writable = false;
        return false;
    }
    m_tableOffset = static_cast<u32>(offset);
    m_tableCapacity = room;
    m_freeRegions = std::move(listed);
    m_pending.Clear();
    m_legacyTable = false;
    return true;
}

u64 Dozadere::GetSize()
{
    m_file->Sync();
    return m_file->GetSize();
}
} // namespace Strova::File
