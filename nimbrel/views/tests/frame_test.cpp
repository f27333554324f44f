// The browser's frame: layouts and the extensions' mode keys, tabs, client areas, filter
// enabling, the kept selection, the saved state and the database's notifications.
#include "nimbrel/views/tests/browser_fixture.h"
#include "quib/kit/notifications.h"
#include "quib/kit/wizard.h"
#include "testing/tool_runner.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace BrowserTest
{
namespace
{
// Records the mode key of every view it is asked to equip.
class Recorder final : public Nimbrel::Extension
{
public:
    // Each call appends one key, so the size of modes counts the equip calls and its back is the
    // latest. When the test has supplied a control, the same call hangs it in the bottom area,
    // which shows where extension content ends up after a rebuild.
    void OnCreateView(Strova::Object& view, Strova::Key mode) override
    {
        modes.push_back(mode);
        // The cast is unchecked and relies on the extension being registered only with databases
        // whose views are browsers.
        auto& browser = static_cast<Nimbrel::DatabaseView&>(view);
        if (control) control->SetParent(browser.GetClientArea(Nimbrel::DatabaseView::kBottomArea));
    }
    std::vector<Strova::Key> modes;
    // The test's; it goes before the toolkit does.
    RAZ::Object* control = nullptr;
};

// Cases share the fixture's session, host and views. Many force a rebuild by setting m_pending,
// calling Update and letting Frame run, and then look at the view's own members to see which parts
// were linked where.
class FrameTest : public BrowserFixture
{
protected:
    // Builds n rows whose values follow from the index, so expected results can be worked out by
    // hand. Row 0 is id 100, size 0, kind B, "item0"; row 3 is id 103, size 3, kind A, "item3".
    // Odd ids are therefore kind A, and n = 0 gives an empty table.
    std::vector<Row> Rows(u32 n)
    {
        std::vector<Row> rows;
        for (u32 i = 0; i < n; ++i)
        {
            Row row;
            row.id = 100 + i;
            row.size = i;
            row.kind = i % 2 ? "A" : "B";
            row.name = "item" + std::to_string(i);
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(FrameTest, ViewFlagsGiveTheExtensionsTheirModeKeyAtEachRebuild)
{
    // Filled in by the factory below; still null after MakeDatabase would mean that the factory
    // was never called.
    Recorder* recorder = nullptr;
    // Registration has to come before MakeDatabase, because the schema names the extension and the
    // test expects the instance to exist as soon as the database does.
    session->RegisterExtension(Key("Recorder"),
                               [&recorder](Nimbrel::Database&, ArrayViewOfType<const u8>)
                               {
                                   // The returned Reference carries the ownership; the captured
                                   // raw pointer only lets the test look at the instance.
                                   recorder = new (*Strova::Detail::kStandardAllocator) Recorder();
                                   return Reference<Nimbrel::Extension>(recorder);
                               },
                               ArrayViewOfType<const u8>());
    std::string schema = kSchema;
    // The exchange goes by position: the first 13 characters of kSchema give way to a Properties
    // element that names the extension. A change to the beginning of kSchema has to be matched
    // here.
    schema.replace(0, 13, "<Properties extensions=\"Recorder\"/>");
    TestDB& database = MakeDatabase(Rows(3), schema);
    ASSERT_NE(recorder, nullptr);
    Reference<RAZ::Object> control(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    recorder->control = control.Get();
    DatabaseViewImpl& view = View(database);
    u8 flags = 0;
    view.m_viewFlags = &flags;
    // Keys recorded while the view was being made are dropped, so that the counts in the loop
    // start from zero.
    recorder->modes.clear();
    const char* expected[] = {"Compact", "Browse", "Compact", "Edit"};
    // The four values cover both low bits: 1 alone gives Browse, 3 gives Edit, and 2 without the
    // lower bit falls back to Compact just as 0 does.
    for (u8 f = 0; f < 4; ++f)
    {
        flags = f;
        view.m_pending = 4;
        view.Update();
        Frame();
        // Exactly one more key per rebuild: after the pass with f = 2 there must be three. An
        // assert, since back() on an empty vector would be undefined.
        ASSERT_EQ(recorder->modes.size(), f + 1u);
        EXPECT_EQ(recorder->modes.back(), Key(std::string_view(expected[f]))) << "flags " << int(f);
        // The recorder attached the control through kBottomArea, so this also ties that constant
        // to the area numbered 3 here.
        EXPECT_EQ(&recorder->control->GetParent(), &view.GetClientArea(3)) << "put back after the rebuild";
    }
    // Layouts: Compact stacks query, content and bottom area; Browse puts the query area beside
    // the content.
    flags = 0;
    view.m_pending = 4;
    view.Update();
    Frame();
    EXPECT_EQ(&view.m_queryArea->GetParent(), &view);
    EXPECT_EQ(&view.m_footer->GetParent(), view.m_content.Get());
    EXPECT_EQ(&view.m_bottomArea->GetParent(), &view);
    flags = 1;
    view.m_pending = 4;
    view.Update();
    Frame();
    EXPECT_TRUE(view.CheckState(Key("Big")));
    EXPECT_EQ(&view.m_bottomArea->GetParent(), view.m_content.Get());
    // The view holds a pointer to the local flags, so it is pointed back at the static before the
    // function returns, and one more rebuild runs on that value.
    view.m_viewFlags = &DatabaseViewImpl::st_viewflags;
    view.m_pending = 4;
    view.Update();
    Frame();
    // The recorder's pointer owns nothing. It is cleared first so that a later equip call finds no
    // control to attach, and the control is then unlinked while the local reference still holds
    // it.
    recorder->control = nullptr;
    control->Detach();
}

// Repeats the Edit layout to show that a rebuild reuses or replaces its split pane instead of
// adding another beside it.
TEST_F(FrameTest, FiveEditRebuildsLeaveOnePane)
{
    TestDB& database = MakeDatabase(Rows(3));
    DatabaseViewImpl& view = View(database);
    // The value 3 selects Edit, as the mode key test shows.
    u8 flags = 3;
    view.m_viewFlags = &flags;
    for (int i = 0; i < 5; ++i)
    {
        view.m_pending = 4;
        view.Update();
        Frame();
    }
    u32 splits = 0;
    // Only direct children are counted, so a split nested deeper, inside the content for instance,
    // would not disturb the result.
    for (RAZ::Core::Object* child = view.GetFirstChild(); child; child = child->GetNextSibling())
        if (static_cast<RAZ::Object*>(child)->Is<RAZ::Split>()) ++splits;
    EXPECT_EQ(splits, 1u);
    // In this layout the query area and the content both move from the view into the pane, so a
    // single pane has to hold the two of them.
    EXPECT_EQ(&view.m_queryArea->GetParent(), view.m_editPane.Get());
    EXPECT_EQ(&view.m_content->GetParent(), view.m_editPane.Get());
    // Going back to Compact must unlink the pane; the view still holds its reference, which is why
    // IsLinked can be asked afterwards.
    flags = 0;
    view.m_pending = 4;
    view.Update();
    Frame();
    EXPECT_FALSE(view.m_editPane->IsLinked()) << "the pane leaves with the Edit layout";
    view.m_viewFlags = &DatabaseViewImpl::st_viewflags;
}

// Follows one extra panel from adding through switching to removal. The tab bar, m_panel and the
// content's children have to agree at each step, and a panel that is not shown is kept by
// reference while unlinked from the tree.
TEST_F(FrameTest, TabsAndPanels)
{
    TestDB& database = MakeDatabase(Rows(3));
    DatabaseViewImpl& view = View(database);
    RAZ::Object& tabs = view.m_header->m_tabs;
    ASSERT_EQ(tabs.GetNumChildren(), 1u);
    EXPECT_EQ(N(RAZ::GetText(static_cast<RAZ::Object&>(*tabs.GetFirstChild()))), "Results");
    EXPECT_TRUE(RAZ::Detail::IsHidden(tabs)) << "one tab hides the bar";
    EXPECT_EQ(view.m_panel.Get(), view.m_results.Get());

    Reference<RAZ::Object> info(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // The ID is what RemovePanel looks for later on; the title passed to AddPanel is only the text
    // of the tab.
    info->SetID(Key("Info"));
    view.AddPanel(W(L"Info"), *info);
    Frame();
    ASSERT_EQ(tabs.GetNumChildren(), 2u);
    EXPECT_EQ(N(RAZ::GetText(static_cast<RAZ::Object&>(*tabs.GetFirstChild()))), "Info") << "the new tab first";
    EXPECT_FALSE(RAZ::Detail::IsHidden(tabs));
    EXPECT_EQ(view.m_panel.Get(), info.Get());
    EXPECT_EQ(&info->GetParent(), view.m_content.Get());
    EXPECT_FALSE(view.m_results->IsLinked()) << "the shown panel alone is in the content";

    // A click on the results tab shows the results again; the info panel stays referenced.
    Click(static_cast<RAZ::Object&>(*tabs.GetLastChild()));
    EXPECT_EQ(view.m_panel.Get(), view.m_results.Get());
    EXPECT_FALSE(info->IsLinked());

    // Info is brought back to the front before its removal, so that the case tested is removing
    // the panel on show: its tab goes, yet the panel itself stays in the content.
    Click(static_cast<RAZ::Object&>(*tabs.GetFirstChild()));
    view.RemovePanel(Key("Info"));
    Frame();
    EXPECT_EQ(tabs.GetNumChildren(), 1u);
    EXPECT_EQ(&info->GetParent(), view.m_content.Get()) << "the shown panel stays in place";
    // An unknown key leaves the tabs as they were.
    view.RemovePanel(Key("nothing"));
    EXPECT_EQ(tabs.GetNumChildren(), 1u);
    // An area number with nothing behind it yields the null object and not a failure, so callers
    // can test the result with IsNull.
    EXPECT_TRUE(RAZ::Detail::IsNull(view.GetClientArea(4)));
}

// A right press on a panel's tab is no click: the shown panel stays.
TEST_F(FrameTest, ARightPressOnATabKeepsThePanel)
{
    TestDB& database = MakeDatabase(Rows(3));
    DatabaseViewImpl& view = View(database);
    Reference<RAZ::Object> info(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    view.AddPanel(W(L"Info"), *info);
    Frame();
    // New tabs go in front, so the results tab is the last child once Info has been added.
    RAZ::Object& results = static_cast<RAZ::Object&>(*view.m_header->m_tabs.GetLastChild());
    ASSERT_EQ(view.m_panel.Get(), info.Get());
    Click(results, true);
    Frame();
    EXPECT_EQ(view.m_panel.Get(), info.Get());
    // The same tab answers a left click, which proves that the earlier press was aimed at a live
    // tab and was ignored for its button.
    Click(results);
    EXPECT_EQ(view.m_panel.Get(), view.m_results.Get());
}

// The selection is shown by row positions but has to survive by record. Positions 1 and 4 are
// selected, the rows are then moved and filtered, and only the record still among the results may
// remain selected, at its new position.
TEST_F(FrameTest, ARebuildKeepsTheSelectedRecordsByUniqueId)
{
    TestDB& database = MakeDatabase(Rows(6));
    DatabaseViewImpl& view = View(database);
    ASSERT_EQ(Ids(view), (std::vector<u32>{100, 101, 102, 103, 104, 105}));
    // Selects records 101 and 104 by sending the list the message for a selection, so the view's
    // own handling is exercised.
    for (u32 i : {1u, 4u})
    {
        RAZ::ListSelectMsg select(i, true);
        EXPECT_TRUE(Emit(List(view), select));
    }
    // Reordered: the table's records swap, and record 104 leaves the results.
    Table& table = database.GetTable();
    Array<u8> scratch;
    // The first swap gives 104, 101, 102, 103, 100, 105 and the second 104, 105, 102, 103, 100,
    // 101. Kind A keeps the odd ids, leaving 105, 103, 101, so record 101 has moved from position
    // 1 to 2.
    table.SwapRows(0, 4, scratch);
    table.SwapRows(1, 5, scratch);
    // SwapRows is followed by MarkChanged so that the new order counts as a change before the
    // query is read.
    table.MarkChanged();
    ASSERT_TRUE(view.GetQuery().SetStage(Key("Kind"), Array<Array<Key>>{Array<Key>{Key("A")}}));
    const std::vector<u32> ids = Ids(view);
    ASSERT_EQ(ids, (std::vector<u32>{105, 103, 101}));
    // Only now is the view rebuilt. Had positions been kept instead of ids, the old position 1
    // would select record 103.
    view.m_pending = 4;
    view.Update();
    Frame();
    EXPECT_EQ(Selected(view), (std::vector<u32>{2})) << "101 kept at its new place, 104 dropped";
}

// Widget finds whatever stands for the column, filter or placeholder, so the AbstractFilter test
// is what tells the two apart.
TEST_F(FrameTest, EnableFilterPutsThePlaceholderInTheColumnsPlaceAndEndsTheToggles)
{
    TestDB& database = MakeDatabase(Rows(4));
    DatabaseViewImpl& view = View(database);
    RAZ::Object* widget = Widget(view, "Kind");
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->Is<DatabaseViewImpl::AbstractFilter>());
    view.EnableFilter(Key("Kind"), false);
    Frame();
    RAZ::Object* placeholder = Widget(view, "Kind");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->Is<DatabaseViewImpl::AbstractFilter>());
    RAZ::Object& row = static_cast<RAZ::Object&>(*view.m_queryArea->GetFirstChild());
    // Being first in the row matters: a placeholder appended at the end would make the other
    // filters change places.
    EXPECT_EQ(row.GetFirstChild(), placeholder) << "the placeholder stands in the row";
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    view.FillContextMenu(*menu, row);
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"Reset"}));

    view.EnableFilter(Key("Kind"), true);
    Frame();
    ASSERT_NE(Widget(view, "Kind"), nullptr);
    EXPECT_TRUE(Widget(view, "Kind")->Is<DatabaseViewImpl::AbstractFilter>()) << "a fresh widget";
    // A second menu is made because the first already holds its entries, and filling it again
    // would mix the two results.
    menu = RAZ::Menu::Create();
    view.FillContextMenu(*menu, static_cast<RAZ::Object&>(*view.m_queryArea->GetFirstChild()));
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"Reset"})) << "for the rest of the view's life";
}

// Checks the saved state three ways: by comparing bytes in place, by an independent reader in
// Python, and by decoding into a second view. An encoder and decoder that shared a mistake would
// pass the last check alone.
TEST_F(FrameTest, EncodeWritesQuerySelectionAndOffsetAndDecodeRestoresThem)
{
    std::vector<Row> rows = Rows(200);
    TestDB& database = MakeDatabase(rows);
    DatabaseViewImpl& view = View(database);
    // Of 200 rows the filter leaves the 100 odd ids, so the saved positions refer to filtered
    // results: position 3 is record 107, not 103.
    ASSERT_TRUE(view.GetQuery().SetStage(Key("Kind"), Array<Array<Key>>{Array<Key>{Key("A")}}));
    view.ResetResults();
    Frame(2);
    // Added out of order on purpose, to show that the saved positions are sorted.
    for (u32 i : {7u, 3u, 50u})
        view.m_results->m_selection->Retrieve(i);
    view.m_results->m_list->GetView().SetOffset(RAZ::Point(0, 120));
    // Read back instead of taken as 120, so the comparisons use the offset the list really settled
    // on.
    const float offset = view.m_results->m_list->GetView().GetOffset().y;
    ASSERT_GT(offset, 0.0f) << "the list scrolls";

    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    view.Encode(encoder);
    Array<u8> query;
    // The query is encoded alone as well, which gives both the expected prefix and the place where
    // the view's own part begins.
    Data::Encoder queryEncoder(query);
    view.GetQuery().Encode(queryEncoder);
    // After the query come a four-byte count, three positions of four bytes and a four-byte float,
    // 20 bytes in all. The assert also keeps the copies below within the buffer.
    ASSERT_EQ(bytes.GetSize(), query.GetSize() + 4 + 12 + 4);
    EXPECT_EQ(std::memcmp(bytes.GetData(), query.GetData(), query.GetSize()), 0) << "the query first";
    const u8* p = bytes.GetData() + query.GetSize();
    // Copied and not cast, because the query may end at an address that is not a multiple of four.
    u32 words[4];
    std::memcpy(words, p, 16);
    EXPECT_EQ(words[0], 3u);
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(words[2], 7u);
    EXPECT_EQ(words[3], 50u) << "ascending";
    float stored;
    std::memcpy(&stored, p + 16, 4);
    EXPECT_EQ(stored, offset);

    // Read apart: the query's version 2 form, then the count, the positions and the offset.
    const char* script = R"(import struct, sys
b = sys.stdin.buffer.read()
version, schema, stages = struct.unpack_from('<BIB', b, 0)
at = 6
keys = []
for s in range(stages):
    (filters,) = struct.unpack_from('<B', b, at); at += 1
    for f in range(filters):
        key, n = struct.unpack_from('<II', b, at); at += 8 + n
        keys.append(key)
(search,) = struct.unpack_from('<H', b, at); at += 2 + 2 * search
(count,) = struct.unpack_from('<I', b, at); at += 4
positions = struct.unpack_from('<%dI' % count, b, at); at += 4 * count
(offset,) = struct.unpack_from('<f', b, at); at += 4
print(version, stages, *keys, count, *positions, '%g' % offset, len(b) - at)
)";
    // The bytes go to the script on standard input, with their length given explicitly since they
    // contain zeros.
    const std::string read = Testing::PythonOutput(
        script, std::string_view(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
    char expected[200];
    // Expects version 2, one stage with the filters Kind and Sub, then count 3, positions 3, 7 and
    // 50 and the offset. The closing 0 is the number of bytes left unread, so trailing data would
    // fail too. Both sides print the offset with %g and so round it alike.
    std::snprintf(expected, sizeof expected, "2 1 %u %u 3 3 7 50 %g 0\n", Key("Kind").value, Key("Sub").value,
                  double(offset));
    EXPECT_EQ(read, expected);

    // A second view on the same database starts without the filter, selection or offset, so
    // whatever matches afterwards came from the bytes.
    DatabaseViewImpl& other = View(database);
    Data::Decoder decoder(bytes.GetView());
    other.Decode(decoder);
    EXPECT_FALSE(decoder.HasFailed());
    Frame(2);
    EXPECT_EQ(Ids(other), Ids(view));
    EXPECT_EQ(Selected(other), (std::vector<u32>{3, 7, 50}));
    // Exact comparison of floats is right here, as the stored bits are copied and not recomputed.
    EXPECT_EQ(other.m_results->m_list->GetView().GetOffset().y, offset);
}

// Sends the same text twice, first with a delegate on the host that takes it and then with one
// that declines. Only the declined message may create a panel on the view.
TEST_F(FrameTest, NotificationsAreEmittedUnderTheNimbrelKeyAndShownWhenUntaken)
{
    // The rows live their time: with animations off they would go at once.
    RAZ::AnimationScope animations(true);
    TestDB& database = MakeDatabase(Rows(2));
    DatabaseViewImpl& view = View(database);
    std::vector<std::pair<std::string, u32>> taken;
    bool take = true;
    // The delegate sits on the view's ancestor and sees messages on their way up. It returns false
    // for other keys, so they travel on as if it were not there.
    host->SetDelegate(Key(0u),
                      [&](RAZ::Object&, RAZ::Msg& message)
                      {
                          if (message.key != Quib::kNotification) return false;
                          const Array<wchar_t>* text = RAZ::FindArgument<Array<wchar_t>>(message, Key());
                          taken.emplace_back(text ? N(*text) : "", RAZ::ReadArgument<Key>(message, Quib::kDomain, Key()).value);
                          // The text is recorded before the answer is given, so taken grows for
                          // declined messages as well.
                          return take;
                      });
    // Searches anew at each call, since the panel does not exist until the first untaken message.
    // Null means that none has been shown.
    auto panel = [&]() -> Quib::Notifications*
    {
        for (RAZ::Core::Object* c = view.GetFirstChild(); c; c = c->GetNextSibling())
            if (c->Is<Quib::Notifications>()) return static_cast<Quib::Notifications*>(c);
        return nullptr;
    };
    database.messages.Notify(Nimbrel::WView(L"Access Denied"));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].first, "Access Denied");
    EXPECT_EQ(taken[0].second, Key("Nimbrel").value);
    EXPECT_EQ(panel(), nullptr) << "taken on the way up";
    take = false;
    database.messages.Notify(Nimbrel::WView(L"Access Denied"));
    EXPECT_EQ(taken.size(), 2u);
    ASSERT_NE(panel(), nullptr) << "untaken: shown on the browser";
    EXPECT_EQ(panel()->list.GetNumChildren(), 1u);
    database.messages.Notify(Nimbrel::WView());
    EXPECT_EQ(taken.size(), 2u) << "an empty text shows nothing";
    EXPECT_EQ(panel()->list.GetNumChildren(), 1u);
    // The lambda refers to locals of this test, so it must not stay on the host after they are
    // gone.
    host->ClearDelegate(Key(0u));

    // Detached, the browser no longer listens.
    view.Detach();
    database.messages.Notify(Nimbrel::WView(L"later"));
    EXPECT_EQ(panel()->list.GetNumChildren(), 1u);
}

// Stands in for the repository view: an object of its class name.
class Repository final : public RAZ::Object
{
public:
    // Carries the class name the browser looks for among its ancestors; the C++ type itself plays
    // no part.
    static const ObjectClass kObjectType;
    // Without this assignment the object would keep the class set by the base constructor and
    // would not be recognised.
    Repository() { m_class = &kObjectType; }
};
const ObjectClass Repository::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Repository>::value,
                                          "Nimbrel::View", Key("Nimbrel::View"));

TEST_F(FrameTest, ARepositoryViewAboveTakesTheNotifications)
{
    RAZ::AnimationScope animations(true);
    TestDB& database = MakeDatabase(Rows(2));
    Reference<Repository> repository(new (*Strova::Detail::kStandardAllocator) Repository());
    repository->SetAlignment(1, 3, 3);
    repository->SetParent(*host);
    // Made by hand because this browser has to hang under the repository. It is added to views so
    // that the fixture handles it like the others.
    Reference<Nimbrel::DatabaseView> created = Nimbrel::DatabaseView::Create(database);
    views.push_back(created);
    created->SetParent(*repository);
    Frame(2);
    database.messages.Notify(Nimbrel::WView(L"Synchronised"));
    // Both places are searched, since a panel on the repository would not rule out a second one on
    // the browser.
    bool onRepository = false, onView = false;
    for (RAZ::Core::Object* c = repository->GetFirstChild(); c; c = c->GetNextSibling())
        onRepository |= c->Is<Quib::Notifications>();
    for (RAZ::Core::Object* c = created->GetFirstChild(); c; c = c->GetNextSibling())
        onView |= c->Is<Quib::Notifications>();
    EXPECT_TRUE(onRepository);
    EXPECT_FALSE(onView);
    created->Detach();
    repository->Detach();
}

// Builds a tree with known gaps, then compares the address of the style each part ended up with.
// Identity matters here, as an equal copy would not show which path was followed.
TEST_F(FrameTest, SubStylesComeFromTheStyleGivenAndTheNullStyleWhenMissing)
{
    TestDB& database = MakeDatabase(Rows(3));
    std::vector<Reference<RAZ::Style>> kept;
    // A tree of styles by paths; "Menu" and "Results > Footer > Next" are left out.
    auto make = [&](RAZ::Style& parent, const char* name) -> RAZ::Style&
    {
        // References in kept own the styles. The function returns the style and not the vector's
        // element, so growth of the vector leaves earlier results valid.
        kept.emplace_back(new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key(std::string_view(name))));
        parent.AppendChild(*kept.back());
        return *kept.back();
    };
    kept.emplace_back(new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("Browser")));
    RAZ::Style& root = *kept.back();
    RAZ::Style& overlay = make(root, "Overlay");
    RAZ::Style& query = make(root, "Query");
    RAZ::Style& chain = make(query, "Chain");
    RAZ::Style& integer = make(query, "Int");
    RAZ::Style& edit = make(integer, "TextEdit");
    RAZ::Style& info = make(root, "InfoBar");
    RAZ::Style& results = make(root, "Results");
    RAZ::Style& search = make(results, "QuickSearch");
    RAZ::Style& clear = make(search, "Clear");
    RAZ::Style& text = make(search, "Text");
    RAZ::Style& count = make(search, "Count");
    RAZ::Style& list = make(results, "List");
    RAZ::Style& item = make(list, "Item");
    RAZ::Style& progress = make(item, "Progress");
    RAZ::Style& footer = make(results, "Footer");
    RAZ::Style& prev = make(footer, "Prev");
    RAZ::Style& options = make(footer, "Options");

    DatabaseViewImpl& view = View(database);
    // Adds the Size filter, without which there would be no number widget for the cases below to
    // look at.
    DatabaseViewImpl::ToggleFilter(view, Key("Size"));
    view.SetStyle(root);
    view.m_pending = 4;
    view.Update();
    Frame(2);
    const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
    DatabaseViewImpl::ResultsPane& pane = *view.m_results;
    struct Case
    {
        const char* what;
        const RAZ::Style* got;
        const RAZ::Style* expected;
    };
    // The cast depends on Size being an integer column, whose widget is an IntFilter.
    auto& number = static_cast<DatabaseViewImpl::IntFilter&>(*Widget(view, "Size"));
    // Null is expected in two rows: the number filter's remove button, as only "TextEdit" was made
    // under "Int", and the next button, whose style was left out. A missing style must not fall
    // back to its parent's.
    const Case cases[] = {
        {"overlay", view.m_overlayStyle, &overlay},
        {"query", view.m_queryStyle, &query},
        {"query area", &view.m_queryArea->GetStyle(), &query},
        {"chain", view.m_chainStyle, &chain},
        {"chain row", &static_cast<RAZ::Object&>(*view.m_queryArea->GetLastChild()).GetStyle(), &chain},
        {"number filter", &number.GetStyle(), &integer},
        {"number field", &number.m_edit.GetStyle(), &edit},
        {"number remove", &number.m_remove.GetStyle(), null},
        {"bottom area", &view.m_bottomArea->GetStyle(), &info},
        {"content", &view.m_content->GetStyle(), &results},
        {"search bar", &pane.m_searchBar->GetStyle(), &search},
        {"clear", &pane.m_clear->GetStyle(), &clear},
        {"search", &pane.m_search->GetStyle(), &text},
        {"count", &pane.m_count->GetStyle(), &count},
        {"list", &pane.m_list->GetStyle(), &list},
        {"item", view.m_itemStyle, &item},
        {"progress", view.m_progressStyle, &progress},
        {"footer", &view.m_footer->GetStyle(), &footer},
        {"prev", &pane.m_prev->GetStyle(), &prev},
        {"next", &pane.m_next->GetStyle(), null},
        {"options", &view.m_options->GetStyle(), &options},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // The views point at styles that kept owns, and kept ends with this function. They are
    // therefore detached and released first, before any style goes.
    for (auto& v : views)
        v->Detach();
    views.clear();
    Frame();
}

// Takes references to the results pane and header, lets the browser die, and then runs the pane in
// a live tree. Any callback still bound to the browser would run on a destroyed object.
TEST_F(FrameTest, PartsKeptPastTheBrowserCallNothingOfIt)
{
    TestDB& database = MakeDatabase(Rows(40));
    Reference<RAZ::Object> pane, header;
    {
        // The inner scope holds the only reference the test takes to the browser, so leaving it
        // ends that hold while pane and header live on.
        Reference<Nimbrel::DatabaseView> created = Nimbrel::DatabaseView::Create(database);
        auto& view = static_cast<DatabaseViewImpl&>(*created);
        pane = Reference<RAZ::Object>(view.m_results.Get());
        header = Reference<RAZ::Object>(view.m_header.Get());
    }
    Reference<RAZ::Object> shown(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    shown->SetAlignment(1, 0, 0);
    shown->SetRect(RAZ::Rect(0, 0, 300, 300));
    shown->SetParent(*host);
    pane->SetAlignment(0, 3, 3);
    pane->SetParent(*shown);
    pane->Update();
    Frame(3);
    EXPECT_EQ(header->GetNumChildren() > 0, true);
    // The table has 40 rows, so an empty list shows that no results were fetched.
    EXPECT_EQ(static_cast<DatabaseViewImpl::ResultsPane&>(*pane).GetVector().GetNumItem(), 0u) << "no poll of the dead browser's query";
    shown->Detach();
    pane = Reference<RAZ::Object>();
    header = Reference<RAZ::Object>();
}

TEST_F(FrameTest, AnActivityShowsItsTextUntilThePollAfterItEnds)
{
    TestDB& database = MakeDatabase(Rows(2));
    DatabaseViewImpl& view = View(database);
    // Tells three states apart: "" when no overlay is present, "(overlay)" when one has no text,
    // and otherwise the text. The final check can thus demand that the overlay is gone and not
    // merely blank.
    auto overlayText = [&]() -> std::string
    {
        for (RAZ::Core::Object* c = view.GetFirstChild(); c; c = c->GetNextSibling())
        {
            RAZ::Object& o = static_cast<RAZ::Object&>(*c);
            if (o.GetID() != Quib::kOverlayID) continue;
            std::string found;
            // Walks the overlay's whole subtree without recursion. A later find overwrites an
            // earlier one, and the last child is popped first, so with several texts the one in
            // the first branch wins.
            std::vector<RAZ::Object*> stack{&o};
            while (!stack.empty())
            {
                RAZ::Object* top = stack.back();
                stack.pop_back();
                if (!RAZ::GetText(*top).Empty()) found = N(RAZ::GetText(*top));
                for (RAZ::Core::Object* k = top->GetFirstChild(); k; k = k->GetNextSibling())
                    stack.push_back(static_cast<RAZ::Object*>(k));
            }
            return found.empty() ? "(overlay)" : found;
        }
        return "";
    };
    database.StartActivity(Nimbrel::kSynchronising, true);
    Frame(2);
    EXPECT_EQ(overlayText(), "Synchronising...");
    database.EndActivity(Nimbrel::kSynchronising);
    Frame(2);
    EXPECT_EQ(overlayText(), "");
}
} // namespace
} // namespace BrowserTest
