#include "app/folders.h"
#include "app/interface/clipboard.h"
#include "app/interface/structure.h"
#include "app/ui/drag_manager.h"
#include "app/ui/hints.h"
#include "app/ui/modules/tests/menu_toolkit.h"
#include "app/views/drag_cache.h"
#include "app/views/panels/snapshots_view_impl.h"
#include "app/views/structure/tests/structure_fixture.h"
#include "quib/interface_slot.h"
#include "quib/kit/notifications.h"
#include "quib/library.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/menu.h"
#include "strova/glx/split.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "zove/transaction.h"

#include "strova/glx/enter_exit.h"
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using EngineTest::W;
using Tessaline::SnapshotsView;
using Tessaline::Engine::Snapshots;
using iSnapshots = SnapshotsView::Private::iSnapshots;
using iPatterns = SnapshotsView::Private::iPatterns;
using WView = ArrayViewOfType<const wchar_t>;

std::wstring Text(const RAZ::Object& object) { return W(RAZ::GetText(object)); }

// Texts of the direct children, in sibling order, without descending further. An empty container
// gives an empty vector, so a comparison checks count, order and wording together.
std::vector<std::wstring> Texts(const RAZ::Object& container)
{
    std::vector<std::wstring> out;
    for (auto* c = container.GetFirstChild(); c; c = c->GetNextSibling())
        out.push_back(Text(static_cast<RAZ::Object&>(*c)));
    return out;
}

// The index must be below the container's child count: the walk has no end test and the result is
// dereferenced. Tests assert the number of children first, or have just added the items.
RAZ::Object& Child(const RAZ::Object& container, u32 index)
{
    auto* c = container.GetFirstChild();
    while (index-- > 0) c = c->GetNextSibling();
    return static_cast<RAZ::Object&>(*c);
}

// Reads the state the item style draws from, so it tells what is shown as selected and not what
// the list's selection holds.
bool Selected(const RAZ::Object& object) { return object.CheckState(Key("selected")); }

// One line for a whole menu: entries joined by commas, "-" for a separator, and "(on)" or "(off)"
// after an entry that is checked or disabled.
std::string Dump(RAZ::Menu& menu) { return ModulesTest::Dump(menu, true); }

// A press on the entry, as the menu delivers it.
void Choose(RAZ::Menu& menu, const std::string& text)
{
    // The text must match exactly, and the first match wins. Entries are compared without the
    // "(on)" and "(off)" marks that Dump adds, so callers pass the bare wording.
    for (RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        if (ModulesTest::Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c)).GetView()) == text)
        {
            // Holds the entry through its own press, so that it stays valid even if the handler
            // takes the menu's content apart.
            Reference<RAZ::Object> keep(static_cast<RAZ::Object*>(c));
            RAZ::Event::Emit(*keep, RAZ::Keys::kMouseDown, Data::Dynamic());
            return;
        }
    // A non-fatal failure: the test goes on after it, but the message lists the menu as it was,
    // which shows a renamed or missing entry at once.
    ADD_FAILURE() << text << " not in " << Dump(menu);
}

// Builds a selection from literal indices. The order written here need not be the order acted on:
// {1, 0} is duplicated as 0 then 1, and {0, 2} is removed as 2 then 0.
SnapshotsView::Selection Indices(std::initializer_list<u32> indices)
{
    SnapshotsView::Selection selection;
    for (u32 i : indices) selection.Insert(i);
    return selection;
}

// An event player's pattern set as the panel reads it; each removal also renames the module,
// so that it leaves an undo step.
class FakePlayer : public EngineTest::Probe, public Tessaline::Engine::iPatterns
{
public:
    FakePlayer(Zove::Core::Network& network, u32 count) : Probe(network), count(count)
    {
        // Declares the pattern interface on the module itself, which is how the panel's list can
        // reach it from the focused module. Inheriting from the interface alone would not register
        // it.
        Quib::DeclareInterface<Tessaline::Engine::iPatterns>(*this, this);
    }
    u32 GetNumItem() const override { return count; }
    // The tests read pattern numbers and never a pattern's content, so a shared null object is
    // enough here.
    Strova::Object& operator[](u32) override { return Strova::Detail::gNullObject; }
    void Add() override { ++count; }
    // Logs the index before the count drops, so the log keeps the order of the calls and shows
    // whether a caller removes from the top down.
    void Remove(u32 index) override
    {
        removed.push_back(index);
        --count;
        SetLabel(Tessaline::Engine::WText(WView(L"removed")));
    }
    void Reorder(u32, u32) override {}
    void EnableSongMode(bool enable) override { song = enable; }
    bool SongModeEnabled() const override { return song; }
    // Like a removal, a change of the current pattern renames the module, because writing the
    // plain field would leave nothing in the undo history for the test to find.
    void SetCurrent(u32 index) override
    {
        current = index;
        SetLabel(Tessaline::Engine::WText(WView(L"selected")));
    }
    u32 GetCurrent() const override { return current; }
    u32 GetLength(u32) const override { return 0; }

    u32 count;
    u32 current = 0;
    bool song = false;
    // Indices in the order they were removed, not sorted.
    std::vector<u32> removed;
};

// The panel's list as a log of calls.
struct RecordingList : SnapshotsView::Interface
{
    void Connect(Tessaline::iGroup&) override { calls.push_back("Connect"); }
    void Add() override { calls.push_back("Add"); }
    // Logs the size of the selection and not its members, which is enough to tell that the panel
    // passed on the list's real selection.
    void RemoveSelection(const SnapshotsView::Selection& s) override
    {
        calls.push_back("RemoveSelection " + std::to_string(s.GetSize()));
    }
    void Reorder(u32 from, u32 to) override { calls.push_back("Reorder " + std::to_string(from) + " " + std::to_string(to)); }
    void Recall(u32 index) override { calls.push_back("Recall " + std::to_string(index)); }
    void PopulateItemMenu(u32 index, RAZ::Menu&) override { calls.push_back("PopulateItemMenu " + std::to_string(index)); }
    void PopulateMenu(RAZ::Menu&) override { calls.push_back("PopulateMenu"); }
    void PopulateOptionsMenu(RAZ::Menu&) override { calls.push_back("PopulateOptionsMenu"); }
    // Answers true where the drop below answers false, so a test can see that the panel returns
    // the list's own answer and not a fixed one.
    bool OnDragOverX(RAZ::Object&) override
    {
        calls.push_back("OnDragOverX");
        return true;
    }
    bool OnDragDropX(RAZ::Object&) override
    {
        calls.push_back("OnDragDropX");
        return false;
    }
    // Calls since the log was last cleared, oldest first.
    std::vector<std::string> calls;
};

// A panel in its default snapshots mode over the structure fixture's root, with helpers that read
// the same facts from both sides: the component's data and the list's items.
class SnapshotsPanel : public StructureTest::Fixture
{
protected:
    void SetUp() override
    {
        // The base comes first because the panel is created on the structure view that it sets up.
        Fixture::SetUp();
        hints = Reference<Tessaline::HintFile>(new (*Strova::Detail::kStandardAllocator) Tessaline::HintFile());
        panel = SnapshotsView::Create(*root->structure, *hints);
        // Runs the first updates, so that each test starts with a list already made and filled.
        Pass();
    }
    // Clears what a test copied, since the clipboard is reached through free functions and not
    // through the fixture, and could carry over into the next test. The panel then goes before the
    // hints and the instance it was created with.
    void TearDown() override
    {
        Quib::SetClipboard(Snapshots::kClassID, ArrayViewOfType<const u8>());
        panel = nullptr;
        hints = nullptr;
        Fixture::TearDown();
    }
    // The panel's update (a new list) and then the list's.
    void Pass()
    {
        panel->Update();
        // Must run before Refresh, which asks the panel for its list: in the other order the old
        // list would be updated and the new one left without items.
        RAZ::Detail::UpdateNow(*panel);
        Refresh();
    }
    void Refresh() { RAZ::Detail::UpdateNow(panel->GetList()); }
    // Valid in snapshots mode only, as the cast is unchecked; pattern tests cast to the other list
    // type themselves. Ask again after a panel update instead of keeping the reference, because
    // the update replaces the list.
    iSnapshots& List() { return static_cast<iSnapshots&>(panel->GetList()); }
    // Null until the first snapshot is added and again after the last is removed, so callers that
    // dereference it must have a snapshot stored.
    Snapshots* Component() { return iSnapshots::Find(instance->GetRoot()); }
    // Labels from the component, not from the items, and empty without a component. Comparing this
    // with the list's texts shows whether the list has caught up.
    std::vector<std::wstring> Names()
    {
        std::vector<std::wstring> out;
        if (Snapshots* c = Component())
            for (const auto& s : c->Get()) out.push_back(W(s.label));
        return out;
    }
    // Adds through the list, as the add button does, and refreshes once at the end, so the items
    // match the component when it returns.
    void AddSnapshots(u32 n)
    {
        for (u32 i = 0; i < n; ++i) List().Add();
        Refresh();
    }
    // Length of the undo history. Tests compare it before and after an action to show that nothing
    // was recorded, or that several changes were recorded as one step.
    int Steps() { return instance->GetNetwork().GetNumItem(); }
    // Gives the panel the selection message with the list as its source. This tests the panel's
    // reaction by itself; the list's own selection is set separately where a case needs it.
    bool Select(u32 index, bool state)
    {
        RAZ::ListSelectMsg message(index, state);
        return panel->OnMessage(panel->GetList(), message);
    }

    Reference<Tessaline::HintFile> hints;
    Reference<SnapshotsView> panel;
};

TEST_F(SnapshotsPanel, NewPanelAndItsAxis)
{
    EXPECT_EQ(panel->flags, SnapshotsView::kTrackFocus);
    EXPECT_TRUE(panel->IsVertical());
    EXPECT_EQ(&panel->GetStyle(), Tessaline::veskstyles->snapshotsList);
    ASSERT_NE(panel->GetInterface(), nullptr);
    // A checked cast, which confirms the type that the List helper takes for granted, and that the
    // interface and the list are one object.
    EXPECT_EQ(dynamic_cast<iSnapshots*>(panel->GetInterface()), &List());
    EXPECT_TRUE(Selected(*panel->modeButtons[0]));
    EXPECT_FALSE(Selected(*panel->modeButtons[1]));
    // Children: scroller then toolbar (the mode bar needs the "Automation" feature).
    EXPECT_EQ(panel->GetLastChild(), panel->toolbar.Get());
    EXPECT_EQ(panel->toolbar->GetNumChildren(), 3u);

    // Setting the axis the panel already has must leave the style alone; the switch to the bar
    // comes after it.
    panel->SetAxis(true);
    EXPECT_EQ(&panel->GetStyle(), Tessaline::veskstyles->snapshotsList);
    panel->SetAxis(false);
    EXPECT_EQ(&panel->GetStyle(), Tessaline::veskstyles->snapshotsBar);
    EXPECT_FALSE(panel->IsVertical());
    // The item style follows the panel style.
    EXPECT_EQ(panel->itemStyle, Tessaline::veskstyles->snapshotsBar->QueryChildByID(Key("Item"), nullptr));
}

TEST_F(SnapshotsPanel, StateRecordRoundTrip)
{
    // The panel's extent is kept as its bounds under the split's key, so the record can be tested
    // without building a split around the panel.
    RAZ::SetBounds(*panel, RAZ::Split::kObjectType.key, RAZ::Size{224, 0}, RAZ::kLarge);
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    // The returned number is the version that decoding asks for below. The record is one flag byte
    // and a 32-bit extent, low byte first: 0x01 is the focus flag and E0 00 00 00 is 224.
    EXPECT_EQ(panel->OnEncode(encoder), 0xFFFE);
    EXPECT_EQ(std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize()),
              (std::vector<u8>{0x01, 0xE0, 0x00, 0x00, 0x00}));

    auto other = SnapshotsView::Create(*root->structure, *hints);
    // Flags 3 are focus tracking and pattern mode together; 2C 01 00 00 is 0x012C, an extent of
    // 300.
    const u8 stored[] = {0x03, 0x2C, 0x01, 0x00, 0x00};
    {
        // This decoder lives in its own block, and the accepted read below gets a fresh one, so
        // the second attempt starts at the first byte whatever the refused one consumed.
        Data::Decoder decoder(stored, sizeof stored);
        EXPECT_FALSE(other->OnDecode(0xFFFD, decoder)) << "another version is not read";
        // A refused version leaves the flags of a new panel, not half of the stored record.
        EXPECT_EQ(other->flags, 1);
    }
    Data::Decoder decoder(stored, sizeof stored);
    ASSERT_TRUE(other->OnDecode(0xFFFE, decoder));
    EXPECT_EQ(other->flags, 3);
    const auto bounds = RAZ::GetBounds(*other, RAZ::Split::kObjectType.key);
    EXPECT_EQ(Get<0>(bounds), (RAZ::Size{300, 0}));
    EXPECT_EQ(Get<1>(bounds), RAZ::kLarge);
    // The restored pattern mode takes effect at the next update.
    RAZ::Detail::UpdateNow(*other);
    EXPECT_NE(dynamic_cast<iPatterns*>(other->GetInterface()), nullptr);
    EXPECT_TRUE(Selected(*other->modeButtons[1]));
}

TEST_F(SnapshotsPanel, AStoredExtentAtEitherEndOfItsRangeIsWrittenBackAsStored)
{
    // 2^31 - 1 and -2^31 as floats round to 2^31 and -2^31.
    for (const std::vector<u8>& stored : {std::vector<u8>{0x00, 0xFF, 0xFF, 0xFF, 0x7F}, std::vector<u8>{0x00, 0x00, 0x00, 0x00, 0x80}})
    {
        // The first record holds 0x7FFFFFFF. As a float it becomes 2147483648, one more than a
        // signed 32-bit integer can hold, so it must be limited on the way back to give FF FF FF
        // 7F. The second, 0x80000000, is exactly -2147483648 and fits as it is.
        auto other = SnapshotsView::Create(*root->structure, *hints);
        Data::Decoder decoder(stored.data(), u32(stored.size()));
        ASSERT_TRUE(other->OnDecode(0xFFFE, decoder));
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        other->OnEncode(encoder);
        EXPECT_EQ(std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize()), stored);
    }
}

TEST_F(SnapshotsPanel, AddNamesByCountAndRemovesFromTheTop)
{
    EXPECT_EQ(Component(), nullptr);
    AddSnapshots(2);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Snapshot 1", L"Snapshot 2"}));
    EXPECT_EQ(LastStep(), L"Add Snapshot");
    EXPECT_EQ(Texts(List()), Names());

    List().RemoveSelection(Indices({0}));
    EXPECT_EQ(LastStep(), L"Remove Snapshot");
    // The name comes from the count and not from a running number: one snapshot is left, so the
    // next is "Snapshot 2" although that name is taken. Duplicate names are allowed.
    AddSnapshots(1);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Snapshot 2", L"Snapshot 2"}));

    AddSnapshots(2);
    // [S2, S2, S3, S4]: removing 1 and 3 takes 3 first, so 1 still names the right one.
    List().RemoveSelection(Indices({1, 3}));
    // Removing 3 gives [S2, S2, S3], then removing 1 gives [S2, S3]. Going upwards, the first
    // removal would leave three entries and index 3 would point past the end.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Snapshot 2", L"Snapshot 3"}));

    List().RemoveSelection(Indices({0, 1}));
    EXPECT_EQ(Component(), nullptr) << "the last removal takes the component away";
    Refresh();
    EXPECT_EQ(List().GetNumChildren(), 0u);
    // Without a component removing does nothing.
    const int steps = Steps();
    List().RemoveSelection(Indices({0}));
    EXPECT_EQ(Steps(), steps);
}

TEST_F(SnapshotsPanel, ItemsShowNamesInAColumnAndNumbersInABar)
{
    AddSnapshots(2);
    ASSERT_EQ(List().GetNumChildren(), 2u);
    EXPECT_TRUE(Selected(Child(List(), 1))) << "the last stored is current";
    EXPECT_FALSE(Selected(Child(List(), 0)));
    EXPECT_FALSE(panel->restore->IsLinked()) << "no restore button while the state is the stored one";

    // The axis change alone makes the items anew in the bar's form.
    panel->SetAxis(false);
    // The panel's update comes first, because it makes the list that Refresh then fills.
    RAZ::Detail::UpdateNow(*panel);
    Refresh();
    EXPECT_EQ(Texts(List()), (std::vector<std::wstring>{L"1", L"2"}));

    // A change since the current snapshot shows the restore button on its item; a left press
    // recalls it, a right press is left to the item's menu.
    AddProbe();
    // Lets the network deal with the added module before the list is refreshed, so that the
    // component already reports a changed state when the list decides about the button.
    instance->GetNetwork().Refresh();
    Refresh();
    ASSERT_TRUE(panel->restore->IsLinked());
    EXPECT_EQ(&panel->restore->GetParent(), &Child(List(), 1));
    // The handler is called directly so that its answer can be read: false passes the press on,
    // true takes it.
    const auto* handler = panel->restore->SearchDelegate(RAZ::Keys::kMouseDown);
    ASSERT_NE(handler, nullptr);
    RAZ::MouseDownMsg right(true, false), left(false, false);
    EXPECT_FALSE((*handler)(*panel->restore, right));
    // The second value tells whether the state differs from the current snapshot. Still true here,
    // so the right press recalled nothing.
    EXPECT_TRUE(Get<1>(Component()->GetCurrentIdx()));
    EXPECT_TRUE((*handler)(*panel->restore, left));
    // The recall is an edit too; the flag is read after the network has refreshed.
    instance->GetNetwork().Refresh();
    EXPECT_FALSE(Get<1>(Component()->GetCurrentIdx())) << "back to the stored state";
}

TEST_F(SnapshotsPanel, StoreAndRenameInPlace)
{
    AddSnapshots(2);
    // Storing replaces the snapshot in place: its label changes and the count stays at two.
    List().Store(0, Tessaline::Engine::WText(WView(L"Verse")));
    EXPECT_EQ(LastStep(), L"Store Snapshot");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Verse", L"Snapshot 2"}));
    const int steps = Steps();
    // With two snapshots the valid indices are 0 and 1, so 2 is the first one past the end.
    List().BeginStore(2);
    EXPECT_EQ(Steps(), steps) << "past the end nothing starts";
    Refresh();

    // Activating an item in a column opens its rename field over it; a bar renames nothing.
    auto activate = [&](u32 index)
    {
        // Sends the list the activation message itself, with the item as source and its index as
        // argument, so no click timing is involved.
        RAZ::MsgType<0x468154A1u, u32, RAZ::Keys::kIndex.value> message(index);
        return List().OnMessage(Child(List(), index), message);
    };
    EXPECT_TRUE(activate(1));
    // The rename field is added to the item as its last child, so that is where to look for it.
    auto* field = Child(List(), 1).GetLastChild();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(static_cast<RAZ::Object*>(field)->Is<RAZ::TextEdit>());

    panel->SetAxis(false);
    RAZ::Detail::UpdateNow(*panel);
    Refresh();
    // The message is reported as handled in a bar as well, so its answer cannot show that no field
    // opened; the unchanged child count does.
    const u32 before = Child(List(), 1).GetNumChildren();
    EXPECT_TRUE(activate(1)) << "handled in either axis";
    EXPECT_EQ(Child(List(), 1).GetNumChildren(), before);
}

// The second press of a double click on an item opens its rename; the field opens with the
// whole name selected, and a double click inside it later selects a word as in any field.
TEST_F(SnapshotsPanel, TheDoubleClickThatOpensARenameLeavesTheWholeNameSelected)
{
    AddSnapshots(3);
    Refresh();
    // Two full clicks, press and release, the second marked as a double click. The release matters
    // because the list also reacts to it, and it must not disturb the field that has just opened.
    for (bool dbl : {false, true})
    {
        RAZ::MouseDownMsg press(false, dbl);
        List().OnMessage(Child(List(), 2), press);
        RAZ::Event up(RAZ::Keys::kMouseUp);
        List().OnMessage(Child(List(), 2), up);
    }
    auto* field = static_cast<RAZ::Object*>(Child(List(), 2).GetLastChild());
    ASSERT_TRUE(field && field->Is<RAZ::TextEdit>());
    // Keys and presses go to the field's content object, which holds the text being edited.
    RAZ::Object& content = static_cast<RAZ::TextEdit*>(field)->GetContent();
    auto doubleClick = [&]
    {
        RAZ::MouseDownMsg press(false, true);
        content.Emit(press);
    };
    auto type = [&](wchar_t c)
    {
        // Typing is a key press followed by its character, and the text comes from the character
        // message; the key itself is left unnamed.
        RAZ::KeyDownMsg key(System::kKeyNone, false, Flags<u8>{0});
        content.Emit(key);
        RAZ::KeyCharacterMsg character(c);
        content.Emit(character);
    };
    type(L'X');
    EXPECT_EQ(Text(content), L"X") << "typing replaces the whole name";
    type(L' ');
    type(L'Y');
    // The text is now "X Y" with the caret at its end. The double click selects the word "Y"
    // alone, so typing Z gives "X Z"; selecting everything would leave just "Z".
    doubleClick();
    type(L'Z');
    EXPECT_EQ(Text(content), L"X Z");
}

// The list activates its only selected item on a plain click's release too; in the snapshots
// list that click must not open a rename, only a double click does.
TEST_F(SnapshotsPanel, APlainClickOnTheCurrentSnapshotOpensNoRename)
{
    AddSnapshots(3);
    Refresh();
    // The case under test needs an item that is already selected, since it is the release on the
    // selected item that activates it.
    ASSERT_TRUE(List().OnIsSelected(2)) << "the current snapshot is selected";
    // An item may have no children at all, so the last child is tested for null before its type is
    // asked for.
    auto isEditing = [&] { return Child(List(), 2).GetLastChild() && Child(List(), 2).GetLastChild()->Is<RAZ::TextEdit>(); };
    auto click = [&](bool dbl)
    {
        RAZ::MouseDownMsg press(false, dbl);
        List().OnMessage(Child(List(), 2), press);
        RAZ::Event up(RAZ::Keys::kMouseUp);
        List().OnMessage(Child(List(), 2), up);
    };
    click(false);
    EXPECT_FALSE(isEditing()) << "a single click";
    // A double click arrives as a plain click followed by one marked double, so both are sent.
    click(false);
    click(true);
    EXPECT_TRUE(isEditing()) << "a double click";
}

TEST_F(SnapshotsPanel, ReorderMakesTheItemsAnew)
{
    AddSnapshots(2);
    // Two items trade places in the component at once, while the list drops its items and makes
    // them again at its next update.
    List().Reorder(0, 1);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Snapshot 2", L"Snapshot 1"}));
    EXPECT_EQ(List().GetNumChildren(), 0u) << "taken out until the refresh";
    Refresh();
    EXPECT_EQ(Texts(List()), Names());
}

TEST_F(SnapshotsPanel, CopyPasteAndDuplicate)
{
    AddSnapshots(3);
    // This reference stays good through the test because at least one snapshot remains; removing
    // the last one would take the component away.
    Snapshots& snapshots = *Component();
    iSnapshots::Copy(snapshots, 0);
    Array<u8> expected;
    Data::Encoder encoder(expected);
    // Encodes the same snapshot here for comparison: the clipboard must hold exactly this byte
    // sequence.
    snapshots.Get()[0].Encode(encoder);
    const auto held = Quib::GetClipboard(Key(u32(0xFFFFFFFFu)));
    ASSERT_EQ(held.GetSize(), expected.GetSize());
    EXPECT_EQ(std::vector<u8>(held.GetData(), held.GetData() + held.GetSize()),
              std::vector<u8>(expected.GetData(), expected.GetData() + expected.GetSize()));

    // An index inside the list overwrites that entry: the third snapshot becomes a copy of the
    // first and the count stays at three.
    iSnapshots::Paste(snapshots, 2);
    EXPECT_EQ(LastStep(), L"Paste Snapshot");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Snapshot 1", L"Snapshot 2", L"Snapshot 1"}));
    // This index is past any entry, so the paste appends and the count goes from three to four.
    iSnapshots::Paste(snapshots, 0xFFFFFFFFu);
    EXPECT_EQ(Names().size(), 4u);

    Refresh();
    // The selection is written backwards on purpose. The copies are appended in list order,
    // "Snapshot 1" then "Snapshot 2", after the four already there.
    List().DuplicateSelection(Indices({1, 0}));
    EXPECT_EQ(LastStep(), L"Duplicate Snapshot");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Snapshot 1", L"Snapshot 2", L"Snapshot 1", L"Snapshot 1",
                                                  L"Snapshot 1", L"Snapshot 2"}));

    Quib::SetClipboard(Snapshots::kClassID, ArrayViewOfType<const u8>());
    const int steps = Steps();
    iSnapshots::Paste(snapshots, 0);
    EXPECT_EQ(Steps(), steps) << "an empty clipboard opens no step";
}

TEST_F(SnapshotsPanel, Menus)
{
    {
        // Before any snapshot exists the item menu and the list menu stay empty, while the options
        // menu still works because focus tracking belongs to the panel.
        auto options = RAZ::Menu::Create();
        List().PopulateOptionsMenu(*options);
        EXPECT_EQ(Dump(*options), "Track Focus (on)") << "no component: only the focus option";
        auto menu = RAZ::Menu::Create();
        List().PopulateItemMenu(0, *menu);
        List().PopulateMenu(*menu);
        EXPECT_EQ(Dump(*menu), "");
        // The entry toggles the flag, from 1 to 0, which is why later dumps in this test show
        // "Track Focus" without "(on)".
        Choose(*options, "Track Focus");
        EXPECT_EQ(panel->flags, 0);
    }
    AddSnapshots(2);
    // Selects the first item alone, since entries that act on a single snapshot depend on how many
    // are selected.
    List().SelectNone();
    List().Select(0);
    auto item = RAZ::Menu::Create();
    List().PopulateItemMenu(0, *item);
    EXPECT_EQ(Dump(*item), "Store,Remove,-,Copy,Paste (off),Duplicate,-,Copy As Group,Export As Project");
    Choose(*item, "Copy");
    auto list = RAZ::Menu::Create();
    List().PopulateMenu(*list);
    EXPECT_EQ(Dump(*list), "Paste");
    // Pasting from the list's own menu has no target item, so it appends: two snapshots become
    // three.
    Choose(*list, "Paste");
    EXPECT_EQ(Names().size(), 3u);

    Refresh();
    // Each call adds to the selection, so the item menu now stands for two snapshots. Storing,
    // copying, pasting and exporting need a single one and are off; removing and duplicating work
    // on both. Paste is off although the clipboard still holds the earlier copy.
    List().OnSelect(0);
    List().OnSelect(1);
    auto two = RAZ::Menu::Create();
    List().PopulateItemMenu(0, *two);
    EXPECT_EQ(Dump(*two), "Store (off),Remove,-,Copy (off),Paste (off),Duplicate,-,Copy As Group (off),Export As Project (off)");
    // The names were "Snapshot 1", "Snapshot 2" and the pasted "Snapshot 1"; removing the first
    // two leaves the pasted one.
    Choose(*two, "Remove");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Snapshot 1"}));

    // Reads the present setting instead of assuming a default, so the test checks the mark and the
    // toggle whichever way it starts.
    const bool programChange = Component()->ProgramChangeEnabled();
    auto options = RAZ::Menu::Create();
    Refresh();
    List().PopulateOptionsMenu(*options);
    EXPECT_EQ(Dump(*options), programChange ? "Track Focus,Program Change (on)" : "Track Focus,Program Change");
    Choose(*options, "Program Change");
    EXPECT_NE(Component()->ProgramChangeEnabled(), programChange);
}

TEST_F(SnapshotsPanel, PlainSelectionRecalls)
{
    AddSnapshots(2);
    // The snapshot added last is the current one, so a recall of index 0 can be told from no
    // recall.
    ASSERT_EQ(Get<0>(Component()->GetCurrentIdx()), 1);
    struct Case
    {
        const char* what;
        u32 depth;
        bool keepSelection;
        bool state;
        bool recalls;
    };
    // The first three cases each have one reason not to recall; the last has none of them, which
    // shows that the others are held back by that reason alone.
    const Case cases[] = {
        {"while the list rebuilds", 1, false, true, false},
        {"extending a selection", 0, true, true, false},
        {"a deselection", 0, false, false, false},
        {"a plain click", 0, false, true, true},
    };
    for (const Case& c : cases)
    {
        // Every case starts with snapshot 1 recalled and nothing selected, so the result of one
        // case cannot leak into the next.
        Component()->Recall(1);
        List().SelectNone();
        // With item 1 still selected, selecting item 0 extends the selection instead of replacing
        // it.
        if (c.keepSelection) List().OnSelect(1);
        // A depth above zero is how the panel knows that a selection comes from its own rebuild
        // and not from the user. It is put back to zero before the next case.
        panel->refreshDepth = c.depth;
        // The message is taken in all four cases; what differs is whether the current index moves
        // from 1 to 0.
        EXPECT_TRUE(Select(0, c.state)) << c.what;
        panel->refreshDepth = 0;
        EXPECT_EQ(Get<0>(Component()->GetCurrentIdx()), c.recalls ? 0 : 1) << c.what;
    }
}

TEST_F(SnapshotsPanel, ClicksReachTheList)
{
    RAZ::MouseDownMsg click(false, false);
    // The button is the message's source, and that is how the panel tells which action a press
    // means.
    EXPECT_TRUE(panel->OnMessage(*panel->add, click));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Snapshot 1"}));
    Refresh();
    // Removing works on the selection, so the one snapshot is selected explicitly before the
    // press.
    List().Select(0);
    RAZ::MouseDownMsg removeClick(false, false);
    EXPECT_TRUE(panel->OnMessage(*panel->remove, removeClick));
    EXPECT_EQ(Component(), nullptr);

    RAZ::MouseDownMsg mode(false, false);
    EXPECT_TRUE(panel->OnMessage(*panel->modeButtons[1], mode));
    EXPECT_EQ(panel->flags, SnapshotsView::kTrackFocus | SnapshotsView::kPatternMode);
}

TEST_F(SnapshotsPanel, MessagesGoToTheCurrentList)
{
    AddSnapshots(2);
    List().SelectNone();
    List().OnSelect(1);
    RecordingList recording;
    // The recording list is a local that the panel reaches through a plain pointer, so the shown
    // list must be put back before the test ends. The checks until then are of the kind that
    // carries on after a failure; one that returned early would leave the panel pointing at a dead
    // object.
    SnapshotsView::Interface* shown = panel->current;
    panel->current = &recording;
    auto source = KitTest::Make<RAZ::Object>();
    // Clears the log, sends one message and returns the panel's answer with the calls it caused.
    // The answer is stored first because the log is complete only after the message has been
    // handled.
    auto send = [&](RAZ::Object& from, RAZ::Msg& message)
    {
        recording.calls.clear();
        const bool handled = panel->OnMessage(from, message);
        return std::make_pair(handled, recording.calls);
    };
    using Calls = std::vector<std::string>;
    using Result = std::pair<bool, Calls>;

    RAZ::MouseDownMsg onItem(true, false), between(true, false), add(false, false);
    // A right press on an item asks for the item menu with that item's index; on the list itself,
    // between items, it asks for the list's menu.
    EXPECT_EQ(send(Child(List(), 1), onItem), (Result{true, {"PopulateItemMenu 1"}}));
    EXPECT_EQ(send(List(), between), (Result{true, {"PopulateMenu"}}));
    EXPECT_EQ(send(*panel->add, add), (Result{true, {"Add"}}));

    RAZ::Event reorderEnd(RAZ::kListReorder), reorderMid(RAZ::kListReorder);
    for (auto* m : {&reorderEnd, &reorderMid})
    {
        // The two messages differ in their stage alone. Stage 2 carries the move out; stage 1,
        // while the drag is still going on, is taken without any call.
        Data::Detail::Setter<const RAZ::Transaction>::Store(*m, RAZ::Keys::kStage, m == &reorderEnd ? RAZ::Transaction(2) : RAZ::Transaction(1));
        Data::Detail::Setter<const u32>::Store(*m, RAZ::kFromKey, 1);
        Data::Detail::Setter<const u32>::Store(*m, RAZ::kToKey, 0);
    }
    EXPECT_EQ(send(List(), reorderEnd), (Result{true, {"Reorder 1 0"}}));
    EXPECT_EQ(send(List(), reorderMid), (Result{true, {}}));

    RAZ::Event remove(RAZ::kListDeleteKey);
    // The selection comes from the real list, where one item was selected at the start, hence the
    // size 1.
    EXPECT_EQ(send(List(), remove), (Result{true, {"RemoveSelection 1"}}));

    auto menu = RAZ::Menu::Create();
    RAZ::Event opening(RAZ::Keys::kMenuOpen), other(RAZ::Keys::kMenuOpen);
    // Both messages carry the same menu and differ in their source. The panel fills the menu for
    // its options button; opened from another object it is taken but left as it is.
    for (auto* m : {&opening, &other})
        m->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu), Reference<Strova::Object>(menu.Get()));
    EXPECT_EQ(send(*panel->options, opening), (Result{true, {"PopulateOptionsMenu"}}));
    EXPECT_EQ(send(*source, other), (Result{true, {}}));

    RAZ::Event over(RAZ::Keys::kDragOver), dropped(RAZ::Keys::kDragDrop);
    for (auto* m : {&over, &dropped})
        m->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                         Reference<Strova::Object>(source.Get()));
    // The two answers are those of the recording list, true for hovering and false for the drop,
    // so the panel hands them through unchanged.
    EXPECT_EQ(send(List(), over), (Result{true, {"OnDragOverX"}}));
    EXPECT_EQ(send(List(), dropped), (Result{false, {"OnDragDropX"}}));

    RAZ::Event unknown(Key("Nothing"));
    // A message the panel does not know is neither taken nor passed to the list.
    EXPECT_EQ(send(List(), unknown), (Result{false, {}}));
    panel->current = shown;
}

TEST_F(SnapshotsPanel, AModuleBecomesAGroup)
{
    auto& probe = AddProbe();
    probe.SetLabel(Tessaline::Engine::WText(WView(L"Lead")));
    AddSnapshots(1);
    // Held by a reference, as the group may be newly made and have no other owner.
    Reference<Tessaline::Engine::Group> made(&iSnapshots::ModuleToGroup(*Component(), probe));
    EXPECT_NE(made.Get(), static_cast<Zove::Module*>(&probe));
    EXPECT_EQ(W(Tessaline::GetLabel(*made, WView(L""))), L"Lead");
    ASSERT_NE(made->GetChildren().GetFirst(), nullptr);
    EXPECT_EQ(made->GetChildren().GetFirst()->GetNext(), nullptr) << "one clone inside";
    // Pins enough for the root and the module: one stereo input and output each at least.
    EXPECT_GE(made->GetInputs().GetCount(), 1u);
    EXPECT_GE(made->GetOutputs().GetCount(), 1u);
    // A group is taken as it is.
    EXPECT_EQ(&iSnapshots::ModuleToGroup(*Component(), *made), made.Get());
}

TEST_F(SnapshotsPanel, ADraggedModuleImportsAsAGroup)
{
    auto& probe = AddProbe();
    probe.SetLabel(Tessaline::Engine::WText(WView(L"Lead")));
    Tessaline::DragCache cache(instance->GetNetwork());
    // Publishing lets the list find this cache through the network; until a drag starts it reports
    // no module, so the first hover is refused.
    cache.Publish();
    auto source = KitTest::Make<RAZ::Object>();
    EXPECT_FALSE(List().OnDragOverX(*source)) << "nothing dragged";
    auto& slot = RAZ::Detail::AquireDragPayload(*source);
    // The payload is a pair: the type index says what kind of object is dragged, and the reference
    // is the object. Both must be set before the drag starts, because the cache takes the module
    // from them then.
    Get<0>(slot.GetValue()) = Key(RunTimeTypeIndex<Tessaline::Engine::Module>::value);
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(&probe);
    cache.OnDragStart(*source);
    ASSERT_EQ(cache.GetModule(), &probe);
    EXPECT_TRUE(List().OnDragOverX(*source));
    EXPECT_TRUE(List().OnDragDropX(*source));
    EXPECT_EQ(LastStep(), L"Import Snapshot");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Lead"}));
    cache.OnDragEnd(*source);
    // The cache is a local, so it is withdrawn from the network before it goes out of scope.
    cache.Withdraw();
}

TEST_F(SnapshotsPanel, DropsOfProjectFiles)
{
    auto& probe = AddProbe();
    // The label differs from the file names, so the name at the end shows that it was taken from
    // the file and not from the module.
    probe.SetLabel(Tessaline::Engine::WText(WView(L"P")));
    const std::string folder = home.Path() + "/";
    const std::wstring one(folder.begin(), folder.end());
    ASSERT_TRUE(instance->GetRoot().Save(WView((one + L"one.tsprj").c_str()), false));
    // A second module makes the two projects differ in content as well as in name.
    AddProbe();
    ASSERT_TRUE(instance->GetRoot().Save(WView((one + L"two.tsprj").c_str()), false));
    std::ofstream(folder + "bad.tsprj") << "not a project";

    auto source = KitTest::Make<RAZ::Object>();
    // Puts a list of paths on the same drag source, replacing the one before, so each case below
    // starts with its own files.
    auto drop = [&](std::vector<std::wstring> paths)
    {
        Reference<Tessaline::DragFilesPayload> payload(new (*Strova::Detail::kStandardAllocator)
                                                           Tessaline::DragFilesPayload());
        for (const auto& p : paths)
            payload->GetValue().Push(Array<wchar_t>(WView(p.data(), u32(p.size()))));
        auto& slot = RAZ::Detail::AquireDragPayload(*source);
        Get<0>(slot.GetValue()) = Key(RunTimeTypeIndex<Tessaline::DragFilesPayload>::value);
        Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(payload.Get());
    };

    // No such file exists, and none is needed: with no project among the paths both the hover and
    // the drop are refused.
    drop({one + L"a.wav"});
    EXPECT_FALSE(List().OnDragOverX(*source));
    EXPECT_FALSE(List().OnDragDropX(*source));

    drop({one + L"bad.tsprj"});
    // Hovering accepts the file by its name without opening it; the drop opens it, finds no
    // project and refuses, leaving no component behind.
    EXPECT_TRUE(List().OnDragOverX(*source));
    EXPECT_FALSE(List().OnDragDropX(*source)) << "a file that does not open is refused";
    EXPECT_TRUE(Names().empty());

    // The sound file is passed over, the first project is imported and the second is ignored.
    drop({one + L"a.wav", one + L"one.tsprj", one + L"two.tsprj"});
    EXPECT_TRUE(List().OnDragDropX(*source));
    EXPECT_EQ(LastStep(), L"Import Snapshot");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"one"})) << "only the first project, named after it";
}

TEST_F(SnapshotsPanel, ASnapshotAsAProjectOrAGroup)
{
    AddProbe().SetLabel(Tessaline::Engine::WText(WView(L"P")));
    AddSnapshots(1);
    // Added after the snapshot was stored, so an export of the present state would hold one module
    // more than an export of the snapshot.
    AddProbe();
    Snapshots& snapshots = *Component();

    std::vector<std::string> notes;
    // Collects the messages the list sends to the user, so a successful export can be told from a
    // failed one by silence.
    RAZ::SetEventHandler(List(), Quib::kNotification, [&notes](RAZ::Object&, RAZ::Msg& message) {
        notes.push_back(
            ModulesTest::Narrow(RAZ::ReadArgument<Strova::Array<wchar_t>>(message, Key(), Strova::Array<wchar_t>()).GetView()));
        return true;
    });
    const std::string path = home.Path() + "/exported.tsprj";
    // Queues the answer to the save dialog before the export asks for it: accepted, with this
    // path.
    Panels().answers.push_back({true, path});
    iSnapshots::ExportAsGroup(List(), snapshots, 0, true);
    ASSERT_FALSE(Panels().requests.empty());
    EXPECT_TRUE(notes.empty());
    // A place that cannot be written (inside a plain file) says so rather than nothing.
    std::ofstream(home.Path() + "/plain") << "x";
    const std::string bad = home.Path() + "/plain/exported.tsprj";
    Panels().answers.push_back({true, bad});
    iSnapshots::ExportAsGroup(List(), snapshots, 0, true);
    EXPECT_EQ(notes, std::vector<std::string>{"Could not save " + bad});

    // The file holds the snapshot's state, one probe, under the snapshot's name.
    Reference<Tessaline::Engine::Group> opened(new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::Group(
        instance->GetNetwork(), 0, 0, 0, 0, Tessaline::Engine::kVeskClass));
    const std::wstring wide(path.begin(), path.end());
    ASSERT_TRUE(opened->Open(WView(wide.data(), u32(wide.size()))));
    {
        Reference<Zove::Network, false> scratch;
        Tessaline::Engine::Group& made = iSnapshots::ConvertToGroup(snapshots, 0, false, scratch);
        // The group carries the snapshot's label, and with this setting it presents itself as a
        // group file and not as a project.
        EXPECT_EQ(W(Tessaline::GetLabel(made, WView(L""))), L"Snapshot 1");
        EXPECT_EQ(W(made.OnGetFileExtension()), L"tsgrp");
    }
    // What the snapshot recalls into a group, without the probe added after it.
    Reference<Tessaline::Engine::Group> model(new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::Group(
        instance->GetNetwork(), 0, 0, 0, 0, Tessaline::Engine::kVeskClass));
    Snapshots::Recall(snapshots.Get()[0], *model);
    auto children = [](Zove::Module& module)
    {
        std::vector<std::wstring> out;
        for (auto* c = module.GetChildren().GetFirst(); c; c = c->GetNext())
            out.push_back(W(Tessaline::GetLabel(static_cast<Zove::Module&>(*c), WView(L""))));
        return out;
    };
    // Rules out an empty match: two groups without children would compare equal below and prove
    // nothing.
    EXPECT_FALSE(children(*model).empty());
    EXPECT_EQ(children(*opened), children(*model));
    // The instance still has the module added after the snapshot, so the exported file must hold
    // fewer.
    EXPECT_LT(children(*opened).size(), children(instance->GetRoot()).size());

    Tessaline::Copy(instance->GetRoot());
    iSnapshots::CopyAsGroup(snapshots, 0);
    EXPECT_TRUE(Tessaline::CanPaste());
}

TEST_F(SnapshotsPanel, ImportGroupKeepsItsSnapshots)
{
    AddSnapshots(1);
    auto* group = new (*Strova::Detail::kStandardAllocator)
        Tessaline::Engine::Group(instance->GetNetwork(), 0, 0, 0, 0, Tessaline::Engine::kVeskClass);
    Reference<Tessaline::Engine::Module> held(group);
    group->Attach(instance->GetNetwork().GetRoot().GetOwnAccess());
    group->SetLabel(Tessaline::Engine::WText(WView(L"G")));
    // The group gets a snapshots component of its own, separate from the root's, which is the one
    // imported into.
    ASSERT_TRUE(group->EnableComponent2(Snapshots::kClassID, Key("")));
    Snapshots& own = *iSnapshots::Find(*group);
    auto first = Snapshots::MakeSnapshot(*group);
    first.label = Tessaline::Engine::WText(WView(L"old"));
    own.Add(std::move(first));
    auto second = Snapshots::MakeSnapshot(*group);
    second.label = Tessaline::Engine::WText(WView(L"inside"));
    own.Add(std::move(second));
    // Each stored snapshot is an edit of the group that its next capture sees, so the match
    // with the state now is set by hand.
    const_cast<Snapshots::Snapshot&>(own.Get()[1]).checksum = Snapshots::MakeSnapshot(*group).checksum;

    // Its state is one of its snapshots: only those come over.
    iSnapshots::ImportGroup(*Component(), *group);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Snapshot 1", L"old", L"inside"}));

    // Changed since: its present state comes too, named after the group.
    group->SetLabel(Tessaline::Engine::WText(WView(L"G2")));
    // The new label changes the group's state, so it no longer matches a stored checksum. The
    // three names already there are followed by "old" and "inside" a second time, as imports do
    // not look for duplicates, and then by the present state as "G2".
    iSnapshots::ImportGroup(*Component(), *group);
    EXPECT_EQ(Names(),
              (std::vector<std::wstring>{L"Snapshot 1", L"old", L"inside", L"old", L"inside", L"G2"}));
}

TEST_F(SnapshotsPanel, PatternsOfTheFocusedPlayer)
{
    auto* player = new (*Strova::Detail::kStandardAllocator) FakePlayer(instance->GetNetwork(), 3);
    Reference<Tessaline::Engine::Module> held(player);
    Engine().AddModule(*player);
    player->current = 1;
    group->SetFocus(*player);
    // The flag takes effect when the panel makes its next list, so Pass must come after it, and
    // after the focus is set. The result is a pattern list, which the List helper must not be used
    // on.
    panel->flags |= SnapshotsView::kPatternMode;
    Pass();
    auto& list = static_cast<iPatterns&>(panel->GetList());
    ASSERT_EQ(list.patterns, static_cast<Tessaline::Engine::iPatterns*>(player));
    EXPECT_EQ(Texts(list), (std::vector<std::wstring>{L"1", L"2", L"3"}));
    EXPECT_FALSE(Selected(Child(list, 0)));
    EXPECT_TRUE(Selected(Child(list, 1)));

    const int steps = Steps();
    // Pattern 2 goes before pattern 0, so that the higher index is still right when its turn
    // comes. Both removals together leave a single undo step.
    list.RemoveSelection(Indices({0, 2}));
    EXPECT_EQ(player->removed, (std::vector<u32>{2, 0}));
    EXPECT_EQ(LastStep(), L"Remove Pattern");
    EXPECT_EQ(Steps(), steps + 1) << "one step";

    list.SelectNone();
    // The player's current pattern was 1; selecting item 0 through the panel moves it to 0, as a
    // recorded step.
    EXPECT_TRUE(Select(0, true));
    EXPECT_EQ(player->current, 0u);
    EXPECT_EQ(LastStep(), L"Select Pattern");

    auto options = RAZ::Menu::Create();
    list.PopulateOptionsMenu(*options);
    EXPECT_EQ(Dump(*options), "Song Mode");
    EXPECT_FALSE(player->song);
    Choose(*options, "Song Mode");
    EXPECT_TRUE(player->song);

    auto source = KitTest::Make<RAZ::Object>();
    EXPECT_FALSE(list.OnDragOverX(*source));
    EXPECT_FALSE(list.OnDragDropX(*source));

    // Focus on a module that is no player empties the list.
    auto& probe = AddProbe();
    group->SetFocus(probe);
    // Tells the list of the change by hand, then runs its update, because the items are not
    // rebuilt until then.
    list.OnNotification(0);
    RAZ::Detail::UpdateNow(list);
    EXPECT_EQ(list.GetNumChildren(), 0u);
    EXPECT_FALSE(list.HasPatterns());
}

// The group's editor waits in the root view's cache out of the window while the group and its
// player are edited elsewhere: each notice marked a change, drawing the whole window again.
TEST_F(SnapshotsPanel, PatternNoticesWhileOutOfTheWindowMarkOneChangeUntilTheUpdateRuns)
{
    auto* player = new (*Strova::Detail::kStandardAllocator) FakePlayer(instance->GetNetwork(), 3);
    Reference<Tessaline::Engine::Module> held(player);
    Engine().AddModule(*player);
    group->SetFocus(*player);
    panel->flags |= SnapshotsView::kPatternMode;
    // Makes the pattern list with the player already focused, so that it is attached to both
    // signals tested below.
    Pass();
    auto& list = static_cast<iPatterns&>(panel->GetList());
    ASSERT_EQ(list.patterns, static_cast<Tessaline::Engine::iPatterns*>(player));
    ASSERT_FALSE(list.HasWindow());
    // The player's own notices, and the group's (the structure tells of each edit in it).
    for (Signal<u32>* signal : {&player->GetMetaData().GetSignal(), &group->GetSignal()})
    {
        // Each signal starts from a list with no update waiting; one left over from the round
        // before would hide the first notice.
        RAZ::Detail::UpdateNow(list);
        ASSERT_FALSE(list.IsUpdateWaiting());
        // The counter is compared as a difference, because other parts of the set-up have already
        // moved it.
        const u32 before = *RAZ::Core::desktop->changeWatch;
        for (int i = 0; i < 3; ++i)
            signal->Notify(0u);
        EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
        EXPECT_TRUE(list.IsUpdateWaiting()) << "the list would stay as it was when shown";
    }
    // Running the update clears the waiting mark, so the next notice must count as a new change.
    // Suppressing it would leave the list out of date.
    RAZ::Detail::UpdateNow(list);
    const u32 updated = *RAZ::Core::desktop->changeWatch;
    player->GetMetaData().GetSignal().Notify(0u);
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
}
} // namespace

// The panel makes a new list at each of its updates; the one it replaced can still be told of a
// change before it goes, and must not take the panel's one restore button into its own items.
TEST_F(SnapshotsPanel, AReplacedListLeavesTheRestoreButtonToTheShownOne)
{
    AddSnapshots(1);
    // A change after the snapshot was stored, which is what makes the restore button appear.
    AddProbe();
    Refresh();
    ASSERT_TRUE(panel->restore->IsLinked());
    // Keeps the old list alive past the panel's update, which would otherwise be free to destroy
    // it.
    Reference<RAZ::Object> replaced(&List());
    Pass();
    ASSERT_NE(replaced.Get(), &List());
    // Tells the component's listeners of a change while both lists exist. The shown list updates
    // first and the replaced one last, so if the old list claimed the button it would end up
    // there.
    Component()->Notify();
    Refresh();
    RAZ::Detail::UpdateNow(*replaced);
    ASSERT_TRUE(panel->restore->IsLinked());
    EXPECT_EQ(&panel->restore->GetParent(), &Child(List(), 0));
    EXPECT_TRUE(RAZ::HasEntered(*panel->restore));
}

// With fewer snapshots than items (an add undone) the items left over must be gone before the
// current one is marked, or the mark and the restore button land on an item about to go.
TEST_F(SnapshotsPanel, AListThatShrinksMarksTheCurrentSnapshot)
{
    AddSnapshots(1);
    AddProbe();
    Refresh();
    // Makes a second item that the undo below takes away from the component but not yet from the
    // list.
    List().Add();
    Refresh();
    ASSERT_EQ(List().GetNumChildren(), 2u);
    instance->GetNetwork().Undo();
    // At this point the list has two items and the component one snapshot, so this refresh has to
    // drop an item and move the mark together.
    Refresh();
    ASSERT_EQ(List().GetNumChildren(), 1u);
    ASSERT_EQ(Get<0>(Component()->GetCurrentIdx()), 0);
    // The extra module is still there after the undo, so snapshot 0 is current but changed, and
    // its item must show the restore button.
    ASSERT_TRUE(Get<1>(Component()->GetCurrentIdx()));
    EXPECT_TRUE(Selected(Child(List(), 0)));
    ASSERT_TRUE(panel->restore->IsLinked());
    EXPECT_EQ(&panel->restore->GetParent(), &Child(List(), 0));
}
