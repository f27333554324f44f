#pragma once
// Module colours on the views: the module's own colour, white when it has none, and the
// colour a widget draws with. Main thread.
#include "app/views/registrations.h"
#include "engine/instance_services.h"

namespace Strova::RAZ
{
class Object;
}

namespace Tessaline
{
namespace Engine
{
class Module;
}

// kColourWhite (registrations.h), opaque white, is the colour of a module that has none of its own.

// Stores the colour, retained, where the object's renderers read it, and realigns it so they
// pick it up.
void SetColour(Strova::RAZ::Object& object, ColourObject& colour);
// The module's colour, or kColourWhite; not retained.
ColourObject& GetColour(Engine::Module& module);
} // namespace Tessaline
