/*
 * Keeps one database item per plug-in version and finds it again by its 64-bit identity. One
 * implementation class serves both factories, which differ in a community flag handed on to the
 * view code. An update turns scan-record properties and pixels into chunks, then searches the
 * table by identity to choose between changing an item and adding one. The result filter is read
 * from the library settings at construction, so a new choice takes effect once the database has
 * made a new extension. A static initialiser puts the registration into the editor services, to be
 * run when the product starts its session.
 */
#include "app/ui/modules/plugins_extension.h"
#include "app/services.h"

#include "app/ui/modules/module_database.h"
#include "app/ui/modules/plugins_view.h"
#include "app/ui/modules/vst_presets.h"

#include "engine/plugins/plugin_record.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/sequence.h"
#include "strova/file/path.h"
#include "strova/file/property_set.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/system/files/file_system.h"

#include <cstring>

namespace Tessaline
{
using namespace Strova;
namespace Record = Engine::PluginRecord;
using Table = Quib::Database::Table;
using Column = Quib::Database::Column;
using CView = ArrayViewOfType<const char>;

const ObjectClass Plugins::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Plugins>::value, "Plugins",
                                       Key("Plugins"));
const ObjectClass PluginsCommunity::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<PluginsCommunity>::value,
                                                "PluginsCommunity", Key("PluginsCommunity"));

namespace
{
// The numbers are the stored byte of the filter setting, and plugins_view.cpp passes 1 and 2 as
// literals. Renumbering would change what an already saved setting means.
enum FilterMode : u8
{
    kNoFilter = 0,
    kNoThumbnails = 1,
    kDuplicates = 2,
};

// The field is raw row bytes, so the value is copied out instead of read through a cast pointer,
// which could be misaligned. A field shorter than 8 bytes reads as 0.
u64 ReadU64(ArrayViewOfType<const u8> field)
{
    u64 value = 0;
    if (field.size >= 8) std::memcpy(&value, field.data, 8);
    return value;
}

u32 ReadU32(ArrayViewOfType<const u8> field)
{
    u32 value = 0;
    if (field.size >= 4) std::memcpy(&value, field.data, 4);
    return value;
}

// The file name without folder and extension.
ArrayViewOfType<const wchar_t> BaseName(ArrayViewOfType<const wchar_t> path)
{
    return File::SplitExtension(File::SplitFilename(path).Get<1>()).Get<0>();
}

// The result borrows the bytes of the property set and carries its own length. Keep the properties
// alive while the text is in use, and don't count on a terminator.
CView TextOf(const Data::Dynamic& properties, Key key)
{
    const ArrayViewOfType<const u8> bytes = Record::GetField(properties, key);
    return CView(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

class PluginsImpl final : public Plugins
{
public:
    PluginsImpl(Nimbrel::Database& owner, bool isCommunity)
        : database(owner), community(isCommunity), table(&owner.GetTable()),
          internalIDColumn(Nimbrel::GetColumnByID(owner.GetTable(), PluginsKeys::kInternalID))
    {
        // The class record is set by hand because this type has none of its own. Is<Plugins>()
        // then recognises the object, which is how the view code finds the extension among those
        // of a database. Community extensions pass the same test.
        m_class = &Plugins::kObjectType;
        if (Quib::Library* library = Quib::global)
        {
            const ArrayViewOfType<const u8> stored =
                Quib::Detail::GetSetting(library->GetSettings(), PluginsKeys::kFilterSetting);
            // A missing or empty setting leaves the mode at kNoFilter.
            if (stored.size) filterMode = stored[0];
        }
    }

    void OnClearCache() override {}
    void OnFilter(Table::Results& results) override;
    void OnCreateView(Object& view, Key) override { PluginsView::Equip(*this, community, view); }
    bool UpdateRecord(PluginID id, const Data::Dynamic& properties, const Thumbnail& thumbnail) override;
    Row FindRecord(PluginID id) const override;

private:
    // The row index of the first row with the identity; the record count when none has.
    u32 FindRow(PluginID id) const;
    // Column 0 holds the item's unique ID. The database calls for updating an item and for chunk
    // paths take this ID, while the table functions take a row index, so the two must not be mixed
    // up.
    u32 UniqueIDOf(u32 row) const
    {
        return table->GetColumns().Empty() ? 0 : ReadU32(table->GetField(row, *table->GetColumns()[0]));
    }

    // Not retained: the database owns its extensions.
    Nimbrel::Database& database;
    bool community;
    Table* table;
    const Column* internalIDColumn;
    u8 filterMode = kNoFilter;
};

// A linear scan, so the cost grows with the table. The record count stands for "not found" and is
// also the answer when the table has no identity column; callers compare the result with the count
// before using it as a row.
u32 PluginsImpl::FindRow(PluginID id) const
{
    const u32 count = table->GetRecordCount();
    if (!internalIDColumn) return count;
    for (u32 row = 0; row < count; ++row)
        if (ReadU64(table->GetField(row, *internalIDColumn)) == id) return row;
    return count;
}

Plugins::Row PluginsImpl::FindRecord(PluginID id) const
{
    // On a miss the index is one past the last row, and the record the table gives for it reports
    // itself as not valid.
    const Table::Record record = table->GetRecord(FindRow(id));
    return Row(*table, record.GetData(), record.IsValid());
}

bool PluginsImpl::UpdateRecord(PluginID id, const Data::Dynamic& properties, const Thumbnail& thumbnail)
{
    // The identity is worked out again from the properties, so a caller that pairs an ID with
    // another version's properties is turned away before anything is built or written.
    if (ToInternalID(properties) != id) return false;
    const Array<wchar_t> path = Record::GetPath(properties);
    const u32 format = Record::GetFormat(properties);
    const ArrayViewOfType<const u8> pluginID = Record::GetField(properties, Record::kPluginID);

    File::PropertySet metadata;
    const ArrayViewOfType<const wchar_t> name = BaseName(path.GetView());
    // The WString metadata type takes 16-bit units, whereas wchar_t is 32 bits wide on some
    // platforms, so the name is copied unit by unit.
    Array<u16> filename;
    for (wchar_t c : name)
        filename.Push(static_cast<u16>(c));
    const CView formatLabel = format == Engine::kFormatVST2.value ? CView("VST2") : CView("VST3");
    Nimbrel::SetMetaData(metadata, Nimbrel::UInt64, PluginsKeys::kInternalID, id, false);
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, PluginsKeys::kVendor, TextOf(properties, Record::kVendor), false);
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, PluginsKeys::kName, TextOf(properties, Record::kName), false);
    Nimbrel::SetMetaData(metadata, Nimbrel::WString, PluginsKeys::kFilename, filename, false);
    Nimbrel::SetMetaData(metadata, Nimbrel::Binary, PluginsKeys::kPluginID, pluginID, false);
    Nimbrel::SetMetaData(metadata, Nimbrel::Enum, PluginsKeys::kFormat, formatLabel, false);
    const CView category = TextOf(properties, PluginsKeys::kCategory);
    if (!category.Empty()) Nimbrel::SetMetaData(metadata, Nimbrel::Enum, PluginsKeys::kCategory, category, false);

    Nimbrel::Database::Chunks chunks;
    chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(metadata));
    // The codec writes a valid file for a bitmap of no pixels: that is no thumbnail.
    const Array<u8>& pixels = thumbnail.Get<1>();
    Array<u8> png;
    if (!pixels.Empty()) png = RAZ::Detail::EncodePNG(thumbnail.Get<0>(), pixels.GetView(), true);
    // Without pixels the chunk is left out altogether instead of being sent empty. An update then
    // carries metadata alone, and a new item can fail the required-chunk test below.
    if (!png.Empty()) chunks.Insert(kImage, std::move(png));

    const u32 row = FindRow(id);
    if (row < table->GetRecordCount())
    {
        // The required chunks are not tested here, since the item already exists. With duplicates
        // of an identity, the first row is the one updated.
        database.UpdateItem(UniqueIDOf(row), chunks);
        return true;
    }
    // The database refuses an item without a required chunk; the caller keeps its edits then.
    for (Key key : database.GetRequiredChunks())
        if (!chunks.SearchValue(key))
        {
            database.AddItem(chunks);
            return false;
        }
    database.AddItem(chunks);
    return true;
}

// Works on row indexes and replaces the result list at the end. The thumbnail mode tests whether
// the image file exists at the item's chunk path, so it touches the file system once per result
// row.
void PluginsImpl::OnFilter(Table::Results& results)
{
    if (filterMode == kNoFilter) return;
    Array<u32> rows;
    if (filterMode == kNoThumbnails)
    {
        for (u32 row : results.rows)
            if (!System::Exists(database.GetChunkPath(UniqueIDOf(row), kImage).GetView())) rows.Push(row);
    }
    else if (internalIDColumn)
    {
        // Counts how often an identity occurs among the results, then lists each repeated one a
        // single time through its first row in the table. With rows 4, 9 and 12 holding identities
        // A, B and A, the counts are A 2 and B 1, and the list becomes just row 4, if that is the
        // first A in the table.
        Sequence<u64, u32> counts;
        for (u32 row : results.rows)
        {
            const PluginID id = ReadU64(table->GetField(row, *internalIDColumn));
            if (u32* count = counts.SearchValue(id))
                ++*count;
            else
                counts.Insert(id, 1u);
        }
        for (const auto& entry : counts)
            if (entry.value >= 2) rows.Push(FindRow(entry.key));
    }
    results.rows.Swap(rows);
}
} // namespace

Reference<Nimbrel::Extension> Plugins::Create(Nimbrel::Database& database, ArrayViewOfType<const u8>)
{
    return Reference<Nimbrel::Extension>(new (*Strova::Detail::kStandardAllocator) PluginsImpl(database, false));
}

Reference<Nimbrel::Extension> PluginsCommunity::Create(Nimbrel::Database& database, ArrayViewOfType<const u8>)
{
    // The flag is the sole difference from the other factory. It reaches the view's menu, where it
    // makes an export remove the items it has written.
    return Reference<Nimbrel::Extension>(new (*Strova::Detail::kStandardAllocator) PluginsImpl(database, true));
}

void RegisterVeskNimbrelExtensions()
{
    Nimbrel::Session& session = *Nimbrel::session;
    session.RegisterExtension(Key("Plugins"), &Plugins::Create, ArrayViewOfType<const u8>());
    session.RegisterExtension(VstPresets::kKey, &VstPresets::Create, ArrayViewOfType<const u8>());
    session.RegisterExtension(Key("PluginsCommunity"), &PluginsCommunity::Create, ArrayViewOfType<const u8>());
    VstPresets::AquireRenderPreviewsHolder(session).GetValue() = &VstPresets::RenderPreviews;
}

namespace
{
// Linking the modules' database installs the registration the product view's start-up calls;
// without a record-database session there is nothing to register with.
[[maybe_unused]] const bool g_installed = [] {
    // The services are copied, given one new entry and installed again, so entries set by others
    // survive. This runs during static initialisation; the session is therefore tested inside the
    // callback, when it is called, and not here.
    EditorServices services = GetEditorServices();
    services.registerNimbrelExtensions = [] {
        if (Nimbrel::session) RegisterVeskNimbrelExtensions();
    };
    InstallEditorServices(services);
    return true;
}();
} // namespace
} // namespace Tessaline
