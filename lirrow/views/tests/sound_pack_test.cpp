// What the shop makes of the server's texts (tables), and a sound pack's copy into its
// install folder and its completion, on real files.
#include "app/sound_packs.h"
#include "app/tests/pack_builder.h"
#include "engine/global_notification.h"
#include "lirrow/library.h"
#include "lirrow/views/shop.h"
#include "lirrow/views/shop_paths.h"
#include "lirrow/views/shop_view.h"
#include "lirrow/views/tests/test_view.h"
#include "nimbrel/metadata.h"
#include "platform/http/http.h"
#include "platform/panels/panels.h"
#include "quib/tests/web_fixture.h"
#include "strova/data/codec.h"
#include "strova/file/lock.h"
#include "strova/system/base/atomic.h"
#include "testing/patience.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
using namespace NimbrelTest;
namespace Lirrow = Tessaline::Lirrow;
using Lirrow::Shop;

// These tests check how texts from a content server become local paths, and then drive a sound
// pack's install with real files in a test home. Tables of hostile and plain texts run through the
// path helpers first. SoundPackInstall calls the copy step directly, SoundPackConfirm adds a
// scripted folder dialog, and SoundPackRoad adds a shop view, a download manager and a TLS server.
// The fixtures share one layout of client data: an encoded display name, then the install folder
// once it has been chosen. Notices land in the static list `posted`, which SetUp empties.
std::string NarrowOf(const Array<wchar_t>& text) { return Narrow(text.GetView()); }

// The second argument decides only about a leading stroke: "/etc" fails with false and passes with
// true, while a ".." component fails either way.
TEST(ServerTexts, NoTextLeadsOutsideTheFolder)
{
    struct Case
    {
        std::string text;
        bool safe, safeWithStroke;
    };
    // Only a whole component of two dots is refused, so "Pads/..x/y" and "..." pass. Forward and
    // backward strokes both separate components. The last text is given its length of 6, so the
    // NUL and the x after it reach the check instead of ending the string.
    const Case cases[] = {
        {"Pads/Warm", true, true},
        {"", true, true},
        {"..", false, false},
        {"Pads/../..", false, false},
        {"../Pads", false, false},
        {"Pads\\..\\x", false, false},
        {"Pads/..x/y", true, true},
        {"...", true, true},
        {"/etc", false, true},
        {"\\etc", false, true},
        {std::string("Pads\0x", 6), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const ArrayViewOfType<const char> view(c.text.data(), u32(c.text.size()));
        EXPECT_EQ(Lirrow::IsSafeServerText(view, false), c.safe);
        EXPECT_EQ(Lirrow::IsSafeServerText(view, true), c.safeWithStroke);
    }
}

// A refused part empties the whole path; no shortened or repaired path comes back. Each part is
// tested alone with the others plain, so a failing row points at the part whose check is gone.
TEST(ServerTexts, ItemPathsInsideTheProductsFolder)
{
    struct Case
    {
        const char* name;
        std::string volume, path, item, type;
        std::string composed;
    };
    // The path brings its own closing stroke, and the type gets its dot here: "Pad Pack/" +
    // "Leads/" + "Saw" + "." + "tsfx". The brackets of a volume such as "[Pads]" stay in the
    // result.
    const Case cases[] = {
        {"joined, type in lower case", "Pad Pack", "Leads/", "Saw", "TSFX", "Pad Pack/Leads/Saw.tsfx"},
        {"no path", "[Pads]", "", "Warm", "wav", "[Pads]/Warm.wav"},
        {"a .. in the volume", "..", "Leads/", "Saw", "wav", ""},
        {"a volume from the root", "/etc", "", "passwd", "wav", ""},
        {"a .. in the path", "Pads", "Leads/../../", "Saw", "wav", ""},
        {"a path from the root", "Pads", "/tmp/", "Saw", "wav", ""},
        {"a .. name", "Pads", "Leads/", "..", "wav", ""},
        {"a name with strokes", "Pads", "", "a/../../b", "wav", ""},
        {"a NUL in the name", "Pads", "", std::string("Saw\0.wav", 8), "x", ""},
        {"a type with a stroke", "Pads", "", "Saw", "x/../../y", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The volume goes in twice: widened with a stroke added, as the front of the path, and as
        // the server's narrow text. Both must come from the same row or the expected text means
        // nothing.
        const std::wstring wide = std::wstring(c.volume.begin(), c.volume.end()) + L"/";
        auto V = [](const std::string& s) { return ArrayViewOfType<const char>(s.data(), u32(s.size())); };
        const Array<wchar_t> composed = Lirrow::ComposeItemPath(
            ArrayViewOfType<const wchar_t>(wide.data(), u32(wide.size())), V(c.volume), V(c.path), V(c.item), V(c.type));
        EXPECT_EQ(NarrowOf(composed), c.composed);
    }
}

// The name is what follows the last stroke, taken as it stands: "%20" is not decoded. An empty
// result means that the URL gives no usable file name.
TEST(ServerTexts, InstallFileNamesOfContentURLs)
{
    struct Case
    {
        std::string url, file;
    };
    // In the last row the NUL stands before the final stroke, and "b.zpk" alone would be a fine
    // name. The empty result shows that the URL as a whole is checked, not just its last piece.
    const Case cases[] = {
        {"cdn.example/packs/Pad%20Pack.zpk", "Pad%20Pack.zpk"},
        {"Pads.zpk", "Pads.zpk"},
        {"cdn.example/packs/", ""},
        {"cdn.example/packs/..", ""},
        {"cdn.example/packs/.", ""},
        {"cdn.example\\packs\\..", ""},
        {"", ""},
        {std::string("cdn.example/a\0/b.zpk", 20), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(NarrowOf(Lirrow::GetInstallFileName(ArrayViewOfType<const char>(c.url.data(), u32(c.url.size())))),
                  c.file);
    }
}

// Base of the install tests: it writes a valid pack as the finished download, catches the global
// notices, and offers Item() and Copy() to run the copy step as often as a test needs.
class SoundPackInstall : public LirrowViewsTest::ToolkitFixture
{
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        // The sink captures nothing, so it can reach only static state; that is why `posted` is a
        // static member. The sink that was there before is kept for TearDown.
        previous = Tessaline::InstallGlobalNotification([](ArrayViewOfType<const wchar_t> text)
                                                            { posted.push_back(Narrow(text)); });
        // The list outlives each fixture, so notices of an earlier test would otherwise be counted
        // in this one.
        posted.clear();
        downloaded = Home("download.part");
        AppTest::WriteStandardPack(downloaded, L"Pads", L"Pad Pack", std::string(5000, 'p') + "end");
    }
    void TearDown() override
    {
        Tessaline::InstallGlobalNotification(previous);
        ToolkitFixture::TearDown();
    }

    // Builds a download item as the shop would have stored it. An empty folder leaves the second
    // field out altogether instead of encoding an empty text, which is the state before the user
    // has confirmed.
    Reference<Quib::DownloadManager::Item> Item(const std::string& url, const std::string& folder)
    {
        Reference<Quib::DownloadManager::Item> item(new (*Strova::Detail::kStandardAllocator) Quib::DownloadManager::Item());
        item->url = Array<char>(View(url));
        Data::Encoder encoder(item->clientData);
        Data::Encode(encoder, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"Pad Pack")));
        if (!folder.empty())
        {
            Array<wchar_t> wide;
            // Widened one char at a time, which suits the plain ASCII paths used here and carries
            // an embedded NUL through unchanged.
            for (char c : folder)
                wide.Push(wchar_t(c));
            Data::Encode(encoder, wide);
        }
        return item;
    }
    // Runs the copy step on `downloaded` and returns its verdict. The lock lasts until the return,
    // so a test can call this again for the same file.
    bool Copy(const Quib::DownloadManager::Item& item)
    {
        Array<wchar_t> path;
        for (char c : downloaded)
            path.Push(wchar_t(c));
        // A value that neither a reset to 0 nor a jump to 1 would leave in place, so the check
        // after the call shows that the copy step did not touch the progress.
        float progress = 0.25f;
        // As in the download manager, which keeps the file locked until the install ends.
        Reference<Strova::File::Detail::Lock> lock(new (*Strova::Detail::kStandardAllocator)
                                                       Strova::File::Detail::Lock(path.GetView(), true));
        EXPECT_TRUE(lock->IsHeld());
        const bool copied = Shop::PreInstallSoundPack(item, path.GetView(), progress);
        EXPECT_EQ(progress, 0.25f);
        return copied;
    }
    // Reads the bytes unchanged. A file that does not exist gives an empty string just as an empty
    // one does, so tests that care about the difference ask the file system as well.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static inline std::vector<std::string> posted;
    Tessaline::GlobalNotificationSink previous = nullptr;
    std::string downloaded;
};

TEST_F(SoundPackInstall, TheDownloadIsCopiedIntoTheChosenFolder)
{
    // The test does not make this folder; the copy step has to create what is missing on the way
    // to the target.
    const std::string folder = Home("packs/new/");
    auto item = Item("cdn.example/packs/Pads.zpk", folder);
    ASSERT_TRUE(Copy(*item));
    EXPECT_EQ(Read(folder + "Pads.zpk"), Read(downloaded));
    // An install a quit cut short runs again at the next start, over its own copy.
    ASSERT_TRUE(Copy(*item));
    EXPECT_EQ(Read(folder + "Pads.zpk"), Read(downloaded));
    // Exactly one entry after two copies: the second replaced the first, and no temporary file
    // stayed behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// What a server sent in place of the pack (an error page, a cut or empty file) would sit at
// the target, fail to register, and be taken for the installed pack at every later offer.
TEST_F(SoundPackInstall, ADownloadThatIsNoPackIsNotCopied)
{
    const std::string folder = Home("packs/");
    // Read before the loop, which overwrites `downloaded` with each bad body; the half pack has to
    // be cut from the good one.
    const std::string pack = Read(downloaded);
    // A container whose volume is not "[name]/" opens, but no path of the installed list reaches it.
    const std::string unnamed = Home("unnamed.zpk");
    // The volume is "Pads/" where the standard form would be "[Pads]/"; the container itself is
    // well formed, so being able to open it is not enough to pass.
    AppTest::WritePack(unnamed,
                       AppTest::MetaInfo({{Key("Volume").value, AppTest::TextA(L"Pads/")},
                                          {Key("Name").value, AppTest::TextA(L"Pad Pack")}}),
                       "", {{L"Pads/top.txt", "t"}});
    for (const std::string& sent :
         {std::string("<html>502 Bad Gateway</html>"), std::string(), pack.substr(0, pack.size() / 2), Read(unnamed)})
    {
        SCOPED_TRACE(sent.size());
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // Copy() locks and reads the file.
        std::ofstream(downloaded, std::ios::binary | std::ios::trunc) << sent;
        EXPECT_FALSE(Copy(*Item("cdn.example/packs/Pads.zpk", folder)));
        EXPECT_FALSE(std::filesystem::exists(folder + "Pads.zpk"));
        // Both outcomes are allowed, a folder never made and one made but left empty, because only
        // leftover files would do harm.
        EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder)) << "nothing is left beside the target";
    }
}

TEST_F(SoundPackInstall, NoTargetNoCopy)
{
    EXPECT_FALSE(Copy(*Item("cdn.example/packs/..", Home("packs/"))));
    EXPECT_FALSE(Copy(*Item("cdn.example/packs/Pads.zpk", ""))) << "no install folder in the client data";
    // The first item did name a folder, and it still was not created: a missing file name is found
    // before anything is written.
    EXPECT_FALSE(std::filesystem::exists(Home("packs")));
}

TEST_F(SoundPackInstall, AStoredFolderThatIsNotAPlainAbsoluteFolderCopiesNothing)
{
    // The client data is read back from the stored download: its folder is outside text.
    std::filesystem::create_directories(Home("packs/deep"));
    // Read as a C string this would end at the NUL and name the existing folder packs/, so it must
    // be refused on its full length.
    const std::string nul = Home("packs/") + std::string(1, '\0') + "x/";
    // In order: a ".." component, a "." component, a relative path, a folder without its closing
    // stroke, and an embedded NUL. The first two lead to the existing packs/ folder, so a copy
    // could succeed there if the text were not checked.
    for (const std::string& folder : {Home("packs/deep/../"), Home("packs/./"), std::string("packs/"), Home("packs"), nul})
    {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(Copy(*Item("cdn.example/packs/Pads.zpk", folder)));
    }
    EXPECT_FALSE(std::filesystem::exists(Home("packs/Pads.zpk")));
    // Looks in the working directory, where the relative "packs/" would have been created.
    EXPECT_FALSE(std::filesystem::exists("packs"));
    EXPECT_TRUE(Copy(*Item("cdn.example/packs/Pads.zpk", Home("packs/deep/")))) << "a plain folder still works";
}

TEST_F(SoundPackInstall, AFolderThatCannotBeWrittenFails)
{
    // A file where a folder of the path would be: no rights make a folder of it.
    std::ofstream(Home("plain")) << "x";
    EXPECT_FALSE(Copy(*Item("cdn.example/packs/Pads.zpk", Home("plain/packs/"))));
    EXPECT_EQ(Read(Home("plain")), "x");

    std::filesystem::create_directories(Home("locked"));
    // The owner may list and enter the folder but not create files in it.
    std::filesystem::permissions(Home("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A superuser is not held by permission bits. If the probe file can be opened, the refusal
    // below could not happen, so the rest is skipped.
    if (std::ofstream(Home("locked/probe"))) GTEST_SKIP() << "running with rights over every folder";
    EXPECT_FALSE(Copy(*Item("cdn.example/packs/Pads.zpk", Home("locked/"))));
}

TEST_F(SoundPackInstall, AnUnfinishedItemIsNamedAndNotRegistered)
{
    auto item = Item("cdn.example/packs/Pads.zpk", Home("packs/"));
    item->status = Quib::DownloadManager::kStatusFailed;
    Shop::InstallSoundPack(*item);
    // The notice uses the file name from the URL, not the display name "Pad Pack" in the client
    // data. Comparing the whole list also shows that no "Installed" notice followed.
    EXPECT_EQ(posted, (std::vector<std::string>{"Could not install Pads.zpk"}));
}
// Adds a scripted folder dialog to the install fixture, for what happens between pressing Ok and
// the start of a download.
class SoundPackConfirm : public SoundPackInstall
{
protected:
    void SetUp() override
    {
        SoundPackInstall::SetUp();
        Platform::Panels::SetBackend(&panels);
    }
    void TearDown() override
    {
        // The backend points at a member of this fixture, so it has to be unset before the fixture
        // is destroyed.
        Platform::Panels::SetBackend(nullptr);
        SoundPackInstall::TearDown();
    }
    // The client data after the confirmation, as its two texts.
    std::pair<bool, std::vector<std::string>> Confirm(const std::string& url)
    {
        // Starts with the display name alone. OnConfirmDownload changes these bytes in place, and
        // a folder shows up as a second text after it.
        Array<u8> data = Item(url, "")->clientData;
        const bool start = Shop::OnConfirmDownload(Key("SoundPack"), View(url), data);
        Data::Decoder decoder(data.GetView());
        std::vector<std::string> fields;
        // Stops on a decoding failure too, so malformed data ends in a failed comparison and not
        // in an endless loop.
        while (!decoder.IsAtEnd() && !decoder.HasFailed())
        {
            Array<wchar_t> text;
            Data::Decode(decoder, text);
            fields.push_back(Narrow(text.GetView()));
        }
        return {start, fields};
    }

    Platform::Panels::Fake panels;
};

TEST_F(SoundPackConfirm, TheChosenFolderIsAppendedAndRemembered)
{
    const std::string chosen = Home("Chosen Packs");
    std::filesystem::create_directories(chosen);
    // One answer for each dialog in turn: the first accepts the folder, the second cancels.
    panels.answers = {{true, chosen}, {false, ""}};
    // The dialog's folder has no closing stroke, and the stored one gains it. The copy step
    // refuses a folder without it, so the two must agree.
    EXPECT_EQ(Confirm("cdn.example/packs/Pads.zpk"),
              std::make_pair(true, std::vector<std::string>{"Pad Pack", chosen + "/"}));
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Select SoundPack Install Location");
    EXPECT_NE(panels.requests[0].folder.find("SoundPacks"), std::string::npos) << panels.requests[0].folder;
    // rfind with position 0 tests for a prefix: it finds the text at the very start or not at all.
    EXPECT_EQ(panels.requests[0].folder.rfind(Home(""), 0), 0u) << "inside the test's home: " << panels.requests[0].folder;
    // Cancelled the second time: nothing starts, and the dialog began at the folder chosen before.
    EXPECT_EQ(Confirm("cdn.example/packs/Pads.zpk"), std::make_pair(false, std::vector<std::string>{"Pad Pack"}));
    ASSERT_EQ(panels.requests.size(), 2u);
    EXPECT_EQ(panels.requests[1].folder.rfind(chosen, 0), 0u) << panels.requests[1].folder;
}

// Not downloaded again: a pack there is registered, and a file of its name that is no pack
// is left alone, registered as nothing, and the press is answered by a notice.
TEST_F(SoundPackConfirm, AFileAlreadyThereIsNotDownloaded)
{
    // Each row says what lies at the target, which notice must appear, and how many entries for
    // that path the installed list must then hold.
    struct Case
    {
        bool pack;
        std::string notice;
        std::size_t installed;
    };
    const Case cases[] = {
        {true, "Installed Pad Pack", 1},
        {false, "Could not install Pads.zpk: the file of that name in the chosen folder is no sound pack", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.notice);
        // A folder for each row: copy_file fails on an existing target, and the entry registered
        // for the first row must not count for the second.
        const std::string chosen = Home(c.pack ? "With Pack" : "With Other");
        std::filesystem::create_directories(chosen);
        std::filesystem::copy_file(downloaded, chosen + "/Pads.zpk");
        if (!c.pack) std::ofstream(chosen + "/Pads.zpk", std::ios::binary | std::ios::trunc) << "<html>mine</html>";
        const std::string before = Read(chosen + "/Pads.zpk");
        posted.clear();
        panels.answers = {{true, chosen}};
        // The result is false although the dialog was accepted, and no folder is added to the
        // client data: the press is settled here without a download.
        EXPECT_EQ(Confirm("cdn.example/packs/Pads.zpk"), std::make_pair(false, std::vector<std::string>{"Pad Pack"}));
        EXPECT_EQ(posted, std::vector<std::string>{c.notice});
        EXPECT_EQ(Read(chosen + "/Pads.zpk"), before);
        std::size_t installed = 0;
        // Counts the matches instead of looking for one, so a path registered twice would fail as
        // well.
        for (const auto& entry : Tessaline::ReadInstalledSoundPacks())
            installed += Narrow(entry.second.GetView()) == chosen + "/Pads.zpk";
        EXPECT_EQ(installed, c.installed);
    }
}

TEST_F(SoundPackConfirm, AURLWithoutAFileNameAsksNothing)
{
    // No answer is queued, and none is needed: the URL is turned down before a dialog opens.
    EXPECT_FALSE(Confirm("cdn.example/packs/..").first);
    EXPECT_TRUE(panels.requests.empty());
}
// The whole road of a pack: the selection offers it, the start bar's Ok asks for a folder,
// the stand-in serves the file, and the pack lands in that folder and is announced.
struct PackServer : QuibTest::WebServer
{
    using WebFixture::Host;
    using WebFixture::ServerFolder;
};

// Runs the install from selection to notice against a real TLS server. The server is shared by the
// suite, while the tables, shop and view are built anew for each test.
class SoundPackRoad : public SoundPackInstall
{
protected:
    // Made before any fixture: each fixture selects the platform fakes again.
    static void SetUpTestSuite()
    {
        PackServer::SetUpTestSuite();
        s_server = new PackServer();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        PackServer::TearDownTestSuite();
    }
    void SetUp() override
    {
        SoundPackInstall::SetUp();
        Platform::Http::Settings settings;
        // Lets the HTTP backend accept the test server's certificate, which is signed by the run's
        // own authority.
        settings.extraCaFile = server.CaFile();
        Platform::Http::SetSettings(settings);
        // Has to follow the base SetUp, which selects the platform fakes; the other way round the
        // fake would replace the curl backend.
        Platform::Http::SetBackend(&Platform::Http::GetCurlBackend());
        server.Stall(false);
        server.UseServer(library->GetSettings());
        // The server's folder lasts for the whole suite, so switches and request lines left by an
        // earlier test are cleared first.
        for (const char* name : {"lines.txt", "cut", "release", "norange"})
            std::filesystem::remove(server.ServerFolder() + "/" + name);
        std::filesystem::remove_all(server.ServerFolder() + "/files");
        std::filesystem::create_directories(server.ServerFolder() + "/files/packs");
        AppTest::WriteStandardPack(server.ServerFolder() + "/files/packs/Pads.zpk", L"Pads", L"Pad Pack");
        Platform::Panels::SetBackend(&panels);

        // The schemas must be in place before RetrieveTest asks for tables with these ids.
        TestDB::schemas[0x5C31] = "<Properties/><Structure><CString id=\"Volume\"/><CString id=\"Name\"/>"
                                  "<UInt32 id=\"Type\"/><ArrayUInt32 id=\"Relevance\"/><UInt32 id=\"ProductID\"/>"
                                  "<CString id=\"ContentURL\"/></Structure>";
        TestDB::schemas[0x5C32] = "<Properties/><Structure><CString id=\"Name\"/><CString id=\"Path\"/>"
                                  "<UInt32 id=\"Volume\"/></Structure>";
        catalogue = RetrieveTest(0x5C31);
        items = RetrieveTest(0x5C32);
        url = server.Host() + "/packs/Pads.zpk";
        Data::Dynamic product;
        Nimbrel::SetMetaData(product, Nimbrel::CString, Lirrow::kVolume, Array<char>(View("[Pads]")), false);
        Nimbrel::SetMetaData(product, Nimbrel::CString, Lirrow::kName, Array<char>(View("Pad Pack")), false);
        Nimbrel::SetMetaData(product, Nimbrel::CString, Lirrow::kContentURL, Array<char>(View(url)), false);
        Nimbrel::SetMetaData(product, Nimbrel::UInt32, Lirrow::kType, u32(Key("SoundPack").value), false);
        Nimbrel::SetMetaData(product, Nimbrel::ArrayUInt32, Key("Relevance"), Array<u32>({QuibTest::kProductID}), false);
        Nimbrel::Record record = catalogue->GetTable().AddRecord();
        Nimbrel::MetaDataToRecord(product, record);
        catalogue->GetTable().MarkChanged();
        Data::Dynamic item;
        Nimbrel::SetMetaData(item, Nimbrel::CString, Lirrow::kName, Array<char>(View("Warm")), false);
        // An item refers to its product by the hash of the volume text, brackets included. Hashing
        // "Pads" would leave the item without a product, and no pack would be offered.
        Nimbrel::SetMetaData(item, Nimbrel::UInt32, Lirrow::kVolume, u32(Djb2("[Pads]")), false);
        Nimbrel::Record row = items->GetTable().AddRecord();
        Nimbrel::MetaDataToRecord(item, row);
        items->GetTable().MarkChanged();
        shop = new (*Strova::Detail::kStandardAllocator)
            Shop(*catalogue, *items, *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume));
        // Comes after both tables are filled, since the products are gathered from the rows
        // present at this call.
        ASSERT_TRUE(Shop::CollectProducts(*shop));
        browser = new (*Strova::Detail::kStandardAllocator) LirrowViewsTest::TestView(*items);
        manager = new (*Strova::Detail::kStandardAllocator) Shop::View(*shop, *browser);
    }
    void TearDown() override
    {
        // Released in the reverse order of creation: the view was built on the shop and the
        // browser, and the shop on the two tables.
        manager = Reference<Shop::View>();
        browser = Reference<LirrowViewsTest::TestView>();
        shop = Reference<Shop>();
        items = Reference<TestDB>();
        catalogue = Reference<TestDB>();
        // The download manager ends itself once nothing is left; its transfers hold it.
        Await([] { return Quib::DownloadManager::Find() == nullptr; });
        for (const char* name : {"cut", "release", "norange"})
            std::filesystem::remove(server.ServerFolder() + "/" + name);
        Platform::Panels::SetBackend(nullptr);
        Platform::Http::SetBackend(nullptr);
        Platform::Http::SetSettings(Platform::Http::Settings());
        SoundPackInstall::TearDown();
    }
    // Ticks (with the workers given time) until the predicate holds, or the patience is spent.
    template <class P> bool Await(P predicate) { return TickUntil(predicate); }
    // The start bars' texts after the view manager's clock.
    std::vector<std::string> StartBars()
    {
        // The bars are brought up to date by the clock, so a selection or a queued download shows
        // up here only after this call.
        manager->OnClock(0);
        std::vector<std::string> texts;
        for (RAZ::Core::Object* bar = manager->GetStartBars().GetFirstChild(); bar; bar = bar->GetNextSibling())
            texts.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*bar->GetFirstChild())).GetView()));
        return texts;
    }
    // Presses the first bar's Ok, the sibling after its text. It does not run the clock, so
    // StartBars() has to be called beforehand for the bar to exist.
    void PressOk()
    {
        RAZ::Core::Object* bar = manager->GetStartBars().GetFirstChild();
        ASSERT_NE(bar, nullptr);
        RAZ::Object& ok = static_cast<RAZ::Object&>(*bar->GetFirstChild()->GetNextSibling());
        RAZ::MouseDownMsg message(false, false);
        ok.Send(message, ok);
    }
    // The request lines in order of arrival. A log that was removed and not written again reads as
    // no requests.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Read(server.ServerFolder() + "/lines.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static inline PackServer* s_server = nullptr;
    // Bound when the fixture is constructed, which GoogleTest does after SetUpTestSuite, so the
    // pointer is already set.
    PackServer& server = *s_server;
    Platform::Panels::Fake panels;
    std::string url;
    Reference<TestDB> catalogue, items;
    Reference<Shop> shop;
    Reference<LirrowViewsTest::TestView> browser;
    Reference<Shop::View> manager;
};

TEST_F(SoundPackRoad, ASelectedPackIsDownloadedIntoTheChosenFolderAndAnnounced)
{
    ASSERT_NE(manager->GetDownloadClasses().Search(Key("SoundPack")), -1) << "the view registers the class";
    // Row 0 is the only item, "Warm", whose volume leads to the pack.
    browser->selection.Insert(0);
    manager->OnUpdateSelection(browser->selection);
    ASSERT_EQ(StartBars(), (std::vector<std::string>{"Install Pad Pack?"}));

    const std::string chosen = Home("My Packs");
    std::filesystem::create_directories(chosen);
    panels.answers = {{true, chosen}};
    PressOk();
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Select SoundPack Install Location");
    EXPECT_TRUE(StartBars().empty());
    ASSERT_TRUE(Await([&] { return !posted.empty(); }));
    EXPECT_EQ(posted, (std::vector<std::string>{"Installed Pad Pack"}));
    EXPECT_EQ(Read(chosen + "/Pads.zpk"), Read(server.ServerFolder() + "/files/packs/Pads.zpk"));
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "GET /packs/Pads.zpk HTTP/1.1");

    // The file is at the target now: confirming again registers it and fetches nothing.
    std::filesystem::remove(server.ServerFolder() + "/lines.txt");
    posted.clear();
    // Waits until the first download has left the manager, so that the check for an empty manager
    // below speaks of the second press alone.
    ASSERT_TRUE(Await([] { return Quib::DownloadManager::Find() == nullptr ||
                                  Quib::DownloadManager::Find()->items.Empty(); }));
    // With the selection empty, the one bar counted below can only come from QueueDownload.
    browser->selection.Clear();
    manager->OnUpdateSelection(browser->selection);
    Array<u8> data;
    Data::Encoder encoder(data);
    // The same layout as Item() gives without a folder: the display name, with the folder still to
    // be asked for.
    Data::Encode(encoder, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"Pad Pack")));
    manager->QueueDownload(View(url), Key("SoundPack"), data.GetView());
    ASSERT_EQ(StartBars().size(), 1u);
    panels.answers = {{true, chosen}};
    PressOk();
    EXPECT_EQ(posted, (std::vector<std::string>{"Installed Pad Pack"}));
    EXPECT_TRUE(StartBars().empty());
    EXPECT_TRUE(Quib::DownloadManager::Find() == nullptr || Quib::DownloadManager::Find()->items.Empty());
    EXPECT_TRUE(Lines().empty()) << "no request: " << Read(server.ServerFolder() + "/lines.txt");
}

// The first run's transfer is cut off half way and the run ends (its manager pauses what
// runs); in the next, selecting the item again wakes the manager, which asks for the rest.
TEST_F(SoundPackRoad, ACutDownloadResumesWithARangeInTheNextRun)
{
    std::string wave(300000, '\0');
    // Bytes that vary along the file, so a piece joined at the wrong offset shows up. Byte 1 is
    // 7919 >> 5 = 247; byte 2 is 494, which as a byte is 238.
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<char>((i * 7919u) >> 5);
    const std::string served = server.ServerFolder() + "/files/packs/Pads.zpk";
    AppTest::WriteStandardPack(served, L"Pads", L"Pad Pack", wave);
    const u32 total = u32(std::filesystem::file_size(served));
    const std::string chosen = Home("My Packs");
    std::filesystem::create_directories(chosen);
    struct Case
    {
        const char* name;
        bool honoured; // the server answers the range with 206
    };
    for (const Case c : {Case{"a range answered 206", true}, Case{"a range answered 200 whole", false}})
    {
        SCOPED_TRACE(c.name);
        posted.clear();
        // Takes away the pack of the round before; with it still there, confirming would register
        // it and download nothing.
        std::filesystem::remove(chosen + "/Pads.zpk");
        for (const char* name : {"lines.txt", "release", "norange"})
            std::filesystem::remove(server.ServerFolder() + "/" + name);
        // Half the pack's size, the same count the wait on the progress looks for.
        std::ofstream(server.ServerFolder() + "/cut") << total / 2;
        browser->selection.Clear();
        browser->selection.Insert(0);
        manager->OnUpdateSelection(browser->selection);
        ASSERT_EQ(StartBars(), (std::vector<std::string>{"Install Pad Pack?"}));
        panels.answers = {{true, chosen}};
        PressOk();
        Quib::DownloadManager* downloads = Quib::DownloadManager::Find();
        ASSERT_NE(downloads, nullptr);
        ASSERT_EQ(downloads->items.GetSize(), 1u);
        // Asked for while the manager exists; the path is needed after the manager has ended.
        const std::string data = NarrowOf(downloads->GetTempFilename(Quib::DownloadManager::GetKey(View(url))));
        {
            // The block drops the test's own reference to the item before the wait for the
            // manager's end.
            Reference<Quib::DownloadManager::Item> item = downloads->items.GetValue(0);
            ASSERT_TRUE(Await([&] {
                // Loaded atomically because the transfer updates it from a worker. Relaxed order
                // is enough, as nothing else is read on the strength of this count.
                return Strova::System::AtomicLoad(Get<1>(item->progress), Strova::System::kRelaxed) >= total / 2;
            }));
            item->Abort(1);
        }
        // Made only after the abort, so the rest of the pack cannot complete the transfer; `kept`
        // must stay below `total`.
        std::ofstream(server.ServerFolder() + "/release");
        // Dropping the view stands for the end of the run; the manager then pauses its transfer
        // and goes away.
        manager = Reference<Shop::View>();
        ASSERT_TRUE(Await([] { return Quib::DownloadManager::Find() == nullptr; }));
        EXPECT_TRUE(posted.empty());
        ASSERT_TRUE(std::filesystem::exists(data)) << "the paused transfer keeps its bytes";
        // Measured, not taken as total / 2, since more than half may have arrived and the range
        // must start at the first byte not yet on disk.
        const u64 kept = std::filesystem::file_size(data);
        EXPECT_GE(kept, total / 2);
        EXPECT_LT(kept, total);
        EXPECT_EQ(Lines(), (std::vector<std::string>{"HEAD /packs/Pads.zpk HTTP/1.1", "GET /packs/Pads.zpk HTTP/1.1"}));

        // The next run.
        for (const char* name : {"lines.txt", "cut", "release"})
            std::filesystem::remove(server.ServerFolder() + "/" + name);
        if (!c.honoured) std::ofstream(server.ServerFolder() + "/norange") << 1;
        // Built on the same shop and browser, with row 0 still selected. In the second round this
        // view also plays the first run.
        manager = new (*Strova::Detail::kStandardAllocator) Shop::View(*shop, *browser);
        manager->OnUpdateSelection(browser->selection);
        EXPECT_TRUE(StartBars().empty()) << "the download under way is not offered again";
        ASSERT_TRUE(Await([] { return Quib::DownloadManager::Find() == nullptr; }));
        // Range ends are inclusive, hence total - 1: with 152000 of 304000 bytes kept, the request
        // would read bytes=152000-303999.
        const std::string range = "GET /packs/Pads.zpk HTTP/1.1 [bytes=" + std::to_string(kept) + "-" +
                                  std::to_string(total - 1) + "]";
        EXPECT_EQ(Lines(), (std::vector<std::string>{"HEAD /packs/Pads.zpk HTTP/1.1", range}));
        // Holds in both cases: the temporary file goes once the download has ended, whether or not
        // its bytes made a pack.
        EXPECT_FALSE(std::filesystem::exists(data));
        if (c.honoured)
        {
            EXPECT_EQ(posted, (std::vector<std::string>{"Installed Pad Pack"}));
            // cmp compares the files byte by byte and exits with 0 only if they are the same, so a
            // seam in the wrong place fails here.
            const Testing::ToolRun same = Testing::RunProgram({"cmp", served, chosen + "/Pads.zpk"});
            EXPECT_EQ(same.status, 0) << same.out << same.err;
        }
        else
        {
            EXPECT_TRUE(posted.empty()) << "a whole file after the kept half is no pack";
            EXPECT_FALSE(std::filesystem::exists(chosen + "/Pads.zpk"));
        }
    }
}

TEST_F(SoundPackRoad, ACancelledDialogDownloadsNothing)
{
    browser->selection.Insert(0);
    manager->OnUpdateSelection(browser->selection);
    ASSERT_EQ(StartBars().size(), 1u);
    panels.answers = {{false, ""}};
    PressOk();
    // Cancelling uses up the bar as well; the offer does not stay for a second press.
    EXPECT_TRUE(StartBars().empty());
    EXPECT_TRUE(Quib::DownloadManager::Find() == nullptr || Quib::DownloadManager::Find()->items.Empty());
    EXPECT_TRUE(Lines().empty());
    // Cancelling is the user's own choice, so unlike a failed install it posts no notice.
    EXPECT_TRUE(posted.empty());
}
} // namespace
