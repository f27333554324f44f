// The compression front end against direct calls into the libraries. The pairs are named
// <case>_Ours and <case>_Library.
#include "strova/data/compression.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lzo/lzo1x.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
// 64 KiB of what gets compressed: a stretch of 16-bit audio and some settings text.
std::vector<u8> Payload()
{
    // The content is computed without any random source, so every benchmark here works on the same
    // 65536 bytes.
    std::vector<u8> bytes;
    for (int i = 0; i < 24000; ++i)
    {
        // The sum stays within 8000 + 16 * 3 = 8048 either way, well inside 16 bits. The small
        // sawtooth keeps the sine from being perfectly smooth.
        s16 sample = static_cast<s16>(8000.0 * std::sin(i * 0.031) + (i % 17) * 3);
        // Low byte first, then high: little-endian samples on any machine.
        bytes.push_back(static_cast<u8>(sample));
        bytes.push_back(static_cast<u8>(sample >> 8));
    }
    std::string text;
    // The samples took 24000 * 2 = 48000 bytes, so 17536 bytes of text are wanted. Lines are 34 or
    // 35 bytes long and their numbers run 0, 34, 69, 7 (104 % 97), so the text repeats without
    // being identical.
    while (text.size() < 65536 - bytes.size())
        text += "slice " + std::to_string(text.size() % 97) + " start=0 end=4410 gain=1.0\n";
    // The last line usually overshoots; only the part that fills up 65536 bytes is taken.
    bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<long>(65536 - bytes.size()));
    return bytes;
}

// Data::Compress returns a new array, so its allocation is timed; the library versions make their
// buffer inside the loop for the same reason.
void Compress(benchmark::State& state, const Data::CompressionAlgorithm& algorithm)
{
    std::vector<u8> input = Payload();
    for (auto _ : state)
    {
        Array<u8> block = Data::Compress(algorithm, {input.data(), static_cast<u32>(input.size())});
        benchmark::DoNotOptimize(block.GetData());
    }
    // Counts uncompressed bytes, 65536 per round, so the rates compare whatever size the blocks
    // come to.
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * input.size()));
}

void Decompress(benchmark::State& state, const Data::CompressionAlgorithm& algorithm)
{
    std::vector<u8> input = Payload();
    // Compressed once, ahead of the loop, so that only decompression is timed.
    Array<u8> block = Data::Compress(algorithm, {input.data(), static_cast<u32>(input.size())});
    for (auto _ : state)
    {
        Array<u8> out = Data::Decompress(algorithm, block);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * input.size()));
}

// BENCHMARK takes a function of the state alone, so each wrapper binds one algorithm.
void CompressLZO_Ours(benchmark::State& state) { Compress(state, *Data::kLZO); }
void CompressLZ4_Ours(benchmark::State& state) { Compress(state, *Data::kLZ4); }
void DecompressLZO_Ours(benchmark::State& state) { Decompress(state, *Data::kLZO); }
void DecompressLZ4_Ours(benchmark::State& state) { Decompress(state, *Data::kLZ4); }

// The libraries called directly, with an output buffer made per call as a caller would.
void CompressLZO_Library(benchmark::State& state)
{
    std::vector<u8> input = Payload();
    // Scratch memory for the compressor, made once and reused; only the output buffer is made per
    // call.
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    // LZO requires this call before its other functions.
    lzo_init();
    for (auto _ : state)
    {
        // LZO's worst case for incompressible input is size + size / 16 + 64 + 3. The other 4
        // bytes are the gap left in front of the stream: 65536 + 4096 + 71 = 69703 in all.
        std::unique_ptr<u8[]> out(new u8[input.size() + input.size() / 16 + 71]);
        lzo_uint written = 0;
        lzo1x_1_compress(input.data(), input.size(), out.get() + 4, &written, work.data());
        benchmark::DoNotOptimize(out.get());
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * input.size()));
}

void CompressLZ4_Library(benchmark::State& state)
{
    std::vector<u8> input = Payload();
    // The compressor sets this state up itself on each call, so nothing carries over between
    // rounds.
    std::vector<char> work(static_cast<std::size_t>(LZ4_sizeofState()));
    int bound = LZ4_compressBound(static_cast<int>(input.size()));
    for (auto _ : state)
    {
        std::unique_ptr<char[]> out(new char[static_cast<std::size_t>(bound) + 4]);
        // With bound bytes of room the compression cannot run out of space. The final 1 is the
        // acceleration, LZ4's default.
        int written = LZ4_compress_fast_extState(work.data(), reinterpret_cast<const char*>(input.data()),
                                                 out.get() + 4, static_cast<int>(input.size()), bound, 1);
        benchmark::DoNotOptimize(out.get());
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * input.size()));
}

void DecompressLZO_Library(benchmark::State& state)
{
    std::vector<u8> input = Payload();
    // The block comes from Data::Compress, so both LZO decompression benchmarks read the same
    // stream. It begins 4 bytes into the block, hence the + 4 and - 4 below.
    Array<u8> block = Data::Compress(*Data::kLZO, {input.data(), static_cast<u32>(input.size())});
    for (auto _ : state)
    {
        std::unique_ptr<u8[]> out(new u8[input.size()]);
        // Holds the buffer's capacity going in and the decompressed length coming out, so it has
        // to be set again in each round.
        lzo_uint size = input.size();
        int result =
            lzo1x_decompress_safe(block.GetData() + 4, block.GetSize() - 4, out.get(), &size, nullptr);
        benchmark::DoNotOptimize(out.get());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * input.size()));
}

void DecompressLZ4_Library(benchmark::State& state)
{
    std::vector<u8> input = Payload();
    Array<u8> block = Data::Compress(*Data::kLZ4, {input.data(), static_cast<u32>(input.size())});
    for (auto _ : state)
    {
        std::unique_ptr<char[]> out(new char[input.size()]);
        // LZ4 returns the decompressed length, or a negative number when the stream is malformed
        // or does not fit the given capacity.
        int result =
            LZ4_decompress_safe(reinterpret_cast<const char*>(block.GetData() + 4), out.get(),
                                static_cast<int>(block.GetSize() - 4), static_cast<int>(input.size()));
        benchmark::DoNotOptimize(out.get());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<s64>(state.iterations() * input.size()));
}
} // namespace

// Each pair shares the name before the underscore and runs on the same payload.
BENCHMARK(CompressLZO_Ours);
BENCHMARK(CompressLZO_Library);
BENCHMARK(CompressLZ4_Ours);
BENCHMARK(CompressLZ4_Library);
BENCHMARK(DecompressLZO_Ours);
BENCHMARK(DecompressLZO_Library);
BENCHMARK(DecompressLZ4_Ours);
BENCHMARK(DecompressLZ4_Library);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
