/*
 * Gives decoders a network on which class identifiers read from input can become real modules.
 * World builds the network, then fills its table, so the gate class yields an Fx, the group class
 * a Group and any other identifier an Unknown. The table belongs to that one network, while the
 * fallback creator is set for the whole process.
 */
#pragma once
// A network for the group fuzz targets: a factory table with effects and groups, and an
// engine module of class "Unknown" for classes nobody registered.
#include "engine/groups/factory_table.h"
#include "engine/groups/group.h"
#include "engine/groups/processor.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/network.h"
#include "zove/param.h"

namespace GroupFuzz
{
using Strova::Detail::Heap;
// An effect with a parameter and state of its own.
class Fx : public Tessaline::Engine::FxBase
{
public:
    explicit Fx(Zove::Core::Network& network) : FxBase(network, Tessaline::Engine::kGateClass)
    {
        AquireParameters();
    }
    Strova::Array<Strova::u8> OnStore() const override { return state; }
    // Keeps the bytes uninterpreted, so OnStore returns exactly what was restored and a chunk
    // round trip can be compared byte for byte.
    void OnRestore(Strova::ArrayViewOfType<const Strova::u8> bytes) override { state = Strova::Array<Strova::u8>(bytes); }
    Strova::Array<Strova::u8> state;
};

class Unknown : public Tessaline::Engine::Module
{
public:
    explicit Unknown(Zove::Core::Network& network) : Module(network, Record()) {}
    void OnSetMainThread() override {}
    static const Tessaline::Engine::Class& Record()
    {
        // Built on the first call and then shared by every Unknown.
        static const Tessaline::Engine::Class record(Tessaline::Engine::kVeskClass, L"Unknown", "Unknown", 0x01000000,
                                                     0x01000000, L"");
        return record;
    }
};

struct World
{
    World()
    {
        Zove::AquireLibrary(*pool);
        Tessaline::Engine::ModuleFactoryTable& table = Tessaline::Engine::AquireModuleFactory(*network).GetValue();
        // Creators are plain function pointers, so these lambdas capture nothing and take the
        // network as an argument.
        table.Insert(Tessaline::Engine::kGateClass.classID.value,
                     [](Zove::Network& n) -> Tessaline::Engine::Module& { return *new (Heap()) Fx(n); });
        // The zeros where NewGroup passes 1, 1 mean this group starts without the stereo input and
        // output.
        table.Insert(Tessaline::Engine::kGroupClass.classID.value,
                     [](Zove::Network& n) -> Tessaline::Engine::Module&
                     { return *new (Heap()) Tessaline::Engine::Group(n, 0, 0, 0, 0, Tessaline::Engine::kVeskClass); });
        Tessaline::Engine::InstallMissingModuleCreator([](Zove::Network& n, Strova::Key) -> Tessaline::Engine::Module&
                                                       { return *new (Heap()) Unknown(n); });
    }

    // A group with one stereo input and output, in no tree.
    Strova::Reference<Tessaline::Engine::Group, false> NewGroup()
    {
        return Strova::Reference<Tessaline::Engine::Group, false>(
            new (Heap()) Tessaline::Engine::Group(*network, 0, 0, 1, 1, Tessaline::Engine::kVeskClass));
    }

    // Declaration order matters: the pool is created from files and the network from the pool, and
    // destruction runs in reverse, releasing the network first.
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *files);
    Strova::Reference<Zove::Network, false> network{new (Heap()) Zove::Network(*pool)};
};
} // namespace GroupFuzz
