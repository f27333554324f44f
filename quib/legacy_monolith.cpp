#include "quib/legacy_monolith.h"

#include "strova/core/debug.h"
#include "strova/core/key.h"
#include "strova/file/log.h"
#include "strova/file/native.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"

#include <algorithm>
#include <cstring>

namespace Quib
{
namespace
{
constexpr char kMagic[8] = {'D', 'o', 'z', 'a', 'd', 'e', 'r', 'e'};
constexpr u32 kHeaderSize = 32;
constexpr u32 kNewTableCapacity = 1024;
constexpr u32 kBlock = 1024;

void Put32(std::vector<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(value >> (8 * i)));
}

void PutPartition(std::vector<u8>& out, const LegacyMonolith::Partition& p)
{
    Put32(out, p.offset);
    Put32(out, p.capacity);
    Put32(out, p.size);
    Put32(out, p.visible);
}

// Reads within its bytes: past the end it gives zeros and stays failed.
struct Reader
{
    const u8* cursor;
    const u8* end;
    bool failed = false;

    bool Has(u64 n) const { return !failed && static_cast<u64>(end - cursor) >= n; }
    u32 Get32()
    {
        if (!Has(4))
        {
            failed = true;
            return 0;
        }
        u32 value = static_cast<u32>(cursor[0]) | static_cast<u32>(cursor[1]) << 8 |
                    static_cast<u32>(cursor[2]) << 16 | static_cast<u32>(cursor[3]) << 24;
        cursor += 4;
        return value;
    }
    u16 Get16()
    {
        if (!Has(2))
        {
            failed = true;
            return 0;
        }
        u16 value = static_cast<u16>(cursor[0] | cursor[1] << 8);
        cursor += 2;
        return value;
    }
    LegacyMonolith::Partition GetPartition()
    {
        LegacyMonolith::Partition p;
        p.offset = Get32();
        p.capacity = Get32();
        p.size = Get32();
        p.visible = Get32();
        return p;
    }
};

u32 Read32(const u8* p) { return Reader{p, p + 4}.Get32(); }
} // namespace

LegacyMonolith::LegacyMonolith(ArrayViewOfType<const wchar_t> path, bool writable)
    : Locator(Key("Dozadere")), m_path(path), m_writable(writable)
{
    System::GetFileTime(path, m_fileTime);
    // A new file is only ever the container, placed by its first commit or on closing: a
    // save that fails, or is killed, leaves no file of that name.
    m_created = writable && !System::Exists(path);
    if (m_created)
    {
        m_publishOnClose = true;
        Stage();
        return;
    }
    // Writers take the file for themselves: two writers would each keep a table of their own.
    m_file = writable ? System::File::CreateWrite(path, true) : System::File::CreateRead(path, true);
    if (!m_file->Status()) return;
    const u64 size = m_file->GetSize();
    u8 head[kHeaderSize] = {};
    m_file->SetPosition(0);
    const u32 got = m_file->Read(head, kHeaderSize);
    if (size > 8 && got >= 8 && std::memcmp(head, kMagic, 8) == 0)
    {
        const u32 version = Read32(head + 8);
        if (got < kHeaderSize || version > 1) return;
        m_header = Read32(head + 12);
        m_tableOffset = Read32(head + 16);
        m_tableCapacity = Read32(head + 20);
        m_tableSize = Read32(head + 24);
        m_reserved = Read32(head + 28);
        if (static_cast<u64>(m_tableOffset) + m_tableSize > size) return;
        std::vector<u8> table(m_tableSize);
        m_file->SetPosition(m_tableOffset);
        if (m_file->Read(table.data(), m_tableSize) != m_tableSize) return;
        Reader reader{table.data(), table.data() + table.size()};
        u32 count = reader.Get32();
        for (u32 i = 0; i < count && !reader.failed; ++i)
        {
            const u32 length = reader.Get32();
            if (!reader.Has(static_cast<u64>(length) * 2 + 2 + 16)) break;
            std::wstring name;
            name.reserve(length);
            for (u32 c = 0; c < length; ++c)
            {
                wchar_t ch = static_cast<wchar_t>(reader.Get16());
                if (version == 0 && ch == L'\\') ch = L'/';
                // A surrogate pair is one character beyond U+FFFF; a lone half stays itself.
                const u32 unit = static_cast<u32>(ch);
                const u32 last = name.empty() ? 0u : static_cast<u32>(name.back());
                if (unit >= 0xDC00u && unit < 0xE000u && last >= 0xD800u && last < 0xDC00u)
                    name.back() = static_cast<wchar_t>(0x10000u + ((last - 0xD800u) << 10) + (unit - 0xDC00u));
                else
                    name.push_back(ch);
            }
            reader.Get16();
            Partition p = reader.GetPartition();
            if (version == 0) p.visible = 1;
            p.visible = p.visible ? 1 : 0;
            auto at = std::lower_bound(m_partitions.begin(), m_partitions.end(), name,
                                       [](const Entry& e, const std::wstring& n) { return e.first < n; });
            if (at != m_partitions.end() && at->first == name)
                at->second = p;
            else
                m_partitions.insert(at, Entry(std::move(name), p));
        }
        count = reader.Get32();
        for (u32 i = 0; i < count && reader.Has(20); ++i)
        {
            const u32 capacity = reader.Get32();
            const Partition p = reader.GetPartition();
            auto at = std::upper_bound(m_freeList.begin(), m_freeList.end(), capacity,
                                       [](u32 c, const FreeEntry& e) { return c < e.first; });
            m_freeList.insert(at, FreeEntry(capacity, p));
        }
        m_status = 1;
        for (const Entry& e : m_partitions)
            if (e.second.capacity) m_committed.push_back(e.second.offset);
        if (writable)
        {
            Untangle(size);
            ReclaimTail(size);
        }
        return;
    }
    // Anything else becomes a container only by a commit, which replaces it whole; until then
    // it stays as it is, and it keeps the writer's lock. A missing or empty file would be an
    // empty container at once: it becomes one on closing too.
    if (!writable) return;
    m_publishOnClose = size == 0;
    Stage();
}

// A new container in a file of its own beside the path, renamed over the path by the first
// commit.
void LegacyMonolith::Stage()
{
    if (!m_created) m_guard = std::move(m_file);
    m_target = File::Detail::ResolveLink(m_path.GetView());
    // A chain of links that never ends names no file to replace.
    if (m_target.Empty()) return;
    if (m_created && !Claim()) return;
    File::Detail::RemoveStaleTemporaries(m_target.GetView());
    m_staged = File::Detail::TemporaryBeside(m_target.GetView());
    m_file = System::File::CreateWrite(m_staged.GetView(), true);
    if (m_file->Status()) CreateNew();
    if (m_status) return;
    m_file = nullptr;
    System::Delete(m_staged.GetView());
    m_staged.Clear();
}

// Writers of a new file each stage their own; a claim beside it keeps all but one out, as the
// lock on an existing file does. A claim left by a killed writer is taken over.
bool LegacyMonolith::Claim()
{
    m_claim = File::Detail::TemporaryPrefix(m_target.GetView());
    for (const wchar_t c : {L'n', L'e', L'w'})
        m_claim.Push(c);
    File::Detail::LockOutcome outcome = File::Detail::LockOutcome::kStale;
    for (int attempt = 0; attempt < 4 && outcome == File::Detail::LockOutcome::kStale; ++attempt)
        outcome = File::Detail::OpenLocked(m_claim.GetView(), true, true, m_guard);
    if (outcome == File::Detail::LockOutcome::kHeld) return true;
    m_claim.Clear();
    return false;
}

// A writer that takes the claim the moment it is let go keeps it, and removes it in turn.
void LegacyMonolith::Unclaim()
{
    m_guard = nullptr;
    if (!m_claim.Empty()) File::Detail::RemoveUnlocked(m_claim.GetView());
    m_claim.Clear();
}

void LegacyMonolith::CreateNew()
{
    m_header = 0;
    m_tableOffset = kHeaderSize;
    m_tableCapacity = kNewTableCapacity;
    m_tableSize = static_cast<u32>(EncodeTable(m_freeList).size());
    m_reserved = 0;
    std::vector<u8> start = EncodeHeader(m_tableOffset, m_tableCapacity, m_tableSize);
    std::vector<u8> table = EncodeTable(m_freeList);
    table.resize(m_tableCapacity, 0);
    start.insert(start.end(), table.begin(), table.end());
    m_status = WriteAt(0, start.data(), start.size()) ? 1 : 0;
    m_file->Sync();
    if (m_status && m_file->Status()) return;
    // Half a header would make the file no container for good; empty, the next writer
    // makes it new again.
    m_status = 0;
    m_file->SetPosition(0);
    m_file->Truncate();
    m_file->Sync();
}

// The file that was there (or none) gives way to the new container in one step.
bool LegacyMonolith::Publish()
{
    File::Detail::CopyMode(m_target.GetView(), m_staged.GetView());
    // Of writers that each found no file, the first to place theirs keeps it.
    if (m_created ? !File::Detail::PlaceFile(m_staged.GetView(), m_target.GetView())
                  : !File::Detail::ReplaceFile(m_staged.GetView(), m_target.GetView()))
        return false;
    m_staged.Clear();
    Unclaim();
    return true;
}

LegacyMonolith::~LegacyMonolith()
{
    if (Usable() && m_changed && !Commit())
        Debug::Detail::Print(File::log, Debug::kLogError, "container not written:", File::LogText(m_path.GetView()));
    if (Usable() && !m_staged.Empty() && m_publishOnClose && !Publish())
        Debug::Detail::Print(File::log, Debug::kLogError, "container not written:", File::LogText(m_path.GetView()));
    m_file = nullptr;
    if (!m_staged.Empty()) System::Delete(m_staged.GetView());
    Unclaim();
}

// A damaged table may list as free, or give to a partition, space that the header, the table
// or another partition holds, or that lies past the file's end: new bytes must never go there.
// Such free regions are dropped, and such partitions keep their space for good.
void LegacyMonolith::Untangle(u64 fileSize)
{
    // The table's bytes lie within the file (checked on reading); a capacity past its end
    // would have each save write that much.
    if (static_cast<u64>(m_tableOffset) + m_tableCapacity > fileSize)
        m_tableCapacity = static_cast<u32>(fileSize - m_tableOffset);
    struct Span
    {
        u64 begin, end;
        s64 partition;
    };
    std::vector<Span> held{{0, kHeaderSize, -1},
                           {m_tableOffset, static_cast<u64>(m_tableOffset) + m_tableCapacity, -1}};
    std::vector<bool> shared(m_partitions.size(), false);
    for (size_t i = 0; i < m_partitions.size(); ++i)
    {
        const Partition& p = m_partitions[i].second;
        if (!p.capacity) continue;
        held.push_back({p.offset, static_cast<u64>(p.offset) + p.capacity, static_cast<s64>(i)});
        if (held.back().end > fileSize) shared[i] = true;
    }
    std::sort(held.begin(), held.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // A span that begins before the furthest end so far overlaps the span that reaches it.
    std::vector<u64> furthest(held.size());
    size_t reaching = 0;
    for (size_t k = 0; k < held.size(); ++k)
    {
        if (k > 0 && held[k].begin < furthest[k - 1])
            for (const Span* s : {&held[k], &held[reaching]})
                if (s->partition >= 0) shared[static_cast<size_t>(s->partition)] = true;
        if (k == 0 || held[k].end > furthest[k - 1]) reaching = k;
        furthest[k] = k > 0 ? std::max(furthest[k - 1], held[k].end) : held[k].end;
    }
    m_shared.clear();
    for (size_t i = 0; i < m_partitions.size(); ++i)
        if (shared[i]) m_shared.push_back(m_partitions[i].second.offset);
    std::sort(m_shared.begin(), m_shared.end());

    // Free regions in order of their offsets: each must miss every held span and the region
    // kept before it.
    std::vector<size_t> order(m_freeList.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return m_freeList[a].second.offset < m_freeList[b].second.offset; });
    std::vector<bool> keep(m_freeList.size(), false);
    u64 keptEnd = 0;
    for (size_t i : order)
    {
        const u64 begin = m_freeList[i].second.offset, end = begin + m_freeList[i].first;
        if (begin == end)
        {
            keep[i] = true;
            continue;
        }
        const size_t before = static_cast<size_t>(
            std::lower_bound(held.begin(), held.end(), end, [](const Span& s, u64 e) { return s.begin < e; }) -
            held.begin());
        if (end > fileSize || begin < keptEnd || (before > 0 && furthest[before - 1] > begin)) continue;
        keep[i] = true;
        keptEnd = end;
    }
    size_t kept = 0;
    for (size_t i = 0; i < m_freeList.size(); ++i)
        if (keep[i]) m_freeList[kept++] = m_freeList[i];
    m_freeList.resize(kept);
}

// Space past everything the table lists was written by a save that never committed (a
// crash midway): nothing refers to it.
void LegacyMonolith::ReclaimTail(u64 fileSize)
{
    if (fileSize > 0xFFFFFFFFull) return;
    u64 end = std::max<u64>(kHeaderSize, static_cast<u64>(m_tableOffset) + m_tableCapacity);
    for (const Entry& e : m_partitions)
        end = std::max<u64>(end, static_cast<u64>(e.second.offset) + e.second.capacity);
    for (const FreeEntry& f : m_freeList)
        end = std::max<u64>(end, static_cast<u64>(f.second.offset) + f.first);
    if (end < fileSize)
        Insert(m_freeList, Partition{static_cast<u32>(end), static_cast<u32>(fileSize - end), 0, 0});
}

std::vector<u8> LegacyMonolith::EncodeTable(const std::vector<FreeEntry>& freeList) const
{
    std::vector<u8> out;
    Put32(out, static_cast<u32>(m_partitions.size()));
    for (const Entry& e : m_partitions)
    {
        // UTF-16 units: a character beyond U+FFFF is a surrogate pair, so the name read back is
        // the path a module asks for.
        std::vector<u16> units;
        for (wchar_t c : e.first)
        {
            const u32 code = static_cast<u32>(c);
            if (code > 0xFFFFu && code <= 0x10FFFFu)
            {
                units.push_back(static_cast<u16>(0xD800u + ((code - 0x10000u) >> 10)));
                units.push_back(static_cast<u16>(0xDC00u + ((code - 0x10000u) & 0x3FFu)));
            }
            else
                units.push_back(static_cast<u16>(code & 0xFFFF));
        }
        Put32(out, static_cast<u32>(units.size()));
        for (const u16 unit : units)
        {
            out.push_back(static_cast<u8>(unit));
            out.push_back(static_cast<u8>(unit >> 8));
        }
        out.push_back(0);
        out.push_back(0);
        PutPartition(out, e.second);
    }
    Put32(out, static_cast<u32>(freeList.size()));
    for (const FreeEntry& f : freeList)
    {
        Put32(out, f.first);
        PutPartition(out, f.second);
    }
    return out;
}

std::vector<u8> LegacyMonolith::EncodeHeader(u32 tableOffset, u32 tableCapacity, u32 tableSize) const
{
    std::vector<u8> head(kMagic, kMagic + 8);
    Put32(head, 1);
    Put32(head, m_header);
    Put32(head, tableOffset);
    Put32(head, tableCapacity);
    Put32(head, tableSize);
    Put32(head, m_reserved);
    return head;
}

bool LegacyMonolith::WriteAt(u64 position, const void* bytes, u64 count)
{
    m_file->SetPosition(position);
    const u8* p = static_cast<const u8*>(bytes);
    for (u64 done = 0; done < count;)
    {
        const u32 n = static_cast<u32>(std::min<u64>(count - done, 0x40000000u));
        if (!m_file->Write(p + done, n)) return false;
        done += n;
    }
    return m_file->Status();
}

void LegacyMonolith::Fail()
{
    Debug::Detail::Print(File::log, Debug::kLogError, "container write failed; the file keeps its last save:",
                         File::LogText(m_path.GetView()));
    m_status = 0;
}

bool LegacyMonolith::Commit()
{
    if (!Usable()) return false;
    // The new table lists free what the table in force uses and the changes released; it
    // goes where the table in force is not, so that one stays whole until the header, the
    // last write, points away from it.
    std::vector<FreeEntry> listed = m_freeList;
    for (const FreeEntry& f : m_pending)
        Insert(listed, f.second);
    Insert(listed, Partition{m_tableOffset, m_tableCapacity, m_tableSize, 0});
    // Taking a region for the table only removes an entry, so this is the most it needs.
    const u32 most = static_cast<u32>(EncodeTable(listed).size());
    Partition region;
    if (TakeFree(most, region))
    {
        for (auto it = listed.begin(); it != listed.end(); ++it)
            if (it->second.offset == region.offset && it->first == region.capacity)
            {
                listed.erase(it);
                break;
            }
    }
    else
    {
        m_file->Sync();
        const u64 end = m_file->GetSize();
        const u64 capacity = most <= m_tableCapacity ? m_tableCapacity : 2ull * most;
        if (end + capacity > 0xFFFFFFFFull)
        {
            Fail();
            return false;
        }
        region = Partition{static_cast<u32>(end), static_cast<u32>(capacity), 0, 0};
    }
    std::vector<u8> table = EncodeTable(listed);
    const u32 size = static_cast<u32>(table.size());
    table.resize(region.capacity, 0);
    const std::vector<u8> head = EncodeHeader(region.offset, region.capacity, size);
    bool ok = WriteAt(region.offset, table.data(), table.size());
    if (ok)
    {
        m_file->Sync();
        ok = m_file->Status() && WriteAt(0, head.data(), head.size());
    }
    if (ok)
    {
        m_file->Sync();
        ok = m_file->Status();
    }
    if (ok && !m_staged.Empty()) ok = Publish();
    if (!ok)
    {
        Fail();
        return false;
    }
    m_tableOffset = region.offset;
    m_tableCapacity = region.capacity;
    m_tableSize = size;
    m_freeList = std::move(listed);
    m_pending.clear();
    m_committed.clear();
    for (const Entry& e : m_partitions)
        if (e.second.capacity) m_committed.push_back(e.second.offset);
    m_changed = false;
    return true;
}

void LegacyMonolith::Insert(std::vector<FreeEntry>& list, const Partition& region)
{
    auto at = std::lower_bound(list.begin(), list.end(), region.capacity,
                               [](const FreeEntry& e, u32 c) { return e.first < c; });
    list.insert(at, FreeEntry(region.capacity, region));
}

// A region the file's table names is free only once a commit has replaced that table.
void LegacyMonolith::Release(const Partition& region)
{
    if (!region.capacity || std::binary_search(m_shared.begin(), m_shared.end(), region.offset)) return;
    Insert(IsCommitted(region) ? m_pending : m_freeList, region);
}

bool LegacyMonolith::TakeFree(u32 size, Partition& region)
{
    auto at = std::lower_bound(m_freeList.begin(), m_freeList.end(), size,
                               [](const FreeEntry& e, u32 c) { return e.first < c; });
    if (at == m_freeList.end()) return false;
    region = at->second;
    region.capacity = at->first;
    m_freeList.erase(at);
    return true;
}

// Space for the new bytes that no table in force uses: a free region, else the end.
bool LegacyMonolith::Place(u32 size, Partition& region)
{
    if (!TakeFree(size, region))
    {
        m_file->Sync();
        const u64 end = m_file->GetSize();
        if (end + size > 0xFFFFFFFFull) return false;
        region.offset = static_cast<u32>(end);
        region.capacity = size;
    }
    region.size = size;
    return true;
}

bool LegacyMonolith::IsCommitted(const Partition& region) const
{
    return std::find(m_committed.begin(), m_committed.end(), region.offset) != m_committed.end();
}

// A region written since the last commit may take the name's new bytes: no table names it.
void LegacyMonolith::ReleaseUncommitted(const std::wstring& name)
{
    const u32 index = Search(ArrayViewOfType<const wchar_t>(name.data(), static_cast<u32>(name.size())));
    if (index == 0xFFFFFFFFu || IsCommitted(m_partitions[index].second)) return;
    Release(m_partitions[index].second);
    m_partitions.erase(m_partitions.begin() + index);
    m_changed = true;
}

// The written region takes the name; what the name had is released.
void LegacyMonolith::Replace(const std::wstring& name, const Partition& region)
{
    auto at = std::lower_bound(m_partitions.begin(), m_partitions.end(), name,
                               [](const Entry& e, const std::wstring& n) { return e.first < n; });
    if (at != m_partitions.end() && at->first == name)
    {
        Release(at->second);
        at->second = region;
    }
    else
    {
        m_partitions.insert(at, Entry(name, region));
    }
    m_changed = true;
}

bool LegacyMonolith::WritePartition(ArrayViewOfType<const wchar_t> name, ArrayViewOfType<const u8> bytes,
                                    bool visible)
{
    if (!Usable()) return false;
    const std::wstring key(name.data, name.size);
    ReleaseUncommitted(key);
    Partition region;
    if (!Place(bytes.size, region) || !WriteAt(region.offset, bytes.data, bytes.size))
    {
        Fail();
        return false;
    }
    region.visible = visible ? 1 : 0;
    Replace(key, region);
    return true;
}

bool LegacyMonolith::WritePartition(ArrayViewOfType<const wchar_t> name, File::InStream& stream, bool visible)
{
    if (!Usable() || stream.remaining > 0xFFFFFFFFull) return false;
    const u32 count = static_cast<u32>(stream.remaining);
    const std::wstring key(name.data, name.size);
    ReleaseUncommitted(key);
    Partition region;
    bool ok = Place(count, region), read = true;
    u8 block[kBlock];
    for (u32 done = 0; ok && read && done < count;)
    {
        const u32 n = std::min(kBlock, count - done);
        read = stream.Read(block, n) == n;
        ok = read && WriteAt(static_cast<u64>(region.offset) + done, block, n);
        done += n;
    }
    if (!read)
    {
        // A source that ends early leaves the container as it was; the space is free again.
        if (region.capacity) Insert(m_freeList, region);
        return false;
    }
    if (!ok)
    {
        Fail();
        return false;
    }
    region.visible = visible ? 1 : 0;
    Replace(key, region);
    return true;
}

void LegacyMonolith::RemovePartition(ArrayViewOfType<const wchar_t> name)
{
    if (!Usable()) return;
    const u32 index = Search(name);
    if (index == 0xFFFFFFFFu) return;
    const Partition region = m_partitions[index].second;
    m_partitions.erase(m_partitions.begin() + index);
    Release(region);
    m_changed = true;
}

void LegacyMonolith::Clear()
{
    if (!Usable()) return;
    while (!m_partitions.empty())
    {
        const Partition region = m_partitions.back().second;
        m_partitions.pop_back();
        Release(region);
    }
    m_changed = true;
}

Array<wchar_t> LegacyMonolith::GetPartitionID(u32 index) const
{
    const std::wstring& name = m_partitions[index].first;
    return Array<wchar_t>(ArrayViewOfType<const wchar_t>(name.data(), static_cast<u32>(name.size())));
}

u32 LegacyMonolith::Search(ArrayViewOfType<const wchar_t> name) const
{
    const std::wstring key(name.data, name.size);
    auto at = std::lower_bound(m_partitions.begin(), m_partitions.end(), key,
                               [](const Entry& e, const std::wstring& n) { return e.first < n; });
    if (at == m_partitions.end() || at->first != key) return 0xFFFFFFFFu;
    return static_cast<u32>(at - m_partitions.begin());
}

File::InStream LegacyMonolith::Open(const Partition& partition) const
{
    Reference<System::File> reader = System::File::CreateRead(*m_file, false);
    // A damaged table, or a file cut short, may claim bytes past the file's end: the stream
    // holds only those there, so no reader makes room for gigabytes a small file lacks.
    const u64 fileSize = reader->GetSize();
    const u64 held = partition.offset < fileSize ? std::min<u64>(partition.size, fileSize - partition.offset) : 0;
    reader->SetPosition(partition.offset);
    return File::InStream(reader, held);
}

File::InStream LegacyMonolith::OpenPartition(ArrayViewOfType<const wchar_t> name) const
{
    return OpenPartition(Search(name));
}

File::InStream LegacyMonolith::OpenPartition(u32 index) const
{
    if (index >= m_partitions.size()) return File::InStream();
    return Open(m_partitions[index].second);
}

bool LegacyMonolith::OnOpen(Array<wchar_t>& path, File::InStream& stream, u64& fileTime) const
{
    if (m_writable) return false;
    const u32 index = Search(path.GetView());
    if (index == 0xFFFFFFFFu || !m_partitions[index].second.visible) return false;
    fileTime = m_fileTime;
    stream = Open(m_partitions[index].second);
    return true;
}
} // namespace Quib
