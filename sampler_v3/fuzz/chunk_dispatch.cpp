// Sampler engine chunks through the version dispatch: the first byte picks the version (the
// current one, the three older ones or another), the rest is the chunk. A refused chunk must
// leave the engine's chunk as it was; a read one must write a chunk that reads back and writes
// the same bytes again.
#include "dsp/sample.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/fake_sampler_engine.h"
#include "testing/legacy_fakes.h"
#include "zove/network.h"

#include <cstdint>
#include <cstdlib>

namespace
{
using Strova::u8;
using Strova::u32;

// Samples are never read from disk: every path gives a short silent sample.
DSP::Sample& Silent(const DSP::Sample::Token& token, Strova::File::InStream&)
{
    return *new (*Strova::Detail::kStandardAllocator)
        DSP::Sample(Strova::Array<wchar_t>(token.resolvedPath), 44100.0f, 1, 16);
}

Strova::Array<u8> Write(const Testing::FakeSamplerEngine& engine)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    engine.OnEncodeChunk(encoder);
    return bytes;
}

bool Read(Testing::FakeSamplerEngine& engine, u32 version, const u8* data, u32 size)
{
    Strova::Data::Decoder decoder(data, size);
    Strova::Array<wchar_t> messages;
    return engine.OnDecodeChunk(version, decoder, true, messages);
}

void Check(bool condition)
{
    if (!condition) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    static Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("sampler"), *files);
    static Strova::Reference<Zove::Network, false> network = []
    {
        Testing::InstallLegacyFakes();
        Strova::Reference<Zove::Network, false> made(new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool));
        Zove::AquireLibrary(*pool);
        return made;
    }();
    static Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*pool, &Silent);
    if (size == 0 || size > 65536) return 0;
    static const u32 kVersions[5] = {SamplerV3::Class::kChunkVersion, 0x3000000, 0x2004000, 0x2000000,
                                     Testing::FakeSamplerEngine::kImportable};
    const u32 version = kVersions[data[0] % 5];

    Strova::Reference<Testing::FakeSamplerEngine, false> engine(
        new (*Strova::Detail::kStandardAllocator) Testing::FakeSamplerEngine(*network));
    engine->Attach(network->GetRoot().GetOwnAccess());
    const Strova::Array<u8> before = Write(*engine);
    if (!Read(*engine, version, data + 1, static_cast<u32>(size - 1)))
        Check(Write(*engine) == before.GetView());
    else
    {
        const Strova::Array<u8> first = Write(*engine);
        Check(Read(*engine, SamplerV3::Class::kChunkVersion, first.GetData(), first.GetSize()));
        const Strova::Array<u8> second = Write(*engine);
        Check(Read(*engine, SamplerV3::Class::kChunkVersion, second.GetData(), second.GetSize()));
        Check(Write(*engine) == second.GetView());
    }
    engine->Detach(network->GetRoot().GetOwnAccess());
    return 0;
}
