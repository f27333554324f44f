#pragma once
#include "strova/vm/environment.h"

namespace Strova::GLXVM
{
// The namespace "RAZ" for script views: the toolkit's constants, value types, styles, objects
// and their tree building, queries, modifiers, drags, geometry, animations and the creation
// functions. After the core library and the data bindings; a second environment shares the
// script library of the first.
void Bind(VM::TBindings& environment);
} // namespace Strova::GLXVM
