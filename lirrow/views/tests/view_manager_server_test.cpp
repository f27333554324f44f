// The view manager's downloads over the TLS stand-in: a confirmed download cut by the end of
// the program resumes with a range on the next start and installs the whole file; a download
// bar's Cancel stops its transfer.
#include "lirrow/views/tests/stand_in.h"
#include "lirrow/views/view_manager.h"
#include "quib/kit/notifications.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace
{
using namespace NimbrelTest;
using Tessaline::Lirrow::ViewManager;
using LirrowViewsTest::TestView;
using Manager = Quib::DownloadManager;
using CView = ArrayViewOfType<const char>;
namespace fs = std::filesystem;

constexpr Key kKind("Test");

// Reads in binary, so the bytes compare exactly; a file that cannot be opened reads as an empty
// string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the manager against a local server, with a view that can be dropped and made again inside
// one test to play a restart of the program.
class ViewManagerServer : public LirrowViewsTest::StandInFixture
{
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        // Set before MakeView, which retrieves the database of this number.
        TestDB::schemas[3] = "<Properties/><Structure><CString id=\"Name\"/></Structure>";
        MakeView();
    }
    void TearDown() override
    {
        // The view's side goes first, because the manager holds the download manager it woke and
        // that must not outlast the base fixture's library.
        DropView();
        StandInFixture::TearDown();
    }

    void MakeView()
    {
        database = RetrieveTest(3);
        view = new (*Strova::Detail::kStandardAllocator) TestView(*database);
        extension = new (*Strova::Detail::kStandardAllocator) Nimbrel::Extension();
        manager = new (*Strova::Detail::kStandardAllocator) ViewManager(*extension, *view);
        manager->SetParent(view->GetClientArea(0));
        Tessaline::Lirrow::DownloadClass functions;
        // Agrees at once, so a press on Ok leads straight to the start of the transfer.
        functions.confirm = [](Key, CView, ArrayViewOfType<const u8>) { return true; };
        functions.install = [this](const Manager::Item& item, ArrayViewOfType<const wchar_t> path, float& progress) {
            // Pairs with the lock the resume test takes when it reads the map.
            std::lock_guard<std::mutex> hold(mutex);
            installed[std::string(item.url.GetData(), item.url.GetSize())] = ReadAll(Narrow(path));
            progress = 1.0f;
            return true;
        };
        // Keeps the final status of each download the manager reports as done; the resume test
        // waits for this list to fill.
        functions.done = [this](const Manager::Item& item) { finished.push_back(item.status.load()); };
        manager->RegisterDownloadClass(kKind, functions);
    }
    void DropView()
    {
        // A test may drop the view itself and TearDown then calls this again, so a manager already
        // gone ends it here.
        if (manager.IsNull()) return;
        // Taken out of the view's area first, so that the view's tree no longer holds the manager
        // when its reference is released.
        manager->Detach();
        manager = Reference<ViewManager>();
        view = Reference<TestView>();
        extension = Reference<Nimbrel::Extension>();
        database = Reference<TestDB>();
    }

    // The user's Ok on the only start bar.
    void PressOk()
    {
        // Start bars are only built on a tick, so without this one there would be no button to
        // press.
        manager->OnClock(0);
        ASSERT_NE(manager->GetStartBars().GetFirstChild(), nullptr);
        // CreateStartBar adds the text first and the button second, hence the first child's next
        // sibling.
        Strova::RAZ::Object& ok =
            static_cast<Strova::RAZ::Object&>(*manager->GetStartBars().GetFirstChild()->GetFirstChild()->GetNextSibling());
        Strova::RAZ::MouseDownMsg message(false, false);
        ok.Send(message, ok);
    }
    u32 Queue(const std::string& url)
    {
        manager->QueueDownload(CView(url.data(), u32(url.size())), kKind, ArrayViewOfType<const u8>());
        // The key comes from the URL alone, so it is the same whether the call queued the download
        // or found it running.
        return Manager::GetKey(CView(url.data(), u32(url.size())));
    }
    // Needs a living download manager; a test that wants the path after the program's end has to
    // ask for it before.
    std::string DataFile(u32 key) const { return Narrow(Manager::Find()->GetTempFilename(key).GetView()); }
    bool Received(u32 key)
    {
        const std::string data = DataFile(key);
        // Existence is asked first because file_size throws on a missing file.
        return fs::exists(data) && fs::file_size(data) > 0;
    }

    Reference<TestDB> database;
    Reference<TestView> view;
    Reference<Nimbrel::Extension> extension;
    Reference<ViewManager> manager;
    std::mutex mutex;
    std::map<std::string, std::string> installed;
    std::vector<u32> finished;
};

TEST_F(ViewManagerServer, ADownloadCutByTheEndOfTheProgramResumesWithARangeAndInstalls)
{
    const std::string bytes = Serve("packs/a.bin", 200000);
    const std::string url = Url("packs/a.bin");
    // Slowed so that the transfer is still under way when the view is dropped; the size checks
    // below depend on that.
    Switch("slow", "20000");
    const u32 key = Queue(url);
    PressOk();
    ASSERT_NE(Manager::Find(), nullptr);
    ASSERT_NE(Manager::Find()->items.Search(Key(key)), -1) << "confirmed, so the transfer runs";
    // Taken now, while there is a download manager to ask; after DropView there is none.
    const std::string data = DataFile(key);
    ASSERT_TRUE(Await([&] { return Received(key); }));
    manager->OnClock(0);
    ASSERT_NE(manager->GetDownloadBars().GetFirstChild(), nullptr) << "the running download has its bar";

    // The program ends half way: the view, the session and the library go.
    DropView();
    // The view has let go of the download manager, then the session goes and the library last, as
    // each was built on the next.
    session = Reference<Nimbrel::Session>();
    library = Reference<Quib::Library>();
    // A manager still alive here would simply carry on with the first transfer, and nothing would
    // be resumed from disk.
    ASSERT_EQ(Manager::Find(), nullptr);
    // The size of the partial file is where the resumed range has to begin, so it must lie
    // strictly between nothing and the whole 200000 bytes.
    const u64 kept = fs::file_size(data);
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, bytes.size());
    Unswitch("slow");
    // Clears the record of the first run's requests, so that the two lines checked at the end
    // belong to the second.
    fs::remove(server.ServerFolder() + "/lines.txt");

    // The next start: asking for the same file again finds the transfer and adds no start bar.
    library = OpenLibrary();
    // The new library has to point at the test server before the session opens and the transfer is
    // taken up again.
    server.UseServer(library->GetSettings());
    Open();
    MakeView();
    // QueueDownload wakes the manager, finds the URL among its items and returns before it queues
    // anything; waking also registers the install function the resumed item needs.
    Queue(url);
    manager->OnClock(0);
    EXPECT_EQ(manager->GetStartBars().GetFirstChild(), nullptr);
    ASSERT_TRUE(Await([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, (std::vector<u32>{Manager::kStatusDone}));
    {
        std::lock_guard<std::mutex> hold(mutex);
        EXPECT_TRUE(installed[url] == bytes) << "the install function got the whole file";
    }
    const std::vector<std::string> lines = Lines();
    // One HEAD, then one GET for the rest: with 60000 bytes kept, the range reads
    // bytes=60000-199999, the last index of a 200000 byte file.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "HEAD /packs/a.bin HTTP/1.1");
    // The server answers a range with 206 and its Content-Range.
    EXPECT_EQ(lines[1], "GET /packs/a.bin HTTP/1.1 [bytes=" + std::to_string(kept) + "-199999]");
    // The partial file is gone once its content has been installed.
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(ViewManagerServer, TheDownloadBarsCancelStopsTheTransfer)
{
    Serve("packs/b.bin", 200000);
    const std::string url = Url("packs/b.bin");
    Switch("slow", "10000");
    const u32 key = Queue(url);
    PressOk();
    ASSERT_TRUE(Await([&] { return Received(key); }));
    const std::string data = DataFile(key);
    // Held by the test, because the manager drops the item when it is cancelled and its status is
    // read after that.
    Reference<Manager::Item> item = *Manager::Find()->items.SearchValue(Key(key));
    manager->OnClock(0);
    ASSERT_NE(manager->GetDownloadBars().GetFirstChild(), nullptr);
    Strova::RAZ::Object& bar = static_cast<Strova::RAZ::Object&>(*manager->GetDownloadBars().GetFirstChild());
    // Both captions are right, depending on whether the size is known yet; 200000 bytes are less
    // than one mebibyte, so the remainder shows as 0mb.
    EXPECT_TRUE(Strova::RAZ::GetText(bar).GetView() == ArrayViewOfType<const wchar_t>(L"Downloading (0mb)") ||
                Strova::RAZ::GetText(bar).GetView() == ArrayViewOfType<const wchar_t>(L"Contacting Server..."))
        << Narrow(Strova::RAZ::GetText(bar).GetView());
    // The cancel button is the only child CreateDownloadBar gives the bar.
    Strova::RAZ::Object& cancel = static_cast<Strova::RAZ::Object&>(*bar.GetFirstChild());
    Strova::RAZ::MouseDownMsg message(false, false);
    cancel.Send(message, cancel);
    EXPECT_EQ(item->abort.load(), 2u) << "Cancel, not pause";

    // The manager can end along with its last item, so no manager counts as an empty one.
    ASSERT_TRUE(Await([&] { return !Manager::Find() || Manager::Find()->items.Empty(); }));
    EXPECT_EQ(item->status.load(), Manager::kStatusCancelled);
    EXPECT_TRUE(installed.empty());
    EXPECT_FALSE(fs::exists(data));
    // Bars are rebuilt on a tick only, so the cancelled one stays until this call.
    manager->OnClock(0);
    EXPECT_EQ(manager->GetDownloadBars().GetFirstChild(), nullptr) << "the bar goes with the transfer";
}
// A download that fails on its way loses its bar like one that installed: the user is told,
// once, which one failed.
TEST_F(ViewManagerServer, ADownloadThatFailsOnItsWayIsSaidOnce)
{
    // Only cut.bin is served; gone.bin fails because the server has no such file.
    Serve("packs/cut.bin", 200000);
    std::vector<std::string> notices;
    // The manager sits in one of the view's areas, so what it emits is caught here; returning true
    // takes the notice and keeps the fallback display from being used.
    Strova::RAZ::SetEventHandler(*view, Quib::kNotification, [&](Strova::RAZ::Object&, Strova::RAZ::Msg& message) {
        const Array<wchar_t>* text = Strova::RAZ::FindArgument<Array<wchar_t>>(message, Key());
        notices.push_back(text ? Narrow(text->GetView()) : "");
        return true;
    });
    struct Case
    {
        const char* path;
        bool cut; // the server drops the connection part of the way
    };
    for (const Case c : {Case{"packs/gone.bin", false}, Case{"packs/cut.bin", true}})
    {
        SCOPED_TRACE(c.path);
        notices.clear();
        if (c.cut)
        {
            Switch("cut", "1000");
            Switch("release", "1");
        }
        const u32 key = Queue(Url(c.path));
        PressOk();
        // Waits until the item has left the running list, or the manager has ended with it.
        ASSERT_TRUE(Await([&] { return !Manager::Find() || Manager::Find()->items.Search(Key(key)) < 0; }));
        manager->OnClock(0);
        // The second tick sees the same failure in the history and must not tell it again, so
        // exactly one notice is expected.
        manager->OnClock(0);
        // Cutting six characters removes "packs/": this manager gives no description, so the
        // notice names what follows the URL's last slash, such as "gone.bin".
        EXPECT_EQ(notices, (std::vector<std::string>{"The download of " + std::string(c.path).substr(6) + " failed"}));
        EXPECT_EQ(manager->GetDownloadBars().GetFirstChild(), nullptr);
        // A failed transfer does not reach the done function.
        EXPECT_TRUE(finished.empty());
        Unswitch("cut");
        Unswitch("release");
    }
}

// Nowhere to write the download: the start bar goes and the user is told why, rather than
// nothing happening at all.
TEST_F(ViewManagerServer, AConfirmedDownloadWithNowhereToWriteIsSaid)
{
    Serve("packs/c.bin", 1000);
    const std::string url = Url("packs/c.bin");
    // Queueing also wakes the download manager, whose folder is read next.
    const u32 key = Queue(url);
    std::string folder = Narrow(Manager::Find()->folder.GetView());
    // The path's last character, its separator, has to go before the name can be used for a plain
    // file.
    folder.pop_back();
    fs::remove_all(folder);
    // A file in the folder's place stops the write for any user, where taking away permissions
    // would not stop root.
    std::ofstream(folder) << "in the way";
    std::vector<std::string> notices;
    Strova::RAZ::SetEventHandler(*view, Quib::kNotification, [&](Strova::RAZ::Object&, Strova::RAZ::Msg& message) {
        const Array<wchar_t>* text = Strova::RAZ::FindArgument<Array<wchar_t>>(message, Key());
        notices.push_back(text ? Narrow(text->GetView()) : "");
        return true;
    });
    PressOk();
    // Checked before any further tick: the notice comes from the press itself, not from the later
    // look through the history.
    EXPECT_EQ(notices, (std::vector<std::string>{"The download could not start: its folder cannot be written"}));
    manager->OnClock(0);
    EXPECT_EQ(manager->GetStartBars().GetFirstChild(), nullptr);
    EXPECT_EQ(manager->GetDownloadBars().GetFirstChild(), nullptr);
    EXPECT_EQ(Manager::Find()->items.Search(Key(key)), -1);
    fs::remove(folder);
}
} // namespace
