#pragma once
#include "strova/vm/environment.h"

namespace ZoveVM
{
// Script domains: bit 0 program, bit 1 view, bit 2 processor (the audio thread).
using Domain = Strova::u32;
inline constexpr Domain kProgramDomain = 1;
inline constexpr Domain kViewDomain = 2;
inline constexpr Domain kProcessorDomain = 4;
} // namespace ZoveVM

namespace TessalineVM
{
// The group layer's part of the script interface, in the namespace "Tessaline": the type
// constants, the "Snapshots" type with its functions (program and view domains), the (int,
// int) tuple and its box, the allocations the morpher takes, and "ParameterMorpher" (made in
// the program and view domains, played in the processor domain). The environment must have
// the core library (the "Allocation" and "Array" templates) and, for the morpher's
// constructor, the network bindings' "Parameter" type. Main thread, while bindings are built.
void BindVesk(ZoveVM::Domain domain, Strova::VM::TBindings& environment);

// The namespace key the names are registered in.
inline constexpr Strova::Key kNamespace{"Tessaline"};
} // namespace TessalineVM
