/*
 * Limits the preset listing to installed VST2 plug-ins, unpacks downloaded chunk packages into
 * item folders, and keeps the function holders through which the menu and the preview run find
 * each other. The registry's list notification refreshes the database, and OnFilter matches rows
 * against the registry's current plug-ins. ReadChunkPackage checks and splits a package in memory
 * before InstallChunkPackage writes from it. The holders are objects stored in the database or
 * session under their type index and an empty key, so finding and storing must use the same
 * address.
 */
#include "app/ui/modules/vst_presets.h"
#include "app/ui/modules/vst_presets_private.h"

#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry.h"
#include "nimbrel/metadata.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/data/decoder.h"
#include "strova/file/path.h"

#include <algorithm>
#include <atomic>

namespace Tessaline
{
using namespace Strova;
using Table = Quib::Database::Table;
namespace Record = Engine::PluginRecord;

const ObjectClass VstPresets::kObjectType(&Nimbrel::Extension::kObjectType, &RunTimeTypeIndex<VstPresets>::value,
                                          "VstPresets", Key("VstPresets"));

namespace
{
using namespace VstPresetsDetail;

// Null while there is no global library; reading the setting then gives true and storing does
// nothing.
Data::Dynamic* Settings() { return Quib::global ? &Quib::global->GetSettings() : nullptr; }

// Null when nothing is stored. The cast is unchecked and relies on objects being stored under the
// index of their own type.
template <class T> T* FindObject(const Data::Dynamic& store)
{
    Object* found = nullptr;
    store.OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), Key()), found);
    return static_cast<T*>(found);
}

using PathsHolder = ObjectOf<VstPresets::PathsFn>;
using RenderHolder = ObjectOf<VstPresets::RenderPreviewsFn>;
} // namespace

VstPresets::VstPresets(Nimbrel::Database& owner) : database(owner)
{
    m_class = &kObjectType;
    registry = &Engine::Plugin::Registry::Aquire(false);
    registryListener = [this](u32 value) { OnVstRegistryNotification(value); };
    registryListener.Connect(registry->GetSignal());
    installedOnly = ReadInstalledOnly();
}

Reference<Nimbrel::Extension> VstPresets::Create(Nimbrel::Database& database, ArrayViewOfType<const u8>)
{
    return Reference<Nimbrel::Extension>(new (*Strova::Detail::kStandardAllocator) VstPresets(database));
}

bool VstPresets::ReadInstalledOnly()
{
    const Data::Dynamic* store = Settings();
    return store ? Quib::Detail::GetFlag(*store, kInstalledOnlySetting, true) : true;
}

void VstPresets::StoreInstalledOnly(bool on)
{
    if (Data::Dynamic* store = Settings()) Quib::Detail::StoreFlag(*store, kInstalledOnlySetting, on);
}

void VstPresets::OnVstRegistryNotification(u32 value)
{
    // The installed-only listing depends on the registry's plug-in list, so other notifications
    // are ignored.
    if (value == Engine::PluginRegistry::kListChanged) database.Refresh();
}

void VstPresets::OnFilter(Table::Results& results)
{
    if (!installedOnly) return;
    Array<u32> installed;
    for (const Data::Dynamic& record : registry->GetPlugins())
    {
        const ArrayViewOfType<const u8> format = Record::GetField(record, Record::kFormat);
        // The size is tested as well because ReadU32 gives 0 for a short field, which would
        // otherwise be compared like a real format.
        if (format.size >= 4 && ReadU32(format) == Engine::kFormatVST2.value)
            installed.Push(Record::GetU32(record, Record::kPluginID));
    }
    // The binary search below needs ascending order.
    std::sort(installed.begin(), installed.end());

    const Table& table = *results.table;
    Table::Results kept(table);
    // A starting capacity, not a limit: 300 records reserve 300 places, 5000 reserve 1024, and
    // Push adds beyond that.
    kept.rows.template DoAllocate<false>(std::min(table.GetRecordCount(), 1024u));
    // Without the plug-in column nothing can be matched and the listing becomes empty. Rows that
    // match keep their order.
    if (const Quib::Database::Column* column = table.FindColumn(Lirrow::kVstID))
        for (u32 row : results.rows)
            if (std::binary_search(installed.begin(), installed.end(), ReadU32(table.GetField(row, *column))))
                kept.rows.Push(row);
    results.rows.Swap(kept.rows);
}

// The layout is 16 skipped bytes, a key count in one byte, that many u32 keys, then items: a u32
// ID followed by an s32 length and the bytes for each key. After a false return the package may
// hold whatever was read up to the failure.
bool VstPresets::ReadChunkPackage(ArrayViewOfType<const u8> bytes, Package& package)
{
    if (bytes.size < 9) return false;
    Data::Decoder decoder(bytes);
    decoder.Skip(16);
    const u8 keyCount = decoder.Read<u8>();
    // The count is checked against the bytes left before the loop trusts it: 200 keys need 800
    // bytes.
    if (decoder.HasFailed() || !decoder.CanHold(keyCount, 4)) return false;
    for (u32 i = 0; i < keyCount; ++i)
        package.keys.Push(Key(decoder.Read<u32>()));
    const u32 total = decoder.GetRemaining();
    // Fewer than nine bytes left end the list and still count as success. The bound also means
    // total is at least 9 here, so the divisor below is never zero.
    while (decoder.GetRemaining() >= 9)
    {
        // Taken before the item's ID is read, so the first item has 0. With a total of 108 and 58
        // bytes left it is 50 / 100, or 0.5; the value stays below 1.
        const float progress = float(double(total - decoder.GetRemaining()) / double(total - 8));
        package.items.Push(Tuple<u32, float>(decoder.Read<u32>(), progress));
        for (u32 k = 0; k < keyCount; ++k)
        {
            const s32 length = decoder.Read<s32>();
            // Rejected before the cast, which would turn -1 into 4294967295.
            if (length < 0) return false;
            const u8* data = decoder.Take(static_cast<u32>(length));
            if (decoder.HasFailed()) return false;
            package.chunks.Push(ArrayViewOfType<const u8>(data, static_cast<u32>(length)));
        }
    }
    return true;
}

bool VstPresets::InstallChunkPackage(const Quib::DownloadManager::Item&, ArrayViewOfType<const wchar_t> path,
                                     float& progress, Nimbrel::Database& database)
{
    // The package is read whole before any file is written, so a damaged one leaves nothing.
    const Array<u8> bytes = File::Open(path);
    // The chunks are views into the bytes above, which must therefore outlive the last Save.
    Package package;
    if (!ReadChunkPackage(bytes.GetView(), package)) return false;
    // The progress is written on the download worker while others may read it, hence the atomic
    // access to a plain float.
    std::atomic_ref<float> shared(progress);
    const u32 keyCount = package.keys.GetSize();
    for (u32 i = 0; i < package.items.GetSize(); ++i)
    {
        const u32 id = Get<0>(package.items[i]);
        shared.store(Get<1>(package.items[i]), std::memory_order_relaxed);
        File::CreatePath(database.GetItemFolder(id).GetView());
        // Chunks lie flat, item by item: with two keys, the second chunk of item 3 is at 3 * 2 + 1
        // = 7. A failed write ends the install and leaves the files already written.
        for (u32 k = 0; k < keyCount; ++k)
            if (!File::Save(database.GetChunkPath(id, package.keys[k]).GetView(), package.chunks[i * keyCount + k]))
                return false;
    }
    return true;
}

void VstPresets::GetItemPaths(const Table::ConstRecord& record, Array<wchar_t>& presetPath, Array<wchar_t>& previewPath)
{
    const Table& table = record.GetTable();
    u32 id = 0;
    // The unique ID is the first column. It is copied bytewise, so the record data need not be
    // aligned.
    if (!table.GetColumns().Empty())
        std::memcpy(&id, record.GetData() + table.GetColumns()[0]->GetOffset(), 4);
    Quib::Database* base = table.GetDatabase();
    Nimbrel::Database* owner = base && base->Is<Nimbrel::Database>() ? static_cast<Nimbrel::Database*>(base) : nullptr;
    // A table outside a record database has no chunk folders; both outputs are cleared so that no
    // earlier path survives in them.
    if (!owner)
    {
        presetPath.Clear();
        previewPath.Clear();
        return;
    }
    presetPath = owner->GetChunkPath(id, Lirrow::kContent);
    previewPath = owner->GetChunkPath(id, Lirrow::kPreview);
}

VstPresets::PathsFn VstPresets::FindPathsFn(const Nimbrel::Database& database)
{
    const PathsHolder* holder = FindObject<PathsHolder>(database);
    return holder ? holder->GetValue() : nullptr;
}

void VstPresets::StorePathsFn(Nimbrel::Database& database, PathsFn fn)
{
    PathsHolder* holder = FindObject<PathsHolder>(database);
    if (!holder)
    {
        holder = new (*Strova::Detail::kStandardAllocator) PathsHolder(nullptr);
        database.OnStoreObject(Address(Data::Detail::TypeIndexOf<PathsHolder>(), Key()), Reference<Object>(holder));
    }
    // Reached with an old or a new holder, so a later call replaces the function in place.
    holder->GetValue() = fn;
}

ObjectOf<VstPresets::RenderPreviewsFn>* VstPresets::FindRenderPreviewsHolder(const Data::Dynamic& session)
{
    return FindObject<RenderHolder>(session);
}

ObjectOf<VstPresets::RenderPreviewsFn>& VstPresets::AquireRenderPreviewsHolder(Data::Dynamic& session)
{
    RenderHolder* holder = FindObject<RenderHolder>(session);
    if (!holder)
    {
        // A new holder starts with a null function; until the caller sets one, the menu's
        // "Generate Previews" entry does nothing.
        holder = new (*Strova::Detail::kStandardAllocator) RenderHolder(nullptr);
        session.OnStoreObject(Address(Data::Detail::TypeIndexOf<RenderHolder>(), Key()), Reference<Object>(holder));
    }
    return *holder;
}
} // namespace Tessaline
