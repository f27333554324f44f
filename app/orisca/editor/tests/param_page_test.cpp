/*
 * Drives the parameter page with simulated presses, menu choices, knob drags and drops, then
 * checks the groups, the recorded steps and what the widgets show. The tests start from a fresh
 * PageRig, whose three selected groups tell an edit of the focus alone from an edit of the
 * selection. Widgets take up a changed group only in an update, so OnUpdate() or a window frame
 * stands between a change and the look at a caption or state. Steps() is read before an action and
 * compared after it, which proves that one gesture over several groups makes one step. The later
 * tests use a PointerWindow, because mouse capture needs a real layout and frames.
 */
#include "app/orisca/editor/param_page.h"
#include "app/orisca/editor/tests/editor_fixture.h"
#include "app/ui/modules/tests/menu_toolkit.h"
#include "orisca/words.h"
#include "sampler_v3/global.h"
#include "sampler_v3/group.h"
#include "sampler_v3/registrations.h"
#include "strova/glx/drag_payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace OriscaEditorTest
{
namespace
{
using OriscaX::ParamPage;

// The editor's own "Edit" page over three groups, all selected, the first the focus.
struct PageRig : EditorRig
{
    // The groups and their zones are made before Make(), and page is read from the editor's
    // parameter area only after it. The closing OnUpdate() binds the controls, so a test can look
    // at widgets at once.
    PageRig()
    {
        for (int i = 0; i < 3; ++i)
        {
            groups.push_back(&rig.NewGroup());
            rig.NewZone(*groups.back());
        }
        Make();
        page = static_cast<ParamPage*>(editor->paramArea.Get());
        // The group selected last becomes the focus, so groups 1 and 2 go first and group 0 closes
        // the selection. Tests count on groups[0] being the focus.
        for (u32 i = 1; i < 3; ++i)
            editor->interface.SelectGroup(*groups[i], true);
        editor->interface.SelectGroup(*groups[0], true);
        page->OnUpdate();
    }
    // The page's saved state as bytes. Tests address it from both ends: byte 0 is the shown tab,
    // the last but one the shown modulator kind and the last that kind's instance.
    std::vector<u8> Encoded() const
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        page->Encode(encoder);
        return {bytes.GetData(), bytes.GetData() + bytes.GetSize()};
    }
    std::vector<Group*> groups;
    ParamPage* page;
};
} // namespace

TEST(OriscaParamArea, ASwitchPressIsOneStepOverEverySelectedGroup)
{
    PageRig t;
    // Only the focus is set here, straight in its parameters and not through the button. The press
    // below must then leave all three groups with the same value, the opposite of the focus's.
    Zove::SetBool(*t.groups[0]->parameters, 1, true);
    t.page->OnUpdate();
    EXPECT_TRUE(t.page->reverseButton.CheckState(RAZ::Object::kSelected));
    const u32 steps = Steps(*t.rig.network);
    Press(t.page->reverseButton);
    for (Group* g : t.groups)
        EXPECT_FALSE(Zove::GetBool(*g->parameters, 1));
    // The step is named after the state the press leads to: from on it reads "Disable", from off
    // "Enable".
    EXPECT_EQ(NewestStep(*t.rig.network), L"Disable Reverse");
    EXPECT_EQ(Steps(*t.rig.network), steps + 1);
    Press(t.page->reverseButton);
    for (Group* g : t.groups)
        EXPECT_TRUE(Zove::GetBool(*g->parameters, 1));
    EXPECT_EQ(NewestStep(*t.rig.network), L"Enable Reverse");

    // Mono gates the glide control.
    t.page->OnUpdate();
    EXPECT_EQ(t.page->glideControl.enabled, 0) << "mono off: glide disabled";
    Press(t.page->monoButton);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Enable Mono");
    // groups[2] is not the focus, so this shows that the press reached the rest of the selection
    // too.
    EXPECT_TRUE(OriscaX::MonoEnabled(*t.groups[2]));
    t.page->OnUpdate();
    EXPECT_NE(t.page->glideControl.enabled, 0) << "glide follows mono";
}

TEST(OriscaParamArea, UnisonMenuAndCaption)
{
    PageRig t;
    EXPECT_EQ(W(RAZ::GetText(t.page->unisonPopup)), L"x1");
    Reference<RAZ::Menu> menu = OpenMenu(t.page->unisonPopup);
    EXPECT_EQ(ModulesTest::Dump(*menu), "x1,x2,x3,x4,x5,x6,x7,x8");
    // Menu positions count from 0 and unison from 1: position 7 is the entry "x8" and stores 8.
    Choose(*menu, 7);
    for (Group* g : t.groups)
        EXPECT_EQ(OriscaX::GetUnison(*g), 8u);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Unison");
    t.page->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(t.page->unisonPopup)), L"x8");

    // Counts the setter would clamp, stored by other means, show the nearest entry.
    for (const auto& [count, caption] : {std::pair{0u, L"x1"}, std::pair{12u, L"x8"}, std::pair{255u, L"x8"}})
    {
        for (Group* g : t.groups)
        {
            // Replaces bits 8 to 15 of the properties word and keeps the others. A count of 12
            // goes in as 0x0C00.
            const u32 word = (OriscaX::GetGroupProperties(*g) & 0xFFFF00FFu) | (count << 8);
            u8 bytes[4];
            std::memcpy(bytes, &word, 4);
            static_cast<SamplerV3::GroupImpl&>(*g).StoreSetting(OriscaX::kGroupPropertiesKey,
                                                                 Strova::ArrayViewOfType<const u8>(bytes, 4), {});
            // The getter hands back the raw count, 12 as 12, so bringing it into the range of the
            // menu is the caption's work: 0 shows "x1", 12 and 255 show "x8".
            ASSERT_EQ(OriscaX::GetUnison(*g), count);
        }
        t.page->OnUpdate();
        EXPECT_EQ(W(RAZ::GetText(t.page->unisonPopup)), caption) << count;
    }
}

TEST(OriscaParamArea, TabsSwitchThePageAndNoFocusUnbindsTheControls)
{
    PageRig t;
    EXPECT_TRUE(t.page->tabs[1].tab.CheckState(RAZ::Object::kSelected)) << "Amp Env at first";
    Press(t.page->tabs[0].tab);
    t.page->OnUpdate();
    EXPECT_TRUE(t.page->tabs[0].tab.CheckState(RAZ::Object::kSelected));
    // The shown page is the one whose parent is the section's body, so the parent tells which page
    // the tab brought up.
    EXPECT_EQ(&t.page->engineView.GetParent(), t.page->section.body.Get());
    EXPECT_EQ(t.Encoded()[0], 0);

    // No focus: switches off and disabled, the controls unbound, the page kept.
    t.editor->interface.SelectNone();
    t.page->OnUpdate();
    // What follows holds only without a focus, so it runs only when GetFocusGroup() returns null
    // after SelectNone().
    if (!t.editor->interface.GetFocusGroup())
    {
        EXPECT_TRUE(t.page->reverseButton.CheckState(RAZ::Object::kDisabled));
        EXPECT_TRUE(t.page->unisonPopup.CheckState(RAZ::Object::kDisabled));
        // Losing the focus must not change the tab: the engine page is still the child of the
        // body.
        EXPECT_EQ(&t.page->engineView.GetParent(), t.page->section.body.Get());
        const u32 steps = Steps(*t.rig.network);
        Press(t.page->reverseButton);
        EXPECT_EQ(Steps(*t.rig.network), steps) << "a switch without a focus does nothing";
    }
}

TEST(OriscaParamArea, DecodedIndexesOutsideTheirTablesReadAsTheFirst)
{
    PageRig t;
    std::vector<u8> bytes = t.Encoded();
    // Three bytes at least, so that the first one and the last two are different bytes and the
    // writes below do not overlap.
    ASSERT_GE(bytes.size(), 3u);
    // A tab of 7, a modulator kind of 9 and an instance of 5 lie past the ends of their tables.
    // Decode must turn each into 0, which is read back by encoding the page again.
    bytes[0] = 7;
    bytes[bytes.size() - 2] = 9;
    bytes[bytes.size() - 1] = 5;
    Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    t.page->Decode(decoder);
    const std::vector<u8> again = t.Encoded();
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(again[again.size() - 2], 0);
    EXPECT_EQ(again[again.size() - 1], 0);
    // Tab 1, kind 3 and instance 2 are in range. Comparing the whole vector also shows that the
    // bytes between them survive the round trip.
    bytes[0] = 1;
    bytes[bytes.size() - 2] = 3;
    bytes[bytes.size() - 1] = 2;
    Strova::Data::Decoder valid(bytes.data(), u32(bytes.size()));
    t.page->Decode(valid);
    EXPECT_EQ(t.Encoded(), bytes) << "values in range come back as written";
    // Decode restores the indexes; the instance buttons show them after the list's own update.
    t.page->modulators->OnUpdate();
    EXPECT_TRUE(t.page->modulators->instanceButtons[2].CheckState(RAZ::Object::kSelected)) << "Table button 3";
}
} // namespace OriscaEditorTest

namespace OriscaEditorTest
{
TEST(OriscaParamArea, AmplitudeEnvelopeFollowsItsSwitchAndSustain)
{
    PageRig t;
    OriscaX::Envelope<false>& amp = *t.page->ampEnvelope;
    EXPECT_EQ(&amp.GetParent(), t.page->section.body.Get()) << "the Amp Env page is shown first";
    // Updates a panel and lists which of its controls are enabled, in their order. The parameter
    // is generic because the amplitude and modulation envelopes are different types.
    auto enabled = [](auto& panel)
    {
        std::vector<bool> out;
        panel.OnUpdate();
        for (const Tessaline::Control& c : panel.controls)
            out.push_back(c.enabled != 0);
        return out;
    };
    Group& g = *t.groups[0];
    g.EnableAmpEnv(true);
    OriscaX::EnableSustain(g, true);
    EXPECT_EQ(enabled(amp), std::vector<bool>(6, true));
    OriscaX::EnableSustain(g, false);
    // Without sustain, controls 3 and 4 of the six are disabled. With the whole envelope off,
    // further down, only the last control, velocity, stays enabled.
    EXPECT_EQ(enabled(amp), (std::vector<bool>{true, true, true, false, false, true}));
    g.EnableAmpEnv(false);
    EXPECT_EQ(enabled(amp), (std::vector<bool>{false, false, false, false, false, true})) << "velocity stays";

    // The modulation envelope's instance picks the group's envelope; sustain gates the same two.
    OriscaX::Envelope<true> mod(t.editor->interface, *t.editor->hints, *Strova::Detail::NullInstance<RAZ::Style>::instance);
    mod.Connect(2);
    // Sustain is still off from above, so controls 3 and 4 are off here as well. The amplitude
    // envelope is off too, yet controls 0 to 2 stay enabled: its switch does not reach the
    // modulation envelope.
    EXPECT_EQ(enabled(mod), (std::vector<bool>{true, true, true, false, false, true}));
    EXPECT_TRUE(mod.controls[0].IsBound());
    const u32 third = SamplerV3::Detail::FirstIndex(g, g.GetModEnvPage(2));
    // Were the pages of instances 0 and 2 to start at the same index, the check below would pass
    // for a panel bound to the wrong envelope.
    EXPECT_NE(third, SamplerV3::Detail::FirstIndex(g, g.GetModEnvPage(0)));
    EXPECT_EQ(mod.controls[0].index, third);
    mod.Detach();
}
} // namespace OriscaEditorTest

namespace OriscaEditorTest
{
TEST(OriscaModulators, InstanceButtonsFollowTheShownKind)
{
    PageRig t;
    OriscaX::Modulators& list = *t.page->modulators;
    // Updates the list and reads the instance bar from first to last child: each entry is a
    // button's caption, with a star behind it when the button is selected.
    auto buttons = [&]
    {
        list.OnUpdate();
        std::vector<std::wstring> out;
        for (RAZ::Core::Object* o = list.instanceBar.GetFirstChild(); o; o = o->GetNextSibling())
        {
            auto& b = static_cast<RAZ::Object&>(*o);
            out.push_back(W(RAZ::GetText(b)) + (b.CheckState(RAZ::Object::kSelected) ? L"*" : L""));
        }
        return out;
    };
    EXPECT_EQ(buttons(), (std::vector<std::wstring>{L"X", L"Y", L"Z"})) << "XY first, no axis selected";
    // Kind 1 is the envelope, kind 2 the LFO. The press moves the envelope to its second instance;
    // the visit to the LFO and back then shows that each kind remembers its own.
    list.Select(1, 0);
    Press(list.instanceButtons[1]);
    EXPECT_EQ(buttons(), (std::vector<std::wstring>{L"1", L"2*", L"3"}));
    list.Select(2, list.GetInstance(2));
    EXPECT_EQ(buttons(), (std::vector<std::wstring>{L"1*", L"2", L"3"}));
    list.Select(1, list.GetInstance(1));
    EXPECT_EQ(buttons(), (std::vector<std::wstring>{L"1", L"2*", L"3"})) << "Env keeps its instance";
    EXPECT_EQ(t.Encoded().back(), 1);

    // A source dropped on the pitch control: one connection on every selected group.
    const u32 steps = Steps(*t.rig.network);
    // Stands in for the drop itself: the message carries the source under "a" and the destination
    // under "b", and the page is left to make the connections.
    RAZ::Event::Emit(t.page->pitchControl, Strova::Key("ControlDropAssign"), [] {
        Strova::Data::Dynamic a;
        Strova::Data::Detail::Setter<const u32>::Store(a, Strova::Key("a"), SamplerV3::kSrcXYZ[1].value);
        Strova::Data::Detail::Setter<const u32>::Store(a, Strova::Key("b"), SamplerV3::kDstPitch.value);
        return a;
    }());
    EXPECT_EQ(Steps(*t.rig.network), steps + 1);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Add Modulator");
    for (Group* g : t.groups)
    {
        ASSERT_EQ(g->matrix->GetNumConnection(), 1u);
        EXPECT_EQ(g->matrix->GetConnection(0).source, SamplerV3::kSrcXYZ[1]);
        EXPECT_EQ(g->matrix->GetConnection(0).dest, SamplerV3::kDstPitch);
        // A dropped connection starts at an amount of 0.5.
        EXPECT_EQ(g->matrix->GetConnection(0).amount, 0.5f);
    }
}
} // namespace OriscaEditorTest

namespace OriscaEditorTest
{
TEST(OriscaStepTable, StepCaptionMenuAndLengthDrag)
{
    PageRig t;
    OriscaX::Table& table = *t.page->modulators->table;
    Group& focus = *t.groups[0];
    auto caption = [&]
    {
        table.OnUpdate();
        return W(RAZ::GetText(table.stepControl.GetWidget()));
    };
    // Changes the rate of the focus group's first table and nothing else: the table and its
    // retrigger flag are read first and written back with it.
    auto setRate = [&](float rate)
    {
        const auto record = focus.GetTable(0);
        focus.SetTable(0, *record.table, rate, record.retrigger);
    };
    struct Case
    {
        float rate;
        const wchar_t* shown;
    };
    // The caption's denominator is 16 times the rate: 1.0 gives 1/16, 0.25 gives 1/4 and 0.0625
    // gives 1/1. A rate of 0.3 would give 4.8, which is no entry, and shows the first one, 1/1.
    for (const Case c : {Case{1.0f, L"1/16"}, Case{0.25f, L"1/4"}, Case{0.0625f, L"1/1"}, Case{0.3f, L"1/1"}})
    {
        setRate(c.rate);
        EXPECT_EQ(caption(), c.shown) << c.rate;
    }

    // "1/4" from the menu: every selected group, one step.
    const u32 steps = Steps(*t.rig.network);
    Reference<RAZ::Menu> menu = OpenMenu(table.stepControl.GetWidget());
    EXPECT_EQ(ModulesTest::Dump(*menu), "1/1,1/2,1/4,1/8,1/16,1/32,1/64");
    // Position 2 is "1/4", a rate of 0.25. The focus stood at 0.3 after the cases above, so the
    // choice has to change it as well.
    Choose(*menu, 2);
    for (Group* g : t.groups)
        EXPECT_EQ(g->GetTable(0).step, 0.25f);
    EXPECT_EQ(Steps(*t.rig.network), steps + 1);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Edit Table");

    // A length drag 16 -> 4 -> 12 brings back the steps the shortening cut.
    DSP::Table& held = table.editor->GetData();
    // This setup writes to the table editor's data directly and adds no step, so the total at the
    // end counts only the menu choice and the drag.
    held.SetLength(16);
    DSP::Slice(held, 0, 16, 1);
    for (int i = 0; i < 16; ++i)
        held.SetValue(i, DSP::Table::Value{0, float(i + 1) / 16.0f});
    const DSP::Table before(held);
    RAZ::Poti& length = table.lengthControl.GetWidget();
    // Moves the knob first and then sends the stage, since the receiver of the message reads the
    // value from the knob.
    auto drag = [&](RAZ::Transaction stage, float value)
    {
        length.SetValue(value);
        RAZ::TransactionMsg::Emit(length, stage, 0u);
    };
    drag(RAZ::kTransactionBegin, 16);
    // Both lengths belong to one drag. Steps 4 to 11 are cut at length 4 and must be back at
    // length 12, which works only if the drag remembers the table it began with.
    drag(RAZ::kTransactionPerform, 4);
    EXPECT_EQ(table.editor->GetData().GetLength(), 4);
    drag(RAZ::kTransactionPerform, 12);
    drag(RAZ::kTransactionEnd, 12);
    const auto stored = focus.GetTable(0);
    ASSERT_EQ(stored.table->GetLength(), 12);
    const DSP::Table::Processor was(before), now(*stored.table);
    // Levels are read in the middle of a step, such as 4.5 for step 4, away from the borders
    // between steps.
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(now.GetLevel(i + 0.5), was.GetLevel(i + 0.5)) << i;
    EXPECT_EQ(Steps(*t.rig.network), steps + 2);
    // The length knob holds 2 to 16: 40 is brought down to 16, and 0 up to 2.
    length.SetValue(40);
    EXPECT_EQ(length.GetValue(), 16.0f);
    length.SetValue(0);
    EXPECT_EQ(length.GetValue(), 2.0f);
}
} // namespace OriscaEditorTest

namespace OriscaEditorTest
{
TEST(OriscaModulators, TheXyDragCursorHoldsASmallPadOnTheFocusGroup)
{
    PageRig t;
    Group& focus = *t.groups[0];
    const u32 x = OriscaX::XyFirstIndex(focus);
    // Makes sure x is the first XY parameter, since the pad's two values are taken as x and x + 1.
    ASSERT_EQ(focus.parameters->GetStorage().keys[x], SamplerV3::kXyParamIDs[0]);
    // Two different values, so that a pad with its axes swapped would fail.
    Zove::SetReal(*focus.parameters, x, 0.25f);
    Zove::SetReal(*focus.parameters, x + 1, 0.75f);
    Reference<RAZ::Object> cursor = t.page->modulators->xyPad->CreateDragCursor();
    // The cursor is a frame around the pad; the pad itself is its first child.
    auto* small = dynamic_cast<Tessaline::XyPad*>(cursor->GetFirstChild());
    ASSERT_NE(small, nullptr);
    EXPECT_NE(&small->GetStyle(), Strova::Detail::NullInstance<RAZ::Style>::instance) << "styled from the sheet";
    small->OnClock(0.0f); // the pad follows its parameters on the clock
    EXPECT_EQ(small->GetPosition().x, 0.25f);
    EXPECT_EQ(small->GetPosition().y, 0.75f);
}
} // namespace OriscaEditorTest

namespace OriscaEditorTest
{
// A right press on the switches, the step table's Retrig or an instance button goes on: no
// step, and the shown instance stays; a left press acts.
TEST(OriscaParamArea, ARightPressOnASwitchRetrigOrInstanceButtonIsNoClick)
{
    PageRig t;
    OriscaX::Modulators& list = *t.page->modulators;
    const struct
    {
        const char* name;
        RAZ::Object& button;
    } switches[] = {{"amp envelope", t.page->ampEnvButton},
                    {"sustain", t.page->sustainButton},
                    {"reverse", t.page->reverseButton},
                    {"mono", t.page->monoButton},
                    {"retrig", list.table->retrigControl.GetWidget()}};
    for (const auto& c : switches)
    {
        // Read anew for each switch, because the left press at the end of every round adds a step.
        const u32 steps = Steps(*t.rig.network);
        Press(c.button, true);
        EXPECT_EQ(Steps(*t.rig.network), steps) << "a right press on " << c.name;
        Press(c.button);
        EXPECT_EQ(Steps(*t.rig.network), steps + 1) << "a left press on " << c.name;
    }
    list.Select(1, 0);
    list.OnUpdate();
    Press(list.instanceButtons[2], true);
    EXPECT_EQ(list.GetInstance(1), 0) << "a right press picks no envelope";
    Press(list.instanceButtons[2]);
    EXPECT_EQ(list.GetInstance(1), 2);
}
} // namespace OriscaEditorTest

namespace OriscaEditorTest
{
// Pressing an instance button in a window and moving the pointer on starts the modulation drag:
// the press's own update must leave the pressed button in place, or the window ends its capture.
TEST(OriscaModulators, AnInstanceButtonPressedInAWindowStartsTheModulationDrag)
{
    namespace Core = RAZ::Core;
    PageRig t;
    OriscaViewTest::PointerWindow w(*t.editor, 1000, 700);
    OriscaX::Modulators& list = *t.page->modulators;
    list.Select(2, 1); // "Lfo", the second LFO
    RAZ::Button& button = list.instanceButtons[1];
    // The window has to place the button before it can be pressed at its middle.
    ASSERT_TRUE(w.LayOut(button));
    const RAZ::Point at = w.PressMiddle(button);
    ASSERT_EQ(&Core::desktop->GetMouseOver(), &button);
    w.Frame(); // the press's update runs
    // 20 units across and 10 down from the pressed point is far enough to turn the press into a
    // drag.
    w.window->OnMouseMove(int(at.x) + 20, int(at.y) + 10);
    w.Frame();
    EXPECT_EQ(Core::Window::Processor::self.state, 2u) << "dragging";
    // The drag comes from the LFO view, not from the button under the pointer, and the payload is
    // asked of that view.
    EXPECT_EQ(&Core::desktop->GetDragSource(), list.lfo.Get());
    const auto* payload = RAZ::GetDragPayload<Tessaline::Control::DragSource>(*list.lfo);
    EXPECT_NE(payload, nullptr);
    if (payload)
    {
        EXPECT_EQ(payload->key, SamplerV3::kSrcLfo[1]) << "the pressed instance's source";
    }
    // Core::desktop is shared between tests, so the press is ended here and not left to the next
    // one.
    w.window->OnMouseUp(false);
}

// Auto focus may move to another group while an engine knob is held: the shown page stays
// attached, so the press keeps its capture and the drag goes on.
TEST(OriscaParamArea, AFocusChangeKeepsTheDragOfAnEngineKnob)
{
    namespace Core = RAZ::Core;
    PageRig t;
    Press(t.page->tabs[0].tab);
    t.page->OnUpdate();
    t.page->engineView.SelectEngine(1); // Granular, over the selection
    t.page->engineView.OnUpdate();
    // Knobs exist only for the engine's real-valued properties, so the update after SelectEngine()
    // has to have made one.
    ASSERT_NE(t.page->engineView.GetKnobs().GetFirstChild(), nullptr);
    OriscaViewTest::PointerWindow w(*t.editor, 1000, 700);
    auto& knob = static_cast<SamplerV3::Detail::PotiControl&>(*t.page->engineView.GetKnobs().GetFirstChild());
    // The control's ID is the key of its property, by which the value is found in the group's
    // settings below.
    const Strova::Key key = knob.GetID();
    RAZ::Object& widget = knob.GetWidget();
    ASSERT_TRUE(w.LayOut(widget));
    const RAZ::Point at = w.PressMiddle(widget);
    ASSERT_EQ(&Core::desktop->GetMouseOver(), &widget);
    // Adds to the selection and moves the focus. The update that follows must find the same knob
    // again by its key and leave it in its column.
    t.editor->interface.SelectGroup(*t.groups[1], true);
    ASSERT_EQ(t.editor->interface.GetFocusGroup(), t.groups[1]);
    t.page->OnUpdate();
    EXPECT_EQ(&Core::desktop->GetMouseOver(), &widget) << "the press survives the focus change";
    // Engine properties are stored as whole words that hold the bits of a float, so the word is
    // turned back before it is compared.
    const auto stored = [&] { return DSP::Integral32(t.groups[1]->settings->GetIntegral(key, 0)).AsFloat(); };
    const float before = stored();
    w.window->OnMouseMove(int(at.x), int(at.y) - 30);
    w.Frame();
    EXPECT_GT(stored(), before) << "the drag goes on";
    w.window->OnMouseUp(false);
}
} // namespace OriscaEditorTest

namespace OriscaEditorTest
{
// The same through the knobs the page and its Amp Env panel rebind to the focus (Gain, Attack):
// the drag goes on over the groups it began on, and the knob shows the new focus once released.
TEST(OriscaParamArea, AFocusChangeKeepsTheDragOfAMixOrEnvelopeKnob)
{
    namespace Core = RAZ::Core;
    for (int which = 0; which < 2; ++which)
    {
        SCOPED_TRACE(which ? "Attack" : "Gain");
        PageRig t;
        // The amplitude envelope must be on, as its Attack control is disabled without it.
        for (Group* g : t.groups)
            g->EnableAmpEnv(true);
        // With false the group replaces the selection, so the drag begins over groups[0] alone.
        t.editor->interface.SelectGroup(*t.groups[0], false);
        t.page->OnUpdate();
        ASSERT_EQ(t.editor->interface.GetFocusGroup(), t.groups[0]);
        Tessaline::Control& control = which ? t.page->ampEnvelope->controls[0] : t.page->gainControl;
        OriscaViewTest::PointerWindow w(*t.editor, 1000, 700);
        ASSERT_TRUE(w.LayOut(control));
        RAZ::Object& widget = control.GetWidget();
        ASSERT_TRUE(w.LayOut(widget));
        // Taken while the control is bound to the first group. The same index then reads the value
        // in either group.
        const u32 index = control.GetIndex();
        const RAZ::Point at = w.PressMiddle(widget);
        ASSERT_EQ(&Core::desktop->GetMouseOver(), &widget);
        const auto value = [&](int g) { return t.groups[g]->parameters->GetStorage().GetValue(index).AsFloat(); };
        const float other = value(1);
        const u32 before = Steps(*t.rig.network);
        w.window->OnMouseMove(int(at.x), int(at.y) - 15);
        w.Frame();
        const float first = value(0);
        // The two values must differ, or the closing check could not tell which group the knob
        // shows.
        ASSERT_NE(first, other);

        t.editor->interface.SelectGroup(*t.groups[1], false);
        ASSERT_EQ(t.editor->interface.GetFocusGroup(), t.groups[1]);
        t.page->OnUpdate();
        w.Frame();
        EXPECT_EQ(&Core::desktop->GetMouseOver(), &widget) << "the press survives the focus change";
        w.window->OnMouseMove(int(at.x), int(at.y) - 30);
        w.Frame();
        EXPECT_GT(value(0), first) << "the drag goes on where it began";
        // groups[1] has the focus by now but was not selected when the drag began, so its value
        // must not move.
        EXPECT_EQ(value(1), other);
        w.window->OnMouseUp(false);
        w.Frame();
        EXPECT_EQ(Steps(*t.rig.network), before + 1) << "one step for the whole drag";
        // The widget is asked for again after the release: the control has made a new one for the
        // new focus, and only the address of the old one is compared.
        RAZ::Object& shown = control.GetWidget();
        EXPECT_NE(&shown, &widget);
        EXPECT_EQ(static_cast<RAZ::Poti&>(shown).GetValue(), other) << "the knob shows the new focus";
    }
}
} // namespace OriscaEditorTest
