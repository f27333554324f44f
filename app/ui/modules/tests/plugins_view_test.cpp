// The plug-in record extension's view side over the fake record-database view: the menu
// entries and filter options, image download, the export and import folders, and the pane's
// texts, clicks, drops and clipboard.
#include "app/ui/drag_manager.h"
#include "app/ui/modules/plugins_extension.h"
#include "app/ui/modules/plugins_view.h"
#include "app/ui/modules/tests/fake_database_view.h"
#include "app/ui/modules/tests/numbered_database.h"
#include "app/ui/shell/editor.h"
#include "engine/tests/support.h"

#include "nimbrel/metadata.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "platform/panels/panels.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/resources.h"
#include "strova/glx/utilities.h"
#include "strova/glx/standard_messages.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using namespace Strova;
using namespace NimbrelTest;
using ModulesTest::FakeDatabaseView;
using ModulesTest::NumberedDB;
using Tessaline::Plugins;
namespace Keys = Tessaline::PluginsKeys;
namespace Panels = Platform::Panels;

constexpr char kDomainName[] = "viewtest";
constexpr Key kDomain("viewtest");
constexpr u32 kPlugins = 21, kOtherPlugins = 22, kCommunity = 23;
const char kColumns[] = R"(<Structure>
  <UInt64 id="InternalID"/>
  <Binary id="PluginID"/>
  <WString id="Filename"/>
  <CString id="Name"/>
</Structure>)";

std::string Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string Native(const Array<wchar_t>& path) { return std::string(path.begin(), path.end()); }

class PluginsViewTest : public NimbrelFixture
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        NumberedDB::schemas[kPlugins] = std::string(R"(<Properties extensions="Plugins"/>)") + kColumns;
        NumberedDB::schemas[kOtherPlugins] = NumberedDB::schemas[kPlugins];
        NumberedDB::schemas[kCommunity] = std::string(R"(<Properties extensions="PluginsCommunity"/>)") + kColumns;
        Panels::SetBackend(&panels);
        files = File::FileSystem::Create(false);
        pool = File::ResourcePool::Create(ArrayViewOfType<const char>("pluginview"), *files);
        toolkit = &RAZ::AquireLibrary(*pool, RAZ::Core::Configuration());
        Open();
        session->RegisterNamespace(kDomainName, &Nimbrel::EnumNull, &Nimbrel::Create<NumberedDB>);
        Tessaline::RegisterVeskNimbrelExtensions();
    }
    void TearDown() override
    {
        views.clear();
        toolkit = Reference<RAZ::Library>();
        pool = Reference<File::ResourcePool>();
        files = Reference<File::FileSystem>();
        Panels::SetBackend(nullptr);
        NimbrelFixture::TearDown();
    }
    Reference<NumberedDB> Retrieve(u32 classKey)
    {
        Reference<Nimbrel::Database> database = session->Retrieve(kDomain, Key(classKey));
        return Reference<NumberedDB>(static_cast<NumberedDB*>(database.Get()));
    }
    FakeDatabaseView& MakeView(Nimbrel::Database& database)
    {
        views.emplace_back(new (*Strova::Detail::kStandardAllocator) FakeDatabaseView(database));
        views.back()->Equip();
        return *views.back();
    }
    // Adds an item of the identity with a name, and an image when one is given.
    static void AddItem(Nimbrel::Database& database, u64 identity, const std::string& name, const std::string& image = "")
    {
        File::PropertySet metadata;
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt64, Keys::kInternalID, identity, false);
        Nimbrel::SetMetaData(metadata, Nimbrel::Binary, Keys::kPluginID, View("\x01\x02"), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::CString, Keys::kName, View(name), false);
        Nimbrel::Database::Chunks chunks;
        chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(metadata));
        if (!image.empty()) chunks.Insert(Plugins::kImage, Bytes(image));
        database.AddItem(chunks);
    }
    std::string ImageOf(Nimbrel::Database& database, u32 id) { return Read(Native(database.GetChunkPath(id, Plugins::kImage))); }
    u8 StoredFilter()
    {
        const ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(library->GetSettings(), Keys::kFilterSetting);
        return stored.size ? stored[0] : 0xFF;
    }
    static std::vector<u32> Listed(Nimbrel::Database& database)
    {
        const Quib::Database::Table::Results& content = database.GetTable().GetContent();
        return std::vector<u32>(content.rows.begin(), content.rows.end());
    }
    // The names of the items, with their identities and images, in row order.
    static std::vector<std::string> Items(Nimbrel::Database& database)
    {
        std::vector<std::string> items;
        const Quib::Database::Table& table = database.GetTable();
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
        {
            Reference<Data::Dynamic> metadata = Nimbrel::RecordToMetaData(
                Quib::Database::Table::ConstRecord(table, const_cast<u8*>(table.GetRecords().GetData()) + row * table.GetRecordSize(), true));
            u32 id = 0;
            std::memcpy(&id, table.GetField(row, *table.GetColumns()[0]).data, 4);
            const Array<u8>* name = Nimbrel::GetField(*metadata, Keys::kName);
            const Array<u8>* identity = Nimbrel::GetField(*metadata, Keys::kInternalID);
            const Array<u8>* pluginID = Nimbrel::GetField(*metadata, Keys::kPluginID);
            items.push_back(std::string(name->begin(), name->end()) + " " + Hex(identity->GetView()) + " " +
                            Hex(pluginID->GetView()) + " " +
                            Read(Native(database.GetChunkPath(id, Plugins::kImage))));
        }
        return items;
    }
    // Answers the next folder dialog with the folder.
    void AnswerFolder(const std::string& folder) { panels.answers.push_back({true, folder}); }
    // Drops the file on the pane of the view.
    // With asText the payload is of another class than a file list.
    bool Drop(FakeDatabaseView& view, const std::string& path, Key key = RAZ::Keys::kDragDrop, bool asText = false)
    {
        Reference<RAZ::Object> source(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        Reference<Tessaline::DragFilesPayload> payload(new (*Strova::Detail::kStandardAllocator) Tessaline::DragFilesPayload());
        payload->GetValue().Push(Array<wchar_t>(std::wstring(path.begin(), path.end()).c_str()));
        RAZ::Detail::DragPayload& slot = RAZ::Detail::AquireDragPayload(*source);
        Get<0>(slot.GetValue()) = Key(asText ? RunTimeTypeIndex<ObjectOf<Array<wchar_t>>>::value
                                             : RunTimeTypeIndex<Tessaline::DragFilesPayload>::value);
        Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(payload.Get());
        RAZ::Event message(key);
        message.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                              Reference<Strova::Object>(source.Get()));
        return Pane(view).Send(message, Pane(view));
    }
    static RAZ::Object& Pane(FakeDatabaseView& view)
    {
        return static_cast<RAZ::Object&>(*view.GetClientArea(3).GetFirstChild());
    }
    static RAZ::Object& PaneImage(FakeDatabaseView& view)
    {
        return static_cast<RAZ::Object&>(*Pane(view).GetLastChild());
    }
    bool Click(FakeDatabaseView& view, bool right)
    {
        RAZ::MouseDownMsg message(right, false);
        return Pane(view).Send(message, Pane(view));
    }

    Panels::Fake panels;
    Testing::TempFolder temp;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<RAZ::Library> toolkit;
    std::vector<Reference<FakeDatabaseView>> views;
};

TEST_F(PluginsViewTest, EntriesComeFirstInBothMenusAndTheOptionsToggleTheStoredFilter)
{
    Reference<NumberedDB> database = Retrieve(kPlugins);
    AddItem(*database, 5, "a");
    AddItem(*database, 5, "b");
    AddItem(*database, 6, "c", "png");
    FakeDatabaseView& view = MakeView(*database);
    using Entries = std::vector<std::string>;
    EXPECT_EQ(FakeDatabaseView::Entries(*view.BuildMenu(Nimbrel::kMainMenu)),
              (Entries{"Download Images", "-", "Import", "Export", "-", "No Thumbnails", "Duplicates", "View Entry"}));
    EXPECT_EQ(FakeDatabaseView::Entries(*view.BuildMenu(Nimbrel::kResultsMenu)),
              (Entries{"Select All", "Select None", "-", "Download Images", "-", "Import", "Export", "-", "No Thumbnails",
                       "Duplicates"}));
    const u32 property = Data::Detail::TypeIndexOf<ObjectOf<u32>>();
    Object* found = nullptr;
    view.OnQueryObject(Address(property, Key(0xB14E72F6u)), found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<ObjectOf<u32>*>(found)->GetValue(), 256u);

    struct Step
    {
        const char* option;
        u8 stored;
        std::vector<u32> listed;
    } steps[] = {
        {"Duplicates", 2, {0}},          // the first row of the identity seen twice
        {"Duplicates", 0, {0, 1, 2}},    // chosen again: off
        {"Duplicates", 2, {0}},
        {"No Thumbnails", 1, {0, 1}},    // from Duplicates straight to the other
        {"No Thumbnails", 0, {0, 1, 2}},
    };
    for (const Step& step : steps)
    {
        ASSERT_TRUE(FakeDatabaseView::Choose(*view.BuildMenu(Nimbrel::kMainMenu), step.option));
        EXPECT_EQ(StoredFilter(), step.stored) << step.option;
        EXPECT_EQ(Listed(*database), step.listed) << step.option << ": the refreshed extension reads the setting";
    }
}

TEST_F(PluginsViewTest, DownloadImagesAsksForEveryItemAndKeepsOneRequest)
{
    Reference<NumberedDB> database = Retrieve(kPlugins);
    AddItem(*database, 5, "a");
    AddItem(*database, 6, "b");
    FakeDatabaseView& view = MakeView(*database);
    ASSERT_TRUE(FakeDatabaseView::Choose(*view.BuildMenu(Nimbrel::kMainMenu), "Download Images"));
    EXPECT_EQ(database->chunkRequests, 1u);
    EXPECT_EQ(database->requestedIDs, 2u);
}

TEST_F(PluginsViewTest, ExportThenImportReproducesEveryItemWithItsImage)
{
    Reference<NumberedDB> source = Retrieve(kPlugins);
    AddItem(*source, 0x0123456789ABCDEFull, "synth", "\x89PNG one");
    AddItem(*source, 7, "no image");
    AddItem(*source, 8, "delay", "\x89PNG two");
    FakeDatabaseView& view = MakeView(*source);
    const std::string out = temp.Native("out/deeper");
    AnswerFolder(out + "/");
    ASSERT_TRUE(FakeDatabaseView::Choose(*view.BuildMenu(Nimbrel::kMainMenu), "Export"));
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(Read(out + "/efcdab8967452301/886c650d"), "\x89PNG one");
    EXPECT_TRUE(std::filesystem::exists(out + "/efcdab8967452301/a6191f88"));
    EXPECT_FALSE(std::filesystem::exists(out + "/0700000000000000")) << "a row without image is not exported";
    EXPECT_EQ(source->GetTable().GetRecordCount(), 3u) << "a Plugins database keeps its items";

    Reference<NumberedDB> target = Retrieve(kOtherPlugins);
    AddItem(*target, 8, "already here");
    FakeDatabaseView& other = MakeView(*target);
    std::ofstream(out + "/plain-file") << "ignored";
    std::filesystem::create_directories(out + "/abc");                    // decodes to too few bytes
    std::filesystem::create_directories(out + "/0900000000000000");       // no image
    std::ofstream(out + "/0900000000000000/a6191f88") << "meta";
    AnswerFolder(out + "/");
    ASSERT_TRUE(FakeDatabaseView::Choose(*other.BuildMenu(Nimbrel::kMainMenu), "Import"));
    const std::vector<std::string> items = Items(*target);
    ASSERT_EQ(items.size(), 2u) << "the identity 8 is there already; abc and the image-less folder add nothing";
    EXPECT_EQ(items[1], Items(*source)[0]);
}

TEST_F(PluginsViewTest, CommunityExportRemovesOnlyWhatItWroteWhole)
{
    Reference<NumberedDB> database = Retrieve(kCommunity);
    AddItem(*database, 0x0123456789ABCDEFull, "kept", "img");
    AddItem(*database, 8, "moved", "img");
    FakeDatabaseView& view = MakeView(*database);
    const std::string out = temp.Native("community");
    std::filesystem::create_directories(out);
    std::ofstream(out + "/efcdab8967452301") << "a file where the item folder goes";
    AnswerFolder(out + "/");
    ASSERT_TRUE(FakeDatabaseView::Choose(*view.BuildMenu(Nimbrel::kMainMenu), "Export"));
    const std::vector<std::string> items = Items(*database);
    ASSERT_EQ(items.size(), 1u) << "the written item left the community database";
    EXPECT_EQ(items[0].substr(0, 4), "kept") << "the item whose files could not be written stays";
    EXPECT_EQ(Read(out + "/0800000000000000/886c650d"), "img");
}

TEST_F(PluginsViewTest, PaneShowsTheSelectionAndTakesClicksDropsAndTheClipboard)
{
    Reference<NumberedDB> database = Retrieve(kPlugins);
    AddItem(*database, 0x0123456789ABCDEFull, "a", "old");
    AddItem(*database, 6, "b");
    FakeDatabaseView& view = MakeView(*database);
    view.Select({0});
    view.SendItemEvent();
    Pane(view).OnUpdate();
    RAZ::Object& header = static_cast<RAZ::Object&>(*Pane(view).GetFirstChild());
    EXPECT_EQ(Native(RAZ::GetText(header)), "0102") << "the identifier bytes";
    EXPECT_EQ(Native(RAZ::GetText(header, Key("format"))), "efcdab8967452301") << "the identity, least significant byte first";

    // A left click alternates "fit"; a right click opens the menu and leaves it alone.
    EXPECT_TRUE(Click(view, false));
    EXPECT_TRUE(PaneImage(view).CheckState(Key("fit")));
    EXPECT_TRUE(Click(view, false));
    EXPECT_FALSE(PaneImage(view).CheckState(Key("fit")));

    // A PNG made by Pillow, dropped with an item selected, is the item's image byte for byte.
    const std::string png = temp.Native("drop.png");
    const std::string jpg = temp.Native("copy.jpg");
    const Testing::PythonRun made = Testing::RunPython(
        "import sys\nfrom PIL import Image\nImage.new('RGB', (3, 2), (9, 99, 199)).save(sys.argv[1])\n"
        "Image.new('RGB', (4, 4), (200, 10, 10)).save(sys.argv[2], quality=80)\n",
        {}, {png, jpg});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(Drop(view, png, RAZ::Keys::kDragOver)) << "a file list is accepted";
    EXPECT_FALSE(Drop(view, png, RAZ::Keys::kDragOver, true)) << "another payload is refused";
    EXPECT_FALSE(Drop(view, png, RAZ::Keys::kDragDrop, true));
    EXPECT_EQ(ImageOf(*database, 1), "old");
    EXPECT_TRUE(Drop(view, png));
    EXPECT_EQ(ImageOf(*database, 1), Read(png));

    // Save writes the chunk's bytes unchanged, whatever their format; Copy and Paste carry them.
    view.Select({1});
    EXPECT_TRUE(Drop(view, jpg)) << "a JPEG decodes as well";
    EXPECT_EQ(ImageOf(*database, 2), Read(jpg));
    view.Select({});
    EXPECT_FALSE(Drop(view, png)) << "with nothing selected the file is read as a description";
    EXPECT_EQ(database->GetTable().GetRecordCount(), 2u);
    Quib::SetClipboard(Key("Other"), Bytes("x").GetView());
    const u32 both[] = {2, 1};
    Tessaline::PluginsView::PasteImage(*database, ArrayViewOfType<const u32>(both, 2));
    EXPECT_EQ(ImageOf(*database, 1), Read(png)) << "a clipboard of another key pastes nothing";
    Tessaline::PluginsView::CopyImage(*database, 2);
    Tessaline::PluginsView::PasteImage(*database, ArrayViewOfType<const u32>(both, 2));
    EXPECT_EQ(ImageOf(*database, 1), Read(jpg)) << "pasted into every selected item";
    const std::string saved = temp.Native("saved.png");
    panels.answers.push_back({true, saved});
    Tessaline::PluginsView::SaveImage(*database, 1);
    ASSERT_FALSE(panels.requests.empty());
    EXPECT_EQ(panels.requests.back().title, "Select Location");
    EXPECT_EQ(Read(saved), Read(jpg)) << "the JPEG comes back unchanged";
    const size_t asked = panels.requests.size();
    Tessaline::PluginsView::SaveImage(*database, 0);
    EXPECT_EQ(panels.requests.size(), asked) << "no item, no dialog";

    // The right button opens the menu and leaves "fit" as it was.
    EXPECT_TRUE(Click(view, true));
    EXPECT_FALSE(PaneImage(view).CheckState(Key("fit")));
}

TEST_F(PluginsViewTest, DescriptionsAddAnItemOnlyWhenTheirIdentityHolds)
{
    Reference<NumberedDB> database = Retrieve(kPlugins);
    FakeDatabaseView& view = MakeView(*database);
    // The identity of a VST2 "Echo.so" with the identifier 04 03 02 01, from a Python model.
    const std::string identity = Testing::PythonOutput(
        "import struct\nh = 5381\nfor c in b'VST2': h = (h * 33 + c) & 0xffffffff\n"
        "h = (h * 33 + 0x01020304) & 0xffffffff\nl = 5381\nfor c in b'Echo': l = (l * 33 + c) & 0xffffffff\n"
        "print(struct.pack('<Q', h << 32 | l).hex(), end='')\n");
    struct Case
    {
        const char* what;
        std::string internalID;
        u32 records;
    } cases[] = {
        {"seven bytes", identity.substr(0, 14), 0},
        {"another identity", std::string(16, '0'), 0},
        {"the identity", identity, 1},
        {"the same again", identity, 1},
    };
    for (const Case& c : cases)
    {
        const std::string path = temp.Native("plugin.xml");
        std::ofstream(path) << "<Plugin internalid=\"" << c.internalID
                            << "\" format=\"VST2\" pluginid=\"04030201\" filename=\"Echo.so\" vendor=\"Acme\" "
                               "name=\"Echo\" instrument=\"true\"/>";
        EXPECT_FALSE(Drop(view, path)) << "a description is passed on";
        EXPECT_EQ(database->GetTable().GetRecordCount(), c.records) << c.what;
    }
}

TEST_F(PluginsViewTest, AMissingImageIsRequestedAndShownOnceItsFileExists)
{
    Reference<NumberedDB> database = Retrieve(kPlugins);
    AddItem(*database, 5, "a");
    FakeDatabaseView& view = MakeView(*database);
    view.Select({0});
    Pane(view).OnUpdate();
    EXPECT_EQ(database->chunkRequests, 1u);
    const Address image(Data::Detail::TypeIndexOf<RAZ::Detail::Image>(), Key());
    Object* shown = nullptr;
    PaneImage(view).OnQueryObject(image, shown);
    EXPECT_EQ(shown, nullptr);
    Pane(view).OnUpdate();
    EXPECT_EQ(database->chunkRequests, 1u) << "the same item asks once";

    Pane(view).OnClock(0);
    EXPECT_EQ(database->chunkRequests, 1u) << "no file yet: nothing changes";
    const std::string png = temp.Native("a.png");
    ASSERT_EQ(Testing::RunPython("import sys\nfrom PIL import Image\nImage.new('RGB', (2, 2)).save(sys.argv[1])\n", {},
                                 {png})
                  .status,
              0);
    std::filesystem::create_directories(Native(database->GetItemFolder(1)));
    std::filesystem::copy_file(png, Native(database->GetChunkPath(1, Plugins::kImage)));
    Pane(view).OnClock(0);
    Pane(view).OnUpdate();
    PaneImage(view).OnQueryObject(image, shown);
    EXPECT_NE(shown, nullptr) << "loaded once the file is there";
    EXPECT_EQ(database->chunkRequests, 1u);
}

TEST_F(PluginsViewTest, ARefreshUnderAShownPaneLeavesItWorking)
{
    Reference<NumberedDB> database = Retrieve(kPlugins);
    AddItem(*database, 5, "a", "img");
    FakeDatabaseView& view = MakeView(*database);
    view.Select({0});
    view.SendItemEvent();
    Pane(view).OnUpdate();
    database->Refresh();
    database->Refresh();
    EXPECT_TRUE(Click(view, false));
    const std::string text = temp.Native("note.xml");
    std::ofstream(text) << "<Plugin internalid=\"00\"/>";
    view.Select({});
    EXPECT_FALSE(Drop(view, text)) << "the description reaches the current extension";
    view.SendItemEvent();
    Pane(view).OnUpdate();
    ASSERT_TRUE(FakeDatabaseView::Choose(*view.BuildMenu(Nimbrel::kMainMenu), "Duplicates"));
    EXPECT_EQ(StoredFilter(), 2u);
}

u32 Djb2(std::string_view text)
{
    u32 h = 5381;
    for (char c : text) h = h * 33 + u32(s32(c));
    return h;
}

// The database view's menu request and the editor's carry the same two arguments under the same
// names; each has its own key, so neither receiver takes the other's.
TEST_F(PluginsViewTest, TheDatabaseMenuRequestAndTheEditorsAreNotEachOthers)
{
    EXPECT_EQ(Djb2("EditorPopulateMenu"), 0xFC4C134Bu);
    EXPECT_EQ(Tessaline::Editor::PopulateMenu::kMessageKey, Djb2("EditorPopulateMenu"));
    EXPECT_EQ(Nimbrel::PopulateMenu::kMessageKey, Djb2("PopulateMenu"));

    Reference<NumberedDB> database = Retrieve(kPlugins);
    FakeDatabaseView& view = MakeView(*database);
    const auto entries = [](RAZ::Menu& menu) { return FakeDatabaseView::Entries(menu).size(); };
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Tessaline::Editor::PopulateMenu asEditor(Nimbrel::kMainMenu, *menu);
    EXPECT_FALSE(view.Send(asEditor, view));
    EXPECT_EQ(entries(*menu), 0u);
    Nimbrel::PopulateMenu own(*menu, Nimbrel::kMainMenu);
    EXPECT_TRUE(view.Send(own, view));
    EXPECT_GT(entries(*menu), 0u) << "the view's own request is taken";

    // An editor reads its request's "context" and "menu": the database view's request with the
    // file context is still not its file menu.
    EngineTest::Patch patch;
    Reference<Tessaline::Editor> editor(new (*Strova::Detail::kStandardAllocator) Tessaline::Editor(patch.Add(), 0));
    Reference<RAZ::Menu> file = RAZ::Menu::Create();
    Nimbrel::PopulateMenu asDatabase(*file, Tessaline::Editor::kFileContext);
    EXPECT_FALSE(editor->Send(asDatabase, *editor));
    EXPECT_EQ(entries(*file), 0u);
}
} // namespace
