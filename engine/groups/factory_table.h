#pragma once
#include "engine/module.h"
#include "strova/core/object_of.h"
#include "strova/core/sequence.h"
#include "zove/network.h"

namespace Tessaline::Engine
{
// A network-wide table, kept in the object store of the network's root module at (T's type,
// the empty name's key): found, or made empty and stored there. Main thread.
template <class T> T& AquireNetworkTable(Zove::Network& network)
{
    const Strova::Address address(T::GetTypeIndex(), Strova::Key(""));
    Strova::Object* found = nullptr;
    network.GetRoot().OnQueryObject(address, found);
    if (found) return *static_cast<T*>(found);
    auto* table = new (*Strova::Detail::kStandardAllocator) T();
    network.GetRoot().OnStoreObject(address, Strova::Reference<Strova::Object>(table));
    return *table;
}

// Creates a new module of one class on the network (not yet attached anywhere).
using ModuleCreator = Module& (*)(Zove::Network& network);
using ModuleFactoryTable = Strova::Sequence<Strova::u32, ModuleCreator>;
using ModuleFactory = Strova::ObjectOf<ModuleFactoryTable>;

// The network's table from class identifier to creator, kept in the object store of the
// network's root module under the key 5381; found or made empty on first use. The product's
// engine registration fills it. Main thread.
ModuleFactory& AquireModuleFactory(Zove::Network& network);

// Creates the stand-in for a module of a class the table does not know; it is told the class
// it stands for, so that saving writes that class back.
using MissingModuleCreator = Module& (*)(Zove::Network& network, Strova::Key storedClass);

// A module of the class from the network's table; a class the table does not know gives the
// stand-in of the missing-module creator, or null when none is installed.
Module* CreateModule(Zove::Network& network, Strova::Key classID);

// The creator of the placeholder for unregistered classes (the engine's CreateMissing),
// installed at start-up. Returns the one it replaces.
MissingModuleCreator InstallMissingModuleCreator(MissingModuleCreator creator);
} // namespace Tessaline::Engine
