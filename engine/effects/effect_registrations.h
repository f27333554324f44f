#pragma once
#include "engine/groups/factory_table.h"

namespace Tessaline::Engine
{
// Enters the creators of the band split, stereo width, gate, beat delay, filter, reverb, scope,
// event monitor, chorus, lo-fi and saturator under their class identifiers, for networks made
// without a product instance (tests, tools); the program's CreateEngine (app/engine_creation.cpp)
// enters the same classes with its own wrappers. Main thread.
void RegisterEffectModules(ModuleFactoryTable& table);
} // namespace Tessaline::Engine
