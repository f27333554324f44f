// Chunked files from outside: the chunk walk and the format's unpacking. A RIFF file's chunks,
// written again, must list again as the same chunks with the same bytes.
#include "strova/data/dynamic.h"
#include "strova/file/riff.h"
#include "strova/file/stream.h"
#include "testing/memory_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace Strova;
using File::Detail::RIFF;

namespace
{
// Every chunk is read into memory before anything is written, and one that cannot be read whole
// ends the check, since there would be nothing complete to compare.
void RoundTrip(RIFF& riff)
{
    struct Read
    {
        u32 id;
        Array<u8> bytes;
    };
    Array<Read> chunks;
    for (const RIFF::ChunkInfo& info : riff.GetChunks())
    {
        Read chunk{info.id, {}};
        if (!riff.ReadChunk(info, chunk.bytes)) return;
        chunks.Push(std::move(chunk));
    }
    auto* file = new (*Detail::kStandardAllocator) Testing::MemoryFile();
    // The reference keeps the memory file alive after the writer's scope has ended, so the plain
    // pointer can still be used to rewind and read it.
    Reference<System::File> held(file);
    {
        File::Detail::RIFF_Writer writer(held, riff.GetType());
        for (const Read& chunk : chunks)
        {
            // Each chunk object ends with its pass of the loop, so one chunk is over before the
            // next begins and before the writer is closed.
            File::Detail::RIFF_Writer::Chunk out(writer, chunk.id);
            if (!out.Write(chunk.bytes.GetData(), chunk.bytes.GetSize())) __builtin_trap();
        }
        if (!writer.Close()) __builtin_trap();
    }
    file->SetPosition(0);
    RIFF again(*file, file->GetSize());
    // An empty chunk in the last 8 bytes is not listed.
    u32 expected = chunks.GetSize();
    // With three chunks of which the last is empty, two are expected back. An empty chunk earlier
    // in the file still counts.
    if (expected && chunks.GetLast().bytes.Empty()) --expected;
    if (again.GetType() != riff.GetType() || again.GetChunks().GetSize() != expected) __builtin_trap();
    Array<u8> bytes;
    for (u32 i = 0; i < expected; ++i)
        if (again.GetChunks()[i].id != chunks[i].id || !again.ReadChunk(again.GetChunks()[i], bytes) ||
            bytes.GetSize() != chunks[i].bytes.GetSize() ||
            (bytes.GetSize() && std::memcmp(bytes.GetData(), chunks[i].bytes.GetData(), bytes.GetSize()) != 0))
            __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    ArrayViewOfType<const u8> bytes(data, static_cast<u32>(size));
    File::InStream stream = File::ReadMemory(bytes);
    RIFF riff(*stream.file, stream.remaining);
    Array<u8> chunk;
    // The end is summed in 64 bits: in 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass as
    // inside the input.
    for (const RIFF::ChunkInfo& info : riff.GetChunks())
        if (riff.ReadChunk(info, chunk) && (static_cast<u64>(info.offset) + info.size > size))
            __builtin_trap();
    // The writer writes little-endian sizes only.
    if (riff.Status() && !riff.IsBigEndian()) RoundTrip(riff);
    Reference<Data::Dynamic> target(new (*Detail::kStandardAllocator) Data::Dynamic());
    // The result is ignored on purpose of the next check: the target began empty, so whatever
    // unpacking put there, even when it failed midway, must be gone after the reset.
    File::kRIFF->OnUnpack(bytes, *target, File::ErrorHandler());
    File::kRIFF->OnReset(*target);
    if (target->GetSize() != 0) __builtin_trap();
    return 0;
}
