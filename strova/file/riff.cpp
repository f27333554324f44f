#include "strova/file/riff.h"

#include "strova/core/key.h"
#include "strova/file/null_object.h"
#include "strova/file/stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Strova::File
{
namespace Detail
{
namespace
{
constexpr u32 kRiff = MakeID("RIFF");
constexpr u32 kForm = MakeID("FORM");

u32 ReadU32(const u8* p, bool bigEndian)
{
    return bigEndian ? u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3])
                     : u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
} // namespace

RIFF::RIFF(System::File& file, u64 size) : m_file(&file)
{
    if (size < 12) return;
    u8 header[12];
    if (file.Read(header, 12) != 12) return;
    u32 magic = ReadU32(header, false);
    if (magic != kRiff && magic != kForm) return;
    m_bigEndian = magic == kForm;
    m_type = ReadU32(header + 8, false);
    u64 position = file.GetPosition();
    s64 remaining = static_cast<s64>(size - 12);
    // Offsets are 32-bit: a chunk that starts beyond 4 GiB cannot be listed.
    while (remaining >= 9 && position + 8 <= 0xFFFFFFFFull)
    {
        u8 chunk[8];
        file.SetPosition(position);
        if (file.Read(chunk, 8) != 8) break;
        remaining -= 8;
        u32 declared = ReadU32(chunk + 4, m_bigEndian);
        if (declared > static_cast<u64>(remaining)) break;
        m_chunks.Push(ChunkInfo{ReadU32(chunk, false), static_cast<u32>(position + 8), declared});
        u64 step = static_cast<u64>(declared) + (declared & 1);
        position += 8 + step;
        remaining -= static_cast<s64>(step);
    }
}

bool RIFF::ReadChunk(const ChunkInfo& chunk, Array<u8>& bytes)
{
    if (chunk.size >= 0x80000000u)
    {
        bytes.SetSize(0);
        return false;
    }
    m_file->SetPosition(chunk.offset);
    bytes.SetSize(chunk.size);
    u32 got = chunk.size ? m_file->Read(bytes.GetData(), chunk.size) : 0;
    if (got == chunk.size) return true;
    bytes.SetSize(0);
    return false;
}

RIFF_Writer::Chunk::Chunk(RIFF_Writer& writer) : m_writer(&writer) {}

RIFF_Writer::Chunk::Chunk(RIFF_Writer& writer, u32 id) : m_writer(&writer)
{
    // A finished writer (the null one among them) takes no chunks.
    if (writer.m_closed) return;
    Reference<Chunk> previous(this);
    previous.Swap(writer.m_current);
    // A chunk someone still holds cannot be finished later in place: its pad byte and size
    // belong in front of this header.
    previous->Close();
    previous = nullptr;
    m_open = true;
    writer.Flush();
    m_headerPosition = static_cast<u32>(writer.m_file->GetPosition());
    const u32 header[2] = {id, 0};
    writer.Put(header, 8);
}

RIFF_Writer::Chunk::~Chunk()
{
    // Only a chunk that does not live on the heap can go while it is current.
    RIFF_Writer* writer = m_open ? m_writer : nullptr;
    Close();
    if (writer && writer->m_current.GetObject() == this) writer->m_current = nullptr;
}

bool RIFF_Writer::Chunk::Write(const void* source, u32 count)
{
    if (!m_open) return false;
    if (static_cast<u64>(m_total) + count > 0xFFFFFFFFull)
    {
        m_writer->m_failed = true;
        return false;
    }
    m_total += count;
    return m_writer->Put(source, count);
}

void RIFF_Writer::Chunk::Close()
{
    if (!m_open) return;
    m_open = false;
    RIFF_Writer& writer = *m_writer;
    System::File& file = *writer.m_file;
    if (m_total & 1)
    {
        const u8 pad = 0;
        writer.Put(&pad, 1);
    }
    writer.Flush();
    u64 end = file.GetPosition();
    file.SetPosition(m_headerPosition + 4u);
    writer.Put(&m_total, 4);
    writer.Flush();
    file.SetPosition(end);
    writer.m_size += 8 + m_total + (m_total & 1);
    // A finished chunk is no longer the writer's: a chunk on the stack must not be reached
    // through the writer after it goes out of scope. Released last, as it may free this.
    if (writer.m_current.GetObject() == this)
    {
        Reference<Chunk> finished;
        finished.Swap(writer.m_current);
    }
}

RIFF_Writer::RIFF_Writer() : m_closed(true) {}

RIFF_Writer::RIFF_Writer(ArrayViewOfType<const wchar_t> path, u32 formType)
    : m_file(System::File::CreateWrite(path, true))
{
    Begin(formType);
}

RIFF_Writer::RIFF_Writer(Reference<System::File> file, u32 formType) : m_file(std::move(file))
{
    Begin(formType);
}

RIFF_Writer::~RIFF_Writer() { Close(); }

void RIFF_Writer::Begin(u32 formType)
{
    m_file->SetPosition(0);
    m_file->Truncate();
    const u32 header[3] = {kRiff, 0, formType};
    Put(header, 12);
    m_size = 4;
}

// Large enough that the page cache keeps the file's data in large pages.
constexpr u32 kWriteBlockBytes = 1u << 22;

bool RIFF_Writer::Put(const void* source, u32 count)
{
    // An empty chunk's bytes may be null.
    if (count == 0) return true;
    if (count > kWriteBlockBytes - m_pendingSize && !Flush()) return false;
    if (count >= kWriteBlockBytes)
    {
        if (m_file->Write(source, count)) return true;
        m_failed = true;
        return false;
    }
    // Grown as the file does: a small file costs no block of the full size.
    const u32 needed = m_pendingSize + count;
    if (m_pending.GetSize() < needed)
        m_pending.SetSizeForOverwrite(std::min(kWriteBlockBytes, std::max(2 * needed, 64u << 10)));
    std::memcpy(m_pending.GetData() + m_pendingSize, source, count);
    m_pendingSize += count;
    return true;
}

bool RIFF_Writer::Flush()
{
    if (m_pendingSize == 0) return !m_failed;
    const u32 count = m_pendingSize;
    m_pendingSize = 0;
    if (m_file->Write(m_pending.GetData(), count)) return true;
    m_failed = true;
    return false;
}

bool RIFF_Writer::Close()
{
    if (m_closed) return m_result;
    Reference<Chunk> current;
    current.Swap(m_current);
    current->Close();
    Flush();
    m_file->SetPosition(4);
    Put(&m_size, 4);
    Flush();
    m_pending = Array<u8>();
    m_file->Sync();
    m_result = Status();
    m_closed = true;
    m_file = nullptr;
    return m_result;
}

namespace
{
// The null writer and its null chunk refer to each other, so both are built here together.
class NullRiff
{
public:
    NullRiff()
    {
        auto* writer = reinterpret_cast<RIFF_Writer*>(m_writer);
        Strova::Detail::NullInstance<RIFF_Writer::Chunk>::instance =
            ::new (m_chunk) RIFF_Writer::Chunk(*writer);
        Strova::Detail::NullInstance<RIFF_Writer>::instance = ::new (m_writer) RIFF_Writer();
    }

private:
    alignas(RIFF_Writer) unsigned char m_writer[sizeof(RIFF_Writer)];
    alignas(RIFF_Writer::Chunk) unsigned char m_chunk[sizeof(RIFF_Writer::Chunk)];
};
STROVA_FILE_NULL_PRIORITY NullRiff g_nullRiff;

const Key kTypeKey("type");

void StoreFormType(const RIFF& riff, Data::Dynamic& target)
{
    auto* form = new (*Strova::Detail::kStandardAllocator) ByteArray();
    u32 formType = riff.GetType();
    form->GetValue() = ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&formType), 4);
    Reference<Object> stored(form);
    target.OnStoreObject(Address(ByteArray::GetTypeIndex(), kTypeKey), std::move(stored));
}

// The chunk format: stateless, one instance.
class RIFFImpl final : public Format
{
public:
    bool SupportsType(u32 typeIndex) const override { return typeIndex == ByteArray::GetTypeIndex(); }

    void OnReset(Data::Dynamic& target) const override
    {
        target.OnRemoveObject(Address(ByteArray::GetTypeIndex(), kTypeKey));
        target.RemoveAll(ByteArray::GetTypeIndex());
    }

    bool OnUnpack(ArrayViewOfType<const u8> bytes, Data::Dynamic& target, const ErrorHandler&) const override
    {
        InStream stream = ReadMemory(bytes);
        RIFF riff(*stream.file, stream.remaining);
        const u32 type = ByteArray::GetTypeIndex();
        for (const RIFF::ChunkInfo& chunk : riff.GetChunks())
        {
            Address address(type, Key(chunk.id));
            Object* found = nullptr;
            target.OnQueryObject(address, found);
            Reference<Object> array(found && found->Is<ByteArray>() ? found : nullptr);
            if (array.IsNull()) array = new (*Strova::Detail::kStandardAllocator) ByteArray();
            riff.ReadChunk(chunk, static_cast<ByteArray*>(array.GetObject())->GetValue());
            target.OnStoreObject(address, std::move(array));
        }
        StoreFormType(riff, target);
        return riff.Status();
    }

    bool OnPack(const Data::Dynamic&, Array<u8>&) const override { return false; }
};
const RIFFImpl g_riff;
} // namespace

bool UnpackChunkViews(ArrayViewOfType<const u8> bytes, Data::Dynamic& target)
{
    InStream stream = ReadMemory(bytes);
    RIFF riff(*stream.file, stream.remaining);
    const u32 type = ChunkView::GetTypeIndex();
    // Offsets are positions in the memory stream, that is in the bytes.
    for (const RIFF::ChunkInfo& chunk : riff.GetChunks())
    {
        Reference<Object> view(new (*Strova::Detail::kStandardAllocator)
                                   ChunkView(bytes.data + chunk.offset, chunk.size));
        target.OnStoreObject(Address(type, Key(chunk.id)), std::move(view));
    }
    StoreFormType(riff, target);
    return riff.Status();
}

ArrayViewOfType<const u8> FindChunk(const Data::Dynamic& chunks, Key key)
{
    Object* found = nullptr;
    chunks.OnQueryObject(Address(ChunkView::GetTypeIndex(), key), found);
    if (found) return static_cast<ChunkView*>(found)->GetValue();
    chunks.OnQueryObject(Address(ByteArray::GetTypeIndex(), key), found);
    if (found) return static_cast<ByteArray*>(found)->GetValue().GetView();
    return {};
}
} // namespace Detail

const Format* const kRIFF = &Detail::g_riff;
} // namespace Strova::File
