// The documentation database's server side: the start function, the browser's extension with
// its filter and symbol names, and the tags file.
#include "ide_documentation/documentation.h"

#include "nimbrel/cloud_api.h"
#include "nimbrel/constants.h"
#include "nimbrel/metadata.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/core/text.h"
#include "strova/data/hex.h"
#include "strova/file/key_map.h"
#include "strova/file/path.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/file/stream.h"
#include "strova/glx/file_dialogs.h"

#include <cstring>

namespace Creator
{
using namespace Strova;
using Table = Quib::Database::Table;
using Column = Quib::Database::Column;
using CView = ArrayViewOfType<const char>;
using WView = ArrayViewOfType<const wchar_t>;

// Links the class to its parent Extension for run-time type checks; the constructor stores its
// address in m_class.
const ObjectClass Documentation::kObjectType(&Nimbrel::Extension::kObjectType, &RunTimeTypeIndex<Documentation>::value,
                                             "Documentation", Key("Documentation"));

namespace
{
// Shown for a symbol that has no entry, and the text of the default entry.
const WView kNoInfo(L"{noinfo}", 8);
constexpr Key kId{"id"}, kTags{"tags"};

// Reads little-endian whatever the processor: bytes 01 02 00 00 give 513. A field under four bytes
// reads as 0, which OnFilter takes as an empty namespace part.
u32 ReadU32(ArrayViewOfType<const u8> bytes)
{
    return bytes.size < 4 ? 0 : u32(bytes.data[0]) | u32(bytes.data[1]) << 8 | u32(bytes.data[2]) << 16 | u32(bytes.data[3]) << 24;
}

// The same for eight bytes; a shorter field reads as 0.
u64 ReadU64(ArrayViewOfType<const u8> bytes)
{
    if (bytes.size < 8) return 0;
    u64 v = 0;
    for (u32 i = 0; i < 8; ++i)
        v |= u64(bytes.data[i]) << (8 * i);
    return v;
}

// GetRecord is not const, hence the cast. The record is only wrapped in a read-only view here.
Nimbrel::ConstRecord RecordAt(const Table& table, u32 row)
{
    Nimbrel::Record record = const_cast<Table&>(table).GetRecord(row);
    return Nimbrel::ConstRecord(table, record.GetData(), record.IsValid());
}

// Null while there is no global library, so callers have to check.
Data::Dynamic* Settings() { return Quib::global ? &Quib::global->GetSettings() : nullptr; }

Address ByteArrayAddress(Key key) { return Address(File::ByteArray::GetTypeIndex(), key); }

Array<wchar_t> Widen(CView text) { return ToWString(text); }

using Sheet = File::PropertySheet::Format;

const Array<char>* GetText(const Data::Dynamic& node, Key key)
{
    const File::PropertySheet::TextObject* text = Sheet::FindText(node, key);
    return text ? &text->GetValue() : nullptr;
}
} // namespace

// Registers the domain and its extension only if the session does not know them yet. A later call
// with other keys returns the session and leaves the first keys in force.
Reference<Nimbrel::Session> StartDocumentationServer(ArrayViewOfType<const Key> keys)
{
    Reference<Nimbrel::Session> session = Nimbrel::Session::Aquire(false);
    if (session->GetNamespaces().Search(kDocumentationDomain) < 0)
    {
        Nimbrel::Cloud::RegisterNamespace(*session, CView("documentation"));
        Array<u8> parameters;
        for (const Key key : keys)
            for (u32 i = 0; i < 4; ++i)
                parameters.Push(u8(key.value >> (8 * i)));
        session->RegisterExtension(kDocumentationExtension, Nimbrel::Session::ExtensionFactory(&Documentation::Create),
                                   parameters.GetView());
    }
    return session;
}

// The domain has to be registered first, so call StartDocumentationServer before this.
Reference<Nimbrel::Database> GetDocumentationDatabase(Nimbrel::Session& session)
{
    return session.Retrieve(kDocumentationDomain, kDocumentationClass);
}

// The factory that StartDocumentationServer registers; the parameters are the packed namespace
// keys.
Reference<Nimbrel::Extension> Documentation::Create(Nimbrel::Database& database, ArrayViewOfType<const u8> parameters)
{
    return Reference<Nimbrel::Extension>(new (*Strova::Detail::kStandardAllocator) Documentation(database, parameters));
}

// Unpacks the namespace keys and restores the filter flags from the settings. Without settings, or
// with an empty stored array, the flags keep their initial value.
Documentation::Documentation(Nimbrel::Database& db, ArrayViewOfType<const u8> parameters)
    : database(db), defaultEntry(0u, Array<wchar_t>(kNoInfo), Array<wchar_t>(kNoInfo))
{
    m_class = &kObjectType;
    // A remainder of one to three bytes is no key.
    for (u32 i = 0; i + 4 <= parameters.size; i += 4)
        namespaces.Push(Key(ReadU32(ArrayViewOfType<const u8>(parameters.data + i, 4))));
    if (const Data::Dynamic* settings = Settings())
    {
        Object* found = nullptr;
        settings->OnQueryObject(ByteArrayAddress(kFilterSetting), found);
        // The object was looked up by the type index of ByteArray, which is what makes the cast
        // valid. Only the first byte is used.
        if (found && !static_cast<File::ByteArray*>(found)->GetValue().Empty())
            filterFlags = static_cast<File::ByteArray*>(found)->GetValue()[0];
    }
}

// Changes one bit, stores the whole flag byte and refreshes the database so that the new filter
// shows. Without settings the change still applies but is not remembered.
void Documentation::SetFilterNoGroup(bool on)
{
    filterFlags = on ? u8(filterFlags | kFilterNoGroup) : u8(filterFlags & ~kFilterNoGroup);
    if (Data::Dynamic* settings = Settings())
    {
        Array<u8> bytes;
        bytes.Push(filterFlags);
        settings->OnStoreObject(ByteArrayAddress(kFilterSetting),
                                Reference<Object>(new (*Strova::Detail::kStandardAllocator) File::ByteArray(std::move(bytes))));
    }
    database.Refresh();
}

// Does two jobs in one pass: it reduces the results to the rows to be shown, and it records the
// names of every row it sees, the dropped ones included, so that a link can name a symbol that is
// not listed.
void Documentation::OnFilter(Table::Results& results)
{
    const Table& table = *results.table;
    const Column* symbol = table.FindColumn(Key("Symbol"));
    const Column* flags = table.FindColumn(Key("IndexFlags"));
    const Column* type = table.FindColumn(Key("Type"));
    const Column* group = table.FindColumn(Key("Group"));
    const Column* parts[3] = {table.FindColumn(Key("Namespace")), table.FindColumn(Key("SubNamespace")),
                              table.FindColumn(Key("SubSubNamespace"))};
    const Column* name = table.FindColumn(Key("Name"));
    // If one of these columns is missing the results stay as they are. The two sub-namespace
    // columns and Name are optional and are checked where they are used.
    if (symbol && flags && type && parts[0] && group)
    {
        Array<u32> kept;
        for (const u32 row : results.rows)
        {
            const u64 value = ReadU64(table.GetField(row, *symbol));
            const ArrayViewOfType<const u8> flagField = table.GetField(row, *flags);
            // Bit 0 of the first byte marks a row as indexed; an empty field counts as not
            // indexed.
            const bool indexed = flagField.size >= 1 && (flagField.data[0] & 1) != 0;
            const Key space(ReadU32(table.GetField(row, *parts[0])));
            // With no namespace keys registered nothing is listed.
            bool listed = false;
            for (const Key key : namespaces)
                listed = listed || key == space;
            const Nimbrel::ConstRecord record = RecordAt(table, row);
            const bool untagged = Nimbrel::GetRecordBlock(record, *group).size == 0;
            // The group filter narrows the list to rows that have no tag yet.
            if (indexed && listed && ((filterFlags & kFilterNoGroup) == 0 || untagged)) kept.Push(row);

            Array<char> full;
            for (const Column* part : parts)
            {
                if (!part) continue;
                const Key key(ReadU32(table.GetField(row, *part)));
                // Empty parts and the core namespace add no prefix: Save in File becomes
                // "File::Save", while a name in Core stands alone.
                if (key.value == 0 || key == kEmptyNamespace || key == kCoreNamespace) continue;
                full.Push(Nimbrel::GetTagLabel(*part, key));
                full.Push(CView("::"));
            }
            const ArrayViewOfType<const u8> nameField = name ? Nimbrel::GetRecordBlock(record, *name) : ArrayViewOfType<const u8>();
            const CView shortName = name ? CView(reinterpret_cast<const char*>(nameField.data), nameField.size) : CView();
            full.Push(shortName);
            // The first column holds the row's id, which ReadTags also relies on.
            const u32 id = table.GetColumns().Empty() ? 0 : ReadU32(table.GetField(row, *table.GetColumns()[0]));
            // Runs for dropped rows too. A symbol seen before gets its entry replaced, so names
            // follow the latest results.
            symbols.Retrieve(value) = Entry(id, Widen(full.GetView()), Widen(shortName));
        }
        results.rows = std::move(kept);
    }
    // A link to "Core" itself reads nothing.
    Entry& core = symbols.Retrieve(u64(kCoreNamespace.value));
    // Done after the loop, so that a row for this symbol cannot put its name back. Element 1 is
    // the full name.
    core.template Get<1>() = Array<wchar_t>();
}

// Returns null for a symbol that no filter pass has recorded.
const Documentation::Entry* Documentation::FindEntry(u64 symbol) const { return symbols.SearchValue(symbol); }

// Names exist only once OnFilter has seen the row; until then the result is "{noinfo}".
Array<wchar_t> Documentation::GetFullSymbol(u64 symbol) const
{
    const Entry* entry = FindEntry(symbol);
    return entry ? entry->template Get<1>() : Array<wchar_t>(kNoInfo);
}

// Packs one node per table record, whether or not the current filter shows it, with the symbol as
// hex and the tags joined by commas. ReadTagsFile reads this form, so the two must change
// together.
Array<u8> Documentation::WriteTags() const
{
    const Table& table = database.GetTable();
    const Column* symbol = table.FindColumn(Key("Symbol"));
    const Column* group = table.FindColumn(Key("Group"));
    Data::Dynamic root;
    File::PropertySheet::kStandardFormat->OnReset(root);
    Data::Dynamic& keymap = Sheet::InitaliseKeyMap(root);
    // Without a Symbol column the loop does not start and the sheet stays empty.
    for (u32 row = 0; symbol && row < table.GetRecordCount(); ++row)
    {
        const u64 value = ReadU64(table.GetField(row, *symbol));
        u8 bytes[8];
        for (u32 i = 0; i < 8; ++i)
            bytes[i] = u8(value >> (8 * i));
        // A row without tags is still written, with an empty list.
        Array<char> tags;
        if (group)
            for (const CView& label : Nimbrel::GetTags(RecordAt(table, row), *group))
            {
                // The comma is what ReadTagsFile splits at, so a label must not contain one.
                if (!tags.Empty()) tags.Push(',');
                tags.Push(label);
            }
        Reference<Data::Dynamic> node(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        Sheet::AddChildOrdered2(keymap, root, CView(), *node);
        // The id is the symbol's eight bytes, lowest first: 0x0102 is written as 02 01 followed by
        // six zero bytes.
        Sheet::SetAttribute(keymap, *node, CView("id"), Data::BytesToHex(ArrayViewOfType<const u8>(bytes, 8), false));
        Sheet::SetAttribute(keymap, *node, CView("tags"), std::move(tags));
    }
    Array<u8> out;
    File::PropertySheet::kStandardFormat->OnPack(root, out);
    return out;
}

// Turns the file into symbol and tag list pairs without touching the database. A node with no id,
// or with an id of fewer than eight bytes, is skipped. A node with no tags attribute gives an
// entry with an empty list.
Array<TagsEntry> ReadTagsFile(ArrayViewOfType<const u8> bytes)
{
    Data::Dynamic root;
    File::PropertySheet::kStringFormat->OnReset(root);
    // What does not parse is left out; what did is read.
    File::PropertySheet::kStringFormat->OnUnpack(bytes, root, File::ErrorHandler());
    Array<TagsEntry> entries;
    const Data::Dynamic::Entries& children = root.GetEntries();
    for (u32 i = 0; i < children.GetSize(); ++i)
    {
        Object* object = children.GetValue(i).GetObject();
        // Other kinds of value may sit beside the nodes, and the cast below needs a Dynamic.
        if (!object || !object->Is<Data::Dynamic>()) continue;
        const Data::Dynamic& node = static_cast<const Data::Dynamic&>(*object);
        const Array<char>* id = GetText(node, kId);
        if (!id) continue;
        const Array<u8> decoded = Data::HexToBytes(id->GetView());
        if (decoded.GetSize() < 8) continue;
        TagsEntry entry;
        entry.symbol = ReadU64(decoded.GetView());
        Array<CView> parts;
        if (const Array<char>* tags = GetText(node, kTags)) Explode(*tags, ',', parts);
        // The parts are views into text owned by root, which ends with this function, so the tags
        // are copied.
        for (const CView& part : parts)
            entry.tags.Push(Array<char>(part));
        entries.Push(std::move(entry));
    }
    return entries;
}

// Applies the tags of a file to the rows with the same symbols. Symbols that the table does not
// have are passed over, and so is the whole file if there is no Symbol column.
void Documentation::ReadTags(ArrayViewOfType<const u8> bytes)
{
    const Table& table = database.GetTable();
    const Column* symbol = table.FindColumn(Key("Symbol"));
    if (!symbol) return;
    for (const TagsEntry& entry : ReadTagsFile(bytes))
    {
        // These views point into the entry, which lives until the end of this round and so through
        // the update below.
        Array<CView> parts;
        for (const Array<char>& tag : entry.tags)
            parts.Push(tag.GetView());
        for (const u32 row : table.GetContent().rows)
        {
            if (ReadU64(table.GetField(row, *symbol)) != entry.symbol) continue;
            const Nimbrel::ConstRecord record = RecordAt(table, row);
            // The update starts from the record's present metadata and replaces only its Group, so
            // the other values survive when the chunk is written back.
            Reference<Data::Dynamic> metadata = Nimbrel::RecordToMetaData(record);
            Nimbrel::SetMetaData(*metadata, Nimbrel::Tags, Key("Group"), parts, true);
            Nimbrel::Database::Chunks chunks;
            chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(*metadata));
            const u32 unique = ReadU32(table.GetField(row, *table.GetColumns()[0]));
            database.UpdateItem(unique, chunks);
            // One row per symbol is updated. Leaving here also avoids walking on through rows that
            // the update may have changed.
            break;
        }
    }
}

void Documentation::ExportTags()
{
    const Array<wchar_t> types[1] = {Array<wchar_t>(WView(L"txt", 3))};
    const Array<wchar_t> path = RAZ::ShowFileDialog(true, Array<wchar_t>(WView(L"Export Tags", 11)),
                                                    ArrayViewOfType<const Array<wchar_t>>(types, 1), Array<wchar_t>());
    // An empty path means that the dialog was cancelled, so nothing is written.
    if (path.Empty()) return;
    const Array<u8> bytes = WriteTags();
    // The user asked for this file: a write that did not happen is said, not passed over.
    if (File::Save(path.GetView(), bytes.GetView())) return;
    Array<char> name;
    // The log takes narrow text, so the wide path is encoded as UTF-8 first.
    EncodeUTF8(path.GetView(), name);
    Debug::Print(Nimbrel::log, "documentation: could not write", name);
}

// Asks for a file, reads it whole and applies it through ReadTags; a cancelled dialog changes
// nothing.
void Documentation::ImportTags()
{
    const Array<wchar_t> types[1] = {Array<wchar_t>(WView(L"txt", 3))};
    const Array<wchar_t> path = RAZ::ShowFileDialog(false, Array<wchar_t>(WView(L"Import", 6)),
                                                    ArrayViewOfType<const Array<wchar_t>>(types, 1), Array<wchar_t>());
    if (path.Empty()) return;
    const Array<u8> bytes = File::Open(path.GetView());
    ReadTags(bytes.GetView());
}
} // namespace Creator

namespace Nimbrel
{
// Looks the column up by key and passes on to the overload that takes a column. A table without
// that column gives an empty view, so callers need no check of their own.
CView GetEnum(const ConstRecord& record, Strova::Key key)
{
    const Quib::Database::Column* column = record.GetTable().FindColumn(key);
    return column ? GetEnum(record, *column) : CView();
}
} // namespace Nimbrel
