#include "lirrow/library.h"

#include "lirrow/locator.h"
#include "nimbrel/column_data.h"
#include "strova/core/text.h"

namespace Tessaline::Lirrow
{
namespace
{
constexpr Strova::Key kStandardFields[] = {kName, kType, kCompany, kProduct, kCategory, kTags};
} // namespace

Strova::Key GetClient()
{
    // djb2 over the name's characters, whatever their width: the same key as the narrow text.
    constexpr Strova::Key client{"Tessaline"};
    return client;
}

Strova::u64 GetChunkHash(Zove::Module& module) { return Engine::DefaultPatchLibrary().getChunkHash(module); }

Strova::Reference<Strova::Data::Dynamic> GetMetaData(Zove::Module& module)
{
    return Engine::DefaultPatchLibrary().getMetaData(module);
}

Strova::ArrayViewOfType<const Strova::Key> GetStandardFields() { return Strova::ArrayViewOfType<const Strova::Key>(kStandardFields); }

Strova::Array<Strova::Array<char>> GetFileTypes(const Nimbrel::Database& database)
{
    Strova::Array<CView> pieces;
    Strova::Explode(Nimbrel::GetAttribute(database.GetSchemaProperties(), Strova::Key("types")), ';', pieces);
    Strova::Array<Strova::Array<char>> types;
    for (CView piece : pieces)
        types.Push(Strova::Array<char>(piece));
    return types;
}

Engine::PatchLibrary GetPatchLibrary()
{
    Engine::PatchLibrary library = Engine::DefaultPatchLibrary();
    library.makeCloudPath = &Locator::MakeCloudPath;
    library.nameSpace = kNamespace;
    library.content = kContent;
    return library;
}
} // namespace Tessaline::Lirrow
