// Older-sampler engine chunks through the version dispatch: the first byte picks the version
// (the current one, the two older ones, or another, which is cut into keyed parts), the rest
// is the chunk. A refused chunk must leave the engine's chunk as it was; a read one must write
// a chunk that reads back and writes the same bytes again.
#include "sampler/chunk.h"
#include "sampler/tests/support.h"
#include "sampler_v3/fuzz/fuzz_network.h"

#include <cstdint>

// The network and its libraries, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::FuzzNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Zove::Network& network = Testing::FuzzNetwork();
    if (size == 0 || size > 65536) return 0;
    static const Strova::u32 kVersions[4] = {Sampler::kFileVersion, 0x2004000, 0x2000000, 0x1000000};
    const Strova::u32 version = kVersions[data[0] % 4];

    Sampler::Class& kind = SamplerV2Test::ClassOf<&Testing::FakeSlicerEngine::ConfigureFull>();
    Strova::Reference<Testing::FakeSlicer, false> engine(
        new (*Strova::Detail::kStandardAllocator) Testing::FakeSlicer(network, kind));
    engine->Attach(network.GetRoot().GetOwnAccess());
    const Strova::Array<Strova::u8> before = Testing::WriteChunk(*engine);
    const bool read = Testing::ReadChunk(*engine, version, data + 1, static_cast<Strova::u32>(size - 1));
    Testing::CheckChunkRead(*engine, Sampler::kFileVersion, read, before);
    engine->Detach(network.GetRoot().GetOwnAccess());
    return 0;
}
