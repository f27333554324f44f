#pragma once
#include "strova/vm/environment.h"

namespace Strova::GLXVM
{
// The drawing kit of the namespace "RAZ": "Colour", "ColourPoint", Array<Point>,
// Array<ColourPoint>, "Graphic", then the rectangle helpers, the shape appenders (each
// tessellates into a workspace and appends whole triangles), colouring, rotation and "RGB".
// After BindValueTypes.
void BindGeometry(VM::TBindings& environment, u32 space);
// The "Colour" object form (after BindGeometry).
void BindColourObjectForm(VM::TBindings& environment);
} // namespace Strova::GLXVM
