#pragma once
#include "strova/core/key.h"

namespace Strova::VM
{
class Context;
}

namespace Strova::RAZ
{
class Object;

// Widgets of libraries above the toolkit that scripts create by name. The script bindings'
// widget kinds call the maker installed for their name, so the libraries that make the
// widgets install themselves here without standing on the bindings.
// A maker returns a new widget with one reference for the caller.
using WidgetMaker = Object& (*)(VM::Context& context);

// Sets the maker of a name's key (null removes it) and returns the one it replaces.
WidgetMaker InstallWidgetMaker(Key name, WidgetMaker make);
// The maker of the key, or null.
WidgetMaker FindWidgetMaker(Key name);
} // namespace Strova::RAZ
