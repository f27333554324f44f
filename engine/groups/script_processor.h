#pragma once
#include "engine/groups/class_registry.h"
#include "engine/module.h"

namespace Zove
{
class Network;
}

namespace Tessaline::Engine::Detail
{
// The script event processor ("Event Processor"): a module whose whole behaviour is a script
// program ("c" files) run by its script component (key "main"). The program declares the
// pins; the program, its state and the enabled flag live in the component's chunk. Stored
// modules of the older event shaper (kEventShaperID) are re-created as this module, with the
// current identifier. Main thread.
Module& CreateEventProcessor(Zove::Network& network);

// The type record of the module ("ScriptProcessor").
extern const Strova::ObjectClass kEventProcessorType;
// The default program's file name, after the script content folder.
inline constexpr Strova::ArrayViewOfType<const wchar_t> kDefaultProgram(L"Event Shaper.c");
} // namespace Tessaline::Engine::Detail
