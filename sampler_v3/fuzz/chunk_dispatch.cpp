// Sampler engine chunks through the version dispatch: the first byte picks the version (the
// current one, the three older ones or another), the rest is the chunk. A refused chunk must
// leave the engine's chunk as it was; a read one must write a chunk that reads back and writes
// the same bytes again; the refresh after it frees every group the reads removed.
#include "sampler_v3/tests/fake_sampler_engine.h"
#include "sampler_v3/fuzz/fuzz_network.h"

#include <cstdint>
#include <cstdlib>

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
    static const Strova::u32 kVersions[5] = {SamplerV3::Class::kChunkVersion, 0x3000000, 0x2004000, 0x2000000,
                                                Testing::FakeSamplerEngine::kImportable};
    const Strova::u32 version = kVersions[data[0] % 5];

    Strova::Reference<Testing::FakeSamplerEngine, false> engine(
        new (*Strova::Detail::kStandardAllocator) Testing::FakeSamplerEngine(network));
    engine->Attach(network.GetRoot().GetOwnAccess());
    const Strova::Array<Strova::u8> before = Testing::WriteChunk(*engine);
    const bool read = Testing::ReadChunk(*engine, version, data + 1, static_cast<Strova::u32>(size - 1));
    Testing::CheckChunkRead(*engine, SamplerV3::Class::kChunkVersion, read, before);
    // Outside the played network no snapshot or voice holds a group: a refresh frees every
    // group the reads removed.
    network.Refresh();
    if (!engine->GetComponent().discardedGroups.Empty()) std::abort();
    engine->Detach(network.GetRoot().GetOwnAccess());
    return 0;
}
