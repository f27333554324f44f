// Decompresses outside bytes as a block of either algorithm (the first byte chooses), and
// compresses them too: a block that decodes must hold what its header says, and whatever is
// compressed must come back unchanged.
#include "strova/data/compression.h"

#include <cstdlib>
#include <cstring>

using namespace Strova;

namespace
{
bool Same(const Array<u8>& a, ArrayViewOfType<const u8> b)
{
    return a.GetSize() == b.size && (b.size == 0 || std::memcmp(a.GetData(), b.data, b.size) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size < 1 || size > 1u << 20) return 0;
    const Data::CompressionAlgorithm& algorithm = data[0] & 1 ? *Data::kLZ4 : *Data::kLZO;
    ArrayViewOfType<const u8> block(data + 1, static_cast<u32>(size - 1));

    Array<u8> output{1, 2, 3};
    bool decoded = Data::Decompress(algorithm, block, output);
    if (decoded)
    {
        u32 header = block[0] | block[1] << 8 | block[2] << 16 | static_cast<u32>(block[3]) << 24;
        if (output.GetSize() != header) std::abort();
    }
    else if (output.GetSize() != 0)
    {
        std::abort();
    }

    Array<u8> packed = Data::Compress(algorithm, block);
    Array<u8> back;
    if (!Data::Decompress(algorithm, packed, back) || !Same(back, block)) std::abort();
    return 0;
}
