/*
 * Attaches a colour to a view object and reads back a module's colour.
 */
#include "app/views/colour.h"

#include "engine/module.h"
#include "strova/glx/object.h"

namespace Tessaline
{
void SetColour(Strova::RAZ::Object& object, ColourObject& colour)
{
    object.OnStoreObject(Strova::Address(ColourObject::GetTypeIndex(), Strova::Key("")),
                         Strova::Reference<Strova::Object>(&colour));
    object.Realign();
}

ColourObject& GetColour(Engine::Module& module)
{
    // The cast selects the overload that takes the network's module class; its pointer is null for
    // a module with no colour.
    const ColourObject* colour = Tessaline::GetColour(static_cast<const Zove::Module&>(module));
    return colour ? const_cast<ColourObject&>(*colour) : kColourWhite;
}
} // namespace Tessaline
