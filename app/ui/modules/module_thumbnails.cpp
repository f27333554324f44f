// Thumbnails that come from elsewhere: the engines' first pictures, the downloads from the
// shared plug-in records, and the upload of the user's own.
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/modules/plugins_extension.h"
#include "app/ui/modules/user_properties.h"
#include "app/ui/modules/user_properties_store.h"
#include "engine/groups/class_registry.h"
#include "app/utilities.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "ferrisk/engine.h"
#include "nimbrel/metadata.h"
#include "orisca/engine.h"
#include "quib/library.h"
#include "quib/product_folders.h"
#include "quib/settings.h"
#include "strova/data/encoder.h"
#include "strova/data/scrambler.h"
#include "strova/file/path.h"
#include "strova/file/property_set.h"
#include "strova/file/stream.h"
#include "app/ui/styles.h"
#include "app/ui/shell_hooks.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/glx/desktop.h"
#include "strova/glx/object.h"
#include "strova/glx/resources.h"
#include "strova/glx/utilities.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/files/file_system.h"
#include "zirv/engine.h"

#include <cstring>

namespace Tessaline
{
using namespace Strova;
namespace Store = UserPropertiesStore;
namespace Field = Engine::PluginRecord;

namespace
{
// Collect the upload list once (absent: the beta feature decides).
constexpr Key kCollectUploads{u32(0xC2DD571Cu)};
// One request carries at most one item beyond this much payload.
constexpr u32 kUploadBudget = 262144;
constexpr Key kPng{"png"};
constexpr Key kContent{"content"};

// Null while the library's global object does not exist; the upload functions then do nothing.
Data::Dynamic* GlobalStore() { return Quib::global ? &Quib::global->GetSettings() : nullptr; }

ArrayViewOfType<const u8> Bytes(const void* data, u32 size) { return {static_cast<const u8*>(data), size}; }

// Looks only at the user's property, not at the thumbnail file. The upload code checks both,
// because either can be there without the other.
bool HasImage(const Data::Dynamic& user) { return !Field::GetField(user, UserProperties::kImage).Empty(); }

// The style-modifier slot of the thumbnail's magnification.
constexpr Key kMagnificationSlot{u32(0xA6CC0930u)};

// "PluginBrowser" > "Item" > the child of the product sheet, or the null style.
const RAZ::Style& BrowserItemStyle(const char* child)
{
    // Each step goes one level down. A missing level makes the pointer null, the remaining names
    // are skipped, and the null style is returned.
    const RAZ::Style* style = Styles::IsAwake() && styles ? styles->sheet.Get() : nullptr;
    for (const char* name : {"PluginBrowser", "Item", child})
        if (style) style = style->QueryChildByID(Key(std::string_view(name)), nullptr);
    return style ? *style : *Strova::Detail::NullInstance<RAZ::Style>::instance;
}

void MakeImage(RAZ::Object& object, RAZ::Detail::Image& image)
{
    // The object takes a reference of its own, so one cached image can be shown by several objects
    // and outlives its cache entry while one of them holds it.
    object.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Detail::Image>(), Key()), Reference<Object>(&image));
    object.SetStyle(BrowserItemStyle("Thumbnail"));
    RAZ::SetMagnification(object, kMagnificationSlot, 4.0f, RAZ::Detail::CStyle::kRenderFalse);
}

// The keep-alive token the download handlers check: the database clears it when it goes.
struct Alive : Object
{
    // Not owned. The handlers hold the token and not the database, so they can still read this
    // pointer, by then null, after the database has let go of them.
    ModuleDatabaseImpl* database;
    explicit Alive(ModuleDatabaseImpl* owner) : database(owner) {}
};
} // namespace

void ModuleDatabaseImpl::SeedEngineThumbnails()
{
    Array<wchar_t> source = velmo::Detail::GetPath(System::kPathSharedSupport, Quib::kMorvaine, kTessaline);
    source.Push(ArrayViewOfType<const wchar_t>(L"images"));
    source.Push(File::kStroke);
    const struct
    {
        const wchar_t* name;
        const Engine::Class& type;
    } engines[] = {{L"Ferrisk", Ferrisk::Engine::kClass}, {L"Orisca", OriscaX::Engine::kClass}, {L"Zirv", Zirv::Engine::kClass}};
    for (const auto& engine : engines)
    {
        Array<wchar_t> path(source);
        path.Push(ArrayViewOfType<const wchar_t>(std::wstring_view(engine.name)));
        path.Push(ArrayViewOfType<const wchar_t>(L".png"));
        // A missing or broken picture still leaves a (0 by 0) thumbnail.
        const RAZ::Detail::DecodedBitmap bitmap = RAZ::Detail::DecodePNG(File::Open(path.GetView()).GetView(), 2);
        // Saved under the identity BuiltinPluginID gives the engine's class, which is where
        // CreatePluginImage looks when it is asked for that module.
        File::Save(GetThumbnailPath(BuiltinPluginID(engine.type.classID)).GetView(),
                   RAZ::Detail::EncodeGLX(bitmap.Get<0>(), bitmap.Get<1>().GetView()).GetView());
    }
}

void ModuleDatabaseImpl::QueueMissingThumbnails()
{
    // An early return leaves thumbnailsWanted set, so a later call tries again once the table has
    // records and the extension is there.
    if (!thumbnailsWanted || pluginDatabase.IsNull() || pluginDatabase->GetTable().GetRecordCount() == 0 ||
        !pluginsExtension)
        return;
    for (const auto& item : records)
    {
        if (item.value.versions.Empty()) continue;
        // Only the first version in signature order gets a thumbnail here, even if the record has
        // several.
        const PluginID id = item.value.versions.GetFirst().value;
        Array<wchar_t> path = GetThumbnailPath(id);
        // Skips files that exist and downloads that are running. The queue is keyed by identity,
        // so a version already waiting is not added twice.
        if (!System::Exists(path.GetView()) && thumbnailRequests.Search(id) < 0) thumbnailQueue.Retrieve(id) = std::move(path);
    }
    // A few wait for the end of the scan; many are worth fetching now.
    if (thumbnailQueue.GetSize() > 8) DownloadQueue();
    thumbnailsWanted = false;
}

void ModuleDatabaseImpl::DownloadQueue()
{
    // The member is emptied before the first request starts. Whatever is queued while the loop
    // runs lands in the member and does not disturb the iteration.
    Sequence<PluginID, Array<wchar_t>> queue;
    queue.Swap(thumbnailQueue);
    for (const auto& entry : queue)
        DownloadThumbnail(entry.key, entry.value);
}

void ModuleDatabaseImpl::DownloadThumbnail(PluginID id, const Array<wchar_t>& path)
{
    // One download per version at a time: the entry in thumbnailRequests marks it as running until
    // finish removes it.
    if (thumbnailRequests.Search(id) >= 0 || !pluginsExtension || pluginDatabase.IsNull()) return;
    const Plugins::Row row = pluginsExtension->FindRecord(id);
    // Nothing has been marked as running yet, so a later call can look for the record again.
    if (!row.IsValid()) return;
    const Quib::Database::Table& table = pluginDatabase->GetTable();
    u32 uniqueID = 0;
    if (!table.GetColumns().Empty())
    {
        const auto field = Nimbrel::GetRecordField(row, *table.GetColumns()[0]);
        // The first column holds the number GetChunks and GetChunkPath use for the record. Copying
        // the bytes avoids relying on the field's alignment; a field shorter than four bytes
        // leaves 0.
        if (field.size >= 4) std::memcpy(&uniqueID, field.data, 4);
    }
    // Made by the first download and shared by the later ones until DropDownloads lets go of it.
    if (aliveToken.IsNull())
        aliveToken = Reference<Object>(new (*Strova::Detail::kStandardAllocator) Alive(this));
    Reference<Object> alive(aliveToken);
    Reference<Nimbrel::Database> database(pluginDatabase);
    const Array<wchar_t> target(path);
    // Both outcomes go through here: the entry is removed so the version can be requested again,
    // and the result is null if the database has let go of its downloads.
    const auto finish = [alive, id]() -> ModuleDatabaseImpl*
    {
        ModuleDatabaseImpl* owner = static_cast<Alive&>(*alive).database;
        if (owner) RemoveKey(owner->thumbnailRequests, id);
        return owner;
    };
    const Nimbrel::Database::Callback done = [database, alive, id, uniqueID, target, finish]()
    {
        // Locals: the handler goes with its request, which the finish releases.
        const Reference<Nimbrel::Database> source(database);
        const Array<wchar_t> destination(target);
        // The chunk is read from the file the plug-in record database keeps for it; the handler
        // itself is given no data.
        const Array<u8> bytes = File::Open(source->GetChunkPath(uniqueID, Plugins::kImage).GetView());
        ModuleDatabaseImpl* owner = finish();
        // Without a chunk file the old thumbnail and the cached image stay as they are.
        if (!owner || bytes.Empty()) return;
        const RAZ::Detail::DecodedBitmap bitmap = RAZ::Detail::DecodeBitmap(bytes.GetView(), 2);
        File::Save(destination.GetView(), RAZ::Detail::EncodeGLX(bitmap.Get<0>(), bitmap.Get<1>().GetView()).GetView());
        // The cached image was made from the previous file. Without this, CreatePluginImage would
        // go on showing it and never open the new one.
        RemoveKey(owner->imageCache, id);
        owner->QueueRebuild<kOwnEdits>(0);
    };
    const Nimbrel::Database::Callback fail = [finish]() { finish(); };
    // A back end may answer before it returns: the entry is there first, and stays only while
    // the request runs.
    thumbnailRequests.Retrieve(id) = Reference<Nimbrel::Request>();
    const Key keys[] = {Plugins::kImage};
    const u32 ids[] = {uniqueID};
    Reference<Nimbrel::Request> request = pluginDatabase->GetChunks({keys, 1}, {ids, 1}, done, fail);
    // If a handler has already run, the entry is gone and the finished request is not put back;
    // otherwise the version would count as running forever.
    if (Reference<Nimbrel::Request>* slot = thumbnailRequests.SearchValue(id)) *slot = std::move(request);
}

// Tries the cached image, then the thumbnail file, then the placeholder. A download does not hold
// the call up: unless it is answered at once, the object returned keeps the placeholder, and the
// rebuild requested at the end is the cue to ask again.
Reference<RAZ::Object> ModuleDatabaseImpl::CreatePluginImage(PluginID id, bool download)
{
    // Images live on the GPU.
    RAZ::Core::Context context;
    Reference<RAZ::Object> object(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    if (Reference<Object>* cached = imageCache.SearchValue(id))
    {
        MakeImage(*object, static_cast<RAZ::Detail::Image&>(**cached));
    }
    else
    {
        const Array<wchar_t> path = GetThumbnailPath(id);
        const Array<u8> file = File::Open(path.GetView());
        RAZ::Detail::DecodedBitmap bitmap;
        // A download starts only when there is no readable file. A file that holds a 0 by 0 bitmap
        // is not replaced; it ends in the placeholder below.
        if (!file.Empty())
            bitmap = RAZ::Detail::DecodeGLX(file.GetView());
        else if (download && !pluginDatabase.IsNull() && pluginDatabase->GetTable().GetRecordCount() > 0 && pluginsExtension)
            DownloadThumbnail(id, path);
        const System::BitmapInfo& info = bitmap.Get<0>();
        System::Renderer* renderer = RAZ::Core::desktop ? RAZ::Core::desktop->renderer : nullptr;
        // Null without a renderer, for an empty bitmap, or when the header and the pixel data do
        // not pass VerifyBitmap, so Write only sees a verified pair.
        System::Canvas* canvas = renderer && info.width > 0 && !bitmap.Get<1>().Empty() &&
                                         RAZ::Detail::VerifyBitmap(info, bitmap.Get<1>().GetView())
                                     ? renderer->CreateBitmap(true, true)
                                     : nullptr;
        if (canvas)
        {
            canvas->SetSize(System::Size<int>{info.width, info.height}, static_cast<int>(info.density));
            canvas->Write(info, bitmap.Get<1>().GetView());
            // A graphic over the whole texture, sized in points as the bitmap says.
            const RAZ::Size size(static_cast<float>(info.width), static_cast<float>(info.height));
            const System::Rect<float> source{0.0f, 0.0f, size.width, size.height};
            const System::Rect<float> unit{0.0f, 0.0f, 1.0f, 1.0f};
            System::Graphic& graphic = canvas->CreateTextures(&source, &unit, 1);
            Reference<Object> image(new (*Strova::Detail::kStandardAllocator) RAZ::Detail::Image(*canvas, graphic, size));
            // Only real images enter the cache, never the placeholder; BrowserPicture relies on
            // this to tell the two apart.
            imageCache.Retrieve(id) = image;
            MakeImage(*object, static_cast<RAZ::Detail::Image&>(*image));
        }
        else
        {
            object->SetStyle(BrowserItemStyle("Internal"));
            RAZ::SetMagnification(*object, kMagnificationSlot, 2.0f, RAZ::Detail::CStyle::kRenderFalse);
        }
    }
    object->Update();
    object->Redraw();
    return object;
}

void ModuleDatabaseImpl::DropDownloads()
{
    // The pointer is cleared before the requests are released, so a handler that runs during or
    // after the release finds null and leaves the map alone. The next download makes a new token.
    if (!aliveToken.IsNull()) static_cast<Alive&>(*aliveToken).database = nullptr;
    aliveToken = Reference<Object>();
    thumbnailRequests.Clear();
}

void ModuleDatabaseImpl::CollectUploadList()
{
    Data::Dynamic* store = GlobalStore();
    if (!store) return;
    // A stored setting decides by its value; only a missing one asks the feature. While the
    // feature is off nothing is stored, so the question comes up again at the next call.
    const bool collect = Quib::Detail::GetSetting(*store, kCollectUploads).Empty()
                             ? CheckFeature("Automation")
                             : Quib::Detail::GetFlag(*store, kCollectUploads, false);
    if (!collect) return;
    Array<PluginID> ids;
    // Needs both the user's image property and a readable file, the same two conditions
    // MakeUploadBatch checks again before sending.
    for (const auto& entry : userProperties)
        if (HasImage(entry.value) && !File::Open(GetThumbnailPath(entry.key).GetView()).Empty()) ids.Push(entry.key);
    Quib::Detail::StoreSetting(*store, Store::kUploadListKey, Store::PackIDs(ids.GetView()).GetView());
    // Stored as false and not removed: a missing setting would ask the feature again and collect
    // the list a second time.
    Quib::Detail::StoreFlag(*store, kCollectUploads, false);
}

ModuleDatabaseImpl::UploadBatch ModuleDatabaseImpl::MakeUploadBatch() const
{
    UploadBatch batch;
    Data::Dynamic* store = GlobalStore();
    if (!store) return batch;
    const Array<PluginID> list = Store::UnpackIDs(Quib::Detail::GetSetting(*store, Store::kUploadListKey));
    Data::Encoder encoder(batch.payload);
    // Goes from the end of the list, so the identities added last are sent first.
    for (u32 i = list.GetSize(); i-- > 0;)
    {
        const PluginID id = list[i];
        const Properties& merged = GetProperties(id);
        const Properties& user = GetUserProperties(id);
        // Skipped identities do not enter batch.ids, so they stay on the stored list and are tried
        // again with a later batch.
        if (merged.GetEntries().Empty() || !HasImage(user)) continue;
        const Array<u8> file = File::Open(GetThumbnailPath(id).GetView());
        if (file.Empty()) continue;
        // Starts from a copy of the user's properties and adds the fields below; the stored
        // properties do not change.
        Properties item(user);
        const RAZ::Detail::DecodedBitmap bitmap = RAZ::Detail::DecodeGLX(file.GetView());
        // The file on disk is in the GLX form; the upload carries the same picture as PNG.
        Field::SetField(item, kPng, RAZ::Detail::EncodePNG(bitmap.Get<0>(), bitmap.Get<1>().GetView(), true).GetView());
        Field::SetField(item, PluginsKeys::kInternalID, Bytes(&id, 8));
        Field::SetField(item, PluginsKeys::kPluginID, Field::GetField(merged, Field::kPluginID));
        const u32 format = Field::GetFormat(merged);
        // Sent as plain text without a terminator: four bytes for the two known formats, none for
        // another one.
        const char* label = format == Engine::kFormatVST3.value ? "VST3" : format == Engine::kFormatVST2.value ? "VST2" : "";
        Field::SetField(item, PluginsKeys::kFormat, Bytes(label, u32(std::strlen(label))));
        for (Key key : {Field::kVendor, Field::kName})
        {
            // The user's edited text wins; an empty one falls back to the merged properties.
            const auto own = Field::GetField(user, key);
            Field::SetField(item, key, own.Empty() ? Field::GetField(merged, key) : own);
        }
        const Array<wchar_t> path = Field::GetPath(merged);
        Array<u16> filename;
        const auto split = File::SplitFilename(path.GetView());
        // wchar_t has four bytes on this platform. Each character is narrowed to sixteen bits,
        // hence two bytes per character in the size below.
        for (wchar_t c : split.Get<1>())
            filename.Push(static_cast<u16>(c));
        Field::SetField(item, PluginsKeys::kFilename, Bytes(filename.GetData(), filename.GetSize() * 2));
        File::ibinary->OnStream(encoder, item);
        batch.ids.Push(id);
        // Tested after the item is in, so a picture larger than the whole budget still goes out.
        // With items of 200000 and 100000 bytes, the second brings the payload to 300000 and ends
        // the batch.
        if (batch.payload.GetSize() > kUploadBudget) break;
    }
    // Done once over the finished payload and in place, because the encoder appends item after
    // item to the same array.
    if (!batch.payload.Empty())
        Data::EncryptDecrypt32(Store::kUploadListKey.value, ArrayViewOfType<u8>(batch.payload.GetData(), batch.payload.GetSize()));
    return batch;
}

void ModuleDatabaseImpl::StartUpload()
{
    UploadBatch batch = MakeUploadBatch();
    // With nothing to send no request is made, and the stored list stays as it is.
    if (batch.payload.Empty()) return;
    Data::Dynamic request;
    Field::SetField(request, kContent, batch.payload.GetView());
    // The reply handler carries these identities and no pointer to the database, so it does not
    // need the database to exist when the reply comes.
    const Array<PluginID> sent(batch.ids);
    // Any reply takes the batch off the list (its meaning is the server's); a failure keeps it
    // for the next start.
    uploadRequest = velmo::Custom(Store::kUploadListKey, request,
                                  [sent](Data::Dynamic&) { RemoveFromUploadList(sent.GetView()); }, [] {});
}

void ModuleDatabaseImpl::RemoveFromUploadList(ArrayViewOfType<const PluginID> sent)
{
    Data::Dynamic* store = GlobalStore();
    if (!store) return;
    // Read again and not taken from the time of sending, so identities added while the request ran
    // are kept.
    const Array<PluginID> list = Store::UnpackIDs(Quib::Detail::GetSetting(*store, Store::kUploadListKey));
    Array<PluginID> kept;
    for (PluginID id : list)
    {
        bool wasSent = false;
        for (PluginID gone : sent)
            wasSent = wasSent || gone == id;
        if (!wasSent) kept.Push(id);
    }
    Quib::Detail::StoreSetting(*store, Store::kUploadListKey, Store::PackIDs(kept.GetView()).GetView());
}

namespace
{
// The plug-in browser's pictures are the catalogue's thumbnails; the browser holds the catalogue
// while it asks.
Reference<RAZ::Object> BrowserPicture(u64 id, bool download, bool& hasImage)
{
    hasImage = false;
    // Acquiring would build the database; without one the browser gets a null reference and
    // hasImage stays false.
    if (!ModuleDatabaseHolder::IsAwake()) return Reference<RAZ::Object>();
    ModuleDatabaseImpl& database = ModuleDatabaseHolder::Acquire();
    Reference<RAZ::Object> picture = database.CreatePluginImage(id, download);
    // Asked after the call, which fills the cache when the file gives an image. False therefore
    // means the picture is the placeholder, possibly with a download running.
    hasImage = database.imageCache.SearchValue(id) != nullptr;
    return picture;
}

// The hook is set while the static objects are initialised. The comma expression only gives the
// assignment a place in an initialiser, and the value itself is always true.
const bool browserPicturesBound = (g_createpluginimage = BrowserPicture, true);
} // namespace
} // namespace Tessaline
