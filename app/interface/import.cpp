#include "app/interface/import.h"

#include "app/services.h"
#include "strova/file/path.h"

namespace Tessaline
{
Strova::Reference<Engine::Module, false> CreateModule(Zove::Network& network, Strova::ArrayViewOfType<const wchar_t> path)
{
    const auto& table = AquireImporters(network).GetValue();
    const Strova::Array<wchar_t> extension(Strova::File::GetExtension(path));
    const Importer* importer = table.SearchValue(extension);
    if (!importer) return {};
    Strova::Reference<Engine::Module, false> made(&(*importer)(network, path));
    made->Initalise(path);
    return made;
}
} // namespace Tessaline
