#pragma once
#include "engine/class.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/root.h"
#include "engine/missing_module.h"
#include "zove/network.h"
#include "zove/transaction.h"

#include <type_traits>

namespace Tessaline
{
class Instance;

namespace Engine::Detail
{
template <class T> Module& AsModule(T* made) { return *made; }
template <class T> Module& AsModule(T& made) { return made; }

// The creator of class T for the module factory and the importers: the module is made inside
// the network's open transaction (or one of its own), with T::Create when kCreate is set,
// else with T's constructor.
template <class T, bool kCreate> struct CreateWrapper
{
    static Module& Call(Zove::Network& network)
    {
        Zove::Transaction transaction(network);
        if constexpr (kCreate)
            return AsModule(T::Create(network));
        else
            return *new (*Strova::Detail::kStandardAllocator) T(network);
    }
};

// The group the factory and the group importer make: no pins, the product's own record.
struct PlainGroup : Group
{
    explicit PlainGroup(Zove::Core::Network& network) : Group(network, 0, 0, 0, 0, kVeskClass) {}
};
} // namespace Engine::Detail

// Registers an effect twice under its class key: the wrapped creator replaces the modules'
// entry, and the plain creator (no transaction) is inserted ahead of it, so lookups find the
// plain one.
template <class T> struct RegisterFx
{
    struct Create
    {
        static Engine::Module& Call(Zove::Network& network) { return *new (*Strova::Detail::kStandardAllocator) T(network); }
    };
    RegisterFx(Engine::ModuleFactoryTable& modules, Engine::ModuleFactoryTable& effects)
    {
        modules.Retrieve(T::kClass.classID.value) = &Engine::Detail::CreateWrapper<T, false>::Call;
        effects.Insert(T::kClass.classID.value, &Create::Call);
    }
};

// Fills the network's factory with the product's module classes. Main thread, or the thread
// that owns the network.
void FillModuleFactory(Zove::Network& network);

// Fills the factory of the instance's network with the product's module classes and answers
// a new root built for the instance; the caller holds it. Main thread.
Engine::Root& CreateEngine(Instance& instance);

// The placeholder of a class this build does not have: it saves the class and bytes it was
// given back unchanged. The program installs it as the missing-module creator.
Engine::Module& CreatePlaceholder(Zove::Network& network,
                                  Strova::Key storedClass = Engine::Detail::kUnknownClass.classID);

// The crossfade, made without a transaction.
Engine::Module& CreateXfade(Zove::Network& network);
} // namespace Tessaline
