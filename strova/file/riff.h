#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/file/format.h"
#include "strova/system/files/file.h"

namespace Strova::File
{
// A chunk or form identifier: its four bytes as stored, read as a little-endian number.
constexpr u32 MakeID(const char (&code)[5])
{
    return u32(u8(code[0])) | u32(u8(code[1])) << 8 | u32(u8(code[2])) << 16 | u32(u8(code[3])) << 24;
}

// Unpacks a RIFF or FORM file into one byte array per chunk, under the chunk's identifier,
// and the form type under "type". Packing is not supported.
extern const Format* const kRIFF;

// A chunk body left in the bytes it was unpacked from, which must outlive it.
using ChunkView = ObjectOf<ArrayViewOfType<const u8>>;

namespace Detail
{
// Unpacks as kRIFF does, but stores each chunk body as a view into the bytes instead of a copy,
// under the view type; the form type is stored as kRIFF stores it. For readers that are done with
// the chunks before the bytes go, and would otherwise copy whole files.
bool UnpackChunkViews(ArrayViewOfType<const u8> bytes, Data::Dynamic& target);
// A chunk body (or the form type) as either unpacking stored it; empty when there is none.
ArrayViewOfType<const u8> FindChunk(const Data::Dynamic& chunks, Key key);

// Lists the chunks of a RIFF file (little-endian sizes) or FORM file (big-endian sizes).
// Nested chunks are not opened.
class RIFF
{
public:
    struct ChunkInfo
    {
        u32 id;
        // The position of the chunk's first data byte.
        u32 offset;
        // As declared, without the pad byte.
        u32 size;
    };

    // Walks the chunks found in the size bytes from the file's current position.
    RIFF(System::File& file, u64 size);
    RIFF(const RIFF&) = delete;
    RIFF& operator=(const RIFF&) = delete;

    bool Status() const { return m_type != 0; }
    u32 GetType() const { return m_type; }
    bool IsBigEndian() const { return m_bigEndian; }
    const Array<ChunkInfo>& GetChunks() const { return m_chunks; }
    // The chunk's data, exactly its size; false, with the array empty, when it is too large
    // for an array or could not be read whole.
    bool ReadChunk(const ChunkInfo& chunk, Array<u8>& bytes);

private:
    Reference<System::File> m_file;
    bool m_bigEndian = false;
    u32 m_type = 0;
    Array<ChunkInfo> m_chunks;
};

// Writes a RIFF file chunk after chunk; the sizes are patched as each chunk and the file end.
// A failure to open, lock or write the file shows in Status.
class RIFF_Writer : public Object
{
public:
    class Chunk : public Object
    {
    public:
        // Bound to the writer without a header and never current: writes go nowhere.
        explicit Chunk(RIFF_Writer& writer);
        // Begins a chunk at the end of the file and becomes the writer's current chunk; the
        // chunk that was current is finished first.
        Chunk(RIFF_Writer& writer, u32 id);
        ~Chunk() override;

        // False when the bytes were not taken: the chunk is finished, its size would pass
        // 4 GiB, or the file failed. Bytes are written in large blocks, so a failure may show
        // only in a later write or in Status after Close.
        bool Write(const void* source, u32 count);
        // Pads an odd size and patches the size field; later writes are refused.
        void Close();
        u32 GetSize() const { return m_total; }

    private:
        friend class RIFF_Writer;

        RIFF_Writer* m_writer;
        u32 m_headerPosition = 0;
        u32 m_total = 0;
        bool m_open = false;
    };

    RIFF_Writer();
    // Opens the path with an exclusive lock, empties it and writes the file header.
    RIFF_Writer(ArrayViewOfType<const wchar_t> path, u32 formType);
    // The same on a stream the caller opened, from its start.
    RIFF_Writer(Reference<System::File> file, u32 formType);
    ~RIFF_Writer() override;

    Chunk& GetCurrentChunk() const { return *m_current; }
    // The file is open and every byte so far was written; after Close, whether the whole
    // file was.
    bool Status() const { return m_closed ? m_result : !m_failed && m_file->Status(); }
    // Finishes the current chunk and the file and closes it; the result is Status then.
    bool Close();

private:
    void Begin(u32 formType);
    bool Put(const void* source, u32 count);
    // Writes what Put holds back; before any seek or position query of the file.
    bool Flush();

    Reference<System::File> m_file;
    // Bytes not yet written: files written in large blocks load faster from the page cache.
    Array<u8> m_pending;
    u32 m_pendingSize = 0;
    Reference<Chunk> m_current;
    u32 m_size = 0;
    bool m_failed = false;
    bool m_closed = false;
    bool m_result = false;
};
} // namespace Detail
} // namespace Strova::File
