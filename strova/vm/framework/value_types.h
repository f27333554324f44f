#pragma once
#include "strova/vm/environment.h"

namespace Strova::GLXVM
{
// The toolkit's geometric records as value types of the namespace "RAZ", laid out as their
// native types so they cross as raw bytes: "Point", "kOrigin", "Size", "kSmall", "kLarge",
// "Rect", "Margin", in that order. Returns the namespace key.
u32 BindValueTypes(VM::TBindings& environment);
// The object forms of "Margin", "Size" and "Point" (after BindValueTypes).
void BindValueObjectForms(VM::TBindings& environment);
} // namespace Strova::GLXVM
