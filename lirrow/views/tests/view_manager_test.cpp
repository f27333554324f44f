// The view manager in a browser: item events to the audition bar, the download queue with its
// start bars, and what the download bars show.
#include "app/ui/shell/audition_bar.h"
#include "app/ui/shell/tests/fake_audition_bar.h"
#include "lirrow/views/tests/test_view.h"
#include "lirrow/views/view_manager.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "testing/user_locale.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace NimbrelTest;
using Tessaline::Lirrow::ViewManager;
using LirrowViewsTest::TestView;
using Item = Quib::DownloadManager::Item;
using CView = ArrayViewOfType<const char>;

// Casts character by character, which is enough for the plain ASCII captions compared here.
std::string Narrowed(const Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }

TEST(LirrowDisplaySize, MebibytesUpToOneGibibyteThenGibibytesWithTwoDecimals)
{
    // The edges lie at the unit changes: 1048575 shifted down by 20 bits is 0, 1048576 is 1, and
    // exactly 1 << 30 still counts in mebibytes, while one byte more switches to gibibytes.
    // 1610612736 divided by 1073741824 is 1.5, and 5 << 32 is 20 times 1 << 30.
    const struct
    {
        u64 bytes;
        const char* text;
    } cases[] = {
        {0, " (0mb)"},
        {1048575, " (0mb)"},
        {1048576, " (1mb)"},
        {u64(1) << 30, " (1024mb)"},
        {(u64(1) << 30) + 1, " (1.00gb)"},
        {1610612736, " (1.50gb)"},
        {u64(5) << 32, " (20.00gb)"},
    };
    // With a point under the locale a host sets too (a German one showed "1,50gb").
    for (const char* locale : {"C", "de_DE.UTF-8"})
    {
        // Lives for one turn of the loop, so the sizes are formatted while this locale is set.
        const Testing::UserLocale host(locale);
        for (const auto& c : cases)
            EXPECT_EQ(Narrowed(ViewManager::Private::DisplaySize(c.bytes)), c.text) << locale << " " << c.bytes;
    }
}

// What a bar shows after the status's display function, from a bar that showed "before" at 0.3.
struct Shown
{
    std::string caption;
    float value;
};
// Calls the status's entry in the display table directly, with an item made by hand, so no
// download manager or transfer is needed. The status indexes the table unchecked and must be below
// ten.
Shown Display(u32 status, u32 total, u32 received, float install = 0)
{
    Item item;
    item.status = status;
    // The total comes first and the received count second, the order in which the display function
    // takes them apart.
    item.progress = velmo::Detail::Progress(total, received);
    item.installProgress = install;
    Reference<Strova::RAZ::Poti> bar(new (*Strova::Detail::kStandardAllocator) Strova::RAZ::Poti(Key()));
    // A value and a caption that no display function writes in these cases, so an untouched bar
    // can be told from an updated one.
    bar->SetValue(0.3f);
    Strova::RAZ::SetText(*bar, Array<wchar_t>(L"before"));
    ViewManager::Private::kDisplayDownloadBar[status](item, *bar);
    return {Narrowed(Strova::RAZ::GetText(*bar)), bar->GetValue()};
}

// The toolkit lives with the maker library.
class LirrowDownloadBar : public LirrowViewsTest::ToolkitFixture
{
};

TEST_F(LirrowDownloadBar, EachStatusShowsItsProgress)
{
    // The bar shows (received + 1) / (total + 1): 99 and 0 give 1 / 100 = 0.01, 99 and 99 give 1.
    // A total of 0xFFFFFFFF changes the caption only, so the value stays at 0.3. With 5 << 20
    // received of 100 the quotient is far above 1 and the bar holds it to 1. An install progress
    // of 0.125 is 12.5 percent, which prints as 12 because an exact half rounds to the even
    // number.
    const struct
    {
        u32 status, total, received;
        float install;
        const char* caption;
        float value;
    } cases[] = {
        {0, 99, 0, 0, "before", 0.3f},
        {1, 99, 0, 0, "Downloading", 0.3f},
        {2, 0xFFFFFFFFu, 0, 0, "Contacting Server...", 0.3f},
        {2, 99, 0, 0, "Downloading (0mb)", 0.01f},
        {3, 3u << 20, 1u << 20, 0, "Downloading (2mb)", float((1u << 20) + 1) / float((3u << 20) + 1)},
        {4, 99, 99, 0, "Downloading (0mb)", 1.0f},
        // More received than announced: nothing is left, not a wrapped difference.
        {2, 100, 5u << 20, 0, "Downloading (0mb)", 1.0f},
        {5, 99, 99, 0.5f, "Installing (50%)", 0.5f},
        {5, 99, 99, 0.125f, "Installing (12%)", 0.125f},
        {6, 99, 99, 0, "before", 0.3f},
        {9, 99, 99, 0, "before", 0.3f},
    };
    for (const auto& c : cases)
    {
        const Shown shown = Display(c.status, c.total, c.received, c.install);
        EXPECT_EQ(shown.caption, c.caption) << c.status << " " << c.total << " " << c.received;
        // Compared with a tolerance, since the bar's value is the result of a float division.
        EXPECT_NEAR(shown.value, c.value, 1e-6f) << c.status << " " << c.total << " " << c.received;
    }
}

// A manager whose items have a path of their name, and whose downloads name their data.
class PathManager final : public ViewManager
{
public:
    using ViewManager::ViewManager;
    Array<wchar_t> GetItemPath(const Quib::Database::Table::ConstRecord& record, bool preview) override
    {
        // Without paths the base class decides, and it gives an empty path for a database that is
        // not a cloud one.
        if (!withPaths) return ViewManager::GetItemPath(record, preview);
        return Array<wchar_t>(preview ? L"/preview" : L"/content");
    }
    // Each byte becomes one character, so the client data can be read in the start bar: "two"
    // shows as "Install two?", and no data as "Install ?".
    Array<wchar_t> GetDownloadDescription(Key, ArrayViewOfType<const u8> data) override
    {
        Array<wchar_t> text;
        for (u8 b : data)
            text.Push(wchar_t(b));
        return text;
    }
    void OnUpdateSelection(const Nimbrel::DatabaseView::Selection& selection) override
    {
        // Notes the size of each selection passed on, so a test sees both how often this was
        // called and with how many records.
        updates.push_back(selection.GetSize());
    }
    // Cleared by a test that wants the base class's answer instead of the fixed paths.
    bool withPaths = true;
    std::vector<u32> updates;
};

class ViewManagerTest : public LirrowViewsTest::ToolkitFixture
{
protected:
    // Builds from the bottom up: schema, database, view, extension, manager, then the bar. The
    // schema must be in place before the database is retrieved, and the view before the manager,
    // whose constructor sets its delegates on it.
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        TestDB::schemas[3] = "<Properties/><Structure><CString id=\"Name\"/></Structure>";
        database = RetrieveTest(3);
        view = new (*Strova::Detail::kStandardAllocator) TestView(*database);
        extension = new (*Strova::Detail::kStandardAllocator) Nimbrel::Extension();
        manager = new (*Strova::Detail::kStandardAllocator) PathManager(*extension, *view);
        manager->SetParent(view->GetClientArea(0));
        bar = new (*Strova::Detail::kStandardAllocator) ShellTest::FakeAuditionBar();
        // With a bar already set, the wrapper does not build the real one when it is attached to a
        // window.
        manager->SetAuditionBar(*bar);
    }
    void TearDown() override
    {
        // Leaves the view's area first, so the reference dropped next is not outlived by the one
        // in the tree; the database goes after the view and manager that use it.
        manager->Detach();
        manager = Reference<PathManager>();
        bar = Reference<ShellTest::FakeAuditionBar>();
        view = Reference<TestView>();
        extension = Reference<Nimbrel::Extension>();
        database = Reference<TestDB>();
        ToolkitFixture::TearDown();
    }
    // Sends an item event as the browser does and gives back whether a delegate took it. The
    // record is empty and the item is the null object, which suffices for selecting and opening;
    // only a drag uses the item.
    bool Event(Nimbrel::DatabaseView::ItemEventType type)
    {
        return Nimbrel::ItemEvent::Emit(*view, type, Quib::Database::Table::ConstRecord(),
                                        *Strova::Detail::NullInstance<Strova::RAZ::Object>::instance);
    }
    // The start bars' texts.
    std::vector<std::string> StartBars()
    {
        // The tick brings the bars up to date with the queue first, so a test can call this
        // straight after a change.
        manager->OnClock(0);
        std::vector<std::string> texts;
        for (Strova::RAZ::Core::Object* c = manager->GetStartBars().GetFirstChild(); c; c = c->GetNextSibling())
            texts.push_back(Narrowed(Strova::RAZ::GetText(static_cast<Strova::RAZ::Object&>(*c->GetFirstChild()))));
        return texts;
    }
    // Presses the button of the bar at this place. Unlike StartBars it runs no tick, so the bars
    // must have been built before and the index must be below their number.
    void PressOk(u32 index, bool right = false)
    {
        Strova::RAZ::Core::Object* c = manager->GetStartBars().GetFirstChild();
        while (index--)
            c = c->GetNextSibling();
        Strova::RAZ::Object& ok = static_cast<Strova::RAZ::Object&>(*c->GetFirstChild()->GetNextSibling());
        Strova::RAZ::MouseDownMsg message(right, false);
        ok.Send(message, ok);
    }
    // Makes a class whose confirmation records the URL before it gives the fixed answer, so a test
    // can tell a refusal from a confirmation that was never asked.
    Tessaline::Lirrow::DownloadClass Class(bool answer)
    {
        Tessaline::Lirrow::DownloadClass functions;
        functions.confirm = [this, answer](Key, ArrayViewOfType<const char> url, Array<u8>&) {
            confirmed.push_back(std::string(url.GetData(), url.GetSize()));
            return answer;
        };
        functions.install = [](const Item&, ArrayViewOfType<const wchar_t>, float&) { return true; };
        functions.done = [](const Item&) {};
        return functions;
    }

    Reference<TestDB> database;
    Reference<TestView> view;
    Reference<Nimbrel::Extension> extension;
    Reference<PathManager> manager;
    Reference<ShellTest::FakeAuditionBar> bar;
    std::vector<std::string> confirmed;
};

TEST_F(ViewManagerTest, ItemEventsAuditionOpenAndAreAlwaysTaken)
{
    bar->mode = Tessaline::AuditionBar::kModeAudition;
    EXPECT_TRUE(Event(Nimbrel::DatabaseView::kSelected));
    EXPECT_TRUE(Event(Nimbrel::DatabaseView::kActivated)) << "taken, so the browser opens no record editor";
    EXPECT_TRUE(Event(Nimbrel::DatabaseView::kSelectedMore));
    EXPECT_TRUE(Event(Nimbrel::DatabaseView::kDeselected));
    // Selecting asks for the preview path and activating for the content path; the other two
    // events are taken without touching the bar.
    EXPECT_EQ(bar->calls, (std::vector<std::string>{"audition /preview", "open /content"}));

    bar->calls.clear();
    bar->mode = Tessaline::AuditionBar::kModeAudition | Tessaline::AuditionBar::kModeCycle;
    EXPECT_TRUE(Event(Nimbrel::DatabaseView::kSelected));
    // The audition bit is set as well, yet only the open is called: the cycle bit turns the
    // selection into an opening before auditioning is considered.
    EXPECT_EQ(bar->calls, (std::vector<std::string>{"open /content"})) << "cycle mode opens a selected item";

    bar->calls.clear();
    bar->mode = 0;
    EXPECT_TRUE(Event(Nimbrel::DatabaseView::kSelected));
    EXPECT_TRUE(bar->calls.empty()) << "audition off";

    // Puts one entry in the selection, which is the 1 that the update below reports.
    view->selection.Retrieve(4);
    manager->OnUpdate();
    // The first update cleared the flag the events had set, so this one passes nothing on.
    manager->OnUpdate();
    EXPECT_EQ(manager->updates, (std::vector<u32>{1})) << "the selection goes on once after events";

    // A database that is not a cloud database has no item paths: nothing plays or opens.
    manager->withPaths = false;
    bar->mode = Tessaline::AuditionBar::kModeAudition;
    bar->calls.clear();
    // The event is still taken although there is no path, so the browser's own handling does not
    // step in.
    EXPECT_TRUE(Event(Nimbrel::DatabaseView::kSelected));
    EXPECT_TRUE(Event(Nimbrel::DatabaseView::kActivated));
    EXPECT_TRUE(bar->calls.empty());
}

TEST_F(ViewManagerTest, QueuedDownloadsWaitInStartBarsForTheirConfirmation)
{
    const Key kind("Test");
    manager->RegisterDownloadClass(kind, Class(false));
    manager->QueueDownload(CView("https://host/a"), kind, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("one"), 3));
    manager->QueueDownload(CView("https://host/a"), kind, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("two"), 3));
    manager->QueueDownload(CView("https://host/b"), kind, ArrayViewOfType<const u8>());
    // Three calls leave two entries: the second one for the same URL replaced the first, which is
    // why its bar says "two".
    ASSERT_EQ(manager->GetDownloadQueue().GetSize(), 2u);
    std::vector<std::string> bars = StartBars();
    // In key order: the djb2 keys of the URLs.
    const bool aFirst = Quib::DownloadManager::GetKey(CView("https://host/a")) < Quib::DownloadManager::GetKey(CView("https://host/b"));
    // Which URL has the smaller key is worked out above instead of being assumed, and both the
    // order and the index pressed below follow from it.
    EXPECT_EQ(bars, aFirst ? (std::vector<std::string>{"Install two?", "Install ?"})
                           : (std::vector<std::string>{"Install ?", "Install two?"}));

    // Refused: nothing starts and the bar goes.
    PressOk(aFirst ? 0 : 1);
    EXPECT_EQ(confirmed, (std::vector<std::string>{"https://host/a"}));
    // The entry leaves the queue before the confirmation is asked, so a refusal has nothing left
    // to show on the next tick.
    EXPECT_EQ(StartBars(), (std::vector<std::string>{"Install ?"}));
    Quib::DownloadManager* downloads = Quib::DownloadManager::Find();
    ASSERT_NE(downloads, nullptr);
    EXPECT_TRUE(downloads->items.Empty());

    // A URL the download manager runs gets no start bar.
    Reference<Item> running(new (*Strova::Detail::kStandardAllocator) Item());
    // An item put together by hand, with no transfer behind it, so its state stays as set here.
    running->url = Array<char>(CView("https://host/c"));
    // Must be a registered class, or the manager would leave the item out of its bars.
    running->action = kind;
    running->status = Quib::DownloadManager::kStatusDownloading;
    // A known total makes the caption "Downloading (0mb)"; an unknown one would show as contacting
    // the server.
    running->progress = velmo::Detail::Progress(99, 0);
    downloads->items.Insert(Key(Quib::DownloadManager::GetKey(CView("https://host/c"))), running);
    // The URL's key is already among the running items, so nothing is added to the queue.
    manager->QueueDownload(CView("https://host/c"), kind, ArrayViewOfType<const u8>());
    EXPECT_EQ(StartBars(), (std::vector<std::string>{"Install ?"}));
    // It shows as a download bar instead.
    ASSERT_NE(manager->GetDownloadBars().GetFirstChild(), nullptr);
    EXPECT_EQ(Narrowed(Strova::RAZ::GetText(static_cast<Strova::RAZ::Object&>(*manager->GetDownloadBars().GetFirstChild()))),
              "Downloading (0mb)");
    // Emptied by hand, so the test calls the tick itself to have the bar taken away.
    downloads->items.Clear();
    manager->OnClock(0);
    EXPECT_EQ(manager->GetDownloadBars().GetFirstChild(), nullptr) << "the bar goes with the manager's item";

    manager->ClearDownloadQueue();
    EXPECT_TRUE(StartBars().empty());
}

TEST_F(ViewManagerTest, AnAgreedDownloadIsHandedToTheDownloadManager)
{
    const Key kind("Test");
    manager->RegisterDownloadClass(kind, Class(true));
    manager->QueueDownload(CView("https://host/a"), kind, ArrayViewOfType<const u8>());
    ASSERT_EQ(StartBars().size(), 1u);
    Quib::DownloadManager* downloads = Quib::DownloadManager::Find();
    ASSERT_NE(downloads, nullptr);
    // Queueing woke the download manager, and waking hands over the classes the view knows at that
    // moment; the class was therefore registered first.
    EXPECT_NE(downloads->installers.Search(kind), -1) << "woken with the view's classes";
    PressOk(0);
    EXPECT_EQ(confirmed, (std::vector<std::string>{"https://host/a"}));
    // The bar goes because the queue entry is gone, whatever becomes of the transfer itself.
    EXPECT_TRUE(StartBars().empty());
}

// A right press on a start bar's OK is no agreement: the download waits in its bar.
TEST_F(ViewManagerTest, ARightPressOnOkStartsNothing)
{
    const Key kind("Test");
    manager->RegisterDownloadClass(kind, Class(true));
    manager->QueueDownload(CView("https://host/a"), kind, ArrayViewOfType<const u8>());
    ASSERT_EQ(StartBars().size(), 1u);
    PressOk(0, true);
    // The confirmation was not even asked, so the right press did not reach StartDownload.
    EXPECT_TRUE(confirmed.empty());
    EXPECT_EQ(StartBars().size(), 1u);
    // The same bar still works for a left press, which shows that the entry stayed in the queue.
    PressOk(0);
    EXPECT_EQ(confirmed, (std::vector<std::string>{"https://host/a"}));
}

TEST_F(ViewManagerTest, ADownloadOfAClassNobodyRegisteredDoesNotStart)
{
    manager->QueueDownload(CView("https://host/a"), Key("Unknown"), ArrayViewOfType<const u8>());
    // The bar appears all the same, since a tick lists the whole queue without looking at the
    // classes; only the press finds that nobody can confirm it.
    ASSERT_EQ(StartBars().size(), 1u);
    PressOk(0);
    EXPECT_TRUE(StartBars().empty());
    // Find gives a manager here because the view still holds the one it woke when queueing.
    EXPECT_TRUE(Quib::DownloadManager::Find()->items.Empty());
}
} // namespace
