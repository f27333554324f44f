// Chunked files from outside: the chunk walk and the format's unpacking.
#include "strova/data/dynamic.h"
#include "strova/file/riff.h"
#include "strova/file/stream.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    ArrayViewOfType<const u8> bytes(data, static_cast<u32>(size));
    File::InStream stream = File::ReadMemory(bytes);
    File::Detail::RIFF riff(*stream.file, stream.remaining);
    Array<u8> chunk;
    for (const File::Detail::RIFF::ChunkInfo& info : riff.GetChunks())
        if (riff.ReadChunk(info, chunk) && (static_cast<u64>(info.offset) + info.size > size))
            __builtin_trap();
    Reference<Data::Dynamic> target(new (*Detail::kStandardAllocator) Data::Dynamic());
    File::kRIFF->OnUnpack(bytes, *target, File::ErrorHandler());
    File::kRIFF->OnReset(*target);
    if (target->GetSize() != 0) __builtin_trap();
    return 0;
}
