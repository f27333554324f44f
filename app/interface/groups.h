#pragma once
// Dissolving a child group into its parent, and the marker of modules just added. Main thread.
#include "app/interface/structure.h"

namespace Tessaline
{
// "Expand": the child's modules move up, selected and marked new, keeping what ran between
// them and through the child's pins; the child goes.
void Expand(iGroup& group, Engine::Group& child);
// True once for a module carrying the `New` marker, which it takes away.
bool CheckIsNew(Engine::Module& module);
} // namespace Tessaline
