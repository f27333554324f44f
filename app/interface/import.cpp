#include "app/interface/import.h"

#include "app/services.h"
#include "strova/file/path.h"

namespace Tessaline
{
namespace
{
const Importer* FindImporter(Zove::Network& network, Strova::ArrayViewOfType<const wchar_t> path)
{
    const Strova::Array<wchar_t> extension(Strova::File::GetExtension(path));
    return AquireImporters(network).GetValue().SearchValue(extension);
}
} // namespace

bool IsImportable(Zove::Network& network, Strova::ArrayViewOfType<const wchar_t> path)
{
    return FindImporter(network, path) != nullptr;
}

Strova::Reference<Engine::Module, false> CreateModule(Zove::Network& network, Strova::ArrayViewOfType<const wchar_t> path)
{
    const Importer* importer = FindImporter(network, path);
    if (!importer) return {};
    Strova::Reference<Engine::Module, false> made(&(*importer)(network, path));
    made->Initalise(path);
    // A file the importer could not read gives no module; its reason waits in the network's
    // messages.
    if (!made->IsInitialised()) return {};
    return made;
}
} // namespace Tessaline
