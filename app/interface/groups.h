#pragma once
// Wrapping the selected modules into a new child group and dissolving a child group into its
// parent, and the marker of modules just added. Main thread.
#include "app/interface/structure.h"

#include <utility>
#include <vector>

namespace Tessaline
{
// "Encapsulate": copies of the selected modules go into a new group, focused, and what crossed
// the selection's border runs through new pins of it; the selected modules go.
void Encapsulate(iGroup& group);
// "Expand": the child's modules move up, selected and marked new, keeping what ran between
// them and through the child's pins; the child goes.
void Expand(iGroup& group, Engine::Group& child);
// "Duplicate": copies of the selection join the group wired as the originals were among
// themselves (one module goes through the clipboard); the copies end selected and new.
void Duplicate(iGroup& group);
// True once for a module carrying the `New` marker, which it takes away.
bool CheckIsNew(Engine::Module& module);

namespace Detail
{
using ModuleMap = std::vector<std::pair<Strova::Reference<Zove::Module, false>, Strova::Reference<Engine::Module, false>>>;
Strova::Reference<Engine::Group, false> Encapsulate(iGroup& group);
// The same, leading each selected module to its copy in the map.
Strova::Reference<Engine::Group, false> Encapsulate(iGroup& group, ModuleMap& modules);
// Fills the map's values with copies inside the target and rewires them through its pins.
void EncapsulateTo(iGroup& group, ModuleMap& modules, Engine::Group& target);
} // namespace Detail
} // namespace Tessaline
