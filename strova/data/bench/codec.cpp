// The byte form of a typical chunk against plain copies of the same bytes into standard
// containers. The pairs are named <case>_Ours and <case>_<peer>.
#include "strova/data/codec.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
// A module chunk of the usual make-up: a few numbers, a name, parameters, assignments, an
// opaque state block and some paths.
struct Chunk
{
    // Default values are part of what Decode_Ours times, since it builds a new Chunk in each round
    // before reading over them.
    u32 version = 3;
    Key type = Key("Sampler");
    Array<wchar_t> name{L"Grain Cloud 1"};
    Array<float> parameters;
    Sequence<Key, u32> assignments;
    Array<u8> state;
    Array<Array<wchar_t>> paths;

    // The form has no tags, so this order is the format: Decode, Encode_Memcpy and Decode_Memcpy
    // go through the fields in the same order, and a change here has to be made in all three.
    void Encode(Data::Encoder& encoder) const
    {
        encoder.Append(version);
        encoder.Append(type);
        // The namespace is spelled out because the member Encode hides the free functions of that
        // name. A text of 13 characters below U+10000 takes 2 + 13 * 2 = 28 bytes.
        Data::Encode(encoder, name);
        Data::Encode(encoder, parameters);
        Data::Encode(encoder, assignments);
        Data::Encode(encoder, state);
        Data::Encode(encoder, paths);
    }
    // A short input is not reported here; the caller asks the decoder's HasFailed afterwards.
    void Decode(Data::Decoder& decoder)
    {
        decoder.Read(version);
        decoder.Read(type);
        Data::Decode(decoder, name);
        Data::Decode(decoder, parameters);
        Data::Decode(decoder, assignments);
        Data::Decode(decoder, state);
        Data::Decode(decoder, paths);
    }
};

// The same content in standard containers, copied as raw bytes.
struct PlainChunk
{
    u32 version = 3;
    u32 type = Key("Sampler");
    // 16-bit units, as in the encoded form, so text can be copied without the conversion that
    // wchar_t characters go through.
    std::u16string name = u"Grain Cloud 1";
    std::vector<float> parameters;
    std::vector<std::pair<u32, u32>> assignments;
    std::vector<u8> state;
    std::vector<std::u16string> paths;
};

Chunk MakeChunk()
{
    Chunk chunk;
    for (int i = 0; i < 256; ++i)
        chunk.parameters.Push(static_cast<float>(i) * 0.01f);
    // The keys are made from distinct multiples, 0 to 31 * 7919 = 245489.
    for (u32 i = 0; i < 32; ++i)
        chunk.assignments.Insert(Key(i * 7919u), i);
    chunk.state.SetSize(4096);
    // The cast keeps the low 8 bits: i = 9 gives 279 - 256 = 23. As 31 is odd, each run of 256
    // bytes holds every byte value once.
    for (u32 i = 0; i < 4096; ++i)
        chunk.state[i] = static_cast<u8>(i * 31);
    for (int i = 0; i < 8; ++i)
        chunk.paths.Push(Array<wchar_t>(L"/home/user/Samples/Library/Drums/kit-0.wav"));
    return chunk;
}

PlainChunk MakePlainChunk()
{
    // Derived from MakeChunk, so that new sizes or numbers there reach both sides; version, type,
    // name and the path text are written out twice and must be kept equal by hand.
    Chunk chunk = MakeChunk();
    PlainChunk plain;
    plain.parameters.assign(chunk.parameters.begin(), chunk.parameters.end());
    // Taken in the sequence's stored order, which is the order Data::Encode writes.
    for (const auto& item : chunk.assignments)
        plain.assignments.emplace_back(item.key.value, item.value);
    plain.state.assign(chunk.state.begin(), chunk.state.end());
    for (u32 i = 0; i < chunk.paths.GetSize(); ++i)
        plain.paths.emplace_back(u"/home/user/Samples/Library/Drums/kit-0.wav");
    return plain;
}

void Put(std::vector<u8>& out, const void* bytes, std::size_t n)
{
    const u8* p = static_cast<const u8*>(bytes);
    out.insert(out.end(), p, p + n);
}
// Copies the value's memory as it is, so T must be trivially copyable and free of padding. The
// result matches the little-endian form only on a little-endian machine.
template <class T> void PutValue(std::vector<u8>& out, const T& value) { Put(out, &value, sizeof(T)); }

void Encode_Ours(benchmark::State& state)
{
    Chunk chunk = MakeChunk();
    for (auto _ : state)
    {
        // Made anew in each round, so growth from empty is timed, as it is for the vector in
        // Encode_Memcpy.
        Array<u8> out;
        Data::Encoder encoder(out);
        chunk.Encode(encoder);
        benchmark::DoNotOptimize(out.GetData());
        state.SetBytesProcessed(state.bytes_processed() + out.GetSize());
    }
}

void Encode_Memcpy(benchmark::State& state)
{
    PlainChunk chunk = MakePlainChunk();
    for (auto _ : state)
    {
        std::vector<u8> out;
        PutValue(out, chunk.version);
        PutValue(out, chunk.type);
        // The cast sets the width written, since PutValue copies sizeof(T) bytes: 2 for a text
        // count, 4 for an array count, as in Data::Encode.
        PutValue(out, static_cast<u16>(chunk.name.size()));
        Put(out, chunk.name.data(), chunk.name.size() * 2);
        PutValue(out, static_cast<u32>(chunk.parameters.size()));
        Put(out, chunk.parameters.data(), chunk.parameters.size() * 4);
        PutValue(out, static_cast<u32>(chunk.assignments.size()));
        for (const auto& [key, value] : chunk.assignments)
        {
            PutValue(out, key);
            PutValue(out, value);
        }
        PutValue(out, static_cast<u32>(chunk.state.size()));
        Put(out, chunk.state.data(), chunk.state.size());
        PutValue(out, static_cast<u32>(chunk.paths.size()));
        for (const auto& path : chunk.paths)
        {
            PutValue(out, static_cast<u16>(path.size()));
            Put(out, path.data(), path.size() * 2);
        }
        benchmark::DoNotOptimize(out.data());
        state.SetBytesProcessed(state.bytes_processed() + static_cast<s64>(out.size()));
    }
}

Array<u8> ChunkBytes()
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    MakeChunk().Encode(encoder);
    return bytes;
}

void Decode_Ours(benchmark::State& state)
{
    Array<u8> bytes = ChunkBytes();
    for (auto _ : state)
    {
        Chunk chunk;
        // A decoder moves forward through its input, so each round needs a fresh one.
        Data::Decoder decoder(bytes);
        chunk.Decode(decoder);
        benchmark::DoNotOptimize(decoder.HasFailed());
        benchmark::DoNotOptimize(chunk.state.GetData());
        state.SetBytesProcessed(state.bytes_processed() + bytes.GetSize());
    }
}

// Reads the same bytes by hand, trusting every count, into standard containers.
void Decode_Memcpy(benchmark::State& state)
{
    Array<u8> bytes = ChunkBytes();
    for (auto _ : state)
    {
        const u8* p = bytes.GetData();
        // The target's type sets the step: the u16 n in takeText moves p by 2, the u32 n further
        // down by 4. memcpy puts no demand on p's alignment.
        auto take = [&p](auto& value)
        {
            std::memcpy(&value, p, sizeof(value));
            p += sizeof(value);
        };
        auto takeText = [&](std::u16string& text)
        {
            u16 n;
            take(n);
            text.resize(n);
            std::memcpy(text.data(), p, n * 2u);
            p += n * 2u;
        };
        PlainChunk chunk;
        u32 n;
        take(chunk.version);
        take(chunk.type);
        takeText(chunk.name);
        take(n);
        chunk.parameters.resize(n);
        std::memcpy(chunk.parameters.data(), p, n * 4u);
        p += n * 4u;
        take(n);
        // The pairs must exist before the loop, which fills them in place through references.
        chunk.assignments.resize(n);
        for (auto& [key, value] : chunk.assignments)
        {
            take(key);
            take(value);
        }
        take(n);
        chunk.state.resize(n);
        std::memcpy(chunk.state.data(), p, n);
        p += n;
        take(n);
        chunk.paths.resize(n);
        for (auto& path : chunk.paths)
            takeText(path);
        benchmark::DoNotOptimize(chunk.state.data());
        state.SetBytesProcessed(state.bytes_processed() + bytes.GetSize());
    }
}

} // namespace

// The function's name is the reported name, so both functions of a pair need the same text before
// the underscore.
BENCHMARK(Encode_Ours);
BENCHMARK(Encode_Memcpy);
BENCHMARK(Decode_Ours);
BENCHMARK(Decode_Memcpy);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
