/*
 * Keeps one network, resource pool and file system alive for the whole process and puts a new
 * engine on that network whenever World::Fresh is called. World::Get builds everything on its
 * first call; Fresh detaches the old engine, then creates, attaches and activates the next. A
 * reference taken from the old engine must not be used after Fresh. Check turns a broken
 * expectation into an abort.
 */
#pragma once
// One network with one engine for the fuzz targets; samples are never read from disk.
#include "orisca/engine.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/tests/legacy_fakes.h"

#include <cstdlib>

namespace OriscaFuzz
{
inline DSP::Sample& Silent(const DSP::Sample::Token& token, Strova::File::InStream&)
{
    return *new (*Strova::Detail::kStandardAllocator) DSP::Sample(Strova::Array<wchar_t>(token.resolvedPath), 44100.0f, 1, 16);
}

struct World
{
    World()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("orisca"), *files))
    {
        Testing::InstallLegacyFakes();
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        network->SetVariable(Zove::kBufferSize, 64u);
        library = DSP::AquireLibrary(*pool, &Silent);
        engine = OriscaX::Engine::Create(*network);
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
        world.engine = OriscaX::Engine::Create(*world.network);
        world.engine->Attach(world.network->GetRoot().GetOwnAccess());
        world.engine->ForceActive(true);
        return world;
    }

    // Declaration order matters: pool is built from files, so files must come first. Destruction
    // runs the other way, engine before network and pool.
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Strova::Object> library;
    Strova::Reference<OriscaX::Engine, false> engine;
};

inline void Check(bool condition)
{
    // Unlike assert, this still stops the run when NDEBUG is defined.
    if (!condition) std::abort();
}
} // namespace OriscaFuzz
