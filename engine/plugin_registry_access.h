#pragma once
#include "strova/core/object.h"
#include "strova/core/types.h"

namespace Tessaline::Engine
{
// How the root reaches the plug-in registry. The plug-in host sits above the engine core and
// installs this from a static initialiser; a program without it has no registry.
struct PluginRegistryAccess
{
    // The writable registry (made on the first call).
    Strova::Object& (*aquire)() = nullptr;
    // The type index the root stores the registry under.
    Strova::u32 (*typeIndex)() = nullptr;
    // Rescans every plug-in folder.
    void (*rescan)(Strova::Object& registry) = nullptr;
};

void InstallPluginRegistry(const PluginRegistryAccess& access);
// Null while no plug-in host is linked.
const PluginRegistryAccess* GetPluginRegistryAccess();
} // namespace Tessaline::Engine
