/*
 * Plays clicks and key presses on the window and checks which requests a list sends its owner and
 * what selection is left afterwards. A short text such as "shift click 5" becomes modifier bits
 * plus mouse or key calls, and the log collects the messages that follow. What the user does
 * changes the selection when the owner grants the request, while OnSelect and OnDeselect set it
 * directly. Further tests cover allocation per pointer move, the selected style, the mode names
 * and scrolling an item into view.
 */
#include "strova/glx/tests/list_fixture.h"
#include "strova/glx/viewport.h"
#include "testing/allocation_guard.h"

#include <sstream>

using namespace RazTest;

namespace
{
using Mode = RAZ::AbstractList::Mode;
constexpr u8 kShift = System::kModifierShift, kCommand = System::kModifierCommand;

struct ListTest : ListFixture
{
    // One user action on the window host: "click 3", "dbl 3", "right 3", "key Down", with
    // Shift or Command held when the text starts with "shift " or "cmd ".
    void Do(const std::string& action)
    {
        // Modifier words may be stacked in front of the action, so "cmd shift key D" sets both
        // bits before the key goes down.
        std::istringstream in(action);
        std::string word;
        in >> word;
        u8 modifiers = 0;
        while (word == "shift" || word == "cmd")
        {
            modifiers |= word == "shift" ? kShift : kCommand;
            in >> word;
        }
        Modifiers(modifiers);
        if (word == "key")
        {
            std::string name;
            in >> name;
            const std::map<std::string, System::KeyCode> codes = {
                {"Up", System::kKeyUp},         {"Down", System::kKeyDown},   {"Left", System::kKeyLeft},
                {"Right", System::kKeyRight},   {"Return", System::kKeyReturn}, {"A", System::kKeyA},
                {"D", System::KeyCode(47)},     {"Delete", System::kKeyDelete}, {"Backspace", System::kKeyBackspace}};
            // Keys go to the focused object, so the list takes the focus before each press. The
            // result of the press is kept because it tells whether the key was used or left to
            // others.
            GetDesktop().SetFocus(*list);
            consumed.push_back(window->OnKeyPress(codes.at(name), false));
            window->OnKeyRelease(codes.at(name));
        }
        else
        {
            u32 index = 0;
            in >> index;
            const bool y = RAZ::Detail::ListAxis(*list);
            // Aims at the middle of the item, index 3 giving 70, and so relies on the default
            // length of 20 in Fill.
            window->OnMouseMove(y ? 10 : 20 * int(index) + 10, y ? 20 * int(index) + 10 : 10);
            window->OnMouseDown(word == "right", word == "dbl");
            window->OnMouseUp(word == "right");
        }
        Modifiers(0);
    }

    std::vector<bool> consumed;
};

struct SelectionCase
{
    const char* what;
    Mode mode;
    std::set<u32> before;
    std::vector<std::string> actions;
    Lines messages;
    std::set<u32> after;
};

TEST_F(ListTest, ClicksAndKeysRequestEveryChangeFromTheOwner)
{
    const Mode single = RAZ::AbstractList::kModeSingle, multi = RAZ::AbstractList::kModeMulti,
               toggle = RAZ::AbstractList::kModeToggle;
    // Requests go out even for items already in the wanted state: a Shift click on 5 with {2, 8}
    // selected asks for 2 through 8, both ends included. A plain click in multi mode clears 8
    // before 2 and then selects. On an item that is already selected, the release acts: in single
    // mode it loads the item, in multi mode with two selected it leaves that one alone. Arrow keys
    // wrap: with ten items Down goes from 9 to 0 and Up from 0 to 9.
    const SelectionCase cases[] = {
        {"single: the old item goes first", single, {2}, {"click 5"}, {"select 2 0", "select 5 1"}, {5}},
        {"single: Shift is a plain click", single, {2}, {"shift click 5"}, {"select 2 0", "select 5 1"}, {5}},
        {"single: Command is a plain click", single, {2}, {"cmd click 5"}, {"select 2 0", "select 5 1"}, {5}},
        {"single: release on the selected item loads it", single, {5}, {"click 5"}, {"load 5"}, {5}},
        {"multi: Shift spans to both ends", multi, {2, 8}, {"shift click 5"},
         {"select 2 1", "select 3 1", "select 4 1", "select 5 1", "select 6 1", "select 7 1", "select 8 1"},
         {2, 3, 4, 5, 6, 7, 8}},
        {"multi: Command toggles one", multi, {2, 8}, {"cmd click 4", "cmd click 8"}, {"select 4 1", "select 8 0"},
         {2, 4}},
        {"multi: a plain click leaves only it", multi, {2, 8}, {"click 5"},
         {"select 8 0", "select 2 0", "select 5 1"}, {5}},
        {"multi: a release on one of two keeps it alone", multi, {2, 8}, {"click 2"},
         {"select 8 0", "select 2 0", "select 2 1"}, {2}},
        {"toggle: a click deselects at once", toggle, {3}, {"click 3"}, {"select 3 0"}, {}},
        {"toggle: a click adds", toggle, {3}, {"click 4"}, {"select 4 1"}, {3, 4}},
        {"toggle: a double click never loads", toggle, {3}, {"click 3", "dbl 3"}, {"select 3 0", "select 3 1"}, {3}},
        {"single: a double click on the selected item loads", single, {3}, {"dbl 3"}, {"load 3"}, {3}},
        {"a right click selects like a left one", single, {}, {"right 4"}, {"select 4 1"}, {4}},
        {"a right click on the selected item does nothing", single, {4}, {"right 4"}, {}, {4}},
        {"Down on the last wraps to 0", single, {9}, {"key Down"}, {"select 9 0", "select 0 1"}, {0}},
        {"Up on 0 wraps to the last", single, {0}, {"key Up"}, {"select 0 0", "select 9 1"}, {9}},
        {"Down with nothing selected selects 0", single, {}, {"key Down"}, {"select 0 1"}, {0}},
        {"Up with nothing selected selects the last", single, {}, {"key Up"}, {"select 9 1"}, {9}},
        {"Shift+Down extends", multi, {3}, {"shift key Down"}, {"select 3 1", "select 4 1"}, {3, 4}},
        {"Return loads the lowest", multi, {2, 5}, {"key Return"}, {"load 2"}, {2, 5}},
        {"Delete asks with the lowest", multi, {4, 6}, {"key Delete", "key Backspace"}, {"delete 4", "delete 4"},
         {4, 6}},
        {"Command+A in single mode changes nothing", single, {2}, {"cmd key A"}, {}, {2}},
        {"Command+A in multi mode selects every item", multi, {2}, {"cmd key A"},
         {"select 2 0", "select 0 1", "select 1 1", "select 2 1", "select 3 1", "select 4 1", "select 5 1",
          "select 6 1", "select 7 1", "select 8 1", "select 9 1"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"Command+D selects none", multi, {1, 7}, {"cmd key D"}, {"select 7 0", "select 1 0"}, {}},
    };
    for (const SelectionCase& c : cases)
    {
        list->Clear();
        Fill(10);
        list->SetSelectionMode(c.mode);
        // The starting selection is set past the owner, and Take then drops anything logged so
        // far, so the row's messages come from its actions alone.
        for (u32 i : c.before)
            list->OnSelect(i);
        Take();
        for (const std::string& a : c.actions)
            Do(a);
        EXPECT_EQ(Take(), c.messages) << c.what;
        EXPECT_EQ(Selected(), c.after) << c.what;
    }
}

TEST_F(ListTest, KeysFollowTheFlowAndUnknownKeysGoOn)
{
    list->SetFlow(kFlowX);
    Fill(10);
    list->OnSelect(3);
    // Down, Up and a plain A are left unused, while Return, Right and Left are taken; that gives
    // the three false and three true at the end.
    Do("key Down");
    Do("key Up");
    Do("key A");
    Do("key Return");
    EXPECT_EQ(Take(), (Lines{"load 3"})) << "a horizontal list ignores Up and Down";
    Do("key Right");
    EXPECT_EQ(Take(), (Lines{"select 3 0", "select 4 1"}));
    Do("key Left");
    EXPECT_EQ(Take(), (Lines{"select 4 0", "select 3 1"}));
    EXPECT_EQ(consumed, (std::vector<bool>{false, false, false, true, true, true}));
}

// Command with Shift is a chord of its own: the window's shortcuts (Command+Shift+D switches
// the development environment) must still get it while a list has the focus.
TEST_F(ListTest, CommandShiftChordsAreNotTheLists)
{
    Fill(10);
    // Command+A and Command+D both act in multi mode, and with 1 and 7 selected either one would
    // show in the log and in the selection.
    list->SetSelectionMode(RAZ::AbstractList::kModeMulti);
    list->OnSelect(1);
    list->OnSelect(7);
    Take();
    Do("cmd shift key D");
    Do("cmd shift key A");
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(Selected(), (std::set<u32>{1, 7}));
    EXPECT_EQ(consumed, (std::vector<bool>{false, false}));
}

TEST_F(ListTest, ARefusedOrUnhandledRequestChangesNothing)
{
    Fill(10);
    Answer(true, false);
    Do("click 3");
    EXPECT_EQ(Take(), (Lines{"select 3 1"}));
    EXPECT_TRUE(Selected().empty());

    // Each request is judged alone: after the deselect of 2 is refused the list still asks for 5,
    // and with that refused too, 2 stays.
    list->OnSelect(2);
    Do("click 5");
    EXPECT_EQ(Take(), (Lines{"select 2 0", "select 5 1"}));
    EXPECT_EQ(Selected(), (std::set<u32>{2})) << "a refused deselect keeps the item";

    Answer(false);
    Do("click 7");
    Do("key Down");
    EXPECT_EQ(Selected(), (std::set<u32>{2})) << "an owner that handles nothing freezes the selection";
}

TEST_F(ListTest, AListDestroyedByTheOwnerRefusesWithoutTouchingIt)
{
    Fill(4);
    list->SetSelectionMode(RAZ::AbstractList::kModeMulti);
    list->OnSelect(1);
    list->OnSelect(2);
    owner->ClearDelegate(Keys::kListSelect);
    // The handler destroys the list in the middle of its own request: Detach takes it from the
    // owner, and clearing listHold gives up the fixture's reference. SelectNone must then return
    // without reading its members.
    SetEventHandler(*owner, Keys::kListSelect, [this](RAZ::Object&, Msg&) {
        log.push_back("select");
        list->Detach();
        list = nullptr;
        listHold = nullptr;
        return true;
    });
    // The handler sets list to null, so the call goes through a copy of the pointer, which is dead
    // once SelectNone returns. Two items are selected, so a walk that went on would log "select"
    // twice.
    RAZ::List* raw = list;
    Strova::Detail::WeakReference<RAZ::Object> weak(*raw);
    raw->SelectNone();
    EXPECT_FALSE(weak.IsAlive());
    EXPECT_EQ(Take(), (Lines{"select"})) << "the walk stops with the list";
}

TEST_F(ListTest, ADragPastFourUnitsEmitsOnceAndTheReleaseThenDoesNothing)
{
    Fill(10);
    window->OnMouseMove(10, 70);
    window->OnMouseDown(false, false);
    EXPECT_EQ(Take(), (Lines{"select 3 1"}));
    RAZ::Object& item = Item(3);
    item.OnMouseDrag(Point(3.0f, 1.0f));
    EXPECT_TRUE(Take().empty()) << "|3| + |1| is not beyond 4";
    // |3| + |1.5| is 4.5, beyond 4, so the drag goes out here; the larger move after it adds no
    // second message.
    item.OnMouseDrag(Point(3.0f, 1.5f));
    item.OnMouseDrag(Point(30.0f, 15.0f));
    EXPECT_EQ(Take(), (Lines{"drag 3"}));
    window->OnMouseUp(false);
    EXPECT_TRUE(Take().empty());
}

TEST_F(ListTest, SelectionDragsAllocateNothingPerPointerMove)
{
    Fill(10);
    list->OnSelect(3);
    window->OnMouseMove(10, 70);
    window->OnMouseDown(false, false);
    Event small(Keys::kMouseDrag), large(Keys::kMouseDrag);
    // The small delta sums to 3, below the threshold of 4, and the large one to 30, above it.
    RAZ::Detail::ArgumentSetter<Point>::Call(small, Keys::kDelta, Point(2.0f, 1.0f));
    RAZ::Detail::ArgumentSetter<Point>::Call(large, Keys::kDelta, Point(20.0f, 10.0f));
    {
        Testing::AllocationGuard guard;
        for (int i = 0; i < 20; ++i)
            Item(3).Send(small, *list);
        EXPECT_EQ(guard.GetCount(), 0u) << "below the threshold";
    }
    // The first large move crosses the threshold and logs a drag, which may allocate. It is sent
    // between the two guards so that the second counts just the moves after it.
    Item(3).Send(large, *list);
    {
        Testing::AllocationGuard guard;
        for (int i = 0; i < 20; ++i)
            Item(3).Send(large, *list);
        EXPECT_EQ(guard.GetCount(), 0u) << "after the drag went out";
    }
    window->OnMouseUp(false);
}

TEST_F(ListTest, SelectionReadsTheStatesAndShowsTheSelectedSubStyle)
{
    Fill(5);
    list->OnSelect(3);
    list->OnSelect(1);
    list->OnSelect(7);
    EXPECT_EQ(Selected(), (std::set<u32>{1, 3})) << "an index past the children is ignored";
    EXPECT_FALSE(list->OnIsSelected(7));
    // GetFocus gives the lowest selected index, here 1 of {1, 3}, and 0xFFFFFFFF when nothing is
    // selected.
    EXPECT_EQ(RAZ::GetFocus(*list), 1u);
    list->OnDeselect(1);
    list->OnDeselect(3);
    EXPECT_EQ(RAZ::GetFocus(*list), 0xFFFFFFFFu);

    // The item's style carries a "selected" state block with its own background.
    Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("item")));
    Style* selected = Style::CreateState(1.0f, RAZ::Object::kSelected);
    Data::Detail::Setter<Style>::Store(*style, RAZ::Object::kSelected, *selected);
    // Colour arrays in a style count to 255, while the Colour read back counts to 1: {255, 0, 0}
    // comes out as (1, 0, 0, 1), with full alpha filled in.
    Reference<Strova::Object> red(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>(Array<float>{255, 0, 0}));
    selected->OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key("bg-colour")), std::move(red));
    RAZ::Object& item = Item(2);
    item.SetStyle(*style);
    const auto background = [&] {
        Core::Context access;
        Core::Object::BringUpToDate(item);
        return RAZ::Detail::GetBackgroundColour(item);
    };
    const Colour plain = background();
    list->OnSelect(2);
    EXPECT_EQ(background(), Colour(1.0f, 0.0f, 0.0f, 1.0f));
    list->OnDeselect(2);
    EXPECT_EQ(background(), plain);
}

TEST_F(ListTest, MessageKeysAreTheHashesOfTheirNames)
{
    // The values are written out as numbers so that a changed key name or hash function fails
    // here, even if the rest of the code still agrees with itself.
    EXPECT_EQ(Keys::kListSelect.value, 0xFBCE41E1u);
    EXPECT_EQ(RAZ::kListLoad.value, 0x468154A1u);
    EXPECT_EQ(RAZ::kListDrag.value, 0x467CFE5Fu);
    EXPECT_EQ(RAZ::List::kReorderState, Key("reorder"));
}

TEST_F(ListTest, TheModeComesFromTheSetModeCall)
{
    struct Case
    {
        const char* name;
        u8 mode, mask;
    } cases[] = {{"multi", 1, 0x49}, {"toggle", 2, 0x80}, {"single", 0, 0x00}, {"other", 0, 0x00}};
    // "single" comes after "toggle", so the call has to put both the mode and the mask back to 0.
    // A name it does not know gives the same result as "single".
    for (const Case& c : cases)
    {
        ObjectOf<Key> value{Key(std::string_view(c.name))};
        // The value lives on the stack, so it gets a reference of its own: a release during the
        // call then cannot bring the count to zero and delete it.
        Strova::Detail::Retain<Strova::Object>(&value);
        (*list)(Key("SetMode"), value);
        EXPECT_EQ(list->mode, c.mode) << c.name;
        EXPECT_EQ(list->keepMask, c.mask) << c.name;
    }
    list->SetSelectionMode(Mode(7));
    EXPECT_EQ(list->mode, 7);
    EXPECT_EQ(list->keepMask, 0x00) << "an unknown mode keeps the mask";
}

// The reveal rule over a viewport whose view shows [S, S + W] of E.
TEST_F(ListTest, RevealScrollsOnlyTheViewPortWhoseContentIsTheList)
{
    AnimationScope jump(false);
    Reference<ViewPort> viewport(new (*Strova::Detail::kStandardAllocator) ViewPort(false, false, false));
    // The list leaves the owner to become the viewport's content; listHold keeps it alive in
    // between.
    list->Detach();
    // Fifty items of 20 give E = 1000, and W is 100, so the offset can reach 900.
    Fill(50);
    viewport->SetContent(*list);
    viewport->GetView().SetViewSize(Size(100.0f, 100.0f));
    viewport->GetView().SetViewRange(Size(100.0f, 100.0f));
    ASSERT_EQ(viewport->GetView().GetMaxRange().height, 1000.0f);
    struct Case
    {
        float offset;
        u32 index;
        float expected;
    } cases[] = {
        {200.0f, 10, 180.0f}, // at or above the start: the item and one before it
        {200.0f, 12, 200.0f}, // wholly visible: stays
        {200.0f, 14, 220.0f}, // past the end: the item and one after it
        {0.0f, 0, 0.0f},      // clamped at 0
        {800.0f, 49, 900.0f}, // clamped at E - W
    };
    for (const Case& c : cases)
    {
        // An item that touches an edge of the view counts as outside. Item 14 covers 280 to 300,
        // the very end of a view at 200, so the view moves to the end of item 15: 320 - 100 = 220.
        // Item 49 would need 1020 - 100 = 920, which is cut to 900.
        viewport->GetView().SetOffset(Point(0.0f, c.offset));
        list->OnReveal(c.index);
        Tick();
        EXPECT_EQ(viewport->GetView().GetOffset().y, c.expected) << c.offset << " " << c.index;
    }

    // A list inside a panel that is the content never scrolls it.
    Reference<RAZ::Object> panel = Make();
    viewport->SetContent(*panel);
    list->SetParent(*panel);
    viewport->GetView().SetOffset(Point(0.0f, 200.0f));
    // Item 30 starts at 600, far outside the view of 200 to 300, so a scroll would show in the
    // offset.
    list->OnReveal(30);
    Tick();
    EXPECT_EQ(viewport->GetView().GetOffset().y, 200.0f);
    list->Detach();
    viewport = nullptr;
}
} // namespace
