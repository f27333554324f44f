#pragma once
#include "engine/groups/factory_table.h"

namespace Tessaline::Engine
{
// Enters the creators of the band split, stereo width, gate, beat delay, filter, reverb, scope,
// event monitor, chorus, lo-fi and saturator under their class identifiers; the product's engine registration calls it
// for each network's table. Main thread.
void RegisterEffectModules(ModuleFactoryTable& table);
} // namespace Tessaline::Engine
