// The info panel in a browser of the documentation database written from a real binding
// environment, in a toolkit window over the platform fakes and the recording renderer.
#include "nimbrel/views/database_view.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/glx/vector.h"
#include "strova/glx/window.h"
#include "ide_documentation/info_panel.h"
#include "ide_documentation/tests/documentation_fixture.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/recording_renderer.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

namespace DocumentationTest
{
namespace
{
using Panel = Documentation::InfoPanel;

class InfoPanelTest : public WriterTest
{
protected:
    // Builds everything from the outside in: toolkit, platform window, RAZ window, host object,
    // then the view. The database is written before the view is created, so the view opens on
    // records that already exist.
    void SetUp() override
    {
        WriterTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this one has to stop
        // by itself before it uses what was not set up.
        if (HasFatalFailure()) return;
        // The switch is static and shared by all tests in the process. Its old value is kept here
        // and put back in TearDown.
        m_animations = RAZ::AnimationScope::st_enabled;
        RAZ::AnimationScope::st_enabled = 0;
        toolkit.emplace();
        platform.emplace(System::Window::Create(3u | 4u, false));
        window.emplace(new (*Strova::Detail::kStandardAllocator) RAZ::Window(**platform, Strova::Detail::gNullObject));
        host.emplace(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        (*window)->SetDisplayMode(System::kWindowNormal);
        (*window)->SetContent(**host);
        (*host)->SetRect(RAZ::Rect(0, 0, 800, 600));
        Write();
        database->GetTable().GetContent();
        view.emplace(Nimbrel::DatabaseView::Create(*database));
        (*view)->SetAlignment(1, 0, 0);
        (*view)->SetRect(RAZ::Rect(0, 0, 800, 600));
        (*view)->SetParent(**host);
        // The view gets two clock ticks before its client area is searched for the panel.
        Frame(2);
        for (RAZ::Core::Object* c = (*view)->GetClientArea(3).GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<RAZ::Object*>(c)->Is<Panel>()) panel = static_cast<Panel*>(c);
        // If this fails, the test body is skipped but TearDown still runs, which is why TearDown
        // checks what exists before using it.
        ASSERT_TRUE(panel) << "the panel is in client area 3";
    }
    // Takes things down from the inside out. The view leaves the host before it is released, and
    // one more tick runs while host, window and toolkit are still alive.
    void TearDown() override
    {
        if (view) (*view)->Detach();
        view.reset();
        if (host)
        {
            Frame();
            (*host)->Detach();
        }
        host.reset();
        window.reset();
        platform.reset();
        toolkit.reset();
        RAZ::AnimationScope::st_enabled = m_animations;
        WriterTest::TearDown();
    }
    // Drives the desktop clock by hand. Nothing else in these tests advances it, so layout and
    // other per-frame work happens at known points.
    static void Frame(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            RAZ::Core::desktop->OnClock(nullptr);
    }
    // Gives the record's unique id from column 0, copied bytewise so that the field's alignment
    // does not matter. An unknown name fails the test and returns 0, which the panel uses for "no
    // page".
    u32 IdOf(const std::string& full)
    {
        const int row = RowOf(full);
        EXPECT_GE(row, 0) << full;
        if (row < 0) return 0;
        const ArrayViewOfType<const u8> field = database->GetTable().GetField(u32(row), *database->GetTable().GetColumns()[0]);
        u32 id = 0;
        std::memcpy(&id, field.data, 4);
        return id;
    }
    static std::string TextOf(RAZ::Core::Object& object) { return Narrow(RAZ::GetText(static_cast<RAZ::Object&>(object)).GetView()); }
    // Each section: its heading, then each row's words run together.
    std::vector<std::string> Page()
    {
        std::vector<std::string> lines;
        for (RAZ::Core::Object* section = panel->body.GetContent().GetFirstChild(); section; section = section->GetNextSibling())
        {
            // The "# " prefix marks a heading, so that a flat list of lines still shows where each
            // section begins.
            lines.push_back("# " + TextOf(*section));
            for (RAZ::Core::Object* row = section->GetFirstChild(); row; row = row->GetNextSibling())
            {
                std::string words;
                for (RAZ::Core::Object* word = row->GetFirstChild(); word; word = word->GetNextSibling())
                    words += TextOf(*word);
                // A row without child words carries its text itself, so it is read directly and
                // not returned as an empty line.
                if (!row->GetFirstChild()) words = TextOf(*row);
                lines.push_back(words);
            }
        }
        return lines;
    }

    std::optional<Toolkit> toolkit;
    std::optional<Reference<System::Window>> platform;
    std::optional<Reference<RAZ::Window>> window;
    std::optional<Reference<RAZ::Object>> host;
    std::optional<Reference<Nimbrel::DatabaseView>> view;
    // Not owned: it points to a child of the view and is invalid once TearDown releases the view.
    Panel* panel = nullptr;
    u8 m_animations = 0;
};

TEST_F(InfoPanelTest, OverloadsAreOneRowEachWithLinksAndArgumentsWithoutNames)
{
    panel->ShowInfo(IdOf("RAZ::Draw"), true);
    EXPECT_EQ(TextOf(panel->title), "RAZ::Draw");
    const std::vector<std::string> page = Page();
    // One heading and one row for each of the two overloads of Draw.
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0], "# Signatures");
    // The written arguments carry labels, not names; the overloads come in no set order.
    std::vector<std::string> rows(page.begin() + 1, page.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"Draw(Float32 {noinfo})", "Draw(Int32 {noinfo})"}));

    panel->ShowInfo(IdOf("RAZ::A::B::Deep"), true);
    EXPECT_EQ(Page(), (std::vector<std::string>{"# Signatures", "Deep()"}));
    panel->ShowInfo(IdOf("RAZ::Ten"), true);
    const std::string ten = Page().at(1);
    ASSERT_GE(ten.size(), 9u);
    EXPECT_EQ(ten.substr(ten.size() - 9), "{noinfo})") << "no separator after the last argument";
    // Ten arguments need nine separators. A tenth comma would be a trailing one, which the next
    // check looks for as well.
    EXPECT_EQ(std::count(ten.begin(), ten.end(), ','), 9);
    EXPECT_EQ(ten.find(", )"), std::string::npos);
}

TEST_F(InfoPanelTest, AMethodLinkReadsItsOwnNameAndFollowingItOpensItsPage)
{
    panel->ShowInfo(IdOf("RAZ::Point"), true);
    const std::vector<std::string> page = Page();
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0], "# Methods");
    EXPECT_EQ(page[1], "Move ");

    // Goes down three levels: the first section, its first row, then the row's first word, which
    // is the link.
    RAZ::Core::Object* link = panel->body.GetContent().GetFirstChild()->GetFirstChild()->GetFirstChild();
    ASSERT_TRUE(link);
    {
        // The context lives only for the click and is gone before the checks. The link belongs to
        // the page that the click replaces, so it is not touched afterwards.
        RAZ::Core::Context access;
        RAZ::MouseDownMsg::Emit(static_cast<RAZ::Object&>(*link), false, false);
    }
    EXPECT_EQ(panel->current, IdOf("RAZ::Point::Move"));
    EXPECT_EQ(TextOf(panel->title), "RAZ::Point::Move");
}

TEST_F(InfoPanelTest, BackAfterTwoLinksReturnsToTheMiddlePageAndForwardToTheLast)
{
    const u32 first = IdOf("RAZ::Draw"), middle = IdOf("RAZ::Point"), last = IdOf("RAZ::Ten");
    panel->ShowInfo(first, true);
    panel->ShowInfo(middle, true);
    Frame(2);
    // The offset is taken after layout and just before leaving, since that is the position Back
    // has to restore.
    const RAZ::Point left = panel->body.GetView().GetOffset();
    panel->ShowInfo(last, true);
    // Showing the current page again adds no step. The history holds three: none to Draw, Draw to
    // Point and Point to Ten. One Back therefore lands on Point and not on Ten again.
    panel->ShowInfo(last, true);
    Frame(2);
    EXPECT_TRUE(panel->history.CanUndo());
    {
        RAZ::Core::Context access;
        RAZ::MouseDownMsg::Emit(panel->back, false, false);
    }
    EXPECT_EQ(panel->current, middle);
    EXPECT_EQ(panel->body.GetView().GetOffset().y, left.y);
    Frame(2);
    EXPECT_TRUE(panel->history.CanRedo());
    {
        RAZ::Core::Context access;
        RAZ::MouseDownMsg::Emit(panel->forward, false, false);
    }
    EXPECT_EQ(panel->current, last);
    // From Ten, the first undo returns to Point and the second to Draw. The step from no page to
    // Draw is still left.
    panel->history.Undo();
    panel->history.Undo();
    EXPECT_EQ(panel->current, first);
    EXPECT_FALSE(panel->history.CanUndo() && panel->current == 0) << "three recorded steps, the first from no page";
}
TEST_F(InfoPanelTest, ResultRowsReadTheFullNameAndTheKind)
{
    using Factory = ObjectOf<RAZ::Vector::CreateFunction>;
    // Stays null if the view holds no row factory under the empty key, and the assertion below
    // then stops the test before the cast.
    Object* found = nullptr;
    (*view)->OnQueryObject(Address(Data::Detail::TypeIndexOf<Factory>(), Key()), found);
    ASSERT_TRUE(found);
    const Quib::Database::Table::Results& results = (*view)->GetQuery().GetResults();
    ASSERT_FALSE(results.rows.Empty());
    std::set<std::string> names;
    for (u32 i = 0; i < results.rows.GetSize(); ++i)
    {
        // The factory makes a new row object for each index. The reference owns it for one turn of
        // the loop, long enough to read its texts.
        Reference<RAZ::Object> row(&static_cast<Factory*>(found)->GetValue()(i));
        names.insert(TextOf(*row) + " / " + Narrow(RAZ::GetText(*row, Key("type")).GetView()));
    }
    // A set is used because the order of the results is not part of the check. The name is the
    // row's own text, and the kind is read under the key "type".
    EXPECT_EQ(names.count("RAZ::Draw / function"), 1u);
    EXPECT_EQ(names.count("RAZ::Point / type"), 1u);
}
TEST_F(InfoPanelTest, AStepIsOneSixteenByteEntryAndTheShownPageAgainRecordsNothing)
{
    const u32 page = IdOf("RAZ::Draw");
    panel->ShowInfo(page, true);
    ASSERT_EQ(panel->history.GetNumItem(), 1);
    // The newest entry sits before the history's end marker.
    const Array<u8>& entry = panel->history.GetCurrent()->GetPrev()->GetRecord();
    ASSERT_EQ(entry.GetSize(), 16u);
    u32 fields[2];
    // The first eight bytes are two ids, the page left and the page shown, here 0 and Draw's. The
    // other eight bytes of the entry are not looked at.
    std::memcpy(fields, entry.GetData(), 8);
    EXPECT_EQ(fields[0], 0u) << "left: no page";
    EXPECT_EQ(fields[1], page);
    panel->ShowInfo(page, true);
    EXPECT_EQ(panel->history.GetNumItem(), 1);
}
} // namespace
} // namespace DocumentationTest

namespace DocumentationTest
{
namespace
{
template <class T> Object* Stored(Data::Dynamic& holder)
{
    // Stays null when the holder has no such object under the empty key. The result is a plain
    // pointer that is valid only as long as the holder keeps the object.
    Object* found = nullptr;
    holder.OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), Key()), found);
    return found;
}

// The registered create function, as the console calls it.
TEST_F(InfoPanelTest, TheConsolePanelIsABrowserOfTheDocumentationDatabaseStyledByItsOwnSheet)
{
    {
        // The embedded sheets.
        File::FileSystem::Lock lock(*toolkit->files);
        // The resource locator has to be attached before a sheet is retrieved by name below. The
        // lock is held only for the attaching and is released at the end of the block.
        File::CreateResourceLocator()->Attach(lock, false);
    }
    const RAZ::StyleSheet& environment = RAZ::Detail::RetrieveStyleSheet(
        *toolkit->pool, ArrayViewOfType<const wchar_t>(L"strova-styles.txt", 17), 1.0f, IDE::Client::GetNull());
    Reference<Data::Dynamic> consoleSettings(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    Reference<RAZ::Object> made = Creator::kDocumentationPanelCtr.create(*consoleSettings, environment);
    ASSERT_TRUE(made.Get());
    ASSERT_TRUE(made->Is<Nimbrel::DatabaseView>());
    Nimbrel::DatabaseView& browser = static_cast<Nimbrel::DatabaseView&>(*made);
    EXPECT_EQ(browser.GetDatabase().GetDomain(), Creator::kDocumentationDomain);
    EXPECT_EQ(browser.GetDatabase().GetClassKey(), Creator::kDocumentationClass);
    // Addresses are compared, so the browser must show the session's one documentation database
    // and not a second one of the same domain and class.
    EXPECT_EQ(&browser.GetDatabase(), Creator::GetDocumentationDatabase(*session).Get());
    EXPECT_EQ(Stored<Nimbrel::Session>(browser), session.Get()) << "the view keeps the session";

    // Its own sheet, kept by the view, gives its style; the environment's sheet the tab's.
    Object* sheet = Stored<RAZ::StyleSheet>(browser);
    ASSERT_TRUE(sheet);
    const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
    const RAZ::Style* panelStyle = static_cast<RAZ::StyleSheet*>(sheet)->QueryChildByID(Key("Panel"), null);
    // The lookup falls back to the shared null style. Without this check, a missing "Panel" style
    // would still equal the browser's style if that were the null style too.
    ASSERT_NE(panelStyle, null);
    EXPECT_EQ(&browser.GetStyle(), panelStyle);
    EXPECT_NE(panelStyle->QueryChildByID(Key("Info"), null), null) << "documentation-styles.txt names the info panel";
    const RAZ::Style* icons = environment.QueryChildByID(Key("Icon"), nullptr);
    ASSERT_TRUE(icons);
    const RAZ::Style* tab = icons->QueryChildByID(Key("Documentation"), nullptr);
    ASSERT_TRUE(tab);
    EXPECT_EQ(Stored<RAZ::Style>(browser), tab) << "the tab's icon";

    // Without the maker's service the database has no schema yet: the browser is built and lists nothing.
    made->SetRect(RAZ::Rect(0, 0, 800, 600));
    made->SetParent(**host);
    Frame(2);
    EXPECT_TRUE(browser.GetQuery().GetResults().rows.Empty());
    // The browser is detached, and a tick runs, while the fixture's host and toolkit are still
    // alive. The last reference goes away after that, at the end of the test.
    made->Detach();
    Frame();
}
} // namespace
} // namespace DocumentationTest

namespace DocumentationTest
{
namespace
{
// A page of thirty overloads scrolls in the panel's body; "RAZ::Draw" is too short to.
TEST_F(InfoPanelTest, BackAndForwardBetweenALongAndAShortPageKeepTheShortOneAtItsTop)
{
    VM::Detail::Bindings& b = *env;
    const u32 raz = env->RegisterNamespace(Array<char>(CView("RAZ")));
    for (u32 n = 1; n <= 30; ++n)
    {
        // Overload n takes n integers, so all thirty differ in their argument count and each one
        // is a signature of its own.
        std::vector<VM::Detail::Argument> args(n, VM::Detail::ByValue(b.int32Type));
        ASSERT_TRUE(b.RegisterFunction(true, &Nop, raz, CView("Many"), 0, VM::Detail::ByValue(b.voidType),
                                       ArrayViewOfType<const VM::Detail::Argument>(args.data(), u32(args.size()))));
    }
    // SetUp has already written once. This call adds the functions registered since then, and the
    // earlier records stay as they are.
    Write();
    const u32 longPage = IdOf("RAZ::Many"), shortPage = IdOf("RAZ::Draw");
    ASSERT_NE(longPage, 0u);
    // Styled as in the console, so that rows take room.
    {
        File::FileSystem::Lock lock(*toolkit->files);
        File::CreateResourceLocator()->Attach(lock, false);
    }
    const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(
        *toolkit->pool, ArrayViewOfType<const wchar_t>(L"documentation-styles.txt", 24), 1.0f, IDE::Client::GetNull());
    (*view)->SetStyle(*sheet.QueryChildByID(Key("Panel"), Strova::Detail::NullInstance<RAZ::Style>::instance));
    // The panel was built before the view got this style, so it has to pick up the new one
    // explicitly.
    panel->Restyle();
    RAZ::ViewPort::View& scroll = panel->body.GetView();

    panel->ShowInfo(longPage, true);
    Frame(2);
    // The margin of 100 makes sure that the offset of 100 set below can be reached and is not cut
    // short, so the later check for 100 means something.
    ASSERT_GT(scroll.GetMaxRange().height, scroll.GetViewRange().height + 100)
        << "the long page scrolls: " << scroll.GetMaxRange().height << " in " << scroll.GetViewRange().height;
    scroll.SetOffset(RAZ::Point(0, 100));
    ASSERT_EQ(scroll.GetOffset().y, 100.0f);
    panel->ShowInfo(shortPage, true);
    Frame(2);
    EXPECT_LE(scroll.GetMaxRange().height, scroll.GetViewRange().height) << "the short page does not";
    EXPECT_EQ(scroll.GetOffset().y, 0.0f);

    panel->history.Undo();
    EXPECT_EQ(panel->current, longPage);
    // Checked without a tick in between: undo itself has to rebuild the long page and make it
    // scrollable before it sets the offset, or the position would be limited to the short page's
    // range.
    EXPECT_EQ(scroll.GetOffset().y, 100.0f) << "as it was left";
    // Forward sets the position stored with the step, which the short page cannot take.
    panel->history.Redo();
    EXPECT_EQ(panel->current, shortPage);
    EXPECT_EQ(scroll.GetOffset().y, 0.0f);
    Frame(2);
    // Checked again after a tick, because a stored position applied late, during layout, would
    // only show up now.
    EXPECT_EQ(scroll.GetOffset().y, 0.0f);
    // The heading and Draw's two rows: the content was really replaced, not just the current id
    // and the scroll position.
    EXPECT_EQ(Page().size(), 3u);
}
} // namespace
} // namespace DocumentationTest
