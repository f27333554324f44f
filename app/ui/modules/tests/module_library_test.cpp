// The module database beside the online library's plug-in table: names from the table, the
// table's notifications, thumbnails downloaded from its items, the engines' first thumbnails,
// the stored user properties and the thumbnail upload.
#include "app/tests/fake_lirrow.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/modules/plugins_extension.h"
#include "app/ui/modules/tests/table_items_db.h"
#include "app/ui/modules/user_properties_store.h"
#include "app/utilities.h"
#include "engine/groups/class_registry.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "ferrisk/engine.h"
#include "nimbrel/metadata.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "orisca/engine.h"
#include "quib/product_folders.h"
#include "quib/settings.h"
#include "quib/library.h"
#include "strova/data/checksum.h"
#include "strova/data/decoder.h"
#include "strova/data/scrambler.h"
#include "strova/file/log.h"
#include "strova/file/path.h"
#include "strova/file/property_set.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/glx/glx.h"
#include "strova/glx/object.h"
#include "strova/glx/resources.h"
#include "strova/file/resource_pool.h"
#include "testing/captured_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using namespace NimbrelTest;
using Tessaline::ModuleDatabaseImpl;
using Tessaline::PluginID;
namespace Field = Tessaline::Engine::PluginRecord;
namespace Store = Tessaline::UserPropertiesStore;

const char kSchema[] = R"(<Properties extensions="Plugins"/>
<Structure>
  <UInt64 id="InternalID"/>
  <CString id="Vendor"/>
  <CString id="Name"/>
  <Enum id="Category"><Tag id="Echo"/><Tag id="Synth"/></Enum>
</Structure>)";

// The library's plug-in class; chunk requests wait for the test to answer them.
class LibraryPlugins final : public Testing::TableItemsDB
{
public:
    using TableItemsDB::TableItemsDB;
    // Only the first id and first key are kept, with 0 standing for an empty list. The returned
    // request is a bare object; nothing completes until a test calls `done` or `fail` on the
    // recorded entry.
    Reference<Nimbrel::Request> OnGetChunks(ArrayViewOfType<const u32> ids, ArrayViewOfType<const Key> keys,
                                            const Callback& done, const Callback& fail) const override
    {
        requests.push_back({ids.size ? ids[0] : 0u, keys.size ? keys[0].value : 0u, done, fail});
        return Reference<Nimbrel::Request>(new (*Strova::Detail::kStandardAllocator) Nimbrel::Request());
    }

    struct Asked
    {
        u32 item;
        u32 chunk;
        Callback done;
        Callback fail;
    };
    // Mutable because `OnGetChunks` is const and still has to record what it was asked.
    mutable std::vector<Asked> requests;

private:
    std::string Schema() const override { return kSchema; }
};

struct Row
{
    u64 id;
    std::string vendor, name, category;
};

std::string Text(ArrayViewOfType<const u8> bytes) { return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size); }
// The view points into the string's own storage. A temporary such as `Bytes("Acme")` is valid only
// to the end of the full expression it appears in.
ArrayViewOfType<const u8> Bytes(const std::string& text) { return {reinterpret_cast<const u8*>(text.data()), u32(text.size())}; }

// An opaque bitmap of w by h pixels whose colour bytes vary.
RAZ::Detail::DecodedBitmap Picture(int w, int h)
{
    RAZ::Detail::DecodedBitmap picture;
    picture.Get<0>() = System::BitmapInfo{w, h, 2, 1};
    picture.Get<1>().SetSize(u32(w * h * 4));
    // Every fourth byte is alpha and stays 255. The others wrap at 256: bytes 0 to 3 are 1, 14,
    // 27, 255. Tests compare these bytes after a round trip through a codec, so a swapped or
    // shifted channel would show.
    for (u32 i = 0; i < picture.Get<1>().GetSize(); ++i)
        picture.Get<1>()[i] = i % 4 == 3 ? u8(255) : static_cast<u8>(i * 13 + 1);
    return picture;
}

// `SetUp` deliberately stops short of opening the module database. A test first arranges scans,
// rows, settings and files, then calls `OpenDatabase`, because the start reads them. Releasing
// `database` and opening again plays a second start within one test.
class ModuleLibrary : public NimbrelFixture
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        registry = &Tessaline::Engine::PluginRegistry::Aquire(false);
        Open();
        session->RegisterNamespace("Lirrow", &Nimbrel::EnumNull, &Nimbrel::Create<LibraryPlugins>);
        Tessaline::RegisterVeskNimbrelExtensions();
        Reference<Nimbrel::Database> found = session->Retrieve(Key("Lirrow"), Key("plugins"));
        // The cast holds because the namespace was registered just above with `LibraryPlugins` as
        // the class to create.
        plugins = Reference<LibraryPlugins>(static_cast<LibraryPlugins*>(found.Get()));
    }
    void TearDown() override
    {
        database = Reference<Tessaline::ModuleDatabase>();
        // The handlers hold the database that records them.
        if (!plugins.IsNull()) plugins->requests.clear();
        plugins = Reference<LibraryPlugins>();
        registry = Reference<Tessaline::Engine::PluginRegistry>();
        Tessaline::DropFeatures();
        NimbrelFixture::TearDown();
    }
    Tessaline::Engine::PluginRegistryImplBase& Registry()
    {
        // The implementation class is needed to reach `m_records`, which lets the tests write scan
        // results without running a scan.
        return static_cast<Tessaline::Engine::PluginRegistryImplBase&>(*registry);
    }
    // One VST2 scan record per name, vendor "Acme"; returns their identities.
    std::vector<PluginID> SetScans(const std::vector<std::string>& names)
    {
        // Each call replaces the earlier scan. The identities come back in the order of `names`,
        // so `ids[i]` belongs to `names[i]`.
        Registry().m_records.Clear();
        std::vector<PluginID> ids;
        for (const std::string& name : names)
        {
            Data::Dynamic& record = Registry().m_records.Push(Data::Dynamic());
            // The name is widened character by character, which suits ASCII names. "Delay" becomes
            // `/p/Delay.so`, and the upload test later expects the last part of this path as the
            // file name.
            const std::wstring path = L"/p/" + std::wstring(name.begin(), name.end()) + L".so";
            Field::SetPath(record, ArrayViewOfType<const wchar_t>(std::wstring_view(path)));
            Field::SetU32(record, Field::kFormat, Tessaline::Engine::kFormatVST2.value);
            // The same four bytes go into every record, so only the path and the name tell the
            // scans apart.
            const u8 pluginID[] = {1, 2, 3, 4};
            Field::SetField(record, Field::kPluginID, {pluginID, 4});
            Field::SetField(record, Field::kVendor, Bytes("Acme"));
            Field::SetField(record, Field::kName, Bytes(name));
            // Taken last, when the record has all its fields.
            ids.push_back(Tessaline::ToInternalID(record));
        }
        return ids;
    }
    void AddRows(const std::vector<Row>& rows, bool notify = false)
    {
        for (const Row& row : rows)
        {
            Reference<Data::Dynamic> metadata(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
            Nimbrel::SetMetaData(*metadata, Nimbrel::UInt64, Key("InternalID"), row.id, false);
            Nimbrel::SetMetaData(*metadata, Nimbrel::CString, Key("Vendor"), View(row.vendor), false);
            Nimbrel::SetMetaData(*metadata, Nimbrel::CString, Key("Name"), View(row.name), false);
            // An empty category is left out of the metadata altogether, which makes the row an
            // untagged one.
            if (!row.category.empty())
                Nimbrel::SetMetaData(*metadata, Nimbrel::Enum, Key("Category"), View(row.category), false);
            Nimbrel::Database::Chunks chunks;
            chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(*metadata));
            plugins->AddItem(chunks);
        }
        // Marked once, after all rows are in. A notification about a table that has not moved
        // leads to no rebuild, so the mark has to come before the message below.
        plugins->GetTable().MarkChanged();
        if (notify) plugins->messages.Notify(ArrayViewOfType<const wchar_t>());
    }
    ModuleDatabaseImpl& OpenDatabase()
    {
        // The member keeps the database alive, and the returned reference is good only while it
        // does. After `database` is reset, references from earlier calls must not be used.
        database = &Tessaline::ModuleDatabaseHolder::Acquire();
        return static_cast<ModuleDatabaseImpl&>(*database);
    }
    void SetFeature(const char* name, bool on)
    {
        auto& entries = Tessaline::GetFeatures().entries;
        const u32 key = Key(std::string_view(name)).value;
        // The entries are kept sorted by key. With keys 3 and 9 present, 5 is inserted before 9; a
        // key already there is overwritten, so no duplicate arises.
        auto at = std::lower_bound(entries.begin(), entries.end(), key, [](const auto& e, u32 k) { return e.first < k; });
        if (at != entries.end() && at->first == key)
            at->second = on;
        else
            entries.insert(at, {key, on});
    }
    Data::Dynamic& Settings() { return library->GetSettings(); }
    std::string Merged(ModuleDatabaseImpl& db, PluginID id, const char* key)
    {
        // The text is copied out within the same expression, so the result does not depend on how
        // long the merged properties live.
        return Text(Field::GetField(db.GetProperties(id), Key(std::string_view(key))));
    }
    // Each wide character is cut to one `char`, so this suits ASCII paths.
    static std::string Native(const Array<wchar_t>& path) { return std::string(path.begin(), path.end()); }
    // Gives every built-in record a thumbnail file, so only plug-ins count as missing.
    static void GiveBuiltinsThumbnails(ModuleDatabaseImpl& db)
    {
        // One byte is no picture, but the count of missing thumbnails depends on the file being
        // there and not on its content.
        for (const auto& entry : db.builtinClasses)
            File::Save(db.GetThumbnailPath(entry.key).GetView(), Bytes("x"));
    }

    Testing::FakeLirrow lirrow;
    Reference<Tessaline::Engine::PluginRegistry> registry;
    Reference<LibraryPlugins> plugins;
    Reference<Tessaline::ModuleDatabase> database;
};

TEST_F(ModuleLibrary, TableNamesReplaceTheScanAndUserNamesReplaceTheTable)
{
    const auto ids = SetScans({"Delay", "Synth", "Chorus"});
    // The second row of one identity wins; a row of no scanned plug-in is ignored.
    AddRows({{ids[0], "Old", "Old", ""}, {ids[0], "Echoware", "Tape Delay", "Echo"}, {7, "Nobody", "None", "Synth"},
             {ids[2], "Acme", "Chorus", ""}});
    ModuleDatabaseImpl& db = OpenDatabase();
    EXPECT_EQ(lirrow.calls, std::vector<std::string>{"start"});
    ASSERT_NE(db.pluginsExtension, nullptr);
    // Four rows carry three identities, as `ids[0]` occurs twice. Identity 7 is indexed too,
    // although no scanned plug-in uses it.
    EXPECT_EQ(db.rowByID.GetSize(), 3u);

    EXPECT_EQ(Merged(db, ids[0], "Vendor"), "Echoware");
    EXPECT_EQ(Merged(db, ids[0], "Name"), "Tape Delay");
    EXPECT_EQ(Merged(db, ids[0], "Category"), "Echo");
    EXPECT_EQ(Merged(db, ids[1], "Name"), "Synth") << "no row: the scan's values stand";
    EXPECT_EQ(Merged(db, ids[2], "Category"), "") << "an untagged row has an empty category";
    const auto* record = db.GetRecordByPluginID(ids[0], nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::wstring(record->category.begin(), record->category.end()), L"Echo");
    EXPECT_EQ(std::wstring(record->vendor.begin(), record->vendor.end()), L"Echoware");

    // The user's edits are measured against the table's values and win over them.
    Data::Dynamic edited(db.GetProperties(ids[0]));
    // `edited` starts as a copy of all merged values, so "My Delay" against the table's "Tape
    // Delay" is the one difference left to store.
    Field::SetField(edited, Field::kName, Bytes("My Delay"));
    db.SetProperties(ids[0], edited);
    EXPECT_EQ(db.GetUserProperties(ids[0]).GetEntries().GetSize(), 1u) << "only the name differs from the table";
    // Called directly, so the merged values can be checked without waiting for a tick.
    ModuleDatabaseImpl::DoRebuild(&db);
    EXPECT_EQ(Merged(db, ids[0], "Name"), "My Delay");
    EXPECT_EQ(Merged(db, ids[0], "Vendor"), "Echoware");
}

TEST_F(ModuleLibrary, TableNotificationsRebuildOnceAndOnlyWhenTheTableMoved)
{
    SetScans({"Delay"});
    ModuleDatabaseImpl& db = OpenDatabase();
    int changes = 0;
    // The counter and the log capture both begin after the database has opened, so its own start
    // is not counted.
    SignalListener<> counting(db.GetChangeSignal(), [&] { ++changes; });
    Testing::CapturedChannel log(File::log);

    registry->GetSignal().Notify(Tessaline::Engine::PluginRegistry::kListChanged);
    registry->GetSignal().Notify(Tessaline::Engine::PluginRegistry::kListChanged);
    AddRows({{1, "A", "B", ""}}, true);
    // Three notices have arrived by now, two from the registry and one from the table. They only
    // ask for a rebuild; the next tick carries out a single one for all of them.
    EXPECT_EQ(changes, 0);
    Tick();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(log.Count("ModuleDatabaseImpl REBUILD"), 1);
    EXPECT_EQ(db.rowByID.GetSize(), 1u) << "the rebuild read the new row";

    // A message with the table as it was ("Missing chunk", a user message) is no change.
    plugins->messages.Notify(ArrayViewOfType<const wchar_t>(L"Missing chunk"));
    Tick(2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(log.Count("ModuleDatabaseImpl REBUILD"), 1);
}

// Nine and eight missing thumbnails lie on either side of the limit: nine are requested at once,
// eight are queued until a scan finishes.
TEST_F(ModuleLibrary, ManyMissingThumbnailsDownloadDuringTheRebuildFewWaitForTheScan)
{
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i)
        names.push_back("Plug" + std::to_string(i));
    const auto ids = SetScans(names);
    std::vector<Row> rows;
    for (u32 i = 0; i < ids.size(); ++i)
        rows.push_back({ids[i], "Acme", names[i], ""});
    AddRows(rows);
    ModuleDatabaseImpl& first = OpenDatabase();
    GiveBuiltinsThumbnails(first);
    // The first database served only to name the built-in thumbnail files. It must go before the
    // next open, so that the start runs again with those files and the flag in place.
    database = Reference<Tessaline::ModuleDatabase>();

    // Nine missing: fetched in the rebuild, one chunk request each, for the thumbnail chunk.
    Quib::Detail::StoreFlag(Settings(), Key(u32(0x22ABDBADu)), true);
    ModuleDatabaseImpl& db = OpenDatabase();
    ASSERT_EQ(plugins->requests.size(), 9u);
    EXPECT_EQ(db.thumbnailQueue.GetSize(), 0u);
    EXPECT_FALSE(db.thumbnailsWanted);
    EXPECT_EQ(db.thumbnailRequests.GetSize(), 9u);
    for (const auto& asked : plugins->requests)
        EXPECT_EQ(asked.chunk, Key("Image").value);
    std::vector<u32> items;
    for (const auto& asked : plugins->requests)
        items.push_back(asked.item);
    // Sorted because the order of the requests is not part of what is checked.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 9})) << "each row's unique id";
    // A pending download is not asked again.
    db.DownloadThumbnail(ids[0], db.GetThumbnailPath(ids[0]));
    EXPECT_EQ(plugins->requests.size(), 9u);

    // Completion saves the chunk in the own format and asks for a rebuild; an empty chunk
    // writes nothing; a failure only clears the entry.
    const auto answer = [&](PluginID id) -> LibraryPlugins::Asked
    {
        const auto row = db.pluginsExtension->FindRecord(id);
        u32 unique = 0;
        // The first column of a row holds the item's unique id, the same number that `OnGetChunks`
        // recorded, and this ties a plug-in identity to its request. `memcpy` reads it whatever
        // the alignment of the row's bytes.
        std::memcpy(&unique, row.GetData() + plugins->GetTable().GetColumns()[0]->GetOffset(), 4);
        for (const auto& asked : plugins->requests)
            if (asked.item == unique) return asked;
        ADD_FAILURE() << "no request for the item";
        // `ADD_FAILURE` does not leave the lambda, which still has to return something. This needs
        // at least one recorded request.
        return plugins->requests[0];
    };
    const auto picture = Picture(8, 6);
    const auto first0 = answer(ids[0]);
    const std::string chunkPath = Native(plugins->GetChunkPath(first0.item, Key("Image")));
    // An output stream does not create folders, so the chunk's folder has to exist before the file
    // is written.
    std::filesystem::create_directories(std::filesystem::path(chunkPath).parent_path());
    {
        const Array<u8> png = RAZ::Detail::EncodePNG(picture.Get<0>(), picture.Get<1>().GetView(), true);
        // The stream is a temporary and closes at the end of this statement, so the whole file is
        // on disk before `done` is called.
        std::ofstream(chunkPath, std::ios::binary).write(reinterpret_cast<const char*>(png.GetData()), png.GetSize());
    }
    int changes = 0;
    SignalListener<> counting(db.GetChangeSignal(), [&] { ++changes; });
    first0.done();
    const Array<u8> saved = File::Open(db.GetThumbnailPath(ids[0]).GetView());
    const auto decoded = RAZ::Detail::DecodeGLX(saved.GetView());
    EXPECT_EQ(decoded.Get<0>().width, 4) << "in points";
    EXPECT_EQ(decoded.Get<0>().density, 2u) << "stored at density 2";
    // The pixels arrive unchanged: 8 pixels at density 2 are 4 points wide, and nothing was
    // resampled.
    EXPECT_TRUE(decoded.Get<1>() == picture.Get<1>());
    EXPECT_EQ(db.thumbnailRequests.Search(ids[0]), -1);
    answer(ids[1]).done();
    EXPECT_FALSE(std::filesystem::exists(Native(db.GetThumbnailPath(ids[1])))) << "no chunk file: nothing written";
    answer(ids[2]).fail();
    EXPECT_EQ(db.thumbnailRequests.Search(ids[2]), -1);
    // Nine requests less the three answered. Success, empty chunk and failure each remove their
    // entry, so a later download of the same plug-in is not taken for a pending one.
    EXPECT_EQ(db.thumbnailRequests.GetSize(), 6u);
    Tick();
    EXPECT_EQ(changes, 1) << "one rebuild for the saved thumbnail";
    std::vector<std::string> paths;
    // Collected while a database is open, because the files are removed further down when there is
    // none to ask for the paths.
    for (PluginID id : ids)
        paths.push_back(Native(db.GetThumbnailPath(id)));
    // A handler that answers after the database went does nothing.
    const auto late = answer(ids[3]);
    database = Reference<Tessaline::ModuleDatabase>();
    late.done();
    // Starts the count of requests from zero and lets go of the handlers, which could otherwise
    // keep the old database alive into the next open.
    plugins->requests.clear();

    // Eight missing wait for the end of the next scan.
    SetScans(std::vector<std::string>(names.begin(), names.begin() + 8));
    // Most of these files were never written. `remove` returns false for a missing file and does
    // not throw.
    for (const std::string& path : paths)
        std::filesystem::remove(path);
    Quib::Detail::StoreFlag(Settings(), Key(u32(0x22ABDBADu)), true);
    ModuleDatabaseImpl& next = OpenDatabase();
    EXPECT_EQ(plugins->requests.size(), 0u);
    EXPECT_EQ(next.thumbnailQueue.GetSize(), 8u);
    // The start of a scan leaves the queue alone; only its end sends the requests and empties it.
    registry->GetSignal().Notify(Tessaline::Engine::PluginRegistry::kScanStarted);
    EXPECT_EQ(plugins->requests.size(), 0u);
    registry->GetSignal().Notify(Tessaline::Engine::PluginRegistry::kScanFinished);
    EXPECT_EQ(plugins->requests.size(), 8u);
    EXPECT_EQ(next.thumbnailQueue.GetSize(), 0u);
}

TEST_F(ModuleLibrary, NoThumbnailStepWithoutRowsAndItsWishWaits)
{
    SetScans({"Delay"});
    Quib::Detail::StoreFlag(Settings(), Key(u32(0x22ABDBADu)), true);
    ModuleDatabaseImpl& db = OpenDatabase();
    // In the test with nine missing thumbnails the step ran and left this false. Here it stays
    // true, so the step is still due once the table has rows.
    EXPECT_TRUE(db.thumbnailsWanted) << "an empty table skips the step";
    EXPECT_EQ(db.thumbnailQueue.GetSize(), 0u);
}

TEST_F(ModuleLibrary, TheFirstStartSeedsTheEngineThumbnails)
{
    // The trailing slash matters, as the file name is appended directly. Only the Ferrisk picture
    // is put here, so that the Orisca engine meets a missing source.
    const std::string source = Home("shared/Morvaine/Tessaline/images/");
    std::filesystem::create_directories(source);
    const auto picture = Picture(64, 40);
    {
        const Array<u8> png = RAZ::Detail::EncodePNG(picture.Get<0>(), picture.Get<1>().GetView(), true);
        std::ofstream(source + "Ferrisk.png", std::ios::binary).write(reinterpret_cast<const char*>(png.GetData()), png.GetSize());
    }
    SetScans({});
    ModuleDatabaseImpl& db = OpenDatabase();
    const auto thumbnail = [&](const Tessaline::Engine::Class& type)
    {
        return RAZ::Detail::DecodeGLX(
            File::Open(db.GetThumbnailPath(Tessaline::BuiltinPluginID(type.classID)).GetView()).GetView());
    };
    const auto ferrisk = thumbnail(Ferrisk::Engine::kClass);
    EXPECT_EQ(ferrisk.Get<0>().width, 32) << "half the pixel size in points";
    EXPECT_EQ(ferrisk.Get<0>().density, 2u);
    EXPECT_TRUE(ferrisk.Get<1>() == picture.Get<1>());
    const std::string orisca = Native(db.GetThumbnailPath(Tessaline::BuiltinPluginID(OriscaX::Engine::kClass.classID)));
    EXPECT_TRUE(std::filesystem::exists(orisca)) << "a missing picture still leaves a thumbnail";
    // The file exists and decodes, but to no pixels at all.
    EXPECT_EQ(thumbnail(OriscaX::Engine::kClass).Get<1>().GetSize(), 0u);

    // Only a start that had to make the folder seeds.
    std::filesystem::remove(orisca);
    database = Reference<Tessaline::ModuleDatabase>();
    OpenDatabase();
    EXPECT_FALSE(std::filesystem::exists(orisca));
}

TEST_F(ModuleLibrary, TheStartReadsTheStoredUserProperties)
{
    const auto ids = SetScans({"Delay"});
    Store::Entries stored;
    Field::SetField(stored.Retrieve(ids[0]), Field::kName, Bytes("Mine"));
    const u8 on = 1;
    // A built-in module's identity comes from its class ID and needs no scan record, so user
    // properties can be stored for it as for a plug-in.
    const PluginID gate = Tessaline::BuiltinPluginID(Tessaline::Engine::kGateClass.classID);
    Field::SetField(stored.Retrieve(gate), Key("Favourite"), {&on, 1});
    Quib::Detail::StoreSetting(Settings(), Store::kStoreKey, Store::Pack(stored).GetView());

    ModuleDatabaseImpl& db = OpenDatabase();
    EXPECT_EQ(Merged(db, ids[0], "Name"), "Mine");
    const auto* record = db.GetRecordByPluginID(gate, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->favourite, 1);
    // Compares the packed form as a whole, so an entry lost, added or altered by the start would
    // show.
    EXPECT_TRUE(db.PackProperties() == Store::Pack(stored)) << "read back as stored";
}

// The upload's items, unscrambled and decoded.
std::vector<Reference<Data::Dynamic>> DecodeUpload(Array<u8> payload)
{
    // The upload is scrambled with the value of the same key that names the stored list. It is
    // unscrambled in place, before the decoder is given its view.
    Data::EncryptDecrypt32(Store::kUploadListKey.value, ArrayViewOfType<u8>(payload.GetData(), payload.GetSize()));
    std::vector<Reference<Data::Dynamic>> items;
    Data::Decoder decoder(payload.GetView());
    while (!decoder.IsAtEnd() && !decoder.HasFailed())
    {
        Reference<Data::Dynamic> item(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        // An item that cannot be read in full is not added. The callers check the number of items,
        // so a damaged payload shows up as a short list.
        if (!File::ibinary->OnStream(decoder, *item)) break;
        items.push_back(item);
    }
    return items;
}

TEST_F(ModuleLibrary, TheUploadListIsCollectedOnceAndSentFromItsEnd)
{
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back("Plug" + std::to_string(i));
    const auto ids = SetScans(names);
    // Opened only to learn where the thumbnails belong, and released before the user entries are
    // stored, so that the next start reads them.
    ModuleDatabaseImpl& setup = OpenDatabase();
    // Every user entry carries 100 KiB of its own, an image and (but the second) a thumbnail.
    const auto picture = Picture(4, 4);
    const std::string big(100 * 1024, 'n');
    Store::Entries stored;
    for (u32 i = 0; i < ids.size(); ++i)
    {
        Data::Dynamic& user = stored.Retrieve(ids[i]);
        Field::SetU32(user, Key("Image"), Key("Custom").value);
        Field::SetField(user, Key("Notes"), Bytes(big));
        if (i == 9) Field::SetField(user, Field::kVendor, Bytes("Mine"));
        if (i != 1)
            File::Save(setup.GetThumbnailPath(ids[i]).GetView(),
                       RAZ::Detail::EncodeGLX(picture.Get<0>(), picture.Get<1>().GetView()).GetView());
    }
    database = Reference<Tessaline::ModuleDatabase>();
    Quib::Detail::StoreSetting(Settings(), Store::kStoreKey, Store::Pack(stored).GetView());

    // Nothing asks: no list.
    ModuleDatabaseImpl* db = &OpenDatabase();
    EXPECT_TRUE(Quib::Detail::GetSetting(Settings(), Store::kUploadListKey).Empty());
    database = Reference<Tessaline::ModuleDatabase>();

    // The beta feature asks once; the entry without a thumbnail file is left out.
    SetFeature("Automation", true);
    db = &OpenDatabase();
    Array<PluginID> list = Store::UnpackIDs(Quib::Detail::GetSetting(Settings(), Store::kUploadListKey));
    std::vector<PluginID> expected;
    for (u32 i = 0; i < ids.size(); ++i)
        if (i != 1) expected.push_back(ids[i]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<PluginID>(list.begin(), list.end()), expected) << "identity order";
    // The default passed is true, so a flag that was never written would fail here. The start must
    // have stored false, and this is what keeps the list from being collected a second time.
    EXPECT_FALSE(Quib::Detail::GetFlag(Settings(), Key(u32(0xC2DD571Cu)), true));
    EXPECT_FALSE(db->uploadRequest.IsNull()) << "the upload started";

    // From the end: the third item passes 256 KiB and ends the batch.
    const Array<PluginID> order(list);
    // Two entries come to a little over 200 KiB and stay under the limit; the third brings the
    // batch above 300 KiB and is still included. Making a batch takes nothing off the stored list.
    ModuleDatabaseImpl::UploadBatch batch = db->MakeUploadBatch();
    ASSERT_EQ(batch.ids.GetSize(), 3u);
    // With nine ids in the list, the batch holds those at positions 8, 7 and 6, in that order.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(batch.ids[i], order[order.GetSize() - 1 - i]);
    const auto items = DecodeUpload(batch.payload);
    ASSERT_EQ(items.size(), 3u);
    const PluginID sent = batch.ids[0];
    const Data::Dynamic& item = *items[0];
    u64 internal = 0;
    std::memcpy(&internal, Field::GetField(item, Key("InternalID")).data, 8);
    EXPECT_EQ(internal, sent);
    EXPECT_EQ(Text(Field::GetField(item, Key("Format"))), "VST2");
    EXPECT_EQ(Text(Field::GetField(item, Key("PluginID"))), std::string("\x01\x02\x03\x04"));
    // Which plug-in comes last depends on the computed identities, so the test looks up its
    // position in `names` and chooses the expected vendor from that.
    const u32 index = u32(std::find(ids.begin(), ids.end(), sent) - ids.begin());
    EXPECT_EQ(Text(Field::GetField(item, Key("Vendor"))), index == 9 ? "Mine" : "Acme") << "the user's vendor first";
    EXPECT_EQ(Text(Field::GetField(item, Key("Name"))), names[index]);
    std::string filename;
    // Low byte first, then a zero: "Pl" becomes P, 0, l, 0.
    for (char c : names[index] + ".so")
        filename += std::string{c, '\0'};
    EXPECT_EQ(Text(Field::GetField(item, Key("Filename"))), filename) << "with its extension, 16 bits a character";
    EXPECT_EQ(Text(Field::GetField(item, Key("Notes"))).size(), big.size()) << "the user's values travel";
    // The thumbnail file is in the own format, but the upload carries it as PNG with the same
    // pixels.
    const auto png = RAZ::Detail::DecodePNG(Field::GetField(item, Key("png")), 1);
    EXPECT_TRUE(png.Get<1>() == picture.Get<1>());

    // No server: the request fails and the list stays for the next start.
    Tick(2);
    list = Store::UnpackIDs(Quib::Detail::GetSetting(Settings(), Store::kUploadListKey));
    EXPECT_EQ(list.GetSize(), expected.size());
    // A reply takes every occurrence of the batch off the list.
    Array<PluginID> doubled(list);
    // The list now has ten entries, one identity twice. Removing the three identities of the batch
    // takes out four entries and leaves six, which is nine less three.
    doubled.Push(batch.ids[1]);
    Quib::Detail::StoreSetting(Settings(), Store::kUploadListKey, Store::PackIDs(doubled.GetView()).GetView());
    ModuleDatabaseImpl::RemoveFromUploadList(batch.ids.GetView());
    list = Store::UnpackIDs(Quib::Detail::GetSetting(Settings(), Store::kUploadListKey));
    EXPECT_EQ(list.GetSize(), expected.size() - 3);
    for (PluginID id : batch.ids)
        EXPECT_EQ(std::count(list.begin(), list.end(), id), 0);
}
} // namespace

namespace
{
// The image the object shows, or null for the placeholder.
const RAZ::Detail::Image* ShownImage(RAZ::Object& object)
{
    // Stays null if the object does not answer the query, so null is tested before the kind, and
    // the kind before the cast. The pointer returned owns nothing and is good only while something
    // else holds the image.
    Strova::Object* found = nullptr;
    object.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Detail::Image>(), Key()), found);
    return found && found->IsKindOf(RAZ::Detail::Image::kObjectType) ? static_cast<RAZ::Detail::Image*>(found) : nullptr;
}

TEST_F(ModuleLibrary, PluginImagesComeFromTheCacheUntilTheThumbnailChanges)
{
    Reference<File::FileSystem> files = File::FileSystem::Create(false);
    Reference<File::ResourcePool> pool = File::ResourcePool::Create(ArrayViewOfType<const char>("images"), *files);
    // The toolkit is built on the pool, and the pool on the file system. Locals are destroyed in
    // reverse order, so each goes before what it was made from.
    Reference<RAZ::Library> toolkit(&RAZ::AquireLibrary(*pool, RAZ::Core::Configuration()));
    const auto ids = SetScans({"Delay", "Synth"});
    ModuleDatabaseImpl& db = OpenDatabase();

    // No thumbnail: the placeholder; an empty table is asked nothing.
    Reference<RAZ::Object> shown = db.CreatePluginImage(ids[0], true);
    EXPECT_EQ(ShownImage(*shown), nullptr);
    EXPECT_TRUE(plugins->requests.empty());
    AddRows({{ids[0], "Acme", "Delay", ""}, {ids[1], "Acme", "Synth", ""}}, true);
    // The rows become known to the database only through the rebuild in this tick; before it, even
    // a call that allows downloading would ask for nothing.
    Tick();
    db.CreatePluginImage(ids[0], false);
    EXPECT_TRUE(plugins->requests.empty()) << "not asked to download";
    db.CreatePluginImage(ids[0], true);
    EXPECT_EQ(plugins->requests.size(), 1u);

    // A thumbnail is made into an image once; the file is not read again until it changes.
    const auto picture = Picture(40, 36);
    const std::string path = Native(db.GetThumbnailPath(ids[1]));
    File::Save(db.GetThumbnailPath(ids[1]).GetView(),
               RAZ::Detail::EncodeGLX(picture.Get<0>(), picture.Get<1>().GetView()).GetView());
    shown = db.CreatePluginImage(ids[1], true);
    const RAZ::Detail::Image* image = ShownImage(*shown);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size.width, 40.0f);
    EXPECT_EQ(image->size.height, 36.0f);
    std::filesystem::remove(path);
    Reference<RAZ::Object> again = db.CreatePluginImage(ids[1], true);
    // Comparing addresses proves that the same image object is shown and not an equal one made
    // anew. The request count below stays at 1, since a cached image needs no download even when
    // one is allowed.
    EXPECT_EQ(ShownImage(*again), image) << "the cached image, the file unread";
    EXPECT_EQ(plugins->requests.size(), 1u);
    // The file is already gone, so once the cached image is dropped the next call can only show
    // the placeholder.
    db.ClearThumbnail(ids[1]);
    EXPECT_EQ(ShownImage(*db.CreatePluginImage(ids[1], false)), nullptr) << "read again after the change";
    // Released here and not left to `TearDown`, which runs after the local toolkit has been
    // destroyed; the database and its cached images have to go first.
    database = Reference<Tessaline::ModuleDatabase>();
}
} // namespace
