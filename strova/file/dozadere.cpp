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
class PartitionFile final : public System::File
{
public:
    PartitionFile(Reference<System::File> file, u64 begin, u64 size)
        : m_file(std::move(file)), m_begin(begin), m_end(begin + size)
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
        bool ok = allowed == 0 || m_file->Write(source, allowed);
        return ok && allowed == count;
    }

    void Sync() override { m_file->Sync(); }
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
    Open();
}

Dozadere::~Dozadere() = default;

void Dozadere::Open()
{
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
    // Read in stored order, so that equal free sizes keep theirs.
    const u32 count = decoder.Read<u32>();
    if (!decoder.CanHold(count, 16)) return false;
    for (u32 i = 0; i < count; ++i)
    {
        const u64 key = decoder.Read<u64>();
        m_partitions.Push(key, decoder.Read<PartitionInfo>());
    }
    const u32 free = decoder.Read<u32>();
    if (!decoder.CanHold(free, 8)) return false;
    for (u32 i = 0; i < free; ++i)
    {
        const u32 size = decoder.Read<u32>();
        m_freeRegions.Push(size, decoder.Read<u32>());
    }
    if (decoder.HasFailed()) return false;
    std::vector<Region> regions{{m_tableOffset, static_cast<u64>(m_tableOffset) + m_tableCapacity}};
    for (u32 i = 0; i < m_partitions.GetSize(); ++i)
    {
        const PartitionInfo& p = m_partitions.GetValue(i);
        if (i && m_partitions.GetKey(i - 1) == m_partitions.GetKey(i)) return false;
        if (static_cast<u64>(p.offset) + p.size > fileSize) return false;
        if (p.size) regions.push_back({p.offset, static_cast<u64>(p.offset) + p.size});
    }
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
    u64 end = kHeaderSize;
    for (const Region& r : regions)
    {
        if (r.begin > end) Free(static_cast<u32>(end), static_cast<u32>(r.begin - end));
        if (r.begin < end) m_overlapping = true;
        end = std::max(end, r.end);
    }
    if (end < fileSize && fileSize <= kLargest) Free(static_cast<u32>(end), static_cast<u32>(fileSize - end));
    m_generation = 0;
    m_legacyTable = true;
    return true;
}

void Dozadere::CreateNew()
{
    m_tableOffset = kHeaderSize;
    m_tableCapacity = kNewCapacity;
    m_generation = 0;
    Array<u8> start = EncodeHeader();
    // The empty table: no partitions, no free regions.
    start.SetSize(kHeaderSize + 8);
    WriteAt(0, start.GetData(), start.GetSize());
    WriteAt(kHeaderSize + kNewCapacity - 1, &Private::kNullByte, 1);
    m_file->Sync();
    m_writable = m_clientHeaderMatched = m_file->Status();
}

void Dozadere::Refuse(const char* why)
{
    Debug::Detail::Print(log, Debug::kLogWarning, "archive not opened for writing:", why, m_path);
    m_writable = false;
    m_file = nullptr;
    m_lock = Strova::Detail::NullInstance<Detail::Lock>::instance;
}

const PartitionInfo* Dozadere::Search(u64 key) const { return m_partitions.SearchValue(key); }

void Dozadere::Free(u32 offset, u32 size)
{
    if (size) m_freeRegions.Insert(size, offset);
}

// Takes back the region Free gave out last for this size.
void Dozadere::Unfree(u32 size)
{
    s32 index = size ? m_freeRegions.Search(size) : -1;
    if (index >= 0) m_freeRegions.Remove(static_cast<u32>(index));
}

PartitionInfo* Dozadere::Place(u64 key, u32 size)
{
    u32 at = m_freeRegions.LowerBound(size);
    PartitionInfo placed{0, size};
    if (at < m_freeRegions.GetSize())
    {
        const u32 regionSize = m_freeRegions.GetKey(at);
        placed.offset = m_freeRegions.GetValue(at);
        m_freeRegions.Remove(at);
        if (regionSize > size) Free(placed.offset + size, regionSize - size);
    }
    else
    {
        m_file->Sync();
        const u64 end = m_file->GetSize();
        if (end + size > kLargest) return nullptr;
        placed.offset = static_cast<u32>(end);
        if (size) WriteAt(end + size - 1, &Private::kNullByte, 1);
    }
    return &m_partitions.Insert(key, placed);
}

const PartitionInfo* Dozadere::Retrieve(u64 key, u32 size)
{
    if (!m_writable) return nullptr;
    s32 index = m_partitions.Search(key);
    if (index < 0)
    {
        PartitionInfo* placed = Place(key, size);
        if (placed) Commit();
        return placed;
    }
    PartitionInfo& current = m_partitions.GetValue(static_cast<u32>(index));
    if (current.size == size) return &current;
    if (current.size > size)
    {
        Free(current.offset + size, current.size - size);
        current.size = size;
        Commit();
        return &current;
    }
    const PartitionInfo old = current;
    Free(old.offset, old.size);
    m_partitions.Remove(static_cast<u32>(index));
    PartitionInfo* placed = Place(key, size);
    if (!placed)
    {
        // The old bytes stay where they were, still listed.
        Unfree(old.size);
        m_partitions.Insert(key, old);
        return nullptr;
    }
    ++m_generation;
    CopyBytes(old.offset, placed->offset, old.size);
    Commit();
    return placed;
}

bool Dozadere::CopyBytes(u32 from, u32 to, u32 count)
{
    Reference<System::File> in = System::File::CreateRead(m_path.GetView(), false);
    Reference<System::File> out = System::File::CreateWrite(m_path.GetView(), false);
    u8 buffer[kCopyBlock];
    bool ok = true;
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
    Reference<System::File> file(new (*Strova::Detail::kStandardAllocator) PartitionFile(
        System::File::CreateWrite(m_path.GetView(), false), partition->offset, partition->size));
    file->SetPosition(partition->offset);
    ++m_generation;
    return OutStream(std::move(file), 0);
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
    const PartitionInfo& p = m_partitions.GetValue(static_cast<u32>(index));
    Free(p.offset, p.size);
    m_partitions.Remove(static_cast<u32>(index));
    if (m_writable) ++m_generation;
    Commit();
    return true;
}

void Dozadere::Clear()
{
    for (const auto& item : m_partitions)
        Free(item.value.offset, item.value.size);
    m_partitions.Clear();
    ++m_generation;
}

Array<u8> Dozadere::EncodeTable() const
{
    Array<u8> table;
    Data::Encoder encoder(table);
    Data::Encode(encoder, m_partitions);
    Data::Encode(encoder, m_freeRegions);
    return table;
}

Array<u8> Dozadere::EncodeHeader() const
{
    Array<u8> header;
    Data::Encoder encoder(header);
    encoder.Append(kHeader);
    encoder.Append(Private::kVersion);
    encoder.Append(m_generation);
    encoder.Append(m_clientHeader);
    encoder.Append(m_tableOffset);
    encoder.Append(m_tableCapacity);
    return header;
}

bool Dozadere::WriteAt(u64 position, const void* bytes, u32 count)
{
    m_file->SetPosition(position);
    return m_file->Write(bytes, count);
}

bool Dozadere::Commit()
{
    if (!m_writable) return false;
    Array<u8> table = EncodeTable();
    // A table that outgrew its space moves to the end of the file; so does one read from the
    // older layout, whose header still points at it until the new header is written.
    if (table.GetSize() > m_tableCapacity || m_legacyTable)
    {
        Free(m_tableOffset, m_tableCapacity);
        table = EncodeTable();
        m_file->Sync();
        const u64 end = m_file->GetSize();
        u64 capacity = m_tableCapacity ? m_tableCapacity : kNewCapacity;
        while (capacity < table.GetSize())
            capacity *= 2;
        if (end + capacity > kLargest)
        {
            Unfree(m_tableCapacity);
            return false;
        }
        WriteAt(end + capacity - 1, &Private::kNullByte, 1);
        m_tableOffset = static_cast<u32>(end);
        m_tableCapacity = static_cast<u32>(capacity);
        m_legacyTable = false;
    }
    WriteAt(m_tableOffset, table.GetData(), table.GetSize());
    m_file->Sync();
    Array<u8> header = EncodeHeader();
    WriteAt(0, header.GetData(), header.GetSize());
    m_file->Sync();
    return m_file->Status();
}

u64 Dozadere::GetSize()
{
    m_file->Sync();
    return m_file->GetSize();
}
} // namespace Strova::File
