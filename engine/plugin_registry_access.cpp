#include "engine/plugin_registry_access.h"

namespace Tessaline::Engine
{
namespace
{
// Constant-initialised, so the plug-in host's initialiser may run before this unit's.
PluginRegistryAccess g_access;
bool g_installed = false;
} // namespace

void InstallPluginRegistry(const PluginRegistryAccess& access)
{
    g_access = access;
    g_installed = true;
}

const PluginRegistryAccess* GetPluginRegistryAccess() { return g_installed ? &g_access : nullptr; }
} // namespace Tessaline::Engine
