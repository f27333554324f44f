// What the user says about modules: edited properties, thumbnails, their contribution to the
// plug-in record database, and the information document.
#include "app/interface/clipboard.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/modules/plugins_extension.h"
#include "app/ui/modules/user_properties.h"
#include "app/ui/modules/user_properties_store.h"
#include "app/utilities.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/file/path.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/system/files/file_system.h"

namespace Tessaline
{
using namespace Strova;
namespace Store = UserPropertiesStore;
namespace Field = Engine::PluginRecord;
using UserProperties::kImage;

namespace
{
void RemoveField(Data::Dynamic& set, Key key) { set.OnRemoveObject(Address(File::ByteArray::GetTypeIndex(), key)); }
} // namespace

Array<u8> ModuleDatabaseImpl::PackProperties() const { return Store::Pack(userProperties); }

// Writes the whole packed map under a single settings key, so a change to userProperties has to be
// made before this call. Without a library the store is skipped, but the rebuild is still queued.
void ModuleDatabaseImpl::PersistUserProperties()
{
    if (Quib::Library* library = Quib::global)
        Quib::Detail::StoreSetting(library->GetSettings(), Store::kStoreKey, PackProperties().GetView());
    QueueRebuild<kOwnEdits>(0);
}

// Replaces the user's entire set for this id; it does not merge into it. For a scanned plug-in, a
// value missing from given is therefore dropped from the stored edits. An id that is neither
// scanned nor built in changes nothing.
void ModuleDatabaseImpl::SetProperties(PluginID id, const Properties& given)
{
    for (const Data::Dynamic& scan : registry->GetPlugins())
    {
        if (ToInternalID(scan) != id) continue;
        Properties working(scan);
        // The comparison runs against the scan after the database step, not against the bare scan.
        // If working holds name "A" and given holds name "A" and vendor "B", only the vendor is
        // kept as an edit.
        ExtractDatabaseProperties(*this, id, working);
        userProperties.Retrieve(id) = UserProperties::ChangedValues(working, given);
        PersistUserProperties();
        return;
    }
    // A built-in has no scan record to compare with, so given is stored unfiltered. Callers must
    // pass the user's own values here, not a merged set.
    if (builtinClasses.Search(id) < 0) return;
    userProperties.Retrieve(id) = given;
    PersistUserProperties();
}

void ModuleDatabaseImpl::ClearUserProperties(PluginID id)
{
    // The file, the cached image and the map entry all go before the last call saves the map and
    // queues the rebuild.
    System::Delete(GetThumbnailPath(id).GetView());
    RemoveKey(imageCache, id);
    RemoveKey(userProperties, id);
    PersistUserProperties();
}

Array<wchar_t> ModuleDatabaseImpl::GetThumbnailPath(PluginID id) const
{
    // The two strings are joined with no separator added here. Saving, deleting and reading a
    // thumbnail all use this path, so they stay in step.
    Array<wchar_t> path(imagesFolder);
    path.Push(Store::ThumbnailName(id).GetView());
    return path;
}

void ModuleDatabaseImpl::SetThumbnail(PluginID id, const Thumbnail& bitmap, Key origin)
{
    const Array<wchar_t> path = GetThumbnailPath(id);
    ThumbnailBitmap copy(bitmap);
    // A bitmap that cannot be turned into a thumbnail returns before anything is written, so the
    // previous file and edits survive.
    if (!MakeThumbnail(copy, true)) return;
    File::Save(path.GetView(), RAZ::Detail::EncodeGLX(copy.Get<0>(), copy.Get<1>().GetView()).GetView());
    // A built-in has no merged set: starting from it would drop the user's other values.
    Properties edited(builtinClasses.Search(id) >= 0 ? GetUserProperties(id) : GetProperties(id));
    Field::SetU32(edited, kImage, origin.value);
    // The cached picture is dropped first because SetProperties queues the rebuild.
    RemoveKey(imageCache, id);
    SetProperties(id, edited);
    // The thumbnail is already saved at this point; the early returns below only skip the upload
    // list.
    if (!CheckFeature("Automation")) return;
    Quib::Library* library = Quib::global;
    if (!library) return;
    Array<PluginID> list = Store::UnpackIDs(Quib::Detail::GetSetting(library->GetSettings(), Store::kUploadListKey));
    Array<PluginID> kept;
    // Filtering and then appending keeps the id in the list once, at the end: 3, 5, 7 with id 5
    // becomes 3, 7, 5.
    for (PluginID listed : list)
        if (listed != id) kept.Push(listed);
    kept.Push(id);
    Quib::Detail::StoreSetting(library->GetSettings(), Store::kUploadListKey, Store::PackIDs(kept.GetView()).GetView());
}

void ModuleDatabaseImpl::ClearThumbnail(PluginID id)
{
    System::Delete(GetThumbnailPath(id).GetView());
    Properties edited(builtinClasses.Search(id) >= 0 ? GetUserProperties(id) : GetProperties(id));
    // Leaving the key out is enough, since SetProperties stores nothing for a field that is absent
    // from the set it gets.
    RemoveField(edited, kImage);
    RemoveKey(imageCache, id);
    SetProperties(id, edited);
}

bool ModuleDatabaseImpl::CanUpdateDatabase() const
{
    return pluginsExtension && !pluginDatabase.IsNull() && pluginDatabase->CheckAccess(Nimbrel::kWrite);
}

void ModuleDatabaseImpl::UpdateDatabase(PluginID id)
{
    if (!pluginsExtension) return;
    const Array<wchar_t> path = GetThumbnailPath(id);
    const Array<u8> file = File::Open(path.GetView());
    Thumbnail bitmap;
    // With no thumbnail file the bitmap stays default-constructed and the record update still goes
    // ahead.
    if (!file.Empty()) bitmap = RAZ::Detail::DecodeGLX(file.GetView());
    const Properties merged(GetProperties(id));
    if (merged.GetEntries().Empty()) return;
    // An item the database did not take keeps the user's edits and thumbnail.
    if (!pluginsExtension->UpdateRecord(id, merged, bitmap)) return;
    System::Delete(path.GetView());
    RemoveKey(imageCache, id);
    Properties user(GetUserProperties(id));
    // These edits are dropped once the record is accepted; others, such as favourite parameters,
    // remain in the user's set.
    for (Key key : {UserProperties::kVendor, UserProperties::kName, UserProperties::kCategory, kImage})
        RemoveField(user, key);
    // A set left with no entries is removed from the map instead of being stored empty.
    if (user.GetEntries().Empty())
        RemoveKey(userProperties, id);
    else
        userProperties.Retrieve(id) = user;
    PersistUserProperties();
}

// Scan record and user edits are passed on separately, so the document can tell them apart. An id
// that was not scanned, built-ins included, yields an empty document, not a null reference.
Reference<Data::Dynamic> ModuleDatabaseImpl::GetInfo(PluginID id) const
{
    for (const Data::Dynamic& scan : registry->GetPlugins())
        if (ToInternalID(scan) == id)
            return UserProperties::MakeInfo(id, scan, GetUserProperties(id), File::Open(GetThumbnailPath(id).GetView()).GetView());
    return Reference<Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
}
} // namespace Tessaline
