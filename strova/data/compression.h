#pragma once
#include "strova/core/array.h"

namespace Strova::Data
{
// A way of coding a whole block in one call. The objects are shared by every thread; each
// call keeps its working memory to itself.
class CompressionAlgorithm
{
public:
    // The most bytes Compress can write for an input of n bytes.
    virtual u32 GetMaxCompressedSize(u32 n) const = 0;
    // Writes into output, which holds at least GetMaxCompressedSize bytes; returns the count.
    virtual u32 Compress(ArrayViewOfType<const u8> input, u8* output) const = 0;
    // Decodes into output's storage, never past its size; true when every byte came out.
    virtual bool Decompress(ArrayViewOfType<const u8> input, Array<u8>& output) const = 0;

protected:
    ~CompressionAlgorithm() = default;
};

namespace Detail
{
class LZO;
} // namespace Detail

// LZO1X-1, used for everything stored; LZ4 for the screen recorder's frames. A block does not
// name its algorithm: it is read with the one that wrote it.
extern const CompressionAlgorithm* const kLZO;
extern const CompressionAlgorithm* const kLZ4;

// One block: the input size as u32, then the coded bytes.
Array<u8> Compress(const CompressionAlgorithm& algorithm, const ArrayViewOfType<const u8> input);

// The bytes of one block, or an empty array when the block is short or damaged.
Array<u8> Decompress(const CompressionAlgorithm& algorithm, const ArrayViewOfType<const u8> block);
// The same, saying whether the block decoded: an empty result is also what an empty input
// gives, so callers that must tell the two apart use this form.
bool Decompress(const CompressionAlgorithm& algorithm, const ArrayViewOfType<const u8> block,
                Array<u8>& output);
} // namespace Strova::Data
