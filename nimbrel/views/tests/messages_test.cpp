// The browser's poll, its messages and context menus, and the virtual results list.
#include "nimbrel/cloud.h"
#include "nimbrel/local.h"
#include "nimbrel/views/tests/browser_fixture.h"
#include "strova/core/convert.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/list.h"
#include "strova/glx/zone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace BrowserTest
{
namespace
{
using Nimbrel::DatabaseView;
namespace fs = std::filesystem;

// One heard ItemEvent, copied out so that a test can check it after the message is gone. An id of
// 0 means the event came without a valid record, and item is kept as a bare address for
// comparison.
struct Event
{
    u32 type;
    u32 id;
    RAZ::Object* item;
};

// The tests act through messages: the helpers below emit what a list or text field would send, the
// browser reacts, and the delegate on host records what reaches its owners. Calls into the editors
// are seen through g_calls, and Frame lets the browser catch up before a result is read.
class MessagesTest : public BrowserFixture
{
protected:
    // The base set-up runs first because the delegate is hung on host, which belongs to the base
    // fixture.
    void SetUp() override
    {
        BrowserFixture::SetUp();
        // Owners hear the item events and add an entry to every menu.
        host->SetDelegate(Key(0u),
                          [this](RAZ::Object&, RAZ::Msg& message)
                          {
                              if (message.key == Key("ItemEvent"))
                              {
                                  // The key is what tells the message's type, so the cast holds
                                  // only inside this branch.
                                  auto& event = static_cast<Nimbrel::ItemEvent&>(message);
                                  // Stays 0 when the event has no valid record, a value that no
                                  // row of Named or Many uses.
                                  u32 id = 0;
                                  const auto record = event.Arg2();
                                  if (record.IsValid())
                                  {
                                      // The id is read from the record's raw bytes at the column's
                                      // own offset, so it does not depend on where the schema
                                      // places the column; memcpy avoids assuming an alignment.
                                      const Quib::Database::Column* column = record.GetTable().FindColumn(Nimbrel::kUniqueID);
                                      std::memcpy(&id, record.GetData() + column->GetOffset(), 4);
                                  }
                                  // The answer is the test's choice: false leaves the event to the
                                  // browser's own default, true claims it.
                                  // AnActivationNobodyTakesOpensTheSelectionEditor relies on both.
                                  events.push_back({event.Arg1(), id, &event.Arg3()});
                                  return takeEvents;
                              }
                              if (message.key == Key("PopulateMenu"))
                                  static_cast<Nimbrel::PopulateMenu&>(message).Arg1().AddItem(Nimbrel::WView(L"Owner"), 0);
                              // A menu message also ends here: the entry is added but the message
                              // is not claimed.
                              return false;
                          });
    }
    // The delegate captures this, so it is removed while host is still there and before the base
    // takes its things down.
    void TearDown() override
    {
        host->ClearDelegate(Key(0u));
        BrowserFixture::TearDown();
    }
    // Numbering runs on from the pads into the others: Named(3, 3) gives Pad 0 to Pad 2 and Lead 3
    // to Lead 5, with ids 1000 to 1005. Tests rely on row i carrying id 1000 + i when nothing is
    // filtered out.
    std::vector<Row> Named(u32 pads, u32 others)
    {
        std::vector<Row> rows;
        for (u32 i = 0; i < pads + others; ++i)
        {
            Row row;
            row.id = 1000 + i;
            row.size = i;
            // Every third row, from row 0 on, is of kind B; the rest are A. Tags alternate, green
            // on even rows and red on odd ones.
            row.kind = i % 3 ? "A" : "B";
            row.tags = {i % 2 ? "red" : "green"};
            row.name = (i < pads ? "Pad " : "Lead ") + std::to_string(i);
            rows.push_back(row);
        }
        return rows;
    }
    // Replaces the field's whole text, then sends by hand the transaction that reports an edit.
    // The frame at the end lets the query run, so counts can be read straight after the call.
    static void Type(DatabaseViewImpl& view, const std::wstring& text)
    {
        RAZ::Object& field = view.m_results->GetSearchText();
        RAZ::SetText(field, W(text));
        RAZ::TransactionMsg message(RAZ::kTransactionPerform, 0);
        EXPECT_TRUE(Emit(field, message)) << "every message of the field is the browser's";
        Frame();
    }
    // Plays both halves of a selection: the message that asks the browser, then the list's own
    // change of state if the message was taken. The result tells whether it was taken, not whether
    // a row changed: index 6 in a list of six rows can return true and select nothing.
    static bool Select(DatabaseViewImpl& view, u32 index, bool state)
    {
        RAZ::ListSelectMsg message(index, state);
        const bool taken = Emit(List(view), message);
        // A taken message may still name a row past the end, which must not reach OnSelect or
        // OnDeselect.
        if (taken && index < List(view).GetNumItem())
        {
            if (state)
                List(view).OnSelect(index);
            else
                List(view).OnDeselect(index);
        }
        return taken;
    }
    // Sends one of the list's events with the row's index as its sole argument, as for an
    // activation or a drag, and returns whether somebody took it.
    static bool ListEvent(DatabaseViewImpl& view, Key key, u32 index)
    {
        Data::Dynamic arguments;
        Data::Detail::Setter<const u32>::Store(arguments, RAZ::Keys::kIndex, index);
        return RAZ::Event::Emit(List(view), key, std::move(arguments));
    }
    // Records numbered from 1, all of one name.
    static std::vector<Row> Many(u32 count)
    {
        std::vector<Row> rows(count);
        for (u32 i = 0; i < count; ++i)
        {
            // Starting from 1 keeps 0 free as the mark of an event without a record.
            rows[i].id = i + 1;
            rows[i].name = "n";
        }
        return rows;
    }
    // Fills a new menu directly, without opening it on the screen, and returns its entries as
    // text. In the expected lists a leading [x] is a ticked option and a lone dash a separator.
    static std::vector<std::string> Menu(DatabaseViewImpl& view, RAZ::Object& source)
    {
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        view.FillContextMenu(*menu, source);
        return Entries(*menu);
    }

    // Grows through a whole test and is not emptied between steps, so the indexes in the checks
    // count from the test's start.
    std::vector<Event> events;
    // What the delegate answers to item events; false until a test sets it.
    bool takeEvents = false;
};

TEST_F(MessagesTest, EachQuickSearchEditQueriesAndTheClearButtonEmptiesIt)
{
    // 12 pads and 20 others make 32 rows; "pad" in lower case must still find the 12 named "Pad",
    // and one more letter that fits none must bring the count to 0.
    TestDB& database = MakeDatabase(Named(12, 20));
    DatabaseViewImpl& view = View(database);
    EXPECT_EQ(Count(view), "32 items");
    Type(view, L"pad");
    EXPECT_EQ(Count(view), "12 items");
    EXPECT_EQ(List(view).GetNumItem(), 12u);
    Type(view, L"padz");
    EXPECT_EQ(Count(view), "0 items");
    EXPECT_EQ(&view.m_results->m_clear->GetParent(), view.m_results->m_searchBar.Get()) << "a search shows the clear button";

    // The button is taken by reference before the click, because the search bar lets go of it once
    // the search is empty.
    RAZ::Button& clear = *view.m_results->m_clear;
    EXPECT_TRUE(Click(clear));
    EXPECT_TRUE(Release(clear));
    EXPECT_TRUE(FocusInside(*view.m_results->m_list)) << "the focus stays on the list";
    Frame();
    EXPECT_TRUE(view.GetQuery().GetQuickSearch().Empty());
    EXPECT_EQ(Count(view), "32 items");
    // The query is empty after the frame above; the button's departure is checked after one more.
    Frame();
    EXPECT_NE(&view.m_results->m_clear->GetParent(), view.m_results->m_searchBar.Get()) << "no search, no focus: it goes";
}

// The poll after an edit must not take the field's selection: an undone step shows again the
// selection that it replaced.
TEST_F(MessagesTest, AnUndoInTheSearchFieldShowsTheSelectionItReplaced)
{
    TestDB& database = MakeDatabase(Named(12, 20));
    DatabaseViewImpl& view = View(database);
    RAZ::Object& field = view.m_results->GetSearchText();
    RAZ::Core::desktop->SetFocus(field);
    Frame();
    // Each key is followed by a frame, so the browser polls between any two edits. That is the
    // condition under test: without it the poll would have no chance to disturb the field's
    // selection.
    auto press = [&](System::KeyCode code, u8 modifiers)
    {
        RAZ::KeyDownMsg key(code, false, Flags<u8>{modifiers});
        field.Emit(key);
        Frame();
    };
    auto type = [&](const std::wstring& text)
    {
        for (wchar_t c : text)
        {
            // A key press goes ahead of each character, so the field sees the same pair of
            // messages as from a keyboard.
            press(System::kKeyNone, 0);
            RAZ::KeyCharacterMsg character(c);
            field.Emit(character);
            Frame();
        }
    };
    // Copies the query's text by pointer and size, so the comparison does not need a terminating
    // zero.
    auto search = [&]
    {
        const auto& text = view.GetQuery().GetQuickSearch();
        return std::wstring(text.GetData(), text.GetSize());
    };
    type(L"pad 1");
    // Shift with Left selects the last character: in "pad 1" that is the 1, at start 4 with length
    // 1.
    press(System::kKeyLeft, System::kModifierShift);
    EXPECT_EQ(Count(view), "3 items") << "Pad 1, Pad 10, Pad 11";
    // Typing over the selection replaces it, giving "pad 2" and not "pad 12". This is the step
    // that the undo must take back.
    type(L"2");
    EXPECT_EQ(search(), L"pad 2");
    // Letter codes run on from kKeyA, so Z is reached by its distance from A; with the Command
    // modifier it is the undo chord.
    press(System::KeyCode(System::kKeyA + ('Z' - 'A')), System::kModifierCommand);
    EXPECT_EQ(search(), L"pad 1");
    // The editing state is asked of the field by type, since the field itself is held as a plain
    // object. It stays null if the field has none, hence the check before the cast.
    Strova::Object* found = nullptr;
    field.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::EditableTextState>(), Key()), found);
    ASSERT_NE(found, nullptr);
    const auto& state = *static_cast<RAZ::EditableTextState*>(found);
    // Four characters, "pad " with its space, stand before the restored selection.
    EXPECT_EQ(state.selectionStart, 4);
    EXPECT_EQ(state.selectionLength, 1) << "the 1 that the 2 replaced is selected again";
}

// The field keeps what it edits with; a Command chord it leaves goes on to the program (Control+Q
// quits from here as from any other field), while other keys it leaves stay with the browser.
TEST_F(MessagesTest, TheSearchFieldPassesCommandChordsItLeavesOnUp)
{
    TestDB& database = MakeDatabase(Named(3, 3));
    DatabaseViewImpl& view = View(database);
    RAZ::Object& field = view.m_results->GetSearchText();
    RAZ::Core::desktop->SetFocus(field);
    Frame();
    // Collects the codes of the keys that climb as far as host. Its delegate claims them, so a
    // chord that is passed on does not go further than this.
    std::vector<u32> above;
    host->SetDelegate(RAZ::Keys::kKeyDown,
                      [&](RAZ::Object&, RAZ::Msg& message)
                      {
                          above.push_back(u32(RAZ::ReadArgument<System::KeyCode>(message, RAZ::Keys::kKeycode, System::kKeyNone)));
                          return true;
                      });
    // Codes follow the alphabet: Q is kKeyA + 16.
    const auto letter = [](char c) { return u32(System::kKeyA) + u32(c - 'A'); };
    // goesOn is true for chords the field has no use for. Command with A is a chord too, but it
    // stays below; the keys without a modifier stay there as well, whether or not the field edits
    // with them.
    const struct
    {
        u32 code;
        u8 modifiers;
        bool goesOn;
    } cases[] = {
        {letter('Q'), System::kModifierCommand, true},
        {letter('S'), System::kModifierCommand | System::kModifierShift, true},
        {letter('Q'), 0, false},
        {letter('A'), System::kModifierCommand, false},
        {System::kKeyTab, 0, false},
        {u32(System::kKeyF1) + 4, 0, false},
    };
    for (const auto& c : cases)
    {
        // Emptied per case, so that a key heard earlier cannot count for this one.
        above.clear();
        RAZ::KeyDownMsg key(static_cast<System::KeyCode>(c.code), false, Flags<u8>{c.modifiers});
        // True in every case, because either the field and browser or the delegate on host takes
        // the key. The emit's result therefore cannot tell the two apart; the next check does.
        EXPECT_TRUE(Emit(field, key)) << c.code;
        // The key must have arrived exactly once for a chord that goes on: Command with Q leaves
        // one entry, the code of Q, while Q alone leaves the vector empty.
        EXPECT_EQ(above == std::vector<u32>{c.code}, c.goesOn) << c.code << " modifiers " << int(c.modifiers);
    }
    // The delegate refers to a local vector, so it must be gone before the test returns.
    host->ClearDelegate(RAZ::Keys::kKeyDown);
}

TEST_F(MessagesTest, ARefreshWithAnEqualCountOnlyDeselectsAnotherCountClearsAndScrollsBack)
{
    TestDB& database = MakeDatabase(Named(100, 100));
    DatabaseViewImpl& view = View(database);
    ASSERT_TRUE(Select(view, 3, true));
    // Scrolled away from the top first, as otherwise an offset of 0 after the refresh would prove
    // nothing.
    view.m_results->m_list->GetView().SetOffset(RAZ::Point(0, 200));
    // The query is unchanged, so it gives 200 rows again, equal to what the list holds: the rows
    // are kept while selection and scroll position are reset.
    view.RefreshResults();
    EXPECT_TRUE(Selected(view).empty());
    EXPECT_EQ(List(view).GetNumItem(), 200u) << "the rows stay";
    EXPECT_EQ(view.m_results->m_list->GetView().GetOffset().y, 0.0f);
    Frame();
    view.m_results->m_list->GetView().SetOffset(RAZ::Point(0, 200));
    // Half of the rows are pads, so this search changes the count from 200 to 100 and takes the
    // other path, where the list is emptied at once and filled by the next frame.
    Array<wchar_t> search = W(L"pad");
    view.GetQuery().SetQuickSearch(search);
    view.RefreshResults();
    EXPECT_EQ(List(view).GetNumItem(), 0u) << "emptied until the next poll";
    EXPECT_EQ(view.m_results->m_list->GetView().GetOffset().y, 0.0f);
    Frame();
    EXPECT_EQ(List(view).GetNumItem(), 100u);
}

TEST_F(MessagesTest, SelectionMessagesTellTheOwners)
{
    TestDB& database = MakeDatabase(Named(3, 3));
    DatabaseViewImpl& view = View(database);
    // Rows 1 and 4 carry ids 1001 and 1004. The first selection, the one that adds to it and the
    // deselection each have their own event type.
    ASSERT_TRUE(Select(view, 1, true));
    ASSERT_TRUE(Select(view, 4, true));
    ASSERT_TRUE(Select(view, 1, false));
    // Six rows have indexes 0 to 5, so 6 is the first one past the end. It must be swallowed
    // without an event, since there is no record to report.
    EXPECT_TRUE(Select(view, 6, true)) << "past the results: consumed";
    ASSERT_EQ(events.size(), 3u) << "and nothing sent for it";
    EXPECT_EQ(events[0].type, DatabaseView::kSelected);
    EXPECT_EQ(events[0].id, 1001u);
    EXPECT_EQ(events[1].type, DatabaseView::kSelectedMore);
    EXPECT_EQ(events[1].id, 1004u);
    EXPECT_EQ(events[2].type, DatabaseView::kDeselected);
    EXPECT_EQ(events[2].id, 1001u);
    // A selection event brings no row object, unlike a drag, which hands over the row itself.
    EXPECT_TRUE(RAZ::Detail::IsNull(*events[0].item));
    // Selected gives row indexes, not ids: 1 was taken out again and 4 is left.
    EXPECT_EQ(Selected(view), (std::vector<u32>{4}));
}

TEST_F(MessagesTest, AnActivationNobodyTakesOpensTheSelectionEditor)
{
    TestDB& database = MakeDatabase(Named(3, 3));
    DatabaseViewImpl& view = View(database);
    // takeEvents is still false, so the owner hears the activation but leaves it, and the browser
    // falls back to opening the editor.
    EXPECT_TRUE(ListEvent(view, RAZ::kListLoad, 2));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, DatabaseView::kActivated);
    EXPECT_EQ(events[0].id, 1002u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"EditSelection"}));
    takeEvents = true;
    EXPECT_TRUE(ListEvent(view, RAZ::kListLoad, 2));
    // g_calls is not cleared between the two activations: a count still at 1 shows that the second
    // one did not open the editor.
    EXPECT_EQ(g_calls.size(), 1u) << "a listener took it";
}

// Names beyond ASCII: the rows show their characters (UTF-8, or UTF-16 with its pairs) and a
// typed search finds them.
TEST_F(MessagesTest, RowsShowNamesBeyondAsciiAndTheSearchFindsThem)
{
    // Reads the texts of the row objects that exist now, in row order. Slots of live can be null
    // for rows without an object and are skipped.
    auto labels = [](DatabaseViewImpl& view)
    {
        std::vector<std::wstring> texts;
        for (RAZ::Object* row : List(view).live)
            if (row)
            {
                const Array<wchar_t> text = RAZ::GetText(*row);
                texts.emplace_back(text.begin(), text.end());
            }
        return texts;
    };
    std::vector<Row> rows(3);
    // The two bytes C3 A9 must come out as the single character U+00E9. The plain "Cafe" beside it
    // shows later that the accent counts in a search.
    rows[0].name = "Caf\xC3\xA9";
    rows[1].name = "Cafe";
    // Twelve bytes, three to a character, so the label must be four characters long.
    rows[2].name = "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE9\x9F\xB3";
    for (u32 i = 0; i < 3; ++i)
        rows[i].id = 1000 + i;
    DatabaseViewImpl& view = View(MakeDatabase(rows));
    EXPECT_EQ(labels(view), (std::vector<std::wstring>{L"Caf\u00E9", L"Cafe", L"\u65E5\u672C\u306E\u97F3"}));
    // The capital letter is typed while the name holds the small one, so the match must ignore
    // case beyond ASCII as well, and must not accept a plain e.
    Type(view, L"\u00C9");
    EXPECT_EQ(Count(view), "1 items");
    EXPECT_EQ(labels(view), (std::vector<std::wstring>{L"Caf\u00E9"}));
    Type(view, L"\u65E5\u672C");
    EXPECT_EQ(labels(view), (std::vector<std::wstring>{L"\u65E5\u672C\u306E\u97F3"}));

    // UTF-16 names: a pair is one character; a unit without its partner stays itself.
    std::string wide = R"(<Properties/><Structure><WString id="Name"/></Structure>)";
    // With a WString column the name's bytes are UTF-16 units, so the row's byte string gets two
    // bytes per unit: the clef name is 7 units, two for the pair and five for " clef", and so 14
    // bytes.
    std::vector<Row> wideRows(2);
    const std::u16string clef = u"\U0001D11E clef", lone = u"x\xD834";
    wideRows[0].name.assign(reinterpret_cast<const char*>(clef.data()), 2 * clef.size());
    wideRows[1].name.assign(reinterpret_cast<const char*>(lone.data()), 2 * lone.size());
    DatabaseViewImpl& wideView = View(MakeDatabase(wideRows, wide));
    EXPECT_EQ(labels(wideView), (std::vector<std::wstring>{L"\U0001D11E clef", std::wstring{L'x', wchar_t(0xD834)}}));
}

TEST_F(MessagesTest, ADragSendsTheRowObjectWithItsSizeFixed)
{
    TestDB& database = MakeDatabase(Named(3, 3));
    DatabaseViewImpl& view = View(database);
    ASSERT_GE(List(view).live.GetSize(), 2u);
    RAZ::Object* row = List(view).live[1];
    ASSERT_NE(row, nullptr);
    // Measured before the drag, as the drag itself changes the row's bounds.
    const RAZ::Size size = RAZ::GetAbsRect(*row).size;
    ASSERT_GT(size.height, 0.0f);
    EXPECT_TRUE(ListEvent(view, RAZ::kListDrag, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, DatabaseView::kDragged);
    EXPECT_EQ(events[0].id, 1001u);
    EXPECT_EQ(events[0].item, row);
    // The height laid out by the list is now set on the row as its own bounds, so the row keeps
    // its size when it is shown outside the list.
    EXPECT_EQ(RAZ::GetBounds(*row, Key(0u)).Get<0>().height, size.height);
}

TEST_F(MessagesTest, AReorderOfTheQueryAreaMovesTheStagesWhenItCompletes)
{
    TestDB& database = MakeDatabase(Named(3, 3));
    DatabaseViewImpl& view = View(database);
    // Adds a second stage after the one for Kind; a reorder needs two.
    DatabaseViewImpl::ToggleFilter(view, Key("Tags"));
    Frame();
    ASSERT_EQ(view.GetQuery().GetStages().size, 2u);
    // Sends the list's reorder event for moving entry 0 to place 1, at the given stage of the
    // transaction.
    auto reorder = [&](RAZ::Transaction stage)
    {
        Data::Dynamic arguments;
        Data::Detail::Setter<const RAZ::Transaction>::Store(arguments, RAZ::Keys::kStage, stage);
        Data::Detail::Setter<const u32>::Store(arguments, RAZ::kFromKey, 0u);
        Data::Detail::Setter<const u32>::Store(arguments, RAZ::kToKey, 1u);
        return RAZ::Event::Emit(*view.m_queryArea, RAZ::kListReorder, std::move(arguments));
    };
    EXPECT_TRUE(reorder(RAZ::kTransactionPerform));
    // The flag marks a reorder under way. The query must still have its old order here, with Kind
    // first.
    EXPECT_EQ(DatabaseViewImpl::st_reordering, 1);
    EXPECT_EQ(view.GetQuery().GetStages()[0][0].key, Key("Kind")) << "not before it completes";
    // The end of the transaction is what moves the stage: Kind, Tags becomes Tags, Kind.
    EXPECT_TRUE(reorder(RAZ::kTransactionEnd));
    EXPECT_EQ(view.GetQuery().GetStages()[0][0].key, Key("Tags"));
    Frame();
    EXPECT_EQ(static_cast<RAZ::Object&>(*view.m_queryArea->GetFirstChild()).GetFirstChild(), Widget(view, "Tags"));
    // The flag is static and outlives this browser, so it is put back for the tests that follow.
    DatabaseViewImpl::st_reordering = 0;
}

TEST_F(MessagesTest, ThePlusKeyOpensTheAddFormForAnAdministratorOnly)
{
    TestDB& database = MakeDatabase(Named(1, 1));
    DatabaseViewImpl& view = View(database);
    // Write access is not enough: the key is still consumed, but no form opens.
    database.access = Nimbrel::kWrite;
    EXPECT_TRUE(Press(view, 31));
    EXPECT_TRUE(g_calls.empty());
    database.access = Nimbrel::kAdmin;
    EXPECT_TRUE(Press(view, 31));
    ASSERT_EQ(g_calls.size(), 1u);
    // The number passed to the editor is the count of columns, one past the last index, and so
    // names no existing column.
    EXPECT_EQ(g_calls[0], "ShowMetaDataEditor " + std::to_string(database.GetTable().GetColumns().GetSize()));
    EXPECT_FALSE(Press(view, 30)) << "another key goes on";
    // The form's size is remembered when it closes.
    RAZ::Zone* zone = nullptr;
    Strova::Object* found = nullptr;
    view.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Zone>(), Key()), found);
    zone = static_cast<RAZ::Zone*>(found);
    ASSERT_NE(zone, nullptr);
    zone->SetSize(RAZ::Size(300, 200));
    zone->Detach();
    Frame(2);
    // Cleared before asking again, so that the pointer from the first query cannot pass for an
    // answer.
    found = nullptr;
    view.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Zone>(), Key()), found);
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(FocusInside(*view.m_results->m_list)) << "back on the list";
}

TEST_F(MessagesTest, ContextMenusByPlace)
{
    TestDB& database = MakeDatabase(Named(3, 3));
    DatabaseViewImpl& view = View(database);
    RAZ::Object& queryRow = static_cast<RAZ::Object&>(*view.m_queryArea->GetFirstChild());
    RAZ::Object& results = *view.m_results->m_list;
    struct Case
    {
        const char* what;
        std::vector<u32> selected;
        bool canEdit;
        bool shift;
        RAZ::Object* source;
        std::vector<std::string> entries;
    };
    // Each place has its own menu. The query area lists columns as options, the results list
    // offers actions followed by the owner's entry, and the footer gives an empty menu without
    // even that. Shift changes nothing for this kind of database; a cloud one behaves differently
    // in the next test.
    const Case cases[] = {
        {"query area", {}, true, false, &queryRow, {"[x] Kind", "Tags", "-", "Reset"}},
        {"results, none selected", {}, true, false, &results,
         {"Select All", "Select None", "-", "Owner"}},
        {"results, editable", {1}, true, false, &results,
         {"Edit Metadata", "-", "Select All", "Select None", "-", "Owner"}},
        {"results, Shift on a database of this machine", {1}, true, true, &results,
         {"Edit Metadata", "-", "Select All", "Select None", "-", "Owner"}},
        {"results, read only", {1}, false, false, &results,
         {"View Metadata", "-", "Select All", "Select None", "-", "Owner"}},
        {"footer", {1}, true, false, view.m_footer.Get(), {}},
    };
    for (const Case& c : cases)
    {
        // Selections add up, so each case starts from none.
        List(view).SelectNone();
        for (u32 i : c.selected)
            Select(view, i, true);
        g_canEdit = c.canEdit;
        Shift(c.shift);
        EXPECT_EQ(Menu(view, *c.source), c.entries) << c.what;
    }
    Shift(false);
    // The options and actions run what they name.
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    // The last case left row 1 selected and editing allowed, which is why this menu has "Edit
    // Metadata" to choose.
    view.FillContextMenu(*menu, results);
    g_calls.clear();
    ASSERT_TRUE(Choose(*menu, "Edit Metadata"));
    ASSERT_TRUE(Choose(*menu, "Select All"));
    // "Select All" acts on the list itself, so it adds no entry to the calls.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"EditSelection"}));
    EXPECT_EQ(Selected(view).size(), 6u);
    menu = RAZ::Menu::Create();
    view.FillContextMenu(*menu, queryRow);
    ASSERT_TRUE(Choose(*menu, "Tags"));
    EXPECT_EQ(view.GetQuery().GetStages().size, 2u) << "the option adds the column's stage";
    Frame();
    menu = RAZ::Menu::Create();
    // The row is fetched anew: adding a stage rebuilt the query area, so queryRow from the start
    // of the test must not be used past the frame above.
    view.FillContextMenu(*menu, static_cast<RAZ::Object&>(*view.m_queryArea->GetFirstChild()));
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"[x] Kind", "[x] Tags", "-", "Reset"}));
    ASSERT_TRUE(Choose(*menu, "Reset"));
    EXPECT_EQ(view.GetQuery().GetStages().size, 1u);
    // A right click anywhere is the browser's.
    EXPECT_TRUE(Click(*view.m_footer, true));
    // A left click on the footer is not claimed, so it can go on to others.
    EXPECT_FALSE(Click(*view.m_footer, false));
}

TEST_F(MessagesTest, ACloudBrowserOffersRemoveWithShiftAndRefusesFolders)
{
    Nimbrel::Cloud::RegisterNamespace(*session, "cloud");
    Reference<Nimbrel::Database> cloud = session->Retrieve(Key("cloud"), Key(7u));
    // The casts and checks for a cloud database depend on the key's namespace having given this
    // class.
    ASSERT_TRUE(cloud->Is<Nimbrel::Cloud::Database>());
    cloud->Initalise(*ParseSchema(kSchema), 1);
    Fill(*cloud, Named(2, 2));
    DatabaseViewImpl& view = View(*cloud);
    ASSERT_EQ(Count(view), "4 items");
    ASSERT_TRUE(Select(view, 1, true));
    // "Remove" needs three things together: a cloud database, Shift held and the right to edit.
    // The steps below drop Shift first and then the right to edit, and each time the entry goes.
    Shift(true);
    EXPECT_EQ(Menu(view, *view.m_results->m_list),
              (std::vector<std::string>{"Edit Metadata", "Remove", "-", "Select All", "Select None", "-", "Owner"}));
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    view.FillContextMenu(*menu, *view.m_results->m_list);
    g_calls.clear();
    ASSERT_TRUE(Choose(*menu, "Remove"));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"RemoveSelection"}));
    Shift(false);
    EXPECT_EQ(Menu(view, *view.m_results->m_list),
              (std::vector<std::string>{"Edit Metadata", "-", "Select All", "Select None", "-", "Owner"}));
    g_canEdit = false;
    Shift(true);
    EXPECT_EQ(Menu(view, *view.m_results->m_list),
              (std::vector<std::string>{"View Metadata", "-", "Select All", "Select None", "-", "Owner"}));
    Shift(false);
    using Paths = ObjectOf<Array<Array<wchar_t>>>;
    Reference<Paths> payload(new (*Strova::Detail::kStandardAllocator) Paths());
    payload->GetValue().Push(ToWString(ArrayViewOfType<const char>("/tmp/")));
    RAZ::DropExternalMsg drop(*payload);
    EXPECT_FALSE(Emit(view, drop)) << "a cloud database watches no folders";
    // The browser is detached and released while the cloud reference is still held; view must not
    // be used after this.
    view.Detach();
    views.clear();
}

TEST_F(MessagesTest, TheOptionsButtonFillsTheMainMenu)
{
    TestDB& database = MakeDatabase(Named(1, 1));
    DatabaseViewImpl& view = View(database);
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Data::Dynamic arguments;
    // The menu travels as an argument of the event under kMenu, and the browser fills the very
    // object that the test keeps.
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(menu.Get()));
    EXPECT_TRUE(RAZ::Event::Emit(*view.m_options, RAZ::Keys::kMenuOpen, std::move(arguments)));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"PopulateMenu Main"}));
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"Owner"}));
}

TEST_F(MessagesTest, PollsRebuildRowsOnlyWhenTheQueryMovedAndKeepPlacedWidgets)
{
    TestDB& database = MakeDatabase(Named(6, 0));
    DatabaseViewImpl& view = View(database);
    // Held weakly: a row or widget made anew may take the freed address of the one it replaces.
    using Held = Strova::Detail::WeakReference<RAZ::Object>;
    Held row(*static_cast<RAZ::Object*>(view.m_queryArea->GetFirstChild()));
    ASSERT_NE(Widget(view, "Kind"), nullptr);
    Held widget(*Widget(view, "Kind"));
    // Nothing changed the query, so this poll must leave the row objects alone.
    view.Update();
    Frame();
    EXPECT_EQ(view.m_queryArea->GetFirstChild(), row.Get()) << "the counter did not move";
    widget->Focus();
    // A change of the query rebuilds the rows, but the filter's widget is moved into the new row
    // instead of being made again. Remaking it would lose the focus given just above.
    DatabaseViewImpl::SetTag(view, Key("Kind"), Key("A"), false);
    Frame();
    EXPECT_NE(view.m_queryArea->GetFirstChild(), row.Get()) << "rebuilt";
    EXPECT_EQ(Widget(view, "Kind"), widget.Get()) << "the same widget, placed again";
    EXPECT_EQ(&widget->GetParent(), view.m_queryArea->GetFirstChild());
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), widget.Get()) << "with its focus";

    // A poll after a database change runs without animations and restores them after. The
    // placeholder stored on the browser stands in a row, and its poll hears the scope.
    struct Recording final : RAZ::Object
    {
        // Notes the animation flag each time this object is updated, so the test can see its value
        // from inside a poll.
        void OnUpdate() override { seen.push_back(RAZ::AnimationScope::st_enabled); }
        std::vector<int> seen;
    };
    Reference<Recording> recording(new (*Strova::Detail::kStandardAllocator) Recording());
    view.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Key()), Reference<Strova::Object>(recording.Get()));
    view.EnableFilter(Key("Kind"), false);
    Frame();
    ASSERT_EQ(Widget(view, "Kind"), recording.Get());
    // Sets the flag to 1 for the rest of the test, giving the poll a known value to put back.
    RAZ::AnimationScope on(true);
    recording->seen.clear();
    view.Update();
    Frame();
    ASSERT_FALSE(recording->seen.empty());
    EXPECT_EQ(recording->seen.back(), 1) << "no change: animations as they were";
    recording->seen.clear();
    // Marks the table as changed without touching a record, which is enough for the next poll to
    // count as one after a database change.
    database.GetTable().MarkChanged();
    view.Update();
    Frame();
    ASSERT_FALSE(recording->seen.empty());
    // The first update is the one made by the poll, hence front here; the flag's return to 1 is
    // checked separately below.
    EXPECT_EQ(recording->seen.front(), 0) << "after a database change";
    EXPECT_EQ(RAZ::AnimationScope::st_enabled, 1) << "restored after the poll";
}

TEST_F(MessagesTest, FoldersDroppedOnALocalBrowserJoinItsFolders)
{
    // The callbacks do nothing: no file types are added and both of the others answer false. The
    // test is about the folder list, not about files.
    Nimbrel::Local::RegisterClass(
        *session, [](const Nimbrel::Database&, Nimbrel::Local::FileTypes&) {},
        [](const Nimbrel::Database&, File::FileSystem&, const Array<wchar_t>&, Array<u8>&) { return false; },
        [](const Nimbrel::Database&, File::FileSystem&, const Nimbrel::ConstRecord&, ArrayViewOfType<const u8>)
        { return false; });
    // The schema must be on the disk before the database is retrieved, because a local one loads
    // it from this path.
    const std::string schemaPath = NimbrelTest::Narrow(Nimbrel::Local::GetSchemaPath(Key(7u)).GetView());
    fs::create_directories(fs::path(schemaPath).parent_path());
    std::ofstream(schemaPath) << "<Properties/><Structure><CString id=\"Name\"/></Structure>";
    Reference<Nimbrel::Database> local = session->Retrieve(Key("local"), Key(7u));
    ASSERT_TRUE(local->Is<Nimbrel::Local::Database>());
    ASSERT_TRUE(TickUntil([&] { return !local->IsBusy(); }));
    DatabaseViewImpl& view = View(*local);
    TestDB& other = MakeDatabase(Named(1, 1));
    DatabaseViewImpl& cloudless = View(other);

    // Drops a path on a browser in one of three ways and returns whether it was taken. A drop from
    // another program carries its payload in the message; for the other two keys a drag is started
    // from a source object and the message names that source.
    auto drag = [&](DatabaseViewImpl& target, const std::string& path, Key key)
    {
        Reference<RAZ::Object> source(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        using Paths = ObjectOf<Array<Array<wchar_t>>>;
        Reference<Paths> payload(new (*Strova::Detail::kStandardAllocator) Paths());
        payload->GetValue().Push(ToWString(ArrayViewOfType<const char>(path.data(), u32(path.size()))));
        if (key == RAZ::Keys::kDropExternal)
        {
            RAZ::DropExternalMsg message(*payload);
            return Emit(target, message);
        }
        RAZ::StartDrag(*source, payload, 1, 1);
        RAZ::Event message(key);
        message.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                              Reference<Strova::Object>(source.Get()));
        const bool taken = Emit(target, message);
        // Ends the drag begun above, so that the next call starts from a clean state.
        source->CancelDrag();
        return taken;
    };
    // Folders are written with a trailing slash, the file without one.
    const std::string folder = Home("music/");
    const std::string file = Home("music/a.wav");
    auto& database = static_cast<Nimbrel::Local::Database&>(*local);
    EXPECT_TRUE(drag(view, folder, RAZ::Keys::kDragOver));
    EXPECT_FALSE(drag(view, file, RAZ::Keys::kDragOver)) << "a file";
    EXPECT_FALSE(drag(cloudless, folder, RAZ::Keys::kDragOver)) << "not a local database";
    EXPECT_FALSE(drag(view, file, RAZ::Keys::kDragDrop));
    EXPECT_FALSE(drag(cloudless, folder, RAZ::Keys::kDragDrop));
    // Neither the refused drops nor the accepted drag over the browser may have added a path.
    EXPECT_EQ(database.GetPaths().size, 0u);
    EXPECT_TRUE(drag(view, folder, RAZ::Keys::kDragDrop));
    ASSERT_EQ(database.GetPaths().size, 1u);
    EXPECT_EQ(NimbrelTest::Narrow(database.GetPaths()[0].GetView()), folder);
    const std::string other_folder = Home("samples/");
    EXPECT_TRUE(drag(view, other_folder, RAZ::Keys::kDropExternal)) << "from another program";
    EXPECT_FALSE(drag(view, file, RAZ::Keys::kDropExternal));
    ASSERT_EQ(database.GetPaths().size, 2u);
    EXPECT_TRUE(fs::exists(NimbrelTest::Narrow(Nimbrel::Local::GetPathsFile(Key(7u)).GetView()))) << "the folder list";
    // The new folders can set the database to work, so the test waits for that to end before
    // taking the browsers and the database down.
    ASSERT_TRUE(TickUntil([&] { return !local->IsBusy(); }));
    view.Detach();
    views.clear();
    local = Reference<Nimbrel::Database>();
}

TEST_F(MessagesTest, TheListMakesRowObjectsOnlyForTheVisibleRows)
{
    const std::vector<Row> rows = Many(100000);
    TestDB& database = MakeDatabase(rows);
    // Built by hand instead of through View, because the row factory has to be stored before the
    // browser is first laid out.
    Reference<Nimbrel::DatabaseView> created = Nimbrel::DatabaseView::Create(database);
    views.push_back(created);
    auto& view = static_cast<DatabaseViewImpl&>(*created);
    u32 made = 0;
    view.OnStoreObject(Address(Data::Detail::TypeIndexOf<DatabaseViewImpl::RowFactory>(), Key()),
                       Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) DatabaseViewImpl::RowFactory(
                           [&made](u32) -> RAZ::Object&
                           {
                               // Counts every row object made, including any made again for the
                               // same row.
                               ++made;
                               return *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
                           })));
    view.SetAlignment(1, 0, 0);
    view.SetParent(*host);
    Frame(3);
    EXPECT_EQ(Count(view), "100000 items");
    const float height = RAZ::GetAbsRect(*view.m_results->m_list).size.height;
    ASSERT_GT(height, 0.0f);
    EXPECT_GT(made, 0u);
    // The bound follows the list's height, not the number of records, with 6 rows to spare: a list
    // 400 high with items of 20 could make 26 objects at most.
    EXPECT_LE(made, static_cast<u32>(height / RAZ::Vector::kDefaultItemSize) + 6) << "about one screen";
}

TEST_F(MessagesTest, TwoBrowsersOfOneTableFollowItsEditsWithRowsAndSelection)
{
    auto labels = [](DatabaseViewImpl& view)
    {
        std::vector<std::string> texts;
        for (RAZ::Object* row : List(view).live)
            if (row) texts.push_back(N(RAZ::GetText(*row)));
        return texts;
    };
    std::vector<Row> rows(4);
    const char* names[] = {"Alpha", "Beta", "Gamma", "Omega"};
    for (u32 i = 0; i < 4; ++i)
    {
        rows[i].id = 1000 + i;
        rows[i].name = names[i];
    }
    TestDB& database = MakeDatabase(rows);
    DatabaseViewImpl& a = View(database);
    DatabaseViewImpl& b = View(database);
    // The two browsers select different records, Gamma in a and Omega in b, so a selection shared
    // between them would show.
    Select(a, 2, true);
    Select(b, 3, true);
    Frame();
    ASSERT_EQ(Selected(a), std::vector<u32>{2});

    // What a write of the back end does: a record's name changes in place, another goes, and
    // the table is sorted again; the browsers hear that they should look.
    Table& table = database.GetTable();
    // The record holds a 4-byte reference to its name, not the text. New data is allocated and the
    // reference overwritten; the record keeps its place and id.
    auto rename = [&](u32 row, const std::string& name)
    {
        const u32 reference = table.AllocateData(static_cast<u16>(name.size()));
        std::memcpy(const_cast<u8*>(table.GetData(reference).GetData()), name.data(), name.size());
        std::memcpy(table.GetRecord(row).GetData() + table.FindColumn(Key("Name"))->GetOffset(), &reference, 4);
    };
    // Both parts of a back end's notice: the table is marked as changed and the browsers get a
    // message, then two frames let them follow.
    auto changed = [&]
    {
        table.MarkChanged();
        Nimbrel::Database::Private::PostMessage(database, Nimbrel::WView(L""));
        Frame(2);
    };
    // Beta becomes Delta, which still sorts between Alpha and Gamma, so no rows need to be
    // swapped.
    rename(1, "Delta");
    changed();
    for (DatabaseViewImpl* view : {&a, &b})
        EXPECT_EQ(labels(*view), (std::vector<std::string>{"Alpha", "Delta", "Gamma", "Omega"}));
    EXPECT_EQ(Selected(a), std::vector<u32>{2});

    // All rows behind Alpha move up by one: Gamma goes from 2 to 1 and Omega from 3 to 2. A
    // selection kept by index would now point at the wrong records.
    table.RemoveRecord(0);
    changed();
    EXPECT_EQ(labels(a), (std::vector<std::string>{"Delta", "Gamma", "Omega"}));
    EXPECT_EQ(Ids(a), (std::vector<u32>{1001, 1002, 1003}));
    EXPECT_EQ(Selected(a), std::vector<u32>{1}) << "Gamma stays selected where it went";
    EXPECT_EQ(Selected(b), std::vector<u32>{2}) << "Omega stays selected where it went";
    EXPECT_EQ(Count(b), "3 items");

    // Omega renamed to the front: the rows follow the new order and so does the selection.
    rename(2, "Aleph");
    Array<u8> scratch;
    // Two swaps stand in for a sort. Delta, Gamma, Aleph becomes Aleph, Gamma, Delta with the
    // first and Aleph, Delta, Gamma with the second.
    table.SwapRows(2, 0, scratch);
    table.SwapRows(2, 1, scratch);
    changed();
    EXPECT_EQ(labels(b), (std::vector<std::string>{"Aleph", "Delta", "Gamma"}));
    // The record that b had selected is now called Aleph and sits in front; Gamma, selected in a,
    // is last.
    EXPECT_EQ(Selected(b), std::vector<u32>{0});
    EXPECT_EQ(Selected(a), std::vector<u32>{2});
}

// Select All sends a message per row: over many records each must not walk the whole selection.
TEST_F(MessagesTest, SelectAllOverManyRecordsKeepsTheSelectionAcrossAnEdit)
{
    const std::vector<Row> rows = Many(100000);
    TestDB& database = MakeDatabase(rows);
    DatabaseViewImpl& view = View(database);
    // The list's own call is used here, not the Select helper, so the browser gets the list's real
    // run of messages.
    List(view).SelectAll();
    Frame();
    ASSERT_EQ(Selected(view).size(), rows.size());
    // Removing the first record shifts the index of every other one, so the whole selection has to
    // be carried over: 100000 selected before, 99999 after.
    database.GetTable().RemoveRecord(0);
    database.GetTable().MarkChanged();
    Nimbrel::Database::Private::PostMessage(database, Nimbrel::WView(L""));
    Frame(2);
    EXPECT_EQ(Selected(view).size(), rows.size() - 1) << "every record left is still selected";
    List(view).SelectNone();
    Frame();
    EXPECT_TRUE(Selected(view).empty());
}
} // namespace
} // namespace BrowserTest
