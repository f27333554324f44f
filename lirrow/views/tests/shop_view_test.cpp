// The shop's view manager over a real catalogue and item database: which items find their
// file, which selections offer a sound pack for download, and the start bar's name.
#include "lirrow/library.h"
#include "lirrow/views/content_tool.h"
#include "quib/kit/notifications.h"
#include "quib/settings.h"
#include "strova/glx/window.h"
#include "lirrow/views/shop_view.h"
#include "lirrow/views/tests/picture.h"
#include "lirrow/views/tests/test_view.h"
#include "nimbrel/metadata.h"
#include "strova/data/codec.h"
#include "strova/glx/resources.h"
#include "testing/recording_renderer.h"
#include "testing/source_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace NimbrelTest;
namespace Lirrow = Tessaline::Lirrow;
using Lirrow::Shop;
using LirrowViewsTest::TestView;

constexpr u32 kCatalogue = 0x5C21;
constexpr u32 kItems = 0x5C22;

struct Pack
{
    std::string volume, name, url;
    u32 type;
};

// Builds one shop, one browser view and one manager over them for each test. The tests name items
// by row number, so the order in which SetUp adds them is part of what they rely on.
class ShopView : public LirrowViewsTest::ToolkitFixture
{
protected:
    void SetUp() override
    {
        // Made before the toolkit starts and reset after it has gone, so the recording renderers
        // are there for the toolkit's whole life.
        renderers = std::make_unique<Testing::RecordingRendererScope>();
        ToolkitFixture::SetUp();
        // Pack volumes are relative folders: the test works inside its home.
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(Home(""));
        TestDB::schemas[kCatalogue] = "<Properties/><Structure><CString id=\"Volume\"/><CString id=\"Name\"/>"
                                      "<UInt32 id=\"Type\"/><ArrayUInt32 id=\"Relevance\"/><UInt32 id=\"ProductID\"/>"
                                      "<CString id=\"ContentURL\"/></Structure>";
        TestDB::schemas[kItems] = "<Properties/><Structure><CString id=\"Name\"/><CString id=\"Path\"/>"
                                  "<UInt32 id=\"Volume\"/></Structure>";
        catalogue = RetrieveTest(kCatalogue);
        items = RetrieveTest(kItems);
        // All five are relevant to the running product and so get collected. They differ in what
        // stops a download: "Installed" already has its folder, the URL of "Dotted" ends in ".."
        // and gives no file name, that of "Short" is a single byte, and "Cloud" isn't a sound
        // pack. Only "Pad Pack" can be offered.
        const std::vector<Pack> packs = {
            {"Pad Pack", "Pad Pack", "cdn.example/packs/Pads.zpk", Key("SoundPack")},
            {"Installed", "Installed Pack", "cdn.example/packs/Installed.zpk", Key("SoundPack")},
            {"Dotted", "Dotted Pack", "cdn.example/packs/..", Key("SoundPack")},
            {"Short", "Short Pack", "x", Key("SoundPack")},
            {"Cloud", "Cloud Product", "cdn.example/c.zpk", Key("Lirrow")},
        };
        Quib::Database::Table& table = catalogue->GetTable();
        for (const Pack& p : packs)
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kVolume, Array<char>(View(p.volume)), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(View(p.name)), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kContentURL, Array<char>(View(p.url)), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kType, p.type, false);
            Nimbrel::SetMetaData(metadata, Nimbrel::ArrayUInt32, Key("Relevance"),
                                 Array<u32>({QuibTest::kProductID}), false);
            Nimbrel::Record record = table.AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        table.MarkChanged();
        // Rows 0-1 of "Pad Pack", 2 "Installed", 3 "Dotted", 4 "Short", 5 "Cloud", 6 no product.
        for (const char* volume : {"Pad Pack", "Pad Pack", "Installed", "Dotted", "Short", "Cloud", "Nobody"})
        {
            Data::Dynamic metadata;
            // Every item has the same name, and rows 0 to 6 the same path, so the pack alone
            // decides what a lookup returns.
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(View("Warm")), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kPath, Array<char>(View("Pads/")), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kVolume, u32(Djb2(volume)), false);
            Nimbrel::Record record = items->GetTable().AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        // Row 7: an installed pack's item whose path climbs out and back into an existing file.
        {
            // The path resolves to Installed/../Installed/Pads/Warm. and that file does exist. A
            // check for existence alone would accept it, so an empty answer shows that the path
            // itself was refused.
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(View("Warm")), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kPath, Array<char>(View("../Installed/Pads/")), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kVolume, u32(Djb2("Installed")), false);
            Nimbrel::Record record = items->GetTable().AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        items->GetTable().MarkChanged();
        // The folder on disk is what makes a pack installed in these tests. No other pack gets
        // one. The item's file carries the trailing dot that GetItemPath also returns.
        std::filesystem::create_directories(Home("Installed/Pads"));
        std::ofstream(Home("Installed/Pads/Warm.")) << "x";
        shop = new (*Strova::Detail::kStandardAllocator)
            Shop(*catalogue, *items, *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume));
        // The products are collected before the manager is built over the shop. If this fails,
        // SetUp stops here and the test body doesn't run.
        ASSERT_TRUE(Shop::CollectProducts(*shop));
        view = new (*Strova::Detail::kStandardAllocator) TestView(*items);
        manager = new (*Strova::Detail::kStandardAllocator) Shop::View(*shop, *view);
    }
    void TearDown() override
    {
        // Released in the reverse order of their making: the manager was built on the shop and the
        // view, and those two on the databases.
        manager = Reference<Shop::View>();
        view = Reference<TestView>();
        shop = Reference<Shop>();
        items = Reference<TestDB>();
        catalogue = Reference<TestDB>();
        // The working folder belongs to the whole process, so it is put back for the tests that
        // follow.
        std::filesystem::current_path(previousFolder);
        ToolkitFixture::TearDown();
        renderers.reset();
    }

    // Replaces the selection, lets the manager react to it and returns the URLs it has queued. The
    // queue follows the latest selection and doesn't add up over calls: {0, 1} offers one pack,
    // and {2} right after it offers none.
    std::vector<std::string> Offered(std::initializer_list<u32> positions)
    {
        view->selection.Clear();
        for (u32 position : positions)
            view->selection.Insert(position);
        manager->OnUpdateSelection(view->selection);
        std::vector<std::string> urls;
        for (const auto& entry : manager->GetDownloadQueue())
            urls.emplace_back(entry.value.url.GetData(), entry.value.url.GetSize());
        return urls;
    }
    // The path the manager finds for the item in this row, or an empty text. With preview set,
    // asking for an item of an uninstalled pack also sends a notification.
    std::string PathOf(u32 row, bool preview)
    {
        const Quib::Database::Table& table = items->GetTable();
        // The records lie one after another, so a row starts at its number times the record size.
        // The product is taken in 64 bits so that it can't overflow 32.
        const u8* data = table.GetRecords().GetData() + u64(row) * table.GetRecordSize();
        // The cast only satisfies the constructor's parameter type. The record is read, not
        // written.
        const Quib::Database::Table::ConstRecord record(table, const_cast<u8*>(data), true);
        return Narrow(manager->GetItemPath(record, preview).GetView());
    }

    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    std::filesystem::path previousFolder;
    Reference<TestDB> catalogue, items;
    Reference<Shop> shop;
    Reference<TestView> view;
    Reference<Shop::View> manager;
};

TEST_F(ShopView, SelectionsOfferUninstalledPacksOnce)
{
    EXPECT_EQ(Offered({0, 1}), (std::vector<std::string>{"cdn.example/packs/Pads.zpk"})) << "two items, one pack";
    EXPECT_EQ(Offered({2}), std::vector<std::string>()) << "an installed pack clears the queue";
    EXPECT_EQ(Offered({3, 4, 5, 6}), std::vector<std::string>()) << "no file name, a one-byte URL, not a pack, no product";
    // Bound before the next selection and read after it: the reference shows the manager's own
    // queue, so it sees the change.
    const auto& queue = manager->GetDownloadQueue();
    Offered({0});
    ASSERT_EQ(queue.GetSize(), 1u);
    const auto& entry = queue.GetValue(0);
    EXPECT_EQ(entry.kind, Key("SoundPack"));
    // The description is decoded from the entry's client data, so it has to be passed together
    // with the entry's kind.
    EXPECT_EQ(Narrow(manager->GetDownloadDescription(entry.kind, entry.clientData.GetView()).GetView()), "Pad Pack");
}

TEST_F(ShopView, TheDescriptionSkipsTheInstallFolder)
{
    // The client data holds two encoded strings, first the pack's name and then a folder. The
    // description must stop after the first, or the folder would show up in the text.
    Array<u8> data;
    Data::Encoder encoder(data);
    Data::Encode(encoder, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"Pad Pack")));
    Data::Encode(encoder, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/home/me/packs/")));
    EXPECT_EQ(Narrow(manager->GetDownloadDescription(Key("SoundPack"), data.GetView()).GetView()), "Pad Pack");
}

TEST_F(ShopView, ItemsFindTheirFilesInsideTheirPack)
{
    // The pack's volume, the item's path and its name joined: "Installed/", "Pads/", "Warm.".
    EXPECT_EQ(PathOf(2, true), "Installed/Pads/Warm.");
    EXPECT_EQ(PathOf(0, true), "") << "not installed";
    EXPECT_EQ(PathOf(7, true), "") << "a path leading outside the pack's folder";
    EXPECT_EQ(PathOf(0, false), "");
    // Neither a pack nor a product: the view manager's path, empty outside the cloud.
    EXPECT_EQ(PathOf(5, true), "");
    EXPECT_EQ(PathOf(6, true), "");
}
TEST_F(ShopView, PreviewingAnUninstalledPacksItemAsksToInstallThePack)
{
    std::vector<std::string> heard;
    // The text comes as the argument with the empty key, and an empty array is the fallback. Each
    // notification adds one entry, so a repeated request would show up in the comparison below.
    RAZ::SetEventHandler(*view, Quib::kNotification, [&heard](RAZ::Object&, RAZ::Msg& message) {
        heard.push_back(Narrow(RAZ::ReadArgument<Array<wchar_t>>(message, Key(), Array<wchar_t>()).GetView()));
        return true;
    });
    // The two silent cases run first, while the list is still empty: row 0 without preview, and
    // row 2 whose pack is installed. Row 0 with preview then accounts for the only message.
    PathOf(0, false);
    PathOf(2, true);
    EXPECT_EQ(heard, std::vector<std::string>()) << "a plain path or an installed pack asks nothing";
    PathOf(0, true);
    EXPECT_EQ(heard, std::vector<std::string>{"Please install 'Pad Pack'"});
}

TEST_F(ShopView, TheShopEquipsEachBrowser)
{
    Reference<TestView> browser(new (*Strova::Detail::kStandardAllocator) TestView(*items));
    shop->OnCreateView(*browser, Key("Browse"));
    RAZ::Object& area = browser->GetClientArea(0);
    // The shop's view manager is put into the browser's first client area as a child, and nothing
    // else is added there.
    ASSERT_EQ(area.GetNumChildren(), 1u);
    EXPECT_TRUE(static_cast<RAZ::Object*>(area.GetFirstChild())->Is<Shop::View>());
    // Taken out of the area while the browser it was built on is still alive.
    static_cast<RAZ::Object*>(area.GetFirstChild())->Detach();
}
TEST_F(ShopView, ThumbnailsShowTheirCoverArtOnceItArrives)
{
    const auto& png = LirrowViewsTest::kPicturePng;
    const Shop::Library* product = shop->FindByName(Djb2("Pad Pack"));
    ASSERT_NE(product, nullptr);
    // The catalogue itself names the place of the art, from the record's unique id and the
    // resource key. The file must lie there before the thumbnail is made, since that is when the
    // art is asked for.
    const std::string art = Narrow(catalogue->GetChunkPath(product->uniqueID, Key("CoverArt")).GetView());
    std::filesystem::create_directories(std::filesystem::path(art).parent_path());
    std::ofstream(art, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);

    // CreateThumbnail returns a plain reference to a new object. Wrapping its address in a
    // Reference holds it for the rest of the test.
    Reference<RAZ::Object> made(&manager->CreateThumbnail(*Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume),
                                                          Key("Pad Pack")));
    ASSERT_TRUE(made->Is<Shop::View::Thumbnail>());
    auto& thumbnail = static_cast<Shop::View::Thumbnail&>(*made);
    EXPECT_EQ(Narrow(thumbnail.text.value.GetView()), "Pad Pack");
    // The state stays set even though the file was there from the start. Only OnUpdate loads the
    // picture and clears it.
    EXPECT_TRUE(thumbnail.CheckState(Shop::View::Thumbnail::kDownloading));
    // The art has arrived: the next update pass shows it.
    thumbnail.OnUpdate();
    EXPECT_FALSE(thumbnail.CheckState(Shop::View::Thumbnail::kDownloading));
    Strova::Object* image = nullptr;
    // The image is asked for by its type, with an empty key. The pointer stays null when the
    // thumbnail has none, which the assertion below catches.
    thumbnail.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Detail::Image>(), Key()), image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(static_cast<RAZ::Detail::Image*>(image)->size.width, 2.0f) << "4 pixels at density 2";

    // A name without a catalogue record gets a plain object in place of a thumbnail, and no label
    // either.
    Reference<RAZ::Object> plain(&manager->CreateThumbnail(*Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume),
                                                           Key("No Such Pack")));
    EXPECT_FALSE(plain->Is<RAZ::Label>());
}

// Thumbnails made together wait for their cover art together. The shop keeps only its last
// request, and the cloud answers no request that only its batch still holds: each thumbnail
// keeps its own, so every one of them leaves "Downloading", with its art or without.
TEST_F(ShopView, EveryThumbnailWaitingForItsCoverArtGetsTheAnswer)
{
    const Quib::Database::Column& volume = *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume);
    for (const bool arrives : {true, false})
    {
        SCOPED_TRACE(arrives ? "answered" : "failed");
        // Holds back the chunk requests until AnswerChunks, so that all three are waiting at the
        // same time. Answered one by one, a thumbnail that lost its request to the next would not
        // be noticed.
        catalogue->deferChunks = true;
        // Keeps the three thumbnails alive while their requests wait.
        std::vector<Reference<RAZ::Object>> thumbnails;
        for (const char* name : {"Pad Pack", "Installed Pack", "Dotted Pack"})
        {
            thumbnails.emplace_back(&manager->CreateThumbnail(volume, Key(name)));
            ASSERT_TRUE(thumbnails.back()->Is<Shop::View::Thumbnail>()) << name;
        }
        ASSERT_FALSE(catalogue->waitingChunks.empty());
        catalogue->AnswerChunks(arrives);
        for (const Reference<RAZ::Object>& made : thumbnails)
        {
            auto& thumbnail = static_cast<Shop::View::Thumbnail&>(*made);
            const std::string name = Narrow(thumbnail.text.value.GetView());
            if (arrives)
            {
                // An answer only marks the thumbnail for an update, and the update is what ends
                // "Downloading", so the mark is what gets checked here. A failed request clears
                // the state directly, with no update pass in between.
                EXPECT_TRUE(thumbnail.dirty & RAZ::Core::kDirtyUpdate) << name << ": its art is never looked at";
            }
            else
                EXPECT_FALSE(thumbnail.CheckState(Shop::View::Thumbnail::kDownloading)) << name;
        }
    }
}
} // namespace

namespace
{
using Tessaline::Lirrow::Admin;

// Finds the button by its text among the children of the browser's second client area. Null means
// there is none, which is what ReadersGetNoAdminButton expects.
RAZ::Object* AdminButton(TestView& browser)
{
    for (RAZ::Core::Object* c = browser.GetClientArea(1).GetFirstChild(); c; c = c->GetNextSibling())
        if (Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c)).GetView()) == "Admin") return static_cast<RAZ::Object*>(c);
    return nullptr;
}

// A right press on the Admin button is no click: the content tool stays closed.
TEST_F(ShopView, ARightPressOnAdminOpensNothing)
{
    RAZ::Object* button = AdminButton(*view);
    ASSERT_NE(button, nullptr);
    // The first argument makes it a right press. The next test sends the same message with false
    // there, and that one opens the tool.
    RAZ::MouseDownMsg right(true, false);
    button->Send(right, *button);
    EXPECT_FALSE(manager->IsAdminOpen());
    // The one open content tool is reached through this static pointer, which is null while none
    // is open.
    EXPECT_EQ(Admin::st_self, nullptr);
}

TEST_F(ShopView, WritersOpenTheContentToolAndARebuildReopensItWhereItWas)
{
    Data::Dynamic& store = Quib::global->GetSettings();
    RAZ::Object* button = AdminButton(*view);
    ASSERT_NE(button, nullptr) << "write access shows the button";
    EXPECT_FALSE(manager->IsAdminOpen());
    RAZ::MouseDownMsg press(false, false);
    button->Send(press, *button);
    ASSERT_TRUE(manager->IsAdminOpen());
    ASSERT_NE(Admin::st_self, nullptr);
    // An open window is recorded as a setting of one byte, and a closed one as an empty or absent
    // setting.
    EXPECT_EQ(Quib::Detail::GetSetting(store, Key("Lirrow/Builder/Open")).GetSize(), 1u);

    // The browser rebuilds: the old view records the open window, the next one reopens it.
    manager = Reference<Shop::View>();
    EXPECT_EQ(Admin::st_self, nullptr) << "the window went with the view";
    // The frame is stored as the raw bytes of a Rect: x, y, width and height as floats, 4 times 4
    // bytes.
    ASSERT_EQ(Quib::Detail::GetSetting(store, Key("Lirrow/Builder/Rect")).GetSize(), 16u);
    // Another frame is written over the recorded one. Otherwise a window that ignored the setting
    // and opened at its usual place could pass the check below.
    RAZ::Rect moved(200, 150, 640, 480);
    Quib::Detail::StoreSetting(store, Key("Lirrow/Builder/Rect"), ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&moved), 16));
    Reference<TestView> rebuilt(new (*Strova::Detail::kStandardAllocator) TestView(*items));
    manager = new (*Strova::Detail::kStandardAllocator) Shop::View(*shop, *rebuilt);
    ASSERT_TRUE(manager->IsAdminOpen());
    ASSERT_NE(Admin::st_self, nullptr);
    ASSERT_TRUE(Admin::st_self->HasWindow());
    const RAZ::Rect& at = Admin::st_self->GetWindow().GetRect();
    EXPECT_TRUE(at == moved) << at.origin.x << "," << at.origin.y << " " << at.size.width << "x" << at.size.height;

    // Its "Close" closes it for good.
    RAZ::Event::Emit(*Admin::st_self, RAZ::Keys::kClose, Data::Dynamic());
    EXPECT_FALSE(manager->IsAdminOpen());
    EXPECT_TRUE(Quib::Detail::GetSetting(store, Key("Lirrow/Builder/Open")).Empty());
    // The old manager is released before the new one is built on the same browser, so the two
    // never exist side by side.
    manager = Reference<Shop::View>();
    manager = new (*Strova::Detail::kStandardAllocator) Shop::View(*shop, *rebuilt);
    EXPECT_FALSE(manager->IsAdminOpen());
}

TEST_F(ShopView, ADamagedStoredFrameLeavesTheToolWindowWhereItOpens)
{
    Data::Dynamic& store = Quib::global->GetSettings();
    const Key rectKey("Lirrow/Builder/Rect");
    // Opens the tool, copies its frame and closes it again. The copy is needed because the window
    // is gone after the second toggle. If the tool didn't open, the expectation reports it and an
    // empty frame is returned, so no null pointer is followed.
    auto frameOpened = [&]() {
        manager->ToggleAdminPanel(Strova::Detail::gNullObject);
        EXPECT_NE(Admin::st_self, nullptr);
        const RAZ::Rect at = Admin::st_self ? Admin::st_self->GetWindow().GetRect() : RAZ::Rect();
        manager->ToggleAdminPanel(Strova::Detail::gNullObject);
        return at;
    };
    auto storeFrame = [&](const RAZ::Rect& rect) {
        Quib::Detail::StoreSetting(store, rectKey, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&rect), 16));
    };
    // With nothing stored the window opens at its default place, which is the frame each damaged
    // one must fall back to.
    Quib::Detail::RemoveSetting(store, rectKey);
    const RAZ::Rect fresh = frameOpened();

    // The fuzz finding: its first byte picks the frame, the next 16 are the frame.
    std::ifstream file(std::string(Testing::SourceDir()) + "/lirrow/views/fuzz/corpus/content_tool/frame-out-of-range",
                       std::ios::binary);
    const std::vector<char> finding((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // One byte of choice and 16 of frame make 17. A shorter file would let the copy below read
    // past its end.
    ASSERT_GE(finding.size(), 17u);
    RAZ::Rect found;
    // Copied and not cast, since the frame starts at the second byte and so isn't aligned for
    // floats.
    std::memcpy(&found, finding.data() + 1, 16);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row written out here breaks one condition: the numbers must be finite, the place must
    // fit an integer, and both sides must be above zero. For example -3e9 lies below -2147483648,
    // the least a 32-bit integer holds.
    const struct
    {
        const char* what;
        RAZ::Rect frame;
    } damaged[] = {
        {"the fuzz finding", found},
        {"not a number", RAZ::Rect(nan, 10, 640, 480)},
        {"an infinite width", RAZ::Rect(10, 10, inf, 480)},
        {"a place no integer holds", RAZ::Rect(10, -3e9f, 640, 480)},
        {"a negative width", RAZ::Rect(10, 10, -640, 480)},
        {"no height", RAZ::Rect(10, 10, 640, 0)},
    };
    for (const auto& c : damaged)
    {
        storeFrame(c.frame);
        const RAZ::Rect at = frameOpened();
        EXPECT_TRUE(at == fresh) << c.what << ": " << at.origin.x << "," << at.origin.y << " " << at.size.width << "x"
                                 << at.size.height;
    }
    // The negative x is finite and fits an integer, and both sides are positive, so the frame is
    // taken as stored. A check that simply refused negative places would fail here.
    const RAZ::Rect placed(-200, 150, 640, 480);
    storeFrame(placed);
    EXPECT_TRUE(frameOpened() == placed) << "a frame left of the main screen is a place too";
}

TEST_F(ShopView, ReadersGetNoAdminButton)
{
    // Lowered before the second browser and manager are made. Those of the fixture were built with
    // write access and already have the button, so they are left out of the checks.
    items->access = Nimbrel::kRead;
    // The same one byte that a writer's open window leaves behind, so the refusal can only come
    // from the access.
    Quib::Detail::StoreSetting(Quib::global->GetSettings(), Key("Lirrow/Builder/Open"), ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("\1"), 1));
    Reference<TestView> browser(new (*Strova::Detail::kStandardAllocator) TestView(*items));
    Reference<Shop::View> reader(new (*Strova::Detail::kStandardAllocator) Shop::View(*shop, *browser));
    EXPECT_EQ(AdminButton(*browser), nullptr);
    EXPECT_FALSE(reader->IsAdminOpen()) << "a stored open window does not open for a reader";
}

// Sorting the items swaps their table for a sorted copy with columns of its own, while the
// browser's view keeps this shop until its next rebuild.
TEST_F(ShopView, TheShopStillReadsItsItemsAfterTheirTableIsSortedAgain)
{
    items->SetSortColumnID(Key("Path"));
    // Row 7 has a different path from the others, so sorting by path may move the rows. Selecting
    // all eight positions makes the result independent of their order.
    EXPECT_EQ(Offered({0, 1, 2, 3, 4, 5, 6, 7}), (std::vector<std::string>{"cdn.example/packs/Pads.zpk"}));
    const Quib::Database::Table& table = items->GetTable();
    Quib::Database::Table::Results results(table);
    Quib::Database::Table::DefaultFilter(nullptr, table, results);
    // The shop was given its Volume column when it was built, before the sort, and now filters
    // rows of the new table. Reading through the old column would touch a table that has been
    // replaced.
    shop->OnFilter(results);
    // Eight items less the one of "Nobody". The refused path of row 7 plays no part, since the
    // filter looks only at the volume.
    EXPECT_EQ(results.rows.GetSize(), 7u) << "every item of a listed product, none of \"Nobody\"";
}
} // namespace
