/*
 * Checks the LZO and LZ4 block compressors against Python's lzo and lz4 modules, byte for byte and
 * in both directions, and then on their own. Samples() supplies inputs from empty to one megabyte,
 * while View and Of convert between std::vector and the library's own array types. A block is a
 * four-byte little-endian size followed by the raw stream; WithSize rebuilds that form from
 * Python's bare LZO output. The later tests need no Python: they cover the header and size bounds,
 * altered blocks, and calls from several threads at once.
 */
#include "strova/data/compression.h"

#include "python_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Strova;
using Bytes = std::vector<u8>;

namespace
{
// The view does not own the bytes, so the vector must live until the call that uses it returns. A
// temporary such as WithSize(lzo, n) does, because it lasts to the end of the full expression.
ArrayViewOfType<const u8> View(const Bytes& bytes) { return {bytes.data(), static_cast<u32>(bytes.size())}; }

Bytes Of(const Array<u8>& array) { return Bytes(array.begin(), array.end()); }

struct Sample
{
    const char* what;
    Bytes data;
};

std::vector<Sample> Samples()
{
    std::vector<Sample> samples;
    samples.push_back({"empty", {}});
    samples.push_back({"one byte", {42}});
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "sample " + std::to_string(i % 37) + " slice grain; ";
    samples.push_back({"text", Bytes(text.begin(), text.end())});
    Bytes noise(70000);
    // The fixed start value makes the noise identical in every run. The u32 product wraps, and the
    // shift keeps the top eight bits of each state.
    u32 s = 1;
    for (u8& b : noise)
        b = static_cast<u8>((s = s * 1664525u + 1013904223u) >> 24);
    samples.push_back({"noise", noise});
    samples.push_back({"zeros", Bytes(1u << 20, 0)});
    return samples;
}

// Four bytes of little-endian size in front of the raw stream.
Bytes WithSize(const Bytes& raw, u32 size)
{
    Bytes block(4 + raw.size());
    // The lowest byte goes first whatever the host's byte order: 1000 becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i)
        block[i] = u8(size >> (8 * i));
    std::copy(raw.begin(), raw.end(), block.begin() + 4);
    return block;
}
} // namespace

TEST(Compression, BlocksEqualThePythonBindingsAndDecodeEachOther)
{
    if (!Testing::ExpectPythonModule("lzo", "python3-lzo") || !Testing::ExpectPythonModule("lz4", "python3-lz4"))
        return;
    for (const Sample& sample : Samples())
    {
        u32 n = static_cast<u32>(sample.data.size());
        // The False leaves out the header the Python module would otherwise add, so this is the
        // bare stream that WithSize can prefix.
        Bytes lzo = DataTesting::RunPython("import lzo\nresult = lzo.compress(data, 1, False)", sample.data);
        Bytes lz4 = DataTesting::RunPython("import lz4.block\nresult = lz4.block.compress(data)", sample.data);
        Array<u8> ourLZO = Data::Compress(*Data::kLZO, View(sample.data));
        Array<u8> ourLZ4 = Data::Compress(*Data::kLZ4, View(sample.data));
        EXPECT_EQ(Of(ourLZO), WithSize(lzo, n)) << sample.what;
        EXPECT_EQ(Of(ourLZ4), lz4) << sample.what; // the binding's block carries the same size prefix
        // The LZO bound n + n / 16 + 67 plus the 4 size bytes; the empty sample may take up to 71
        // bytes.
        EXPECT_LE(ourLZO.GetSize(), n + n / 16 + 71) << sample.what;

        EXPECT_EQ(Of(Data::Decompress(*Data::kLZO, View(WithSize(lzo, n)))), sample.data) << sample.what;
        EXPECT_EQ(Of(Data::Decompress(*Data::kLZ4, View(lz4))), sample.data) << sample.what;
        Bytes ours(ourLZO.begin() + 4, ourLZO.end());
        // Python evaluates only the chosen branch, so for n = 0 the decoder is not called and the
        // result is simply b''.
        Bytes back = DataTesting::RunPython("import lzo\nresult = lzo.decompress(data, False, " +
                                            std::to_string(n) + ") if " + std::to_string(n) + " else b''",
                                        ours);
        EXPECT_EQ(back, sample.data) << sample.what;
        EXPECT_EQ(DataTesting::RunPython("import lz4.block\nresult = lz4.block.decompress(data)", Of(ourLZ4)),
                  sample.data)
            << sample.what;
    }
}

TEST(Compression, BlockHeaderAndBound)
{
    Bytes data(1000, 7);
    for (const Data::CompressionAlgorithm* algorithm : {Data::kLZO, Data::kLZ4})
    {
        Array<u8> block = Data::Compress(*algorithm, View(data));
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{0xE8, 0x03, 0, 0}));
        // The capacity must be exactly the worst case plus the size prefix, however small the
        // compressed result is.
        EXPECT_EQ(block.GetCapacity(), algorithm->GetMaxCompressedSize(1000) + 4);
    }
    EXPECT_EQ(Data::kLZO->GetMaxCompressedSize(1600), 1600u + 100u + 67u);
    // 2550 / 255 gives the 10 extra bytes. The size on the next line is one above LZ4's input
    // limit of 0x7E000000, for which the bound is 0.
    EXPECT_EQ(Data::kLZ4->GetMaxCompressedSize(2550), 2550u + 10u + 16u);
    EXPECT_EQ(Data::kLZ4->GetMaxCompressedSize(0x7E000001u), 0u);
}

TEST(Compression, DamagedBlocksFailVisiblyAndEmpty)
{
    Bytes text(5000);
    for (u32 i = 0; i < text.size(); ++i)
        text[i] = static_cast<u8>("grain slice "[i % 12]);
    for (const Data::CompressionAlgorithm* algorithm : {Data::kLZO, Data::kLZ4})
    {
        Bytes block = Of(Data::Compress(*algorithm, View(text)));
        // 5000 is 0x1388, so changing the low byte 0x88 to 0x89 or 0x87 shifts the promised size
        // by one without a carry.
        Bytes promisesMore = block;
        promisesMore[0] =
            static_cast<u8>(promisesMore[0] + 1); // header says one byte more than the data holds
        Bytes promisesLess = block;
        promisesLess[0] = static_cast<u8>(promisesLess[0] - 1);
        Bytes truncated(block.begin(), block.end() - 3);
        // Promises 0x7FFFFFFF bytes but carries a stream of only three.
        Bytes hostile = {0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0, 0};
        const Bytes* damaged[] = {&promisesMore, &promisesLess, &truncated, &hostile};
        for (const Bytes* input : damaged)
        {
            // Filled beforehand, so a size of 0 afterwards shows that the failed call emptied it.
            Array<u8> output{9, 9};
            EXPECT_FALSE(Data::Decompress(*algorithm, View(*input), output));
            EXPECT_EQ(output.GetSize(), 0u);
            EXPECT_EQ(Data::Decompress(*algorithm, View(*input)).GetSize(), 0u);
        }
        Array<u8> output;
        EXPECT_TRUE(Data::Decompress(*algorithm, View(block), output));
        EXPECT_EQ(Of(output), text);
    }
    // The first three are shorter than the size prefix; the last has a full prefix but a single
    // byte of stream.
    const Bytes shortBlocks[] = {{}, {1}, {1, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0}};
    for (const Bytes& input : shortBlocks)
    {
        Array<u8> output;
        EXPECT_FALSE(Data::Decompress(*Data::kLZO, View(input), output)) << input.size();
        EXPECT_EQ(output.GetSize(), 0u);
    }
}

// Working memory is per call: threads compressing at once must not disturb each other.
TEST(Compression, ConcurrentCallsKeepToThemselves)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [t, &failures]
            {
                Bytes data(20000);
                for (u32 i = 0; i < data.size(); ++i)
                    data[i] = static_cast<u8>((i * (t + 3)) % 251 / 7);
                // Odd threads use LZ4 and even ones LZO, so each algorithm runs in two threads at
                // once, on different data.
                const Data::CompressionAlgorithm& algorithm = t % 2 ? *Data::kLZ4 : *Data::kLZO;
                for (int round = 0; round < 50; ++round)
                    if (Of(Data::Decompress(algorithm, Data::Compress(algorithm, View(data)))) != data)
                        ++failures;
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}
