#pragma once
// The script documentation: its record database (the cloud namespace "documentation", class
// "StrovaVM"), the browser's extension over it and the export and import of its group tags.
#include "nimbrel/database.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/ide/console.h"

namespace Creator
{
using Strova::u8;
using Strova::u32;
using Strova::u64;

inline constexpr Strova::Key kDocumentationDomain{"documentation"}, kDocumentationClass{"StrovaVM"},
    kDocumentationExtension{"Documentation"}, kCoreNamespace{"Core"}, kEmptyNamespace{5381u};

// A symbol: its namespace's key in the low half, its name's key in the high half; the empty
// namespace is stored as "Core".
constexpr u64 MakeSymbolValue(Strova::Key space, Strova::Key name)
{
    const u32 low = space == kEmptyNamespace ? kCoreNamespace.value : space.value;
    return u64(low) | u64(name.value) << 32;
}

// Registers the namespace and the extension with the session the first time, with these keys
// as the namespaces the browser lists; later calls only answer the session.
Strova::Reference<Nimbrel::Session> StartDocumentationServer(Strova::ArrayViewOfType<const Strova::Key> keys);
Strova::Reference<Nimbrel::Database> GetDocumentationDatabase(Nimbrel::Session& session);

class Documentation : public Nimbrel::Extension
{
public:
    static const Strova::ObjectClass kObjectType;
    class InfoPanel;
    // Bit 1 of the filter flags: only records without group tags are listed.
    static constexpr u8 kFilterNoGroup = 2;
    using Entry = Strova::Tuple<u32, Strova::Array<wchar_t>, Strova::Array<wchar_t>>;

    static Strova::Reference<Nimbrel::Extension> Create(Nimbrel::Database& database,
                                                        Strova::ArrayViewOfType<const u8> parameters);
    Documentation(Nimbrel::Database& database, Strova::ArrayViewOfType<const u8> parameters);

    void OnClearCache() override {}
    void OnFilter(Quib::Database::Table::Results& results) override;
    // Over the documentation database's view: the results rows, the info panel in client area 3
    // with Back and Forward in area 1, and the options menu's entries.
    void OnCreateView(Strova::Object& view, Strova::Key key) override;

    // "{noinfo}" for a symbol no filter pass has seen.
    Strova::Array<wchar_t> GetFullSymbol(u64 symbol) const;
    const Entry* FindEntry(u64 symbol) const;
    // Turns "Filter no group" on or off, in the extension and in the settings entry.
    void SetFilterNoGroup(bool on);

    // The tags file of every record: the bytes the export writes.
    Strova::Array<u8> WriteTags() const;
    // Applies a tags file to the listed records with the same symbols.
    void ReadTags(Strova::ArrayViewOfType<const u8> bytes);
    // Both through a file dialog; a cancelled dialog does nothing.
    void ExportTags();
    void ImportTags();

    Nimbrel::Database& database;
    Strova::Array<Strova::Key> namespaces;
    Entry defaultEntry;
    Strova::Sequence<u64, Entry> symbols;
    u8 filterFlags = 0;
};

// One node of a tags file: the symbol and its tag labels.
struct TagsEntry
{
    u64 symbol = 0;
    Strova::Array<Strova::Array<char>> tags;
};
// The nodes of a tags file in key order; a node without an "id" of at least 8 bytes is left
// out, and so is what does not parse.
Strova::Array<TagsEntry> ReadTagsFile(Strova::ArrayViewOfType<const u8> bytes);

// The settings entry of the filter flags: one byte.
inline constexpr Strova::Key kFilterSetting{"Documentation/Filter"};
} // namespace Creator

namespace Nimbrel
{
// The label of the record's value in the column with that key; empty without such a column.
CView GetEnum(const ConstRecord& record, Strova::Key column);
} // namespace Nimbrel

namespace Strova::RAZ
{
class Object;
class StyleSheet;
} // namespace Strova::RAZ

namespace Creator
{
// The console panel's create function: a browser of the documentation database, listing the
// namespaces "Core", "System", "File", "Data" and "RAZ".
Strova::Reference<Strova::RAZ::Object> CreateConsole(Strova::Data::Dynamic& settings, const Strova::RAZ::StyleSheet& sheet);
// The panel's registration: "Documentation", order 0.
extern const Strova::IDE::Detail::ConsolePanelCtr kDocumentationPanelCtr;
} // namespace Creator

namespace Strova::VM
{
class TBindings;
}

namespace Creator
{
// Adds a record and a documentation node for every bound type, function, constant and named
// object not written before by any writer of this process, and writes every node written so
// far into the name and "-doc.txt" in the documents folder. The bindings gain the "Core"
// namespace, the methods' namespaces and the placeholder types "TYPE", "TYPE1" and "TYPE2".
// A database that takes no writes gets nothing.
void UpdateDocumentation(Strova::VM::TBindings& bindings, const Strova::ArrayViewOfType<const char>& name,
                         Nimbrel::Database& database);
// The documents folder, the name and "-doc.txt"; empty for a name holding "/" or "\", or "."
// or "..".
Strova::Array<wchar_t> GetDocumentationOutputPath(Strova::ArrayViewOfType<const char> name);
} // namespace Creator
