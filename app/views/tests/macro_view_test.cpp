/*
 * Drives the macro panel over a real group in a patch network, without a window: messages,
 * selections and assignments go straight to the panel, and the results are read from the group's
 * macros component, the knob texts and the undo history. The fixture's Pass stands in for the
 * window's update, so a test that changes the model calls it before it reads the panel's texts or
 * rows. The modifier keys, the uptime clock, the focus and the parameter menu filler are shared by
 * the process; the tests set them directly, and the teardown resets the keys, the focus and the
 * filler.
 */
#include "app/ui/hints.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "testing/fake_main_view.h"
#include "app/views/panels/macro_view_impl.h"
#include "app/views/vesk_styles.h"
#include "engine/groups/group.h"
#include "engine/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/call_state.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/time.h"
#include "strova/system/osx/osx_app.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace RAZ = Strova::RAZ;
using EngineTest::W;
using Strova::s32;
using Strova::u32;
using Strova::u8;
using Tessaline::MacroViewImpl;
using Tessaline::Engine::Group;
using Tessaline::Engine::Macros;

std::wstring Text(const RAZ::Object& object) { return W(RAZ::GetText(object)); }

// The texts of a menu's entries in order, and of a sub-menu by its title.
std::vector<std::wstring> Items(RAZ::Menu& menu)
{
    std::vector<std::wstring> out;
    // Separators are children like the entries and come out as empty strings, so the expected
    // lists have to contain them.
    for (auto* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        out.push_back(Text(static_cast<RAZ::Object&>(*c)));
    return out;
}

// Holds one group without macros and the panel bound to it. The component is created by
// EnableMacros or by the panel itself on the first assignment, so tests can start from either
// state.
class MacroViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KitTest::World::Get();
        styles = Strova::Reference<Tessaline::VeskStyles>(&Tessaline::VeskStyles::Aquire());
        hints = Strova::Reference<Tessaline::HintFile>(new (EngineTest::Heap()) Tessaline::HintFile());
        // The group hangs in the network below its root; the fixture keeps only a plain pointer
        // and does not delete it.
        group = new (EngineTest::Heap()) Group(*patch.network, 0, 0, 1, 1, Tessaline::Engine::kVeskClass);
        group->Attach(patch.network->GetRoot().GetOwnAccess());
        panel = Strova::Reference<MacroViewImpl>(static_cast<MacroViewImpl*>(Tessaline::MacroView::Create(*hints).Get()));
        panel->Bind(*group);
        // What the window does when the root view places the panel.
        panel->OnAttachWindow();
        Pass();
        installedMenu = Tessaline::g_populateparametermenu;
        Tessaline::g_populateparametermenu = [this](Tessaline::Engine::Module& module, RAZ::Menu& menu,
                                                    const Tessaline::ParameterSelected& choice)
        {
            menus.push_back(&module);
            chosen = choice;
            menu.AddItem(Strova::ArrayViewOfType<const wchar_t>(L"param"), RAZ::Text::Clip());
        };
    }
    void TearDown() override
    {
        // A rename still open ends with the focus, while the macros it renames are still there;
        // the desktop outlives the test.
        RAZ::Core::desktop->SetFocus(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        Tessaline::g_populateparametermenu = installedMenu;
        // Drops the callback while the panel that handed it out still exists.
        chosen = Tessaline::ParameterSelected();
        // The application object outlives the test. A Shift left held would make the next test's
        // assignments add destinations instead of replacing them.
        Strova::System::OSX::App::Acquire().m_modifiers = 0;
    }

    // A child with a real 0..1, an integer 0..10, an enumeration 0..3 and a constant 2..2.
    Zove::Param::Component& AddChild(const wchar_t* label)
    {
        auto* probe = new (EngineTest::Heap()) EngineTest::Probe(*patch.network);
        group->AddModule(*probe);
        probe->SetLabel(Tessaline::Engine::WText(Strova::MakeView(label)));
        auto* set = new (EngineTest::Heap()) Zove::Param::Component(probe->GetOwnAccess(), "Params");
        auto* storage = new (EngineTest::Heap()) Zove::Param::Allocation(4);
        // The order of the calls fixes the index by which the tests name a parameter: Amount is 0,
        // Steps 1, Mode 2 and Fixed 3.
        auto add = [&](const char* key, Zove::Param::Properties* p) { storage->AddParam(probe->GetOwnAccess(), 1, Strova::Key(std::string_view(key)), p); };
        add("Amount", new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"Amount"), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 3));
        add("Steps", new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"Steps"), s32(0), s32(10), s32(0), 3));
        auto* mode = new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"Mode"), s32(0), s32(3), s32(0), 3);
        // Built as an integer parameter and turned into an enumeration before it joins the
        // storage.
        mode->type = Zove::Param::kEnumeration;
        add("Mode", mode);
        add("Fixed", new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"Fixed"), s32(2), s32(2), s32(2), 3));
        set->Populate(probe->GetOwnAccess(), *storage);
        return *set;
    }
    // The reference is good only while the component exists; removing the last page or disabling
    // the component ends it. The pass lets the panel connect before the caller goes on.
    Macros& EnableMacros()
    {
        auto& macros = *static_cast<Macros*>(group->EnableComponent2(Group::kMacros, Strova::Key("")));
        Pass();
        return macros;
    }
    // Looks the component up afresh and gives null when the group has none, which is how tests see
    // it come and go.
    Macros* Component() const { return static_cast<Macros*>(group->QueryComponent(Group::kMacros, Strova::Key(""))); }
    // Runs the panel's update and then, if there is one, the page bar's. The bar is looked at last
    // because the panel has it only in some states.
    void Pass()
    {
        panel->Update();
        RAZ::Detail::UpdateNow(*panel);
        if (!panel->pageBar.IsNull()) RAZ::Detail::UpdateNow(*panel->pageBar);
    }
    std::vector<std::wstring> Knobs() const
    {
        std::vector<std::wstring> out;
        for (auto& knob : panel->knobs)
            out.push_back(Text(*knob));
        return out;
    }
    // Reads the item before the newest one, where the name of the step just made is found.
    std::wstring LastStep() const { return W(patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev())); }
    int Steps() const { return patch.network->GetNumItem(); }
    // Hands a plain left press to the panel as if it came from the given child, with no hit
    // testing and no release.
    void Click(RAZ::Object& source)
    {
        RAZ::MouseDownMsg message(false, false);
        panel->OnMessage(source, message);
    }
    // Sets the application's modifier state and not a message's, since Assign and a parameter's
    // change signal carry no keys of their own.
    void Shift(bool held) { Strova::System::OSX::App::Acquire().m_modifiers = held ? Strova::System::kModifierShift : 0; }
    // Needs the component to exist and does not check for it; tests assert that first or create it
    // themselves.
    u32 Destinations(u32 page, u32 control) { return Component()->GetPage(page).GetControl(control).GetNumDestination(); }
    // The index must be below the number of destinations: the walk has no end check, and the child
    // after the last destination is the add row, which the cast would mistake for one. The row is
    // updated so its range and direction can be read at once.
    MacroViewImpl::Destination& Row(u32 index)
    {
        auto* c = panel->destinations->GetFirstChild();
        for (u32 i = 0; i < index; ++i)
            c = c->GetNextSibling();
        auto& row = static_cast<MacroViewImpl::Destination&>(*c);
        RAZ::Detail::UpdateNow(row);
        return row;
    }

    // The order of the members matters, as they are destroyed in reverse: the panel goes before
    // the hints, the styles and the network it works on.
    EngineTest::Patch patch;
    Strova::Reference<Tessaline::VeskStyles> styles;
    Strova::Reference<Tessaline::HintFile> hints;
    Group* group = nullptr;
    Strova::Reference<MacroViewImpl> panel;
    // The modules the filler was called for, in order, so that a test can count the sub-menus
    // built.
    std::vector<Tessaline::Engine::Module*> menus;
    Tessaline::ParameterSelected chosen;
    Tessaline::ParameterMenuFiller installedMenu;
};

// What knobs read with neither a label nor a destination: the position counted from one, in two
// digits.
const std::vector<std::wstring> kUnassigned{L"Macro 01", L"Macro 02", L"Macro 03", L"Macro 04",
                                            L"Macro 05", L"Macro 06", L"Macro 07", L"Macro 08"};

TEST_F(MacroViewTest, WithoutComponentTheKnobsAreNumberedAndThePageBarSaysNoPage)
{
    EXPECT_EQ(Knobs(), kUnassigned);
    // Edit mode brings up the page bar even when there is no component and so no page to show.
    Click(*panel->edit);
    ASSERT_FALSE(panel->pageBar.IsNull());
    RAZ::Detail::UpdateNow(*panel->pageBar);
    auto& tab = static_cast<RAZ::Object&>(*panel->pageBar->list->GetFirstChild());
    EXPECT_EQ(Text(tab), L"No Page");
    // The knob menu of a group without modules.
    auto menu = RAZ::Menu::Create();
    Tessaline::ControlPopulateMenu message(*panel->knobs[2], *menu);
    panel->OnMessage(*panel->knobs[2], message);
    EXPECT_EQ(Items(*menu), (std::vector<std::wstring>{L"No Modules"}));
    // Asking for a knob's menu also selects that knob, here index 2.
    EXPECT_EQ(panel->control, 2);
}

TEST_F(MacroViewTest, PageTabsAndTheRecordsOfPageAndMode)
{
    Macros& macros = EnableMacros();
    macros.AddPage();
    macros.AddPage();
    // The component starts with one page, so index 2 is the last of three. Without a label it is
    // shown by its number.
    macros.GetPage(2).SetLabel(Tessaline::Engine::WText());
    macros.GetPage(1).SetLabel(Tessaline::Engine::WText(Strova::MakeView(L"Leads")));
    Pass();
    // Several pages show the bar without edit mode, and without Add and Remove.
    ASSERT_FALSE(panel->pageBar.IsNull());
    EXPECT_FALSE(panel->pageBar->HasAddButton());
    std::vector<std::wstring> tabs;
    for (auto* c = panel->pageBar->list->GetFirstChild(); c; c = c->GetNextSibling())
        tabs.push_back(Text(static_cast<RAZ::Object&>(*c)));
    // The numbers are the index plus one and count named pages too, so the page after "Leads" is
    // 03 and not 02.
    EXPECT_EQ(tabs, (std::vector<std::wstring>{L"Page 01", L"Leads", L"Page 03"}));

    // Selects page 2 and control 5. The choice is written at once to a record in the group's
    // metadata, which is looked up by its type and key.
    MacroViewImpl::SelectPage(*panel, 2, 5);
    Strova::Object* found = nullptr;
    group->GetMetaData().OnQueryObject(Strova::Address(MacroViewImpl::PageRecord::GetTypeIndex(), Strova::Key(Strova::u32(0xFFB76ED6u))), found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::vector<int>(static_cast<MacroViewImpl::PageRecord*>(found)->GetValue().begin(),
                               static_cast<MacroViewImpl::PageRecord*>(found)->GetValue().end()),
              (std::vector<int>{2, 5}));
    // Leaving the window stores the component's view entry, so this has to come before the entry
    // is read. Its last two numbers repeat the selected page and control.
    panel->OnDetachWindow();
    auto* entry = Tessaline::Detail::FindComponentViewEntry(*group, Macros::kObjectType.key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::vector<int>(entry->GetValue().begin(), entry->GetValue().end()), (std::vector<int>{3, 0, 2, 5}));

    // The panel state: version 2, the flags without learn mode as one word.
    panel->flags = MacroViewImpl::kSeveralPages | MacroViewImpl::kEditMode | MacroViewImpl::kLearnMode;
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    EXPECT_EQ(panel->OnEncode(encoder), 2);
    EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.end()), (std::vector<int>{3, 0, 0, 0}));
    // One bit more than the 3 written above. Reading drops it, so a stored state cannot bring
    // learn mode back.
    const u8 stored[] = {7, 0, 0, 0};
    panel->flags = 0;
    // An unknown version is refused and leaves the flags alone. The second attempt has its own
    // decoder, so it does not depend on how far this one read.
    Strova::Data::Decoder older(stored, 4);
    EXPECT_FALSE(panel->OnDecode(1, older));
    EXPECT_EQ(panel->flags, 0);
    Strova::Data::Decoder decoder(stored, 4);
    EXPECT_TRUE(panel->OnDecode(2, decoder));
    EXPECT_EQ(panel->flags, MacroViewImpl::kSeveralPages | MacroViewImpl::kEditMode);

    // Removing the component stores the view entry; reconnecting reads the page record and
    // then the entry.
    group->DisableComponent2(Group::kMacros, Strova::Key(""));
    Pass();
    EXPECT_EQ(Knobs(), kUnassigned);
    EnableMacros();
    // The selection survives the component: control 5 comes back from what was stored, although
    // the component is a new one.
    EXPECT_EQ(panel->control, 5);
    // The new component has one page: the stored page is clamped.
    EXPECT_EQ(panel->page, 0);
    panel->OnReset();
    EXPECT_EQ(panel->flags, 0);
    EXPECT_EQ(panel->control, 0);
}

TEST_F(MacroViewTest, AssignFillsTheFirstFreeControlAndAddsAPageWhenAllAreUsed)
{
    Zove::Param::Component& first = AddChild(L"Synth");
    Zove::Param::Component& second = AddChild(L"Bass");
    Zove::Param::Component& third = AddChild(L"Keys");
    // Not a child of the bound group: ignored, and nothing is created.
    EngineTest::Probe& stranger = patch.Add();
    // Its module sits in the network but not in the bound group, which is what makes the panel
    // turn it down.
    auto* other = new (EngineTest::Heap()) Zove::Param::Component(stranger.GetOwnAccess(), "Params");
    panel->Assign(*other, 0);
    EXPECT_EQ(Component(), nullptr);

    // The first valid assignment creates the component itself, so no EnableMacros is needed.
    panel->Assign(first, 0);
    ASSERT_NE(Component(), nullptr);
    EXPECT_EQ(LastStep(), L"Assign Macro");
    EXPECT_EQ(Destinations(0, 0), 1u);
    Pass();
    EXPECT_TRUE(panel->knobs[0]->IsBound());
    EXPECT_EQ(Text(*panel->knobs[1]), L"Macro 02");

    // A control with only a label is not free for assignment, yet it shows connected.
    Macros& macros = *Component();
    macros.GetPage(0).GetControl(1).SetLabel(Tessaline::Engine::WText(Strova::MakeView(L"Cut")));
    Pass();
    EXPECT_TRUE(panel->knobs[1]->IsBound());
    // Goes into control 1, the one that has only a label: the first control without a destination
    // is taken, whatever it is called.
    panel->Assign(first, 1);
    EXPECT_EQ(Destinations(0, 1), 1u);
    // Fills the remaining six controls with parameters not used so far: 2 and 3 of the first
    // child, then 0 to 3 of the second. Together with the two above this makes eight, one per
    // control.
    for (u32 i = 2; i < 8; ++i)
        panel->Assign(i < 4 ? first : second, i < 4 ? i : i - 4);
    for (u32 i = 0; i < 8; ++i)
        ASSERT_EQ(Destinations(0, i), 1u) << i;
    EXPECT_EQ(macros.GetNumPage(), 1u);

    // Every control used: a new page, selected, gets it at position 0.
    panel->Assign(third, 0);
    EXPECT_EQ(macros.GetNumPage(), 2u);
    EXPECT_EQ(panel->page, 1);
    EXPECT_EQ(Destinations(1, 0), 1u);
}

TEST_F(MacroViewTest, AssignInEditModeAdvancesAndShiftKeepsTheOtherDestinations)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    EnableMacros();
    Click(*panel->edit);
    ASSERT_TRUE(panel->flags & MacroViewImpl::kEditMode);
    MacroViewImpl::SelectParam(*panel, 7);
    // In edit mode the assignment goes to the selected control rather than to the first free one,
    // then the selection moves on.
    panel->Assign(set, 0);
    // Position 7 filled: a page is added and selected.
    EXPECT_EQ(Component()->GetNumPage(), 2u);
    EXPECT_EQ(panel->page, 1);
    EXPECT_EQ(Destinations(0, 7), 1u);

    // The new page is now the current one, so the rest of the test works on page 1.
    MacroViewImpl::SelectParam(*panel, 0);
    panel->Assign(set, 1);
    EXPECT_EQ(panel->control, 1);
    // The assignment before moved the selection to 1; it has to go back for the same control to be
    // filled again.
    MacroViewImpl::SelectParam(*panel, 0);
    Shift(true);
    panel->Assign(set, 2);
    EXPECT_EQ(Destinations(1, 0), 2u);
    Shift(false);
    MacroViewImpl::SelectParam(*panel, 0);
    // Without Shift the new destination replaces both earlier ones, which brings the count from
    // two back to one.
    panel->Assign(set, 3);
    EXPECT_EQ(Destinations(1, 0), 1u);
}

TEST_F(MacroViewTest, RemovingTheLastPageRemovesTheComponent)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    Macros& macros = EnableMacros();
    macros.AddPage();
    Pass();
    MacroViewImpl::SelectPage(*panel, 1, 0);
    Pass();
    MacroViewImpl::RemovePage(*panel);
    EXPECT_EQ(LastStep(), L"Remove Page");
    ASSERT_EQ(macros.GetNumPage(), 1u);
    // Page 1 was selected and is gone, so this also shows that the selection fell back to the page
    // that is left.
    panel->Assign(set, 0);
    Pass();
    EXPECT_TRUE(panel->knobs[0]->IsBound());
    // Removing the only page takes the whole component away, and macros must not be used from here
    // on.
    MacroViewImpl::RemovePage(*panel);
    EXPECT_EQ(Component(), nullptr);
    Pass();
    EXPECT_FALSE(panel->IsConnected());
    EXPECT_EQ(Knobs(), kUnassigned);

    // In edit mode the name field over the selected knob reads what the knob reads.
    Click(*panel->edit);
    Pass();
    panel->Assign(set, 0);
    // Assigning in edit mode moved the selection on to the next knob; the name field follows the
    // selection, so it is set back.
    MacroViewImpl::SelectParam(*panel, 0);
    Pass();
    // A control without a label of its own takes the name of its parameter.
    ASSERT_EQ(Text(panel->labelEditor->GetContent()), L"Amount");
    MacroViewImpl::RemovePage(*panel);
    Pass();
    EXPECT_EQ(Knobs(), kUnassigned);
    EXPECT_EQ(Text(panel->labelEditor->GetContent()), L"Macro 01");
}

TEST_F(MacroViewTest, KnobMenuReplacesAndUnassignClears)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    Macros& macros = EnableMacros();
    // Two destinations are put in directly, so that the choice below can be seen to replace both
    // and not just one.
    macros.GetPage(0).GetControl(3).AddDestination(*Tessaline::Engine::ParamAddress::Create(*group, set, 1));
    macros.GetPage(0).GetControl(3).AddDestination(*Tessaline::Engine::ParamAddress::Create(*group, set, 2));
    Pass();
    auto menu = RAZ::Menu::Create();
    Tessaline::ControlPopulateMenu message(*panel->knobs[3], *menu);
    panel->OnMessage(*panel->knobs[3], message);
    // One sub-menu for the child module, a separator, and Unassign, as the control has something
    // to clear.
    EXPECT_EQ(Items(*menu), (std::vector<std::wstring>{L"Synth", L"", L"Unassign"}));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(panel->control, 3);
    // The choice replaces the control's destinations.
    chosen(set, 0);
    EXPECT_EQ(LastStep(), L"Assign Macro");
    ASSERT_EQ(Destinations(0, 3), 1u);
    EXPECT_EQ(Component()->GetPage(0).GetControl(3).GetDestination(0).address->GetParameterKey().value, Strova::Key("Amount").value);

    // The entry was made before the choice above. It still clears what the control holds when it
    // is pressed, not what it held when the menu was built.
    auto* unassign = menu->GetContent().GetLastChild();
    RAZ::MouseDownMsg click(false, false);
    auto& item = static_cast<RAZ::Object&>(*unassign);
    // Fetches the entry's own press handler and calls it, so the menu need not be on screen.
    const auto* handler = item.SearchDelegate(RAZ::Keys::kMouseDown);
    ASSERT_NE(handler, nullptr);
    (*handler)(item, click);
    EXPECT_EQ(Destinations(0, 3), 0u);
    EXPECT_EQ(LastStep(), L"Unassign Macro");
}

// A stored range and the bar it should give. Start and length are fractions of the parameter's
// span, measured from the lower end, and inverted tells that from lies above to. For Steps, 0 to
// 10, the range 2 to 7 gives start 0.2 and length 0.5.
struct RangeCase
{
    u32 parameter;
    DSP::Integral32 from, to;
    bool inverted;
    float start, length;
};

TEST_F(MacroViewTest, RangeRowsShowTheSpanAndTheDirection)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    Macros& macros = EnableMacros();
    Click(*panel->edit);
    const RangeCase cases[] = {
        {0, 0.75f, 0.25f, true, 0.25f, 0.5f},
        {0, 0.25f, 0.75f, false, 0.25f, 0.5f},
        {1, s32(2), s32(7), false, 0.2f, 0.5f},
        {1, s32(10), s32(0), true, 0.0f, 1.0f},
        // No span: shown empty rather than divided by zero.
        {3, s32(2), s32(2), false, 0.0f, 0.0f},
    };
    for (const RangeCase& c : cases)
    {
        SCOPED_TRACE(c.parameter);
        Macros::Control& control = macros.GetPage(0).GetControl(0);
        // Empties the control so that row 0 belongs to this case and not to the one before.
        control.Clear();
        auto address = Tessaline::Engine::ParamAddress::Create(*group, set, c.parameter);
        control.AddDestination(*address);
        // Adding takes only an address, so the range is set in a second call.
        control.SetDestination(0, *address, Macros::Range(c.from, c.to));
        Pass();
        MacroViewImpl::Destination& row = Row(0);
        EXPECT_EQ(row.inverted, c.inverted);
        auto* range = dynamic_cast<RAZ::Range*>(row.range.Get());
        ASSERT_NE(range, nullptr);
        // The bar's position is the lower edge even for an inverted range: 0.75 down to 0.25 still
        // starts at 0.25.
        EXPECT_FLOAT_EQ(range->position, c.start);
        EXPECT_FLOAT_EQ(range->view, c.length);
    }
}

TEST_F(MacroViewTest, ADragIsOneUndoStepAndStoresTruncatedIntegers)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    Macros& macros = EnableMacros();
    Click(*panel->edit);
    Macros::Control& control = macros.GetPage(0).GetControl(0);
    control.AddDestination(*Tessaline::Engine::ParamAddress::Create(*group, set, 1));
    control.AddDestination(*Tessaline::Engine::ParamAddress::Create(*group, set, 3));
    Pass();
    MacroViewImpl::Destination& row = Row(0);
    const int before = Steps();
    // The arguments are the stage, the lower edge and the length as fractions of the span, and the
    // edge that is held.
    row.OnRangeTransaction(RAZ::kTransactionBegin, 0.1f, 0.5f, 1);
    row.OnRangeTransaction(RAZ::kTransactionPerform, 0.2f, 0.5f, 1);
    row.OnRangeTransaction(RAZ::kTransactionPerform, 0.25f, 0.5f, 2);
    EXPECT_EQ(row.drag, 255);
    // The zeros given with the end are not stored; the last performed values stay.
    row.OnRangeTransaction(RAZ::kTransactionEnd, 0.0f, 0.0f, 0);
    EXPECT_EQ(row.drag, 0);
    // Begin, two moves and end together make one undo step.
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Edit Macro Range");
    const Macros::Range& stored = control.GetDestination(0).range;
    // The last move covers 0.25 to 0.75 of 0 to 10, that is 2.5 to 7.5. The fractions are cut off,
    // not rounded, which leaves 2 and 7.
    EXPECT_EQ(stored.Get<0>().AsInt(), 2);
    EXPECT_EQ(stored.Get<1>().AsInt(), 7);

    // Inverting twice gives the first order back.
    row.Invert();
    EXPECT_EQ(control.GetDestination(0).range.Get<0>().AsInt(), 7);
    row.Invert();
    EXPECT_EQ(control.GetDestination(0).range.Get<0>().AsInt(), 2);

    // A parameter without span stores (min, min) whatever the drag.
    MacroViewImpl::Destination& fixed = Row(1);
    // Fixed runs from 2 to 2, so any fraction of its span adds nothing to the minimum.
    fixed.OnRangeTransaction(RAZ::kTransactionBegin, 0.3f, 0.4f, 1);
    fixed.OnRangeTransaction(RAZ::kTransactionEnd, 0.0f, 0.0f, 0);
    EXPECT_EQ(control.GetDestination(1).range.Get<0>().AsInt(), 2);
    EXPECT_EQ(control.GetDestination(1).range.Get<1>().AsInt(), 2);

    // Removing one of two destinations leaves one row, then the "Add Destination" row.
    Row(0).Remove();
    EXPECT_EQ(LastStep(), L"Unassign Macro");
    Pass();
    // The rows are brought in line by the pass, so a row fetched before the removal should not be
    // used after it.
    EXPECT_EQ(panel->destinations->GetNumChildren(), 2u);
    EXPECT_EQ(panel->destinations->GetLastChild(), panel->addRow.Get());
}

TEST_F(MacroViewTest, EnumeratedRowsOfferEveryValue)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    Macros& macros = EnableMacros();
    Click(*panel->edit);
    Macros::Control& control = macros.GetPage(0).GetControl(0);
    control.AddDestination(*Tessaline::Engine::ParamAddress::Create(*group, set, 2));
    Pass();
    MacroViewImpl::Destination& row = Row(0);
    // An enumeration's row has a field for the upper value, which a popup fills, and a new
    // destination starts in rising order.
    ASSERT_FALSE(row.to.IsNull());
    EXPECT_FALSE(row.inverted);
    auto menu = RAZ::Menu::Create();
    row.PopulateEnumMenu(*menu, true);
    // Mode runs from 0 to 3 with both ends included, which makes four entries.
    EXPECT_EQ(Items(*menu).size(), 4u);
}

TEST_F(MacroViewTest, LearnTakesOneParameterASecondAndEndsAtPositionSeven)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    EnableMacros();
    // The clock is set by hand because learning is limited by time; the test can then place each
    // change in a chosen second.
    Strova::System::Detail::SetUpTimeSeconds(100.0);
    Click(*panel->learn);
    ASSERT_TRUE(panel->flags & MacroViewImpl::kLearnMode);
    Pass();
    ASSERT_TRUE(panel->learners.has_value());

    // Stands for the user moving parameter 0: learn mode listens to the change signals of the
    // child's parameters.
    set.signal.Notify(Zove::Param::kChange, 0u);
    EXPECT_EQ(LastStep(), L"Learn Macro");
    EXPECT_EQ(Destinations(0, 0), 1u);
    EXPECT_EQ(panel->control, 1);
    // The same second: ignored.
    set.signal.Notify(Zove::Param::kChange, 1u);
    EXPECT_EQ(Destinations(0, 1), 0u);
    // The same parameter again: learned once.
    Strova::System::Detail::SetUpTimeSeconds(101.0);
    set.signal.Notify(Zove::Param::kChange, 0u);
    EXPECT_EQ(Destinations(0, 1), 0u);
    Strova::System::Detail::SetUpTimeSeconds(102.0);
    // Parameter 1 was turned down at 100 only because of the time, so it can still be learned now.
    // It takes control 1, which shows that the repeated change did not move the selection.
    set.signal.Notify(Zove::Param::kChange, 1u);
    EXPECT_EQ(Destinations(0, 1), 1u);

    // Learning position 7 ends learn mode.
    MacroViewImpl::SelectParam(*panel, 7);
    Strova::System::Detail::SetUpTimeSeconds(103.0);
    set.signal.Notify(Zove::Param::kChange, 2u);
    EXPECT_EQ(Destinations(0, 7), 1u);
    EXPECT_FALSE(panel->flags & MacroViewImpl::kLearnMode);
    // The listeners go away together with the flag, so later changes no longer reach the panel.
    EXPECT_FALSE(panel->learners.has_value());
}
TEST_F(MacroViewTest, RenamesAndTheEditModeKeys)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    Macros& macros = EnableMacros();
    macros.AddPage();
    Pass();
    MacroViewImpl::SelectPage(*panel, 1, 0);
    Pass();
    // Renames the selected page, which is why page 1 was selected first.
    MacroViewImpl::RenamePage(*panel, Tessaline::Engine::WText(Strova::MakeView(L"Drums")));
    EXPECT_EQ(LastStep(), L"Rename Macro Page");
    EXPECT_EQ(W(macros.GetPage(1).GetLabel()), L"Drums");

    // The label editor's field shows the selected control's label; what is typed there, with
    // Return, renames the control, trimmed.
    Click(*panel->edit);
    MacroViewImpl::SelectParam(*panel, 4);
    Pass();
    RAZ::Object& field = panel->labelEditor->GetContent();
    EXPECT_EQ(Text(field), Text(*panel->knobs[4]));
    // Clears the old name, since typing would otherwise add to it. The edit's behaviour is then
    // told to update, because the text was changed from outside it.
    RAZ::SetText(field, Tessaline::Engine::WText());
    RAZ::Detail::CallVoid(*panel->labelEditor->behaviour, Strova::Key("Update"));
    RAZ::Core::desktop->SetFocus(field);
    // Blanks in front and a blank and a tab behind; all of them have to be gone from the stored
    // label.
    for (wchar_t c : std::wstring(L"  Cutoff \t"))
    {
        RAZ::KeyCharacterMsg typed(c);
        field.Emit(typed);
    }
    RAZ::KeyDownMsg enter(Strova::System::kKeyReturn, false, Strova::Flags<u8>{0});
    field.Emit(enter);
    EXPECT_EQ(W(macros.GetPage(1).GetControl(4).GetLabel()), L"Cutoff");
    EXPECT_EQ(LastStep(), L"Rename Macro");

    // Backspace clears the selected control in edit mode only, and not with a modifier.
    panel->Assign(set, 0);
    // The assignment moved the selection to the next knob, while the key acts on the selected one,
    // so 4 is selected again.
    MacroViewImpl::SelectParam(*panel, 4);
    ASSERT_EQ(Destinations(1, 4), 1u);
    // Sends the key with the panel as its source, so the name field does not take it as text
    // editing.
    auto press = [&](Strova::u8 modifiers)
    {
        RAZ::KeyDownMsg key(Strova::System::kKeyBackspace, false, Strova::Flags<u8>(modifiers));
        panel->OnMessage(*panel, key);
    };
    press(Strova::System::kModifierShift);
    EXPECT_EQ(Destinations(1, 4), 1u);
    press(0);
    EXPECT_EQ(Destinations(1, 4), 0u);
    EXPECT_EQ(LastStep(), L"Unassign Macro");
    // Clearing left the selection at 4, so this fills the same control again. The click after it
    // turns edit mode off, and Backspace then has to change nothing.
    panel->Assign(set, 0);
    Click(*panel->edit);
    MacroViewImpl::SelectParam(*panel, 4);
    press(0);
    EXPECT_EQ(Destinations(1, 4), 1u);
}

// The list also activates its selected item when a plain click on it is released; a knob and a
// page tab go into their renames on a double click only.
TEST_F(MacroViewTest, OnlyADoubleClickOnTheSelectedKnobOrPageTabRenamesIt)
{
    Macros& macros = EnableMacros();
    macros.AddPage();
    Pass();
    // Emits the press and the release from the item, so both pass through the list as real ones
    // would. The release is needed because it is what makes the list activate a selected item.
    auto click = [](RAZ::Object& item, bool dbl)
    {
        RAZ::MouseDownMsg press(false, dbl);
        item.Emit(press);
        RAZ::Event up(RAZ::Keys::kMouseUp);
        item.Emit(up);
    };
    RAZ::Object& knob = *panel->knobs[2];
    click(knob, false);
    ASSERT_EQ(panel->control, 2) << "the first click selects";
    // The knob is selected by now, so this release activates it in the list, and the panel must
    // not take that for a rename.
    click(knob, false);
    EXPECT_FALSE(panel->flags & MacroViewImpl::kEditMode) << "a second single click";
    click(knob, true);
    EXPECT_TRUE(panel->flags & MacroViewImpl::kEditMode) << "a double click";

    Pass();
    ASSERT_FALSE(panel->pageBar.IsNull());
    RAZ::List& tabs = *panel->pageBar->list;
    auto* tab = static_cast<RAZ::Object*>(tabs.GetFirstChild());
    // Walks to the tab of the current page; the check for null ends the walk if there are fewer
    // tabs than expected.
    for (u32 i = 0; tab && i < panel->page; ++i)
        tab = static_cast<RAZ::Object*>(tab->GetNextSibling());
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tabs.OnIsSelected(panel->page));
    // An open rename shows as a text edit that is the tab's last child.
    auto renaming = [&] { return tab->GetLastChild() && tab->GetLastChild()->Is<RAZ::TextEdit>(); };
    click(*tab, false);
    EXPECT_FALSE(renaming()) << "a single click on the current page";
    click(*tab, true);
    EXPECT_TRUE(renaming()) << "a double click on it";
}

TEST_F(MacroViewTest, LearnWithShiftAddsToOneControlAndASecondClickEndsIt)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    EnableMacros();
    Strova::System::Detail::SetUpTimeSeconds(200.0);
    Click(*panel->learn);
    Pass();
    // Shift is pressed only after learn mode is on, and stays held until the teardown releases it.
    Shift(true);
    for (u32 i = 0; i < 3; ++i)
    {
        // One second apart, so that the limit of one parameter a second does not hold any of the
        // three back.
        Strova::System::Detail::SetUpTimeSeconds(201.0 + i);
        set.signal.Notify(Zove::Param::kChange, i);
    }
    EXPECT_EQ(panel->control, 0);
    EXPECT_EQ(Destinations(0, 0), 3u);
    Click(*panel->learn);
    EXPECT_FALSE(panel->flags & MacroViewImpl::kLearnMode);
    // Seven seconds after the last change and with a parameter not learned yet: only the end of
    // learn mode can be the reason it is ignored.
    Strova::System::Detail::SetUpTimeSeconds(210.0);
    set.signal.Notify(Zove::Param::kChange, 3u);
    EXPECT_EQ(Destinations(0, 0), 3u);
}

TEST_F(MacroViewTest, TheDraggedEdgeShowsInTheValueDisplay)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    Macros& macros = EnableMacros();
    auto main = KitTest::Make<Testing::FakeMainViewOf<>>();
    auto display = KitTest::Make<Tessaline::ValueDisplay>();
    // The main view gets a plain pointer to the display, and the panel finds it through its
    // parent. Both objects are local, which is why the panel has to be detached before the test
    // ends.
    main->valueDisplay = display.Get();
    panel->SetParent(*main);
    Click(*panel->edit);
    macros.GetPage(0).GetControl(0).AddDestination(*Tessaline::Engine::ParamAddress::Create(*group, set, 1));
    Pass();
    MacroViewImpl::Destination& row = Row(0);
    // Holding the upper edge shows the upper value: 0.25 plus 0.5 of 0 to 10 is 7.5, shown as 7.
    // The lower edge gives 2.5, shown as 2.
    row.OnRangeTransaction(RAZ::kTransactionBegin, 0.25f, 0.5f, 2);
    EXPECT_EQ(Text(*display->value), L"7");
    row.OnRangeTransaction(RAZ::kTransactionPerform, 0.25f, 0.5f, 1);
    EXPECT_EQ(Text(*display->value), L"2");
    // As the bar reports a drag: its edge is an orientation.
    const std::pair<RAZ::Orientation, std::wstring> reports[] = {{RAZ::kOrientationFar, L"7"}, {RAZ::kOrientationCenter, L"2"}};
    for (const auto& [edge, shown] : reports)
    {
        // Carries the values as named arguments, so the test also covers how the row reads offset,
        // range and edge from the message. Far stands for the upper edge here and center for the
        // lower.
        RAZ::TransactionMsg report(RAZ::kTransactionPerform, 0u);
        RAZ::Detail::ArgumentSetter<float>::Call(report, Strova::Key("offset"), 0.25f);
        RAZ::Detail::ArgumentSetter<float>::Call(report, Strova::Key("range"), 0.5f);
        RAZ::Detail::ArgumentSetter<RAZ::Orientation>::Call(report, Strova::Key("edge"), edge);
        EXPECT_TRUE(row.OnMessage(*row.range, report));
        EXPECT_EQ(Text(*display->value), shown) << "edge " << int(edge);
    }
    // Closes the transaction opened above before the panel leaves its parent.
    row.OnRangeTransaction(RAZ::kTransactionEnd, 0.0f, 0.0f, 0);
    panel->Detach();
}
TEST_F(MacroViewTest, ReorderingControlsNeedsEditModeAndPathChoicesSetTheRow)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    Macros& macros = EnableMacros();
    panel->Assign(set, 1);
    // Sends a move of control 0 to position 3 as the list would, and returns the panel's answer.
    // The answer is read with false as the default, so a message the panel leaves unanswered
    // counts as a refusal.
    auto reorder = [&](RAZ::Transaction stage)
    {
        auto arguments = Strova::Data::MakeDynamic(RAZ::Keys::kStage, stage, Strova::Key("from"), 0u, Strova::Key("to"), 3u);
        Strova::Reference<RAZ::Event> event(new (EngineTest::Heap()) RAZ::Event(Strova::Key("ListReorder")));
        for (u32 i = 0; i < arguments->GetSize(); ++i)
        {
            Strova::Reference<Strova::Object> value(arguments->GetEntries().GetValue(i));
            event->OnStoreObject(arguments->GetEntries().GetKey(i), std::move(value));
        }
        panel->OnMessage(*panel->controls, *event);
        return RAZ::ReadArgument<bool>(*event, RAZ::Keys::kAllow, false);
    };
    EXPECT_FALSE(reorder(RAZ::kTransactionBegin));
    // Even an end sent without an allowed begin must not move anything outside edit mode.
    EXPECT_FALSE(reorder(RAZ::kTransactionEnd));
    EXPECT_EQ(Destinations(0, 0), 1u);
    Click(*panel->edit);
    EXPECT_TRUE(reorder(RAZ::kTransactionBegin));
    reorder(RAZ::kTransactionEnd);
    EXPECT_EQ(LastStep(), L"Move Macro Control");
    // The destination moved with its control, and the selection follows to the new position.
    EXPECT_EQ(Destinations(0, 3), 1u);
    EXPECT_EQ(panel->control, 3);

    // The path popup's choice replaces the row's parameter, over its whole range.
    Macros::Control& moved = macros.GetPage(0).GetControl(3);
    // Narrows the range first, so that the 0 to 1 read below can only come from the choice and not
    // from what the row held.
    moved.SetDestination(0, *moved.GetDestination(0).address, Macros::Range(s32(4), s32(6)));
    MacroViewImpl::RunAction(*panel, MacroViewImpl::kSetRow, 0, set, 0);
    EXPECT_EQ(LastStep(), L"Assign Macro");
    ASSERT_EQ(moved.GetNumDestination(), 1u);
    EXPECT_EQ(moved.GetDestination(0).address->GetParameterKey().value, Strova::Key("Amount").value);
    EXPECT_EQ(moved.GetDestination(0).range.Get<0>().AsFloat(), 0.0f);
    EXPECT_EQ(moved.GetDestination(0).range.Get<1>().AsFloat(), 1.0f);
}
TEST_F(MacroViewTest, ThePageBarAddsSelectsAndRemovesPages)
{
    // Add without a component creates it.
    Click(*panel->edit);
    ASSERT_FALSE(panel->pageBar.IsNull());
    MacroViewImpl::PageBar& bar = *panel->pageBar;
    ASSERT_TRUE(bar.HasAddButton());
    RAZ::MouseDownMsg click(false, false);
    // The bar handles its own buttons, so the press goes to it and not to the panel.
    bar.OnMessage(*bar.add, click);
    ASSERT_NE(Component(), nullptr);
    // The component comes with its first page, so the first press makes one page and not two.
    EXPECT_EQ(Component()->GetNumPage(), 1u);
    bar.OnMessage(*bar.add, click);
    EXPECT_EQ(Component()->GetNumPage(), 2u);
    EXPECT_EQ(LastStep(), L"Add Macro Page");
    EXPECT_EQ(panel->page, 1);
    // The tabs are rebuilt in the pass, while the bar itself stays, so the reference to it remains
    // good.
    Pass();
    EXPECT_EQ(bar.list->GetNumChildren(), 2u);

    RAZ::ListSelectMsg select(0u, true);
    bar.OnMessage(*bar.list, select);
    EXPECT_EQ(panel->page, 0);
    // Removes the page that is selected, which is page 0 after the message above.
    bar.OnMessage(*bar.remove, click);
    EXPECT_EQ(Component()->GetNumPage(), 1u);
    EXPECT_EQ(LastStep(), L"Remove Page");
}

// A right press on the panel's, the page bar's or a row's buttons is no click: the modes, the
// pages and the row stay and no step is made; a left press on the row's remove acts.
TEST_F(MacroViewTest, ARightPressOnAButtonIsNoClick)
{
    Zove::Param::Component& set = AddChild(L"Synth");
    Macros& macros = EnableMacros();
    Click(*panel->edit);
    Macros::Control& control = macros.GetPage(0).GetControl(0);
    auto address = Tessaline::Engine::ParamAddress::Create(*group, set, 0);
    control.AddDestination(*address);
    // Different ends are needed here: with equal ones an inversion could not be seen in the row's
    // direction.
    control.SetDestination(0, *address, Macros::Range(0.25f, 0.75f));
    Pass();
    ASSERT_FALSE(panel->pageBar.IsNull());
    MacroViewImpl::PageBar& bar = *panel->pageBar;
    MacroViewImpl::Destination& row = Row(0);
    // Taken after the setup, so that only steps made by the presses below would change it.
    const int steps = Steps();
    const u8 flags = panel->flags;
    // The receiver is the object that handles the button's press: the panel for its modes, the bar
    // for the pages and the row for its own buttons.
    const struct
    {
        const char* name;
        RAZ::Object& receiver;
        RAZ::Object& button;
    } cases[] = {{"learn", *panel, *panel->learn}, {"edit", *panel, *panel->edit},
                 {"add page", bar, *bar.add},      {"remove page", bar, *bar.remove},
                 {"invert", row, *row.invert},     {"remove row", row, *row.remove}};
    for (const auto& c : cases)
    {
        RAZ::MouseDownMsg right(true, false);
        c.receiver.OnMessage(c.button, right);
        EXPECT_EQ(panel->flags, flags) << c.name;
        EXPECT_EQ(macros.GetNumPage(), 1u) << c.name;
        EXPECT_EQ(Destinations(0, 0), 1u) << c.name;
        EXPECT_FALSE(row.inverted) << c.name;
        EXPECT_EQ(Steps(), steps) << c.name;
    }
    // The same route with the left button does act, which shows that the presses above were turned
    // down for their button and not lost on the way.
    RAZ::MouseDownMsg left(false, false);
    row.OnMessage(*row.remove, left);
    EXPECT_EQ(Destinations(0, 0), 0u);
}
} // namespace
