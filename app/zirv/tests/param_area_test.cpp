// The parameter area on a real slicer: its pages and their modulator indexes, the envelope
// pages' enabling and "Gate", the amp and slice switches over the selection, modulation drags
// from the index buttons, and the area without a focused slice.
#include "app/zirv/tests/editor_fixture.h"
#include "sampler/global.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tree_report.h"

#include <regex>
#include <string>

namespace
{
using namespace ZirvEditorTest;
using Area = Zirv::Editor::ParamArea;
using MouseDragMsg = RAZ::MsgType<RAZ::Keys::kMouseDrag.value, RAZ::Point, RAZ::Keys::kDelta.value>;

class ZirvParamArea : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        Load(44100 * 4, {0, 44100, 88200, 132300});
        Open();
    }
    Area& A() { return *editor->paramArea; }
    void Press(RAZ::Object& source)
    {
        RAZ::MouseDownMsg down(false, false);
        source.Emit(down);
        Refresh();
    }
    void ShowPage(u32 page)
    {
        A().modulators.pages->SetIndex(page);
        Refresh();
    }
    void SelectAll(u32 count, u32 focus)
    {
        for (u32 i = 0; i < count; ++i)
            editor->selection.Select(GroupAt(i));
        editor->selection.SetFocus(GroupAt(focus));
        Refresh();
    }
    static bool Enabled(const Tessaline::Control& c) { return c.enabled != 0; }
    static bool Disabled(const RAZ::Object& o) { return o.CheckState(RAZ::Object::kDisabled); }
    static bool In(const RAZ::Object& o, const RAZ::Object& parent) { return &o.GetParent() == &parent; }
};

TEST_F(ZirvParamArea, EachPageKeepsItsOwnModulatorIndex)
{
    // The Amp page shows the power button; the others the index buttons instead.
    EXPECT_TRUE(In(A().ampEnvButton, A().tabButtonBox));
    EXPECT_FALSE(In(A().indexButtons[0], A().tabButtonBox));
    ShowPage(2);
    EXPECT_EQ(A().page, 2);
    EXPECT_EQ(W(RAZ::GetText(A().indexButtons[0])), L"1");
    EXPECT_EQ(W(RAZ::GetText(A().indexButtons[1])), L"2");
    EXPECT_TRUE(In(A().indexButtons[0], A().tabButtonBox));
    EXPECT_TRUE(In(A().indexButtons[1], A().tabButtonBox));
    EXPECT_FALSE(In(A().ampEnvButton, A().tabButtonBox));

    Press(A().indexButtons[1]);
    EXPECT_EQ(A().lfoView.GetModulator(), 1);
    EXPECT_TRUE(Selected(A().indexButtons[1]));
    ShowPage(1);
    EXPECT_TRUE(Selected(A().indexButtons[0]));
    EXPECT_FALSE(Selected(A().indexButtons[1]));
    EXPECT_EQ(A().modDisplay->GetModulator(), 0);
    ShowPage(2);
    EXPECT_TRUE(Selected(A().indexButtons[1]));
    ShowPage(0);
    EXPECT_TRUE(In(A().ampEnvButton, A().tabButtonBox));
    EXPECT_FALSE(In(A().indexButtons[0], A().tabButtonBox));
}

TEST_F(ZirvParamArea, TheSlicesParametersAndEnvelopesAreBoundByTheirPlaces)
{
    Sampler::Group& g = GroupAt(0);
    const Tessaline::Control* params[4] = {&A().pitchControl, &A().reverseControl, &A().gainControl, &A().panControl};
    for (u32 i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(params[i]->IsBound());
        EXPECT_EQ(params[i]->GetIndex(), i);
        EXPECT_EQ(&params[i]->GetComponent(), g.parameters.Get());
    }
    // The envelope pages start at their identifiers: attack, hold, decay, then velocity.
    const Strova::Array<Key>& keys = g.parameters->GetStorage().keys;
    for (u32 i = 0; i < 4; ++i)
    {
        const u32 id = i == 3 ? 5 : i;
        EXPECT_EQ(keys[A().ampDisplay->controls[i].GetIndex()], Sampler::kAmpEnvParamIDs[id]) << i;
        EXPECT_EQ(keys[A().modDisplay->controls[i].GetIndex()], Sampler::kModEnvParamIDs[0][id]) << i;
    }
    EXPECT_EQ(A().pitchControl.GetSensitivity(), 2.0f);
    EXPECT_EQ(A().gainControl.dragDropID, Key("Amp"));
}

TEST_F(ZirvParamArea, AnEnvelopeTheSliceLacksLeavesThePageDisconnected)
{
    // The slicer's slices carry two modulation envelopes; a third is not in their set.
    A().modDisplay->Connect(GroupAt(0), true, 2);
    EXPECT_FALSE(A().modDisplay->IsConnected());
    for (const Tessaline::Control& c : A().modDisplay->controls)
        EXPECT_FALSE(c.IsBound());
    EXPECT_TRUE(Disabled(A().modDisplay->gateSwitch));
    A().modDisplay->Connect(GroupAt(0), true, 1);
    EXPECT_TRUE(A().modDisplay->IsConnected());
    EXPECT_TRUE(A().modDisplay->controls[0].IsBound());
}

TEST_F(ZirvParamArea, TheAmpPageKeepsVelocityWithTheEnvelopeOff)
{
    GroupAt(0).EnableAmpEnv(true);
    Refresh();
    ASSERT_TRUE(Selected(A().ampEnvButton));
    Press(A().ampEnvButton);
    ASSERT_FALSE(GroupAt(0).AmpEnvEnabled());
    EXPECT_EQ(LastStep(), L"Toggle Amp Env");
    EXPECT_FALSE(Selected(A().ampEnvButton));
    auto& amp = *A().ampDisplay;
    for (u32 i = 0; i < 3; ++i)
        EXPECT_FALSE(Enabled(amp.controls[i])) << i;
    EXPECT_TRUE(Enabled(amp.controls[3]));
    EXPECT_TRUE(Disabled(amp.gateSwitch));
    // The mod page follows its own enabling, on.
    for (const Tessaline::Control& c : A().modDisplay->controls)
        EXPECT_TRUE(Enabled(c));
    // With the envelope off the gate never shows selected and hold stays off.
    GroupAt(0).EnableSustain(true);
    Refresh();
    EXPECT_FALSE(Selected(amp.gateSwitch.GetWidget()));
    EXPECT_FALSE(Enabled(amp.controls[1]));
}

// The envelope off, its switch still takes the press that turns it back on.
TEST_F(ZirvParamArea, APressOnTheAmpSwitchTurnsTheEnvelopeOnAndOff)
{
    LayOutForThePointer();
    for (const bool on : {false, true})
    {
        GroupAt(0).EnableAmpEnv(on);
        Refresh();
        ASSERT_EQ(Selected(A().ampEnvButton), on);
        EXPECT_EQ(Pressed(A().ampEnvButton), &A().ampEnvButton) << on;
        Refresh();
        EXPECT_EQ(GroupAt(0).AmpEnvEnabled(), !on);
        EXPECT_EQ(Selected(A().ampEnvButton), !on);
    }
}

// The envelope knobs dragged as the pointer drags them, across the editor's polls (each of which
// connects the pages afresh): one undo step per drag while the page is on; the amp envelope
// off, only its velocity knob takes the drag.
TEST_F(ZirvParamArea, TheEnvelopeKnobsTakeAPointerDragAsOneStep)
{
    LayOutForThePointer();
    Sampler::Group& g = GroupAt(0);
    const Strova::Array<Key>& keys = g.parameters->GetStorage().keys;
    const auto value = [&](Key id)
    {
        for (u32 i = 0; i < keys.GetSize(); ++i)
            if (keys[i] == id) return g.parameters->GetStorage().GetValue(i).AsFloat();
        ADD_FAILURE() << "no parameter " << id.value;
        return 0.0f;
    };
    const struct
    {
        u32 page;
        bool ampOn;
        u32 control;
        Key id;
        bool moves;
    } cases[] = {
        {0, true, 0, Sampler::kAmpEnvParamIDs[0], true},   {0, true, 2, Sampler::kAmpEnvParamIDs[2], true},
        {0, false, 0, Sampler::kAmpEnvParamIDs[0], false}, {0, false, 3, Sampler::kAmpEnvParamIDs[5], true},
        {1, false, 0, Sampler::kModEnvParamIDs[0][0], true},
    };
    for (const auto& c : cases)
    {
        const std::string name = "page " + std::to_string(c.page) + (c.ampOn ? ", amp on" : ", amp off") + ", control " +
                                 std::to_string(c.control);
        g.EnableAmpEnv(c.ampOn);
        ShowPage(c.page);
        Tessaline::Control& knob = c.page ? A().modDisplay->controls[c.control] : A().ampDisplay->controls[c.control];
        const float before = value(c.id);
        const u32 steps = Steps();
        Frame();
        const RAZ::Point at = Middle(knob);
        window->OnMouseMove(int(at.x), int(at.y));
        window->OnMouseDown(false, false);
        for (int step = 1; step <= 4; ++step)
        {
            Refresh();
            window->OnMouseMove(int(at.x), int(at.y) - 5 * step);
            Frame();
        }
        window->OnMouseUp(false);
        Refresh();
        if (!c.moves)
        {
            EXPECT_EQ(value(c.id), before) << name;
            EXPECT_EQ(Steps(), steps) << name;
            continue;
        }
        const float dragged = value(c.id);
        EXPECT_GT(dragged, before) << name;
        EXPECT_EQ(Steps(), steps + 1) << name;
        network->Undo();
        EXPECT_EQ(value(c.id), before) << name;
        network->Redo();
        EXPECT_EQ(value(c.id), dragged) << name;
    }
}

TEST_F(ZirvParamArea, HoldFollowsTheGate)
{
    GroupAt(0).EnableAmpEnv(true);
    auto& amp = *A().ampDisplay;
    const struct
    {
        bool sustain;
        bool hold;
        const wchar_t* text;
    } cases[] = {{true, false, L"On"}, {false, true, L"Off"}};
    for (const auto& c : cases)
    {
        GroupAt(0).EnableSustain(c.sustain);
        editor->paramArea->Update();
        Refresh();
        RAZ::Detail::UpdateNow(amp);
        EXPECT_EQ(Enabled(amp.controls[1]), c.hold) << c.sustain;
        EXPECT_EQ(Selected(amp.gateSwitch.GetWidget()), c.sustain);
        EXPECT_EQ(W(RAZ::GetText(amp.gateSwitch.GetWidget())), c.text);
    }
}

TEST_F(ZirvParamArea, GateIsOneStepToTheFocusedSlicesOpposite)
{
    const bool states[3] = {true, false, false};
    for (u32 i = 0; i < 3; ++i)
        GroupAt(i).EnableSustain(states[i]);
    SelectAll(3, 0);
    const u32 before = Steps();
    Press(A().ampDisplay->gateSwitch.GetWidget());
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Toggle Gate Mode");
    for (u32 i = 0; i < 3; ++i)
        EXPECT_FALSE(GroupAt(i).SustainEnabled()) << i;

    // The mod page toggles its own envelope alone.
    ShowPage(1);
    Press(A().indexButtons[1]);
    ASSERT_EQ(A().modDisplay->GetModulator(), 1);
    const bool env0 = GroupAt(0).ModEnvSustainEnabled(0), env1 = GroupAt(0).ModEnvSustainEnabled(1);
    Press(A().modDisplay->gateSwitch.GetWidget());
    for (u32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(GroupAt(i).ModEnvSustainEnabled(1), !env1) << i;
        EXPECT_EQ(GroupAt(i).ModEnvSustainEnabled(0), env0) << i;
    }
}

// A right press on the area's buttons goes on to the menus: no step, no page change; the same
// button's left press acts.
TEST_F(ZirvParamArea, OnlyALeftPressOnTheAreasButtonsActs)
{
    SelectAll(2, 0);
    struct Case
    {
        const char* name;
        u32 page;
        RAZ::Object& (*button)(Area&);
        bool steps; // whether the press is an undo step; else it picks the second modulator
    } cases[] = {
        {"amp gate", 0, [](Area& a) -> RAZ::Object& { return a.ampDisplay->gateSwitch.GetWidget(); }, true},
        {"amp envelope", 0, [](Area& a) -> RAZ::Object& { return a.ampEnvButton; }, true},
        {"slice enable", 0, [](Area& a) -> RAZ::Object& { return a.enableButton; }, true},
        {"pitch up", 0, [](Area& a) -> RAZ::Object& { return a.incButton; }, true},
        {"pitch down", 0, [](Area& a) -> RAZ::Object& { return a.decButton; }, true},
        {"mod gate", 1, [](Area& a) -> RAZ::Object& { return a.modDisplay->gateSwitch.GetWidget(); }, true},
        {"modulator 2", 1, [](Area& a) -> RAZ::Object& { return a.indexButtons[1]; }, false},
    };
    for (const Case& c : cases)
    {
        ShowPage(c.page);
        A().modulatorIndex[c.page] = 0;
        Refresh();
        const u32 before = Steps();
        RAZ::Object& button = c.button(A());
        RAZ::MouseDownMsg right(true, false);
        button.Emit(right);
        Refresh();
        EXPECT_EQ(Steps(), before) << "a right press on " << c.name;
        EXPECT_EQ(A().modulatorIndex[c.page], 0) << "a right press on " << c.name;
        Press(button);
        if (c.steps)
            EXPECT_EQ(Steps(), before + 1) << "a left press on " << c.name;
        else
            EXPECT_EQ(A().modulatorIndex[c.page], 1) << "a left press on " << c.name;
    }
}

TEST_F(ZirvParamArea, EnableSliceIsOneStepOverTheSelection)
{
    SelectAll(4, 0);
    ASSERT_TRUE(Selected(A().enableButton));
    const u32 before = Steps();
    Press(A().enableButton);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Enable Slice");
    for (const auto& item : engine->GetSlices().slices)
        EXPECT_EQ(item.value.flags & Zirv::Engine::kSliceEnabled, 0u);
    EXPECT_FALSE(Selected(A().enableButton));
}

TEST_F(ZirvParamArea, AnIndexButtonDragStartsAModulationDragPastTwoPixels)
{
    ShowPage(2);
    Press(A().indexButtons[1]);
    const struct
    {
        float dx, dy;
        bool starts;
    } cases[] = {{1.0f, 1.0f, false}, {2.0f, 0.0f, false}, {2.0f, 1.0f, true}};
    for (const auto& c : cases)
    {
        MouseDragMsg drag(RAZ::Point(c.dx, c.dy));
        EXPECT_TRUE(editor->paramArea->OnMessage(A().indexButtons[1], drag));
        const auto* payload = RAZ::GetDragPayload<Tessaline::Control::DragSource>(A().lfoView);
        EXPECT_EQ(payload != nullptr, c.starts) << c.dx << "," << c.dy;
        if (!payload) continue;
        EXPECT_EQ(payload->key, Sampler::kSrcLfo[1]);
        A().lfoView.CancelDrag();
    }
}

TEST_F(ZirvParamArea, ADroppedSourceIsAssignedOnTheSelection)
{
    SelectAll(2, 0);
    Tessaline::ControlDropAssign drop(Sampler::kSrcLfo[0].value, Key("Pitch").value);
    EXPECT_TRUE(A().OnMessage(A().pitchControl, drop));
    for (u32 i = 0; i < 2; ++i)
        EXPECT_GT(GroupAt(i).matrix->GetNumConnection(), 0u) << i;
}

TEST_F(ZirvParamArea, WithoutAFocusTheControlsShowTheirPlainCaptions)
{
    Sampler::ClearGroups(*engine);
    Zove::Module::Notify(*engine, 1);
    Refresh();
    ASSERT_EQ(editor->selection.GetFocusGroup(), nullptr);
    EXPECT_TRUE(Disabled(A().ampEnvButton));
    EXPECT_FALSE(Selected(A().ampEnvButton));
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(A().ampDisplay->controls[i].IsBound());
        EXPECT_EQ(W(RAZ::GetText(A().ampDisplay->controls[i])), Area::kEnvLabels[i]);
    }
    EXPECT_FALSE(A().pitchControl.IsBound());
    RAZ::MouseDownMsg down(false, false);
    EXPECT_FALSE(A().OnMessage(A().enableButton, down));
}

// A control's own update empties an unbound control's label: the envelope pages' captions come
// after it, both when the focus goes and in an editor opened on a slicer with no slices.
TEST_F(ZirvParamArea, TheEnvelopeCaptionsOutlastTheControlsOwnUpdate)
{
    const auto captions = [&](const char* when) {
        for (Tessaline::Control* controls : {A().ampDisplay->controls, A().modDisplay->controls})
            for (u32 i = 0; i < 4; ++i)
            {
                RAZ::Detail::UpdateNow(controls[i]);
                EXPECT_EQ(W(RAZ::GetText(controls[i])), Area::kEnvLabels[i]) << when << ", control " << i;
            }
    };
    Sampler::ClearGroups(*engine);
    Zove::Module::Notify(*engine, 1);
    Refresh();
    captions("the focus gone");
    editor.reset();
    Open();
    captions("opened without slices");
}

// The section titles and the tabs of the modulator pages and the voice effects, laid out in the
// editor's sheet: each has room of its own and a text layer draws its caption.
TEST_F(ZirvParamArea, TheSectionTitlesAndTabsHaveRoomAndDrawTheirCaptions)
{
    editor.reset();
    LayOut();
    std::vector<std::pair<const RAZ::Object*, std::wstring>> shown = {{A().pitchForm.header.Get(), L"Pitch"},
                                                                      {A().mixForm.header.Get(), L"Mix"}};
    for (RAZ::TabGroup* group : {&A().modulators, static_cast<RAZ::TabGroup*>(&A().voiceFxView)})
        for (const auto& tab : group->tabs)
            shown.push_back({tab.Get(), W(RAZ::GetText(*tab.Get()))});
    ASSERT_EQ(shown.size(), 7u); // Amp, Mod, LFO, FX, Aux
    for (const auto& [object, caption] : shown)
    {
        const std::string name(caption.begin(), caption.end());
        const RAZ::Rect r = object->GetRect();
        EXPECT_GE(r.size.width, 20.0f) << name;
        EXPECT_GE(r.size.height, 14.0f) << name;
        std::string report;
        RAZ::ReportTree(*object, report);
        EXPECT_TRUE(std::regex_search(report, std::regex("(^|\n)text [^|\n]*\\|" + name + "\n"))) << name << ":\n" << report;
    }
}
} // namespace

namespace
{
// What a modulation drag from each modulator page moves with the pointer, in the editor's own
// sheet and placed as the drag manager places it: a copy of the page's display with room of its
// own, its curve styled.
TEST_F(ZirvParamArea, TheModulatorPagesDragCursorsShowTheirDisplay)
{
    editor.reset();
    LayOut();
    Sampler::ModulatorView* views[3] = {A().ampDisplay.Get(), A().modDisplay.Get(), &A().lfoView};
    for (u32 page = 0; page < 3; ++page)
    {
        Reference<RAZ::Object> cursor(&views[page]->CreateDragCursor());
        cursor->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
        cursor->SetParent(window->GetForeground());
        RAZ::Detail::UpdateNow(window->GetForeground());
        const RAZ::Rect r = cursor->GetRect();
        EXPECT_GE(r.size.width, 40.0f) << page;
        EXPECT_GE(r.size.height, 24.0f) << page;
        const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
        EXPECT_NE(&static_cast<Tessaline::Display&>(*cursor).GetContent().GetStyle(), null) << page;
        cursor->Detach();
    }
}
} // namespace
