/*
 * Makes modules from class identifiers through a creator table held by each network, with one
 * fallback for identifiers the table lacks.
 */
#include "engine/groups/factory_table.h"

#include "zove/network.h"

namespace Tessaline::Engine
{
namespace
{
// Shared by all networks in the process, unlike the table; null until a creator is installed.
MissingModuleCreator g_missing = nullptr;
}

ModuleFactory& AquireModuleFactory(Zove::Network& network) { return AquireNetworkTable<ModuleFactory>(network); }

Module* CreateModule(Zove::Network& network, Strova::Key classID)
{
    const ModuleFactoryTable& table = AquireModuleFactory(network).GetValue();
    if (const ModuleCreator* creator = table.SearchValue(classID.value)) return &(*creator)(network);
    return g_missing ? &g_missing(network, classID) : nullptr;
}

MissingModuleCreator InstallMissingModuleCreator(MissingModuleCreator creator)
{
    MissingModuleCreator old = g_missing;
    g_missing = creator;
    return old;
}
} // namespace Tessaline::Engine
