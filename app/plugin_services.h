#pragma once
#include "strova/core/reference.h"
#include "strova/core/types.h"
#include "strova/data/dynamic.h"

namespace Tessaline
{
// Gives the plug-in host the application's side: the shared settings, the folder lists, the
// notice to every instance, the product's folders and the module database's names of the
// plug-ins. Usage reports and the UI renderer are not part of this build, so those stay
// absent. Run by the process globals as they are made, which is before any instance makes
// its root (and so its registry). Main thread.
void InstallPluginHostServices();

// The module database lies above this layer: it installs its lookup of a plug-in version's
// merged properties (by the name and identity hashes) when it is loaded; until then the host
// finds no entry.
using ModulePropertiesLookup = Strova::Reference<Strova::Data::Dynamic> (*)(Strova::u32 nameHash,
                                                                            Strova::u32 idHash);
void InstallModulePropertiesLookup(ModulePropertiesLookup lookup);
} // namespace Tessaline
