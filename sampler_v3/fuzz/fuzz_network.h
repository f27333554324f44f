#pragma once
// What the sampler fuzz targets share: one network whose samples are never read from disk
// (every path gives a short silent sample), and a module's chunk written and read back.
#include "dsp/sample.h"
#include "engine/module.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/tests/legacy_fakes.h"
#include "zove/network.h"

#include <cstdlib>

namespace Testing
{
inline DSP::Sample& SilentSample(const DSP::Sample::Token& token, Strova::File::InStream&)
{
    return *new (*Strova::Detail::kStandardAllocator)
        DSP::Sample(Strova::Array<wchar_t>(token.resolvedPath), 44100.0f, 1, 16);
}

// Made on first use and kept for the run.
inline Zove::Network& FuzzNetwork()
{
    static Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    static Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("sampler"), *files);
    static Strova::Reference<Zove::Network, false> network = []
    {
        InstallLegacyFakes();
        Strova::Reference<Zove::Network, false> made(new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool));
        Zove::AquireLibrary(*pool);
        return made;
    }();
    static Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*pool, &SilentSample);
    return *network;
}

inline Strova::Array<Strova::u8> WriteChunk(const Tessaline::Engine::Module& module)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    module.OnEncodeChunk(encoder);
    return bytes;
}

inline bool ReadChunk(Tessaline::Engine::Module& module, Strova::u32 version, const Strova::u8* data, Strova::u32 size)
{
    Strova::Data::Decoder decoder(data, size);
    Strova::Array<wchar_t> messages;
    return module.OnDecodeChunk(version, decoder, true, messages);
}

// A refused chunk leaves the module's chunk as `before`; a read one writes a chunk that reads
// back and writes the same bytes again. Anything else aborts.
inline void CheckChunkRead(Tessaline::Engine::Module& module, Strova::u32 current, bool read,
                           const Strova::Array<Strova::u8>& before)
{
    auto check = [](bool condition)
    {
        if (!condition) std::abort();
    };
    if (!read)
    {
        check(WriteChunk(module) == before.GetView());
        return;
    }
    const Strova::Array<Strova::u8> first = WriteChunk(module);
    check(ReadChunk(module, current, first.GetData(), first.GetSize()));
    const Strova::Array<Strova::u8> second = WriteChunk(module);
    check(ReadChunk(module, current, second.GetData(), second.GetSize()));
    check(WriteChunk(module) == second.GetView());
}
} // namespace Testing
