#pragma once
#include "strova/core/object_of.h"
#include "strova/file/file_system.h"
#include "strova/core/colour.h"
#include "zove/module.h"

// What the engines ask of the product instance and that needs nothing above this library.
namespace Tessaline
{
using ColourObject = Strova::ObjectOf<Strova::RAZ::Colour>;

// The product's resource file system: the maker library's, or the null one while no library
// lives. Importers and preset readers open files through it.
Strova::File::FileSystem& GetFileSystem();

// Stores the colour object, retained, in the module's object store (the colour holder's type
// index and the empty name's key), replacing an earlier one; the module's views draw with it.
void SetColour(Zove::Module& module, ColourObject& colour);
// The stored colour object, or null.
const ColourObject* GetColour(const Zove::Module& module);
} // namespace Tessaline
