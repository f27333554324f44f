/*
 * Finds the file system in use and keeps a colour object with a module. Storing and querying build
 * the same address from the colour's type index, so one finds what the other stored.
 */
#include "engine/instance_services.h"

#include "quib/library.h"

namespace Tessaline
{
namespace
{
Strova::Address ColourAddress() { return Strova::Address(ColourObject::GetTypeIndex(), Strova::Key("")); }
} // namespace

Strova::File::FileSystem& GetFileSystem()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? library->GetFileSystem() : *Strova::Reference<Strova::File::FileSystem>();
}

void SetColour(Zove::Module& module, ColourObject& colour)
{
    module.OnStoreObject(ColourAddress(), Strova::Reference<Strova::Object>(&colour));
}

const ColourObject* GetColour(const Zove::Module& module)
{
    // Starts null, so a query that sets nothing reports no colour.
    Strova::Object* found = nullptr;
    module.OnQueryObject(ColourAddress(), found);
    return found ? static_cast<const ColourObject*>(found) : nullptr;
}
} // namespace Tessaline
