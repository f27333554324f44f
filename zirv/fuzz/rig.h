#pragma once
// One network with one slicer for the fuzz targets; samples are never read from disk.
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/tests/legacy_fakes.h"
#include "zirv/engine_impl.h"
#include "zove/network.h"

#include <cstdlib>

namespace ZirvFuzz
{
inline DSP::Sample& Silent(const DSP::Sample::Token& token, Strova::File::InStream&)
{
    return *new (*Strova::Detail::kStandardAllocator) DSP::Sample(Strova::Array<wchar_t>(token.resolvedPath), 44100.0f, 1, 4000);
}

struct World
{
    World()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("zirv"), *files))
    {
        Testing::InstallLegacyFakes();
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        network->SetVariable(Zove::kBufferSize, 64u);
        library = DSP::AquireLibrary(*pool, &Silent);
        engine = &Zirv::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
        engine->ForceActive(true);
    }
    static World& Get()
    {
        static World world;
        return world;
    }
    // A new engine in place of the last input's, so that a finding replays from its input alone.
    static World& Fresh()
    {
        World& world = Get();
        world.engine->Detach(world.network->GetRoot().GetOwnAccess());
        world.engine = &Zirv::Engine::Create(*world.network);
        world.engine->Attach(world.network->GetRoot().GetOwnAccess());
        world.engine->ForceActive(true);
        return world;
    }
    Zirv::EngineImpl& Impl() const { return static_cast<Zirv::EngineImpl&>(*engine); }
    // The model's own promises after any input: the sample zone is a zone of the sampler, the
    // slices lie in the sample, and the network still plays.
    void Check() const
    {
        const Sampler::ComponentImpl& c = engine->GetComponent();
        bool listed = c.zones.GetCount() == 0;
        for (const Sampler::Zone* z = c.zones.GetFirst(); z; z = z->GetNext())
            listed = listed || z == &engine->GetSampleRef();
        if (!listed) std::abort();
        const Strova::u32 frames = engine->GetSample().GetFrameCount();
        for (const auto& item : engine->GetSlices().slices)
            if (item.value.start < 0 || Strova::u32(item.value.start) >= frames || item.value.length < 1) std::abort();
        network->Refresh();
        network->Process(64);
    }

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Strova::Object> library;
    Strova::Reference<Zirv::Engine, false> engine;
};
} // namespace ZirvFuzz
