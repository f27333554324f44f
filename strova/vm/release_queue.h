#pragma once
#include "strova/core/object.h"

namespace Strova::VM::Detail
{
// Lets go of one object that a script object, array or function object held, from its
// destructor. While another such release runs on this thread, the object waits in a list that
// the outermost release empties, so a chain of any length is freed one link after another
// instead of one native frame per link.
void ReleaseHeld(const Object& object);
} // namespace Strova::VM::Detail
