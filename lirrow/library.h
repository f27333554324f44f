#pragma once
#include "engine/callback.h"
#include "engine/groups/module_type.h"
#include "nimbrel/database.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/data/dynamic.h"

namespace Zove
{
class Module;
}

// The online patch library's names and keys, and what it reads of an engine module. Every
// part of the library uses this one table; the module layer's part of it (the module type,
// the plug-in columns, the content types) is engine/groups/module_type.h. Main thread.
namespace Tessaline::Lirrow
{
using CView = Strova::ArrayViewOfType<const char>;

// Chunks and record columns.
inline constexpr Strova::Key kContent{"content"};
inline constexpr Strova::Key kPreview{"preview"};
inline constexpr Strova::Key kPath{"Path"};
inline constexpr Strova::Key kType{"Type"};
inline constexpr Strova::Key kName{"Name"};
inline constexpr Strova::Key kFileType{"FileType"};
inline constexpr Strova::Key kCategory{"Category"};
inline constexpr Strova::Key kSubCategory{"SubCategory"};
inline constexpr Strova::Key kTags{"Tags"};
inline constexpr Strova::Key kHash{"Hash"};
inline constexpr Strova::Key kPins{"Pins"};
inline constexpr Strova::Key kSoundID{"SoundID"};
inline constexpr Strova::Key kProductID{"ProductID"};
inline constexpr Strova::Key kVolume{"Volume"};
inline constexpr Strova::Key kQuickBrowse{"Query"};
inline constexpr Strova::Key kID{"ID"};
inline constexpr Strova::Key kContentURL{"ContentURL"};

inline constexpr CView kNamespace{"Lirrow"};
inline constexpr Strova::Key kDomain{"Lirrow"};
inline constexpr CView kEN{"EN"};
// Product resources; a flag of 1 marks an image. A resource's chunk key is its name's key.
struct Resource
{
    CView name;
    Strova::u32 flag;
};
inline constexpr Resource kCoverArt{CView("CoverArt"), 1};
inline constexpr Resource kBackground{CView("Background"), 1};
inline constexpr Resource kSummary{CView("Summary"), 0};
inline constexpr Resource kDescription{CView("Description"), 0};
inline constexpr Resource kSpecs{CView("Specs"), 0};
inline constexpr Strova::ArrayViewOfType<const wchar_t> kMetaDataFileName{L".metadata"};

// The product's client key: the key of "Tessaline" in every build.
Strova::Key GetClient();
// Its "ChunkHash"; 0 when it does not answer.
Strova::u64 GetChunkHash(Zove::Module& module);
// The stored "metadata" bytes decoded, then offered to the module to add its own fields.
Strova::Reference<Strova::Data::Dynamic> GetMetaData(Zove::Module& module);
// Name, Type, Company, Product, Category, Tags.
Strova::ArrayViewOfType<const Strova::Key> GetStandardFields();
// The ";"-separated "types" of the schema's "Properties"; empty without them.
Strova::Array<Strova::Array<char>> GetFileTypes(const Nimbrel::Database& database);

// A text column of the record (the heap's text without its terminator), and a 32-bit column;
// empty and 0 when the table has no such column.
CView GetRecordText(const Nimbrel::ConstRecord& record, Strova::Key column);
Strova::u32 GetRecordU32(const Nimbrel::ConstRecord& record, Strova::Key column);

// The module layer's table of the library: the functions above, the cloud paths and the
// namespace. The product's start-up installs it.
Engine::PatchLibrary GetPatchLibrary();
} // namespace Tessaline::Lirrow
