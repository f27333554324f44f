#include "strova/data/compression.h"

#include <lz4.h>
#include <lzo/lzo1x.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Strova::Data
{
namespace
{
// Working memory for this thread's calls: no two calls share it at once, and a thread that
// compresses often does not allocate each time.
void* ScratchOfThisThread(std::size_t bytes)
{
    struct Scratch
    {
        std::unique_ptr<unsigned char[]> block;
        std::size_t size = 0;
    };
    thread_local Scratch scratch;
    if (scratch.size < bytes)
    {
        scratch.block.reset(new unsigned char[bytes]);
        scratch.size = bytes;
    }
    return scratch.block.get();
}

// No stream can decode to more than this many bytes per input byte (a run of zero length
// bytes adds 255 each), so a header claiming more is damaged and nothing is reserved for it.
constexpr u64 kMostExpansion = 256;

// An empty output has no storage; the decoders still want somewhere to point.
u8* OutputOf(Array<u8>& output)
{
    static u8 nowhere;
    return output.GetData() ? output.GetData() : &nowhere;
}
} // namespace

namespace Detail
{
class LZO final : public CompressionAlgorithm
{
public:
    LZO()
    {
        if (lzo_init() != LZO_E_OK) std::abort();
    }

    u32 GetMaxCompressedSize(u32 n) const override { return n + n / 16u + 67u; }

    u32 Compress(ArrayViewOfType<const u8> input, u8* output) const override
    {
        lzo_uint written = 0;
        lzo1x_1_compress(input.data, input.size, output, &written, ScratchOfThisThread(LZO1X_1_MEM_COMPRESS));
        return static_cast<u32>(written);
    }

    bool Decompress(ArrayViewOfType<const u8> input, Array<u8>& output) const override
    {
        lzo_uint size = output.GetSize();
        int result = lzo1x_decompress_safe(input.data, input.size, OutputOf(output), &size, nullptr);
        // A stream that ends early is as damaged as one that overruns.
        return result == LZO_E_OK && size == output.GetSize();
    }

    static const LZO self;
};
const LZO LZO::self;
} // namespace Detail

namespace
{
class LZ4 final : public CompressionAlgorithm
{
public:
    u32 GetMaxCompressedSize(u32 n) const override
    {
        return n > static_cast<u32>(LZ4_MAX_INPUT_SIZE) ? 0u : n + n / 255u + 16u;
    }

    u32 Compress(ArrayViewOfType<const u8> input, u8* output) const override
    {
        int result = LZ4_compress_fast_extState(
            ScratchOfThisThread(static_cast<std::size_t>(LZ4_sizeofState())),
            reinterpret_cast<const char*>(input.data), reinterpret_cast<char*>(output),
            static_cast<int>(input.size), static_cast<int>(GetMaxCompressedSize(input.size)), 1);
        return result > 0 ? static_cast<u32>(result) : 0u;
    }

    bool Decompress(ArrayViewOfType<const u8> input, Array<u8>& output) const override
    {
        int result = LZ4_decompress_safe(reinterpret_cast<const char*>(input.data),
                                         reinterpret_cast<char*>(OutputOf(output)),
                                         static_cast<int>(input.size), static_cast<int>(output.GetSize()));
        return result >= 0 && static_cast<u32>(result) == output.GetSize();
    }

    static const LZ4 self;
};
const LZ4 LZ4::self;
} // namespace

const CompressionAlgorithm* const kLZO = &Detail::LZO::self;
const CompressionAlgorithm* const kLZ4 = &LZ4::self;

Array<u8> Compress(const CompressionAlgorithm& algorithm, const ArrayViewOfType<const u8> input)
{
    u32 bound = algorithm.GetMaxCompressedSize(input.size);
    Array<u8> block;
    block.SetSize(bound + 4u);
    u32 written = bound ? algorithm.Compress(input, block.GetData() + 4) : 0u;
    // Shrinking keeps the storage of the bound, as callers have always had it.
    block.SetSize(written + 4u);
    for (int i = 0; i < 4; ++i)
        block[i] = static_cast<u8>(input.size >> (8 * i));
    return block;
}

bool Decompress(const CompressionAlgorithm& algorithm, const ArrayViewOfType<const u8> block,
                Array<u8>& output)
{
    output.Clear();
    if (block.size < 4) return false;
    s32 size =
        static_cast<s32>(block[0] | (block[1] << 8) | (block[2] << 16) | (static_cast<u32>(block[3]) << 24));
    ArrayViewOfType<const u8> coded(block.data + 4, block.size - 4);
    if (size < 0 || static_cast<u64>(size) > static_cast<u64>(coded.size) * kMostExpansion) return false;
    output.SetSize(static_cast<u32>(size));
    if (algorithm.Decompress(coded, output)) return true;
    output.Clear();
    return false;
}

Array<u8> Decompress(const CompressionAlgorithm& algorithm, const ArrayViewOfType<const u8> block)
{
    Array<u8> output;
    Decompress(algorithm, block, output);
    return output;
}
} // namespace Strova::Data
