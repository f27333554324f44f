#pragma once
#include "strova/core/object.h"
#include "strova/data/dynamic.h"

namespace Tessaline::Engine
{
// The Drenn library, made on first use and kept by the global object registry under
// (type index of Strova::Object, "Drenn"). Call it before creating analyses or players.
Strova::Object& StartDrenn();

namespace Detail
{
// The registry that keeps the library: the application installs its shared property object
// at start-up; until then a registry of the process serves. Null restores that one.
void SetGlobalRegistry(Strova::Data::Dynamic* registry);
Strova::Data::Dynamic& GetGlobalRegistry();
} // namespace Detail
} // namespace Tessaline::Engine
