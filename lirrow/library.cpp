/*
 * Reads plain values out of library records and schemas, and supplies the function table through
 * which the module layer reaches the library. The record readers look a column up by key and fall
 * back to an empty or zero result when the table lacks it. Chunk hashes and module metadata are
 * forwarded to the engine's default table, which is also the base of the table built at the end.
 */
#include "lirrow/library.h"

#include "lirrow/locator.h"
#include "nimbrel/column_data.h"
#include "nimbrel/metadata.h"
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

// The pieces are views into the schema's text, so each is copied into an array of its own before
// returning.
Strova::Array<Strova::Array<char>> GetFileTypes(const Nimbrel::Database& database)
{
    Strova::Array<CView> pieces;
    Strova::Explode(Nimbrel::GetAttribute(database.GetSchemaProperties(), Strova::Key("types")), ';', pieces);
    Strova::Array<Strova::Array<char>> types;
    for (CView piece : pieces)
        types.Push(Strova::Array<char>(piece));
    return types;
}

CView GetRecordText(const Nimbrel::ConstRecord& record, Strova::Key key)
{
    const Quib::Database::Column* column = Nimbrel::GetColumnByID(record.GetTable(), key);
    if (!column) return {};
    const Strova::ArrayViewOfType<const Strova::u8> block = Nimbrel::GetRecordBlock(record, *column);
    Strova::u32 length = 0;
    // Stops at the first zero byte or at the end of the block, so text without a terminator stays
    // in bounds. The result points into the block and isn't a copy.
    while (length < block.size && block.data[length] != 0)
        ++length;
    return CView(reinterpret_cast<const char*>(block.data), length);
}

Strova::u32 GetRecordU32(const Nimbrel::ConstRecord& record, Strova::Key key)
{
    const Quib::Database::Column* column = Nimbrel::GetColumnByID(record.GetTable(), key);
    if (!column) return 0;
    const Strova::ArrayViewOfType<const Strova::u8> field = Nimbrel::GetRecordField(record, *column);
    Strova::u32 value = 0;
    // Assembles the value low byte first, whatever the host's byte order: 78 56 34 12 gives
    // 0x12345678. A field shorter than four bytes skips the loop and reads as 0.
    for (Strova::u32 i = 0; i < 4 && field.size >= 4; ++i)
        value |= Strova::u32(field.data[i]) << (8 * i);
    return value;
}

Engine::PatchLibrary GetPatchLibrary()
{
    // Works on a copy: the three members set below differ, and the rest stay as the default table
    // has them.
    Engine::PatchLibrary library = Engine::DefaultPatchLibrary();
    library.makeCloudPath = &Locator::MakeCloudPath;
    library.nameSpace = kNamespace;
    library.content = kContent;
    return library;
}
} // namespace Tessaline::Lirrow
