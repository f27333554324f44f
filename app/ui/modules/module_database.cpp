// The database object: construction, the deferred rebuild, lookups and module creation.
#include "app/ui/modules/module_database_impl.h"
#include "app/services.h"
#include "app/ui/modules/plugins_extension.h"
#include "app/ui/modules/user_properties_store.h"
#include "app/utilities.h"
#include "engine/effects/band_split.h"
#include "engine/effects/chorus.h"
#include "engine/effects/filter.h"
#include "engine/effects/gate.h"
#include "engine/effects/lofi.h"
#include "engine/effects/mixer/mixer.h"
#include "engine/effects/saturator.h"
#include "engine/effects/scope.h"
#include "engine/effects/synverb.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/crossfade.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/key_split.h"
#include "engine/players/audio_deck.h"
#include "engine/players/event_player.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "ferrisk/engine.h"
#include "nimbrel/metadata.h"
#include "orisca/engine.h"
#include "quib/library.h"
#include "quib/product_folders.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/file/log.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/osx_app.h"
#include "zirv/engine.h"
#include "zove/network.h"

#include <cstring>

namespace Tessaline
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
namespace Field = Engine::PluginRecord;
using Engine::Class;

const Strova::ObjectClass ModuleDatabase::kObjectType(&Strova::Object::kObjectType,
                                                      &Strova::RunTimeTypeIndex<ModuleDatabase>::value,
                                                      "Tessaline::ModuleDatabase", Strova::Key("Tessaline::ModuleDatabase"));

ModuleDatabase::ModuleDatabase() = default;
ModuleDatabase::~ModuleDatabase() = default;

// The instance plays no part in the lookup: whichever one is passed, the object comes from
// ModuleDatabaseHolder.
ModuleDatabase& ModuleDatabase::Aquire(Instance&) { return ModuleDatabaseHolder::Acquire(); }
bool ModuleDatabase::IsAwake() { return ModuleDatabaseHolder::IsAwake(); }

namespace
{
// Only bit 0 of the first byte counts, so a stored 1 or 3 is true and a 2 is false. A missing or
// empty field is false.
bool GetBool(const Strova::Data::Dynamic& properties, Strova::Key key)
{
    const auto bytes = Field::GetField(properties, key);
    return !bytes.Empty() && (bytes[0] & 1u) != 0;
}

// The view owns nothing: it points at the bytes GetField found, so use it before the properties
// are changed. A missing field gives an empty text.
Strova::ArrayViewOfType<const char> GetText(const Strova::Data::Dynamic& properties, Strova::Key key)
{
    const auto bytes = Field::GetField(properties, key);
    return {reinterpret_cast<const char*>(bytes.data), bytes.size};
}

// Keys looked up in the merged properties of a version. The first three are read as flags through
// GetBool; kCategory is text, which the plug-in table may supply.
constexpr Strova::Key kFavourite{"Favourite"};
constexpr Strova::Key kDefault{"Default"};
constexpr Strova::Key kFastRecall{"FastRecall"};
constexpr Strova::Key kCategory{"Category"};
// Thumbnails still to download when the last run ended.
constexpr Strova::Key kThumbnailsPending{u32(0x22ABDBADu)};

// The online library's namespace, whose class "plugins" holds the shared plug-in records.
constexpr Strova::Key kLirrowNamespace{"Lirrow"};
constexpr Strova::Key kPluginClass{"plugins"};

// Null while Quib::global is not set. The constructor and destructor test for this and then skip
// loading or saving their settings.
Strova::Data::Dynamic* GlobalStore() { return Quib::global ? &Quib::global->GetSettings() : nullptr; }

// The first extension of the database that is a plug-in extension.
Plugins* FindPluginsExtension(const Nimbrel::Database& database)
{
    for (const auto& extension : database.GetExtensions())
        if (extension->IsKindOf(Plugins::kObjectType)) return static_cast<Plugins*>(extension.Get());
    return nullptr;
}

// A text cell: an enumeration's label, or the text of a heap column (either form is written).
Strova::ArrayViewOfType<const u8> CellText(const Nimbrel::ConstRecord& row, const Quib::Database::Column* column)
{
    if (!column) return {};
    if (Nimbrel::GetDataType(*column) == Nimbrel::Enum)
    {
        const auto label = Nimbrel::GetEnum(row, *column);
        return {reinterpret_cast<const u8*>(label.data), label.size};
    }
    // Zero bytes at the end are cut off, so a terminator or padding does not become part of a
    // name: "Echo" followed by two zeros gives 4 bytes. A block of zeros alone ends up empty.
    auto block = Nimbrel::GetRecordBlock(row, *column);
    while (block.size && block.data[block.size - 1] == 0) --block.size;
    return block;
}

// Makes every missing folder of a path that ends in a separator.
void MakeFolders(const Strova::Array<wchar_t>& path)
{
    // Starting at 1 skips a leading separator, whose prefix would be empty. For "/a/b/" the
    // prefixes are "/a" at index 2 and "/a/b" at index 4, parents first because a folder needs its
    // parent to exist.
    for (u32 i = 1; i < path.GetSize(); ++i)
    {
        if (path[i] != L'/') continue;
        const Strova::ArrayViewOfType<const wchar_t> prefix(path.GetData(), i);
        if (!Strova::System::Exists(prefix)) Strova::System::CreateDirectory(prefix);
    }
}

// Stands in for Strova::System::CreateListener, with the same signature, while a rebuild is
// waiting. It hands back the listener already pending, so further requests add no second one.
Strova::Reference<Strova::System::Common::Callback> ReusePending(Strova::System::Notification, void* context,
                                                                Strova::System::Common::Callback::Function)
{
    return static_cast<ModuleDatabaseImpl*>(context)->pendingRebuild;
}

// Fills the record of one built-in class. When upTo has a nonzero value, the pins are stepped
// towards it and one version is entered per step; otherwise pins is the only version. All versions
// share one plug-in id, so the id alone does not tell the pin counts apart.
void AddDatabaseRecord(ModuleDatabaseImpl& database, const Class& type, const wchar_t* category, u8 typeFlags,
                       ModulePins pins, ModulePins upTo = ModulePins())
{
    const PluginID p = BuiltinPluginID(type.classID);
    // CreateModule finds the class through this entry. An id without one is treated as that of a
    // plug-in.
    database.builtinClasses.Retrieve(p) = type.classID;
    ModuleDatabase::Record& record = database.records.Retrieve(BuiltinRecordID(type.name));
    record.id = BuiltinRecordID(type.name);
    record.origin = 0;
    record.typeFlags = typeFlags;
    // Built-in modules do not pass through the merge in AddPlugins, so the user's favourite mark
    // is read from userProperties here.
    const auto* user = database.userProperties.SearchValue(p);
    record.favourite = user && GetBool(*user, kFavourite) ? 1 : 0;
    record.category = Strova::ArrayViewOfType<const wchar_t>(std::wstring_view(category));
    record.vendor = Quib::kMorvaine;
    record.name = type.name;
    record.versions.Clear();
    if (upTo.GetValue() == 0)
    {
        record.versions.Insert(pins, p);
        return;
    }
    // The loop ends when all four counts equal upTo, so no count may start above its bound: counts
    // only rise, and it would never match.
    while (!(pins == upTo))
    {
        record.versions.Insert(pins, p);
        u8* bytes[4] = {&pins.eventIn, &pins.eventOut, &pins.audioIn, &pins.audioOut};
        // Only counts still below their bound move. Going from Make(0, 0, 1, 2) towards Make(0, 0,
        // 1, 4), the second pass has 3 audio outputs while the audio input stays at 1. The order
        // of bytes must match the indexing of upTo.
        for (unsigned i = 0; i < 4; ++i)
            if (*bytes[i] < upTo[i]) ++*bytes[i];
    }
}
} // namespace

// Listeners are connected first, then the saved settings are loaded, and DoRebuild is called
// directly rather than queued. The lookups therefore have records as soon as construction ends,
// and a rebuild queued in the meantime is dropped by that call.
ModuleDatabaseImpl::ModuleDatabaseImpl()
    : registry(&Engine::Plugin::Registry::Aquire(false)), createRebuildListener(&Strova::System::CreateListener)
{
    // One behind the real counter, so a notification that arrives during construction counts as a
    // change. Unsigned wrap-around keeps this true at 0, where the result is the largest u32.
    registrySerial = registry->GetChangeCounter() - 1u;
    registryListener = [this](u32 notification) { QueueRebuild<kRegistry>(notification); };
    registryListener.Connect(registry->GetSignal());
    if (const auto start = Lirrow::GetServices().startLirrow) librarySession = start();
    if (Nimbrel::Session* session = Nimbrel::session)
    {
        // Registration goes before Retrieve, so the extension types are known by the time the
        // database is fetched and searched for its plug-in extension.
        RegisterVeskNimbrelExtensions();
        pluginDatabase = session->Retrieve(kLirrowNamespace, kPluginClass);
        databaseSerial = pluginDatabase->GetTable().GetRevision() - 1u;
        databaseListener = [this](Strova::ArrayViewOfType<const wchar_t>) { QueueRebuild<kPluginDatabase>(0); };
        databaseListener.Connect(pluginDatabase->messages);
        pluginsExtension = FindPluginsExtension(*pluginDatabase);
    }
    nullRecord.id = 0;
    nullRecord.origin = 0;
    nullRecord.typeFlags = 0;
    nullRecord.favourite = 0;
    // The shared null record is set only if nobody has set one. It points at a member of this
    // object, so the destructor has to take it back.
    if (!Strova::Detail::NullInstance<Record>::instance) Strova::Detail::NullInstance<Record>::instance = &nullRecord;
    imagesFolder = velmo::Detail::GetPath(Strova::System::kPathUserSupport, Quib::kMorvaine, kTessaline);
    imagesFolder.Push(Strova::ArrayViewOfType<const wchar_t>(L"images"));
    imagesFolder.Push(Strova::File::kStroke);
    // The thumbnails are seeded only when the folder is missing. Once it exists, later starts
    // leave its contents alone.
    if (!Strova::System::Exists(imagesFolder.GetView()))
    {
        MakeFolders(imagesFolder);
        SeedEngineThumbnails();
    }
    if (auto* store = GlobalStore())
    {
        thumbnailsWanted = Quib::Detail::GetFlag(*store, kThumbnailsPending, false);
        // Must come before DoRebuild, which reads userProperties for the favourites of built-in
        // modules and for the overrides of plug-ins.
        userProperties = UserPropertiesStore::Unpack(Quib::Detail::GetSetting(*store, UserPropertiesStore::kStoreKey));
    }
    // Both serials now catch up with their sources, since the direct rebuild below covers all
    // changes so far. A later plug-in database message with an unchanged revision then queues
    // nothing.
    registrySerial = registry->GetChangeCounter();
    if (!pluginDatabase.IsNull()) databaseSerial = pluginDatabase->GetTable().GetRevision();
    DoRebuild(this);
    CollectUploadList();
    StartUpload();
}

ModuleDatabaseImpl::~ModuleDatabaseImpl()
{
    // Cleared only if it is still this object's record; a null record set by someone else stays in
    // place.
    if (Strova::Detail::NullInstance<Record>::instance == &nullRecord)
        Strova::Detail::NullInstance<Record>::instance = nullptr;
    // Has to run before the queue is cleared below: a queue that still holds entries is what tells
    // the next start, through thumbnailsWanted, that downloads are left over.
    if (auto* store = GlobalStore(); store && !thumbnailQueue.Empty())
        Quib::Detail::StoreFlag(*store, kThumbnailsPending, true);
    uploadRequest = Strova::Reference<velmo::Detail::HttpRequest>();
    thumbnailQueue.Clear();
    DropDownloads();
    // Releasing the listener keeps the clock from calling DoRebuild with a pointer to a destroyed
    // object.
    pendingRebuild = Strova::Reference<Strova::System::Common::Callback>();
}

// Requests a rebuild on the next clock notification instead of running it at once, so a burst of
// changes costs one rebuild. The template argument names the source and selects the checks made
// first; kOwnEdits has none and always queues.
template <u32 kSource> void ModuleDatabaseImpl::QueueRebuild(u32 notification)
{
    if constexpr (kSource == kPluginDatabase)
    {
        // The database also sends messages that leave the table's revision as it was; these must
        // not cause a rebuild.
        if (pluginDatabase->GetTable().GetRevision() == databaseSerial) return;
        databaseSerial = pluginDatabase->GetTable().GetRevision();
    }
    if constexpr (kSource == kRegistry)
    {
        // The end of a scan fetches what the last rebuild left waiting.
        if (notification == Engine::PluginRegistry::kScanFinished) DownloadQueue();
        // A changed counter only adds the wish for thumbnails. The rebuild below is queued for
        // registry notifications either way.
        if (registry->GetChangeCounter() != registrySerial)
        {
            registrySerial = registry->GetChangeCounter();
            thumbnailsWanted = true;
        }
    }
    pendingRebuild = createRebuildListener(Strova::System::kNotificationClock, this, &DoRebuild);
    // From here until DoRebuild runs, requests go to ReusePending, which makes the assignment
    // above store the same listener again.
    createRebuildListener = &ReusePending;
}
// The template's body is in this source file, so other files can link only to the instantiations
// listed here. A new source needs its own line.
template void ModuleDatabaseImpl::QueueRebuild<ModuleDatabaseImpl::kOwnEdits>(u32);
template void ModuleDatabaseImpl::QueueRebuild<ModuleDatabaseImpl::kRegistry>(u32);
template void ModuleDatabaseImpl::QueueRebuild<ModuleDatabaseImpl::kPluginDatabase>(u32);

// Clock callback, also called directly by the constructor; context is the ModuleDatabaseImpl.
// Restoring CreateListener before the work starts means a change that arrives during the rebuild
// gets a fresh listener and is not lost.
void ModuleDatabaseImpl::DoRebuild(void* context)
{
    auto& database = *static_cast<ModuleDatabaseImpl*>(context);
    Strova::Debug::Print(Strova::File::log, "ModuleDatabaseImpl REBUILD");
    database.createRebuildListener = &Strova::System::CreateListener;
    // Releasing the listener takes it off the clock list, so the rebuild does not repeat.
    database.pendingRebuild = Strova::Reference<Strova::System::Common::Callback>();
    // The database re-creates its extensions whenever it reopens.
    if (!database.pluginDatabase.IsNull()) database.pluginsExtension = FindPluginsExtension(*database.pluginDatabase);
    // AddPlugins looks up its rows and columns in what this reads, so it has to come first.
    database.ReadPluginTable();
    database.properties.Clear();
    database.fastRecall.Clear();
    // Pointers handed out by the record lookups, and the listings built from them, end here.
    // Holders must look their records up again by id after a rebuild.
    database.records.Clear();
    database.builtinClasses.Clear();
    database.RegisterModules();
    database.AddPlugins();
    database.QueueMissingThumbnails();
    // Sent last, so that listeners who query the database at once see the complete new set.
    database.m_changed.Notify();
}

// Indexes the plug-in table by internal id and remembers the columns that AddPlugins merges. The
// row numbers hold only for the table as it is now, which is why each rebuild reads them again.
void ModuleDatabaseImpl::ReadPluginTable()
{
    rowByID.Clear();
    if (pluginDatabase.IsNull()) return;
    const Quib::Database::Table& table = pluginDatabase->GetTable();
    const Quib::Database::Column* internalID = Nimbrel::GetColumnByID(table, PluginsKeys::kInternalID);
    // Without the id column rowByID stays empty, so ExtractDatabaseProperties finds no row and the
    // values from the scan remain.
    if (!internalID)
    {
        vendorColumn = nullptr;
        nameColumn = nullptr;
        return;
    }
    vendorColumn = Nimbrel::GetColumnByID(table, PluginsKeys::kVendor);
    nameColumn = Nimbrel::GetColumnByID(table, PluginsKeys::kName);
    categoryColumn = Nimbrel::GetColumnByID(table, PluginsKeys::kCategory);
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
    {
        const auto field = table.GetField(row, *internalID);
        u64 value = 0;
        // A field shorter than 8 bytes is filed under id 0. If two rows carry the same id, the
        // later row wins.
        if (field.size >= 8) std::memcpy(&value, field.data, 8);
        rowByID.Retrieve(value) = row;
    }
}

// Pins are given as event inputs, event outputs, audio inputs and audio outputs: Make(1, 0, 0, 8)
// is one event input and eight audio outputs. The type flags use the same bits as AddPlugins, with
// 1 for the samplers, 2 for effects and 0 for modules that are neither. A class behind a feature
// check gets no record when the feature is off.
void ModuleDatabaseImpl::RegisterModules()
{
    using namespace Engine;
    if (CheckFeature("AudioPlayer")) AddDatabaseRecord(*this, AudioDeck::kClass, L"", 0, ModulePins::Make(1, 0, 1, 1));
    if (CheckFeature("EventProcessor"))
        AddDatabaseRecord(*this, Detail::kEventProcessorClass, L"", 0, ModulePins::Make(1, 1, 0, 0));
    AddDatabaseRecord(*this, EventPlayer::kClass, L"", 0, ModulePins::Make(1, 1, 0, 0));
    AddDatabaseRecord(*this, KeySplit::kClass, L"", 0, ModulePins::Make(1, 1, 0, 0), ModulePins::Make(1, 32, 0, 0));
    AddDatabaseRecord(*this, kEventMonitorClass, L"", 0, ModulePins::Make(1, 1, 0, 0));
    AddDatabaseRecord(*this, Mixer::kClass, L"Mixing", 0, ModulePins::Make(0, 0, 1, 1), ModulePins::Make(0, 0, 32, 1));
    AddDatabaseRecord(*this, kXfadeClass, L"Mixing", 0, ModulePins::Make(0, 0, 2, 1), ModulePins::Make(0, 0, 32, 1));
    AddDatabaseRecord(*this, kBandSplitClass, L"Mixing", 0, ModulePins::Make(0, 0, 1, 2), ModulePins::Make(0, 0, 1, 4));
    AddDatabaseRecord(*this, kScopeClass, L"Analysis", 0, ModulePins::Make(0, 0, 1, 1));
    AddDatabaseRecord(*this, kGateClass, L"Dynamics", 2, ModulePins::Make(0, 0, 1, 1));
    AddDatabaseRecord(*this, kStereoWidthClass, L"Mixing", 2, ModulePins::Make(0, 0, 1, 1));
    AddDatabaseRecord(*this, kChorusClass, L"Modulation", 2, ModulePins::Make(0, 0, 1, 1));
    AddDatabaseRecord(*this, kLofiClass, L"Distortion", 2, ModulePins::Make(0, 0, 1, 1));
    AddDatabaseRecord(*this, kFilterClass, L"Filter", 2, ModulePins::Make(0, 0, 1, 1));
    AddDatabaseRecord(*this, kBeatDelayClass, L"Spatial", 2, ModulePins::Make(0, 0, 1, 1));
    AddDatabaseRecord(*this, kSynVerbClass, L"Spatial", 2, ModulePins::Make(0, 0, 1, 1));
    if (CheckFeature("Saturator")) AddDatabaseRecord(*this, kSaturatorClass, L"Distortion", 2, ModulePins::Make(0, 0, 1, 1));
    AddDatabaseRecord(*this, Ferrisk::Engine::kClass, L"Sampler", 1, ModulePins::Make(1, 0, 0, 1));
    AddDatabaseRecord(*this, OriscaX::Engine::kClass, L"Sampler", 1, ModulePins::Make(1, 0, 0, 8));
    AddDatabaseRecord(*this, Zirv::Engine::kClass, L"Sampler", 1, ModulePins::Make(1, 0, 0, 8));
}

// Lays the vendor, name and category of the plug-in table over the values of the scan. It runs
// before the user's properties are merged, so those can still replace what it writes.
void ModuleDatabaseImpl::ExtractDatabaseProperties(ModuleDatabaseImpl& database, PluginID id, Properties& properties)
{
    // Without a row for the version the scan record's values stand.
    const u32* row = database.rowByID.SearchValue(id);
    if (!row || database.pluginDatabase.IsNull()) return;
    Quib::Database::Table& table = database.pluginDatabase->GetTable();
    // The row number dates from the last ReadPluginTable, so it is checked against the table's
    // present size before use.
    if (*row >= table.GetRecordCount()) return;
    const Quib::Database::Table::Record record = table.GetRecord(*row);
    const Nimbrel::ConstRecord cells(table, record.GetData(), record.IsValid());
    // A column the table lacks leaves the scan record's value.
    const Quib::Database::Column* columns[] = {database.vendorColumn, database.nameColumn, database.categoryColumn};
    // Paired with columns by position. A new column needs an entry in both arrays and a higher
    // loop count.
    const Strova::Key keys[] = {Field::kVendor, Field::kName, kCategory};
    for (int i = 0; i < 3; ++i)
        if (columns[i]) Field::SetField(properties, keys[i], CellText(cells, columns[i]));
}

// Merges three layers per plug-in, each replacing the one before: the scan record, the plug-in
// table, the user's properties. Versions are then grouped by the merged vendor and name, so two
// plug-in ids with the same vendor and name become two versions of one record.
void ModuleDatabaseImpl::AddPlugins()
{
    for (const Strova::Data::Dynamic& scan : registry->GetPlugins())
    {
        const PluginID p = ToInternalID(scan);
        Properties& merged = properties.Retrieve(p);
        merged = scan;
        ExtractDatabaseProperties(*this, p, merged);
        if (const Properties* user = userProperties.SearchValue(p))
            for (const auto& entry : user->GetEntries())
            {
                // A second reference is made so that the move gives that one away and the entry in
                // userProperties keeps its own.
                Strova::Reference<Strova::Object> value(entry.value);
                merged.OnStoreObject(entry.key, std::move(value));
            }
        const auto vendor = GetText(merged, Field::kVendor);
        const auto name = GetText(merged, Field::kName);
        const RecordID id = PluginRecordID(vendor, name);
        Record& record = records.Retrieve(id);
        // The first version met sets the texts of the record. Later ones only add to the type
        // flags, the favourite mark and the versions.
        if (record.versions.Empty())
        {
            record.id = id;
            record.origin = 1;
            record.typeFlags = 0;
            // Scan records and the plug-in table hold UTF-8; widened byte by byte, accents would show as marks.
            Strova::DecodeUTF8(vendor, record.vendor);
            Strova::DecodeUTF8(name, record.name);
            Strova::DecodeUTF8(GetText(merged, kCategory), record.category);
            record.favourite = 0;
        }
        const auto flags = Field::GetField(merged, Field::kFlags);
        // Bit 0 of the scan flags gives type 1, anything else, missing flags included, gives 2.
        // The bits add up, so a record with one version of each kind ends up with 3 and counts as
        // both.
        record.typeFlags |= !flags.Empty() && (flags[0] & 1u) ? 1 : 2;
        if (GetBool(merged, kFavourite)) record.favourite |= 1;
        // A plug-in id that turns up twice must not be listed twice, so its old entry goes before
        // the new one is inserted. Counting down keeps the remaining indexes valid after a
        // removal.
        for (u32 i = record.versions.GetSize(); i-- > 0;)
            if (record.versions.GetValue(i) == p) record.versions.Remove(i);
        const auto io = Field::GetField(merged, Field::kIO);
        record.versions.Insert(io.Empty() ? ModulePins() : ModulePins::FromValue(Strova::s32(Field::GetU32(merged, Field::kIO))), p);
        // Retrieve creates the entry, and its presence alone marks the version for fast recall.
        if (GetBool(merged, kFastRecall)) fastRecall.Retrieve(p);
    }
}

// The merged view of a version: scan, table and user together. An unknown id, or that of a
// built-in module, gives the shared null instance, in which flags read as false.
const ModuleDatabase::Properties& ModuleDatabaseImpl::GetProperties(PluginID id) const
{
    const Properties* found = properties.SearchValue(id);
    return found ? *found : *Strova::Detail::NullInstance<Properties>::instance;
}

// Only what the user has set, without the scan and table values that GetProperties includes.
const ModuleDatabase::Properties& ModuleDatabaseImpl::GetUserProperties(PluginID id) const
{
    const Properties* found = userProperties.SearchValue(id);
    return found ? *found : *Strova::Detail::NullInstance<Properties>::instance;
}

// Lists the passing records by category or vendor, then by name. A name met again in the same
// group replaces the earlier pointer. The pointers lead into records and hold until the next
// rebuild.
ModuleDatabase::RecordsByGroup ModuleDatabaseImpl::GetRecordsByGroup(u8 mask, const Record& filter,
                                                                     Strova::ArrayViewOfType<const wchar_t> search,
                                                                     bool byCategory) const
{
    RecordsByGroup listing;
    const FilterFunction passes = GetFilter(mask);
    for (const auto& item : records)
    {
        const Record& record = item.value;
        if (!passes(record, filter, search)) continue;
        Group& group = listing.Retrieve(byCategory ? record.category : record.vendor);
        group.Retrieve(record.name) = &record;
    }
    return listing;
}

ModuleDatabase::RecordsByID ModuleDatabaseImpl::GetRecordsByID(u8 mask, const Record& filter,
                                                               Strova::ArrayViewOfType<const wchar_t> search) const
{
    RecordsByID listing;
    const FilterFunction passes = GetFilter(mask);
    for (const auto& item : records)
        if (passes(item.value, filter, search)) listing.Push(item.key, &item.value);
    return listing;
}

// The id is derived from names rather than from a position, so it can be kept across rebuilds
// where a pointer cannot. An unknown id returns the caller's fallback, which may be null.
const ModuleDatabase::Record* ModuleDatabaseImpl::GetRecordByID(RecordID id, const Record* fallback) const
{
    const Record* found = records.SearchValue(id);
    return found ? found : fallback;
}

// Searches the versions of each record in turn, since no index leads from a plug-in id back to its
// record. The cost grows with the whole catalogue.
const ModuleDatabase::Record* ModuleDatabaseImpl::GetRecordByPluginID(PluginID id, const Record* fallback) const
{
    for (const auto& item : records)
        for (const auto& version : item.value.versions)
            if (version.value == id) return &item.value;
    return fallback;
}

// Picks in three steps: the version marked as default, else the first in VST2 format, else the
// first of all. With a VST3 version ahead of a VST2 one and no mark, the VST2 version is returned.
PluginID ModuleDatabaseImpl::GetDefaultVersion(const Record& record) const
{
    // A record without versions (the null record) has no version to create.
    if (record.versions.Empty()) return 0;
    for (const auto& version : record.versions)
        if (GetBool(GetProperties(version.value), kDefault)) return version.value;
    for (const auto& version : record.versions)
        if (Field::GetFormat(GetProperties(version.value)) == Engine::kFormatVST2.value) return version.value;
    return record.versions.GetFirst().value;
}

// Ids in builtinClasses are made by the network's factory table; others become a Plugin opened
// from their merged properties. The result can be null only on the built-in path, so callers have
// to test it.
Strova::Reference<Zove::Module> ModuleDatabaseImpl::CreateModule(Zove::Network& network, PluginID id) const
{
    const Strova::Key* classID = builtinClasses.SearchValue(id);
    if (classID && !(*classID == Strova::Key("")))
    {
        Engine::ModuleFactoryTable& table = Engine::AquireModuleFactory(network).GetValue();
        const Engine::ModuleCreator* create = table.SearchValue(classID->value);
        // Never a module of another class: without the class's factory nothing is made.
        if (!create) return Strova::Reference<Zove::Module>();
        Engine::Module& module = (*create)(network);
        // The reference is taken before Initalise, so the module has an owner while its initial
        // preset is applied.
        Strova::Reference<Zove::Module> held(&module);
        module.Initalise(Engine::GetInitPreset(module));
        return held;
    }
    Engine::Plugin* plugin = Engine::Plugin::Create(network);
    Strova::Reference<Zove::Module> held(plugin);
    // PreOpen gets the merged properties, so the user's overrides apply here too. An id the last
    // rebuild did not find passes the empty null instance.
    plugin->PreOpen(GetProperties(id));
    return held;
}
} // namespace Tessaline
