/*
 * Builds the editor's parameter strip and keeps it bound to the group of the focused slice. A
 * change of the selection requests an update, and OnUpdate then connects the controls to the focus
 * group or disconnects them when there is none. OnMessage handles presses, page changes, drags
 * from the index buttons and dropped modulators. The toggles take their new state from the focus
 * group and write it to the whole selection inside one transaction. The current page and the
 * modulator index stored for it decide what the index buttons show and which source a drag
 * carries.
 */
#include "app/sampler/matrix_view.h"
#include "app/ui/presses.h"
#include "app/zirv/editor.h"
#include "sampler/global.h"
#include "sampler/group_impl.h"
#include "strova/glx/drag.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace Zirv
{
using Strova::Key;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

namespace
{
constexpr Key kSelectMessage{"Select"};

void Place(RAZ::Object& object, RAZ::Object& parent, u8 positioning, u8 horizontal, u8 vertical)
{
    object.SetAlignment(positioning, horizontal, vertical);
    object.SetParent(parent);
}

// The envelope's first parameter in the group's set, searched by its identifier.
bool FindParameter(const Sampler::Group& group, Key id, u32& index)
{
    const Strova::Array<Key>& keys = group.parameters->GetStorage().keys;
    for (u32 i = 0; i < keys.GetSize(); ++i)
        if (keys[i] == id)
        {
            index = i;
            return true;
        }
    return false;
}

// A group without an entry in the slice map counts as disabled.
bool SliceEnabled(Engine& engine, const Sampler::Group& group)
{
    const Engine::Slice* slice = GetSlice(engine.GetSlices(), group);
    return slice && (slice->flags & Engine::kSliceEnabled) != 0;
}

// The cast is unchecked: the selection must belong to an engine of this library's type.
Engine& EngineOf(Sampler::Selection& selection) { return static_cast<Engine&>(selection.GetEngine()); }
} // namespace

// Puts the gate switch and the four controls in one row. It ends disconnected, so the controls
// show their captions until a group is bound.
template <bool kAmp>
Editor::ParamArea::EnvDisplay<kAmp>::EnvDisplay(Sampler::Selection& selection_, Tessaline::HintFile& hints)
    : Sampler::ModulatorView(selection_, *styles->modulator),
      envelope(new (*Strova::Detail::kStandardAllocator) Tessaline::EnvelopeDisplay()), gateSwitch(WText(L"Gate"))
{
    Tessaline::SetHint(gateSwitch, hints, Key("Gate"));
    Tessaline::SetLeftPressHandler(gateSwitch.GetWidget(), [this]() { ToggleSustain(); });
    display.SetContent(*envelope);
    RAZ::Object* parts[5] = {&gateSwitch, &controls[0], &controls[1], &controls[2], &controls[3]};
    for (u32 i = 0; i < 5; ++i)
    {
        parts[i]->SetStyle(*styles->param);
        Place(*parts[i], ModulatorView::controls, 0, 0, 3);
        // Part 0 is the gate switch, which got its hint above, so the hint list of the four
        // controls is shifted by one.
        if (i) Tessaline::SetHint(*parts[i], hints, kEnvHintIDs[i - 1]);
    }
    Disconnect();
}

// The parts are members placed in the base view's row, so they leave it before they are destroyed,
// last placed first.
template <bool kAmp> Editor::ParamArea::EnvDisplay<kAmp>::~EnvDisplay()
{
    for (u32 i = 4; i-- > 0;)
        controls[i].Detach();
    gateSwitch.Detach();
}

// Binds the view to one envelope of the group. The amp form looks for one fixed identifier, the
// mod form for the one that belongs to the current modulator.
template <bool kAmp> void Editor::ParamArea::EnvDisplay<kAmp>::Connect(Sampler::Group& group, bool enabled, u32 index)
{
    ModulatorView::Connect(u8(index));
    u32 first = 0;
    // A modulator past 2 falls back to the first envelope's identifier, which keeps the read
    // inside the table.
    const Key id = kAmp ? Sampler::kAmpEnvParamIDs[0] : Sampler::kModEnvParamIDs[modulator < 3 ? modulator : 0][0];
    if (!FindParameter(group, id, first))
    {
        // A set without this envelope: binding from -1 would reach the set's last parameters.
        Disconnect();
        return;
    }
    connected = true;
    // This is a copy of the group's state. OnUpdate draws from it, so a change in the group shows
    // up after the next Connect.
    gate = kAmp ? group.SustainEnabled() : group.ModEnvSustainEnabled(modulator);
    envelope->Connect(*group.parameters, !gate, false, first);
    for (u32 i = 0; i < 4; ++i)
    {
        // Relies on the envelope's four parameters standing side by side in the set: with first at
        // 12, the controls bind to 12, 13, 14 and 15.
        controls[i].Connect(*group.parameters, first + i, *selection);
        // The amp form's fourth control stays enabled while the envelope is switched off; the
        // other controls follow the argument.
        controls[i].Enable(i == 3 && kAmp ? true : enabled);
    }
    RAZ::Enable(gateSwitch, enabled);
}

// Returns the view to its neutral look, with captions in place of values and the gate switch
// disabled. Connect also ends here when the set lacks the envelope.
template <bool kAmp> void Editor::ParamArea::EnvDisplay<kAmp>::Disconnect()
{
    connected = false;
    envelope->Disconnect();
    for (u32 i = 0; i < 4; ++i)
    {
        // An unbound control's own update empties its label: run it before the caption goes in.
        controls[i].Disconnect();
        RAZ::Detail::UpdateNow(controls[i]);
        RAZ::SetText(controls[i], WText(kEnvLabels[i]));
    }
    RAZ::Enable(gateSwitch, false);
    Update();
}

// Flips the gate on the whole selection, not group by group: with the focus off and another group
// on, both end up on. Without a selection or a focus nothing happens.
template <bool kAmp> void Editor::ParamArea::EnvDisplay<kAmp>::ToggleSustain()
{
    Sampler::Group* focus = selection->GetFocusGroup();
    if (!selection->GetSize() || !focus) return;
    // The step lives until the function returns, so the changes to all selected groups fall into
    // one transaction.
    Engine::Transaction step(EngineOf(*selection), Strova::MakeView(L"Toggle Gate Mode"));
    const bool on = !(kAmp ? focus->SustainEnabled() : focus->ModEnvSustainEnabled(modulator));
    for (const Reference<Strova::Object>& item : selection->GetSelection())
    {
        auto& group = static_cast<Sampler::Group&>(*item.GetObject());
        if constexpr (kAmp)
            group.EnableSustain(on);
        else
            group.EnableModEnvSustain(modulator, on);
    }
}

template <bool kAmp> void Editor::ParamArea::EnvDisplay<kAmp>::OnUpdate()
{
    Sampler::Group* focus = selection->GetFocusGroup();
    // Without a focus the switch keeps what it last showed.
    if (!focus) return;
    RAZ::Button& button = gateSwitch.GetWidget();
    RAZ::SetText(button, WText(gate ? L"On" : L"Off"));
    // Only the amp envelope has an on switch to ask; for the mod form this is true.
    const bool amp = !kAmp || focus->AmpEnvEnabled();
    button.Select(gate && amp);
    // The second control is usable just while a group is bound and the gate is off, so this
    // narrows what Connect allowed.
    controls[1].Enable(connected && !gate && amp);
}

// The member definitions are in a source file, so both forms are instantiated here for use from
// elsewhere.
template class Editor::ParamArea::EnvDisplay<true>;
template class Editor::ParamArea::EnvDisplay<false>;

// Creates the displays from the editor's selection, hints and styles, then assembles four sections
// from left to right: modulators, pitch, voice effects and mix. The controls stay unbound until an
// update finds a focus group.
Editor::ParamArea::ParamArea(Editor& editor_)
    : editor(editor_), lfoView(editor_.selection, *editor_.hints, *editor_.stylesHeld->modulator),
      ampDisplay(new (*Strova::Detail::kStandardAllocator) EnvDisplay<true>(editor_.selection, *editor_.hints)),
      modDisplay(new (*Strova::Detail::kStandardAllocator) EnvDisplay<false>(editor_.selection, *editor_.hints)),
      pitchForm(Strova::MakeView(L"Pitch")), voiceFxView(editor_.selection, *editor_.hints), mixForm(Strova::MakeView(L"Mix"))
{
    const Styles& s = *editor.stylesHeld;
    Tessaline::HintFile& hints = *editor.hints;
    // The signal's argument is ignored, since OnUpdate reads the whole state again.
    selectionListener = [this](u32) { Update(); };
    editor.selection.GetSignal().Append(selectionListener);

    SetAxis(false, false, false, false);
    for (RAZ::Object* section : {&modulatorSection, &pitchSection, &voiceFxSection, &mixSection})
        section->SetAxis(true, false, false, false);
    Place(modulatorSection, *this, 0, 3, 3);
    for (RAZ::Object* section : {&pitchSection, &voiceFxSection, &mixSection})
        Place(*section, *this, 0, 0, 3);

    modulators.SetStyle(*s.sectionStyle);
    modulators.AddItem(Strova::MakeView(L"Amp"), *ampDisplay);
    modulators.AddItem(Strova::MakeView(L"Mod"), *modDisplay);
    modulators.AddItem(Strova::MakeView(L"LFO"), lfoView);
    modulators.pages->SetIndex(0);
    Place(tabButtonBox, *modulators.tabBar, 1, 2, 3);
    // The box shares the tab bar with the tabs and is raised so that its buttons lie above them.
    tabButtonBox.SendTop();
    Tessaline::SetHint(ampEnvButton, hints, Key("AmpEnv"));
    ampEnvButton.SetStyle(*s.sectionPower);
    Place(ampEnvButton, tabButtonBox, 1, 2, 1);
    // The index buttons get no parent here. The strip opens on the Amp page, and the page change
    // in OnMessage places them when Mod or LFO is chosen.
    for (u32 i = 0; i < 2; ++i)
    {
        RAZ::SetText(indexButtons[i], WText(i ? L"2" : L"1"));
        indexButtons[i].SetStyle(*s.sectionIndex);
    }
    Place(modulators, modulatorSection, 0, 3, 3);

    pitchForm.SetStyle(*s.sectionStyle);
    pitchForm.header->SetAxis(false, false, false, false);
    // The sheet moves the title past the two step buttons at the row's start.
    pitchForm.header->SetState(Key("steps"), 0);
    Tessaline::SetHint(incButton, hints, Key("PitchInc"));
    Tessaline::SetHint(decButton, hints, Key("PitchDec"));
    incButton.SetStyle(*s.inc);
    decButton.SetStyle(*s.dec);
    Place(incButton, *pitchForm.header, 0, 0, 1);
    Place(decButton, *pitchForm.header, 0, 0, 1);
    Tessaline::SetHint(pitchControl, hints, Key("Pitch"));
    pitchControl.SetStyle(*s.param);
    pitchControl.SetSensitivity(2.0f);
    pitchControl.SetDragDropID(Key("Pitch"));
    Place(pitchControl, *pitchForm.body, 0, 0, 1);
    Tessaline::SetHint(reverseControl, hints, Key("Reverse"));
    reverseControl.SetStyle(*s.param);
    Place(reverseControl, *pitchForm.body, 1, 1, 2);
    Place(pitchForm, pitchSection, 0, 0, 3);

    voiceFxView.SetStyle(*s.voiceFx);
    Place(voiceFxView, voiceFxSection, 0, 0, 3);

    mixForm.SetStyle(*s.sectionStyle);
    enableButton.SetStyle(*s.sectionPower);
    Place(enableButton, *mixForm.header, 1, 2, 1);
    Tessaline::SetHint(gainControl, hints, Key("Gain"));
    gainControl.SetStyle(*s.param);
    gainControl.SetDragDropID(Key("Amp"));
    Place(gainControl, *mixForm.body, 0, 0, 1);
    Tessaline::SetHint(panControl, hints, Key("Pan"));
    panControl.SetStyle(*s.subParam);
    panControl.SetDragDropID(Key("Pan"));
    Place(panControl, *mixForm.body, 1, 1, 2);
    Place(mixForm, mixSection, 0, 0, 3);
    // Requests the first binding, as a slice may have the focus before the strip exists.
    Update();
}

// Takes the tree apart from the inside out: controls first, then the forms that contain them, then
// the sections. The objects are members, so they must be out of their parents before their own
// destructors run.
Editor::ParamArea::~ParamArea()
{
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&panControl), static_cast<RAZ::Object*>(&gainControl),
                           static_cast<RAZ::Object*>(&enableButton), static_cast<RAZ::Object*>(&mixForm),
                           static_cast<RAZ::Object*>(&voiceFxView), static_cast<RAZ::Object*>(&reverseControl),
                           static_cast<RAZ::Object*>(&pitchControl), static_cast<RAZ::Object*>(&decButton),
                           static_cast<RAZ::Object*>(&incButton), static_cast<RAZ::Object*>(&pitchForm),
                           static_cast<RAZ::Object*>(&indexButtons[1]), static_cast<RAZ::Object*>(&indexButtons[0]),
                           static_cast<RAZ::Object*>(&ampEnvButton), static_cast<RAZ::Object*>(&tabButtonBox)})
        o->Detach();
    // The three pages are members of the strip or held by it, so the tab view lets go of them
    // before it is detached.
    modulators.Clear();
    modulators.Detach();
    for (RAZ::Object* section : {&mixSection, &voiceFxSection, &pitchSection, &modulatorSection})
        section->Detach();
}

// Rebinds everything from the focus group. It depends on no earlier binding, so it can run after a
// selection change, a toggle or a page change alike.
void Editor::ParamArea::OnUpdate()
{
    Sampler::Group* g = editor.selection.GetFocusGroup();
    // The order is the binding: the loop below ties these to parameters 0 to 3 of the set, so
    // moving an entry here would make a control edit another parameter.
    Tessaline::Control* params[4] = {&pitchControl, &reverseControl, &gainControl, &panControl};
    if (!g)
    {
        RAZ::Enable(ampEnvButton, false);
        ampEnvButton.Select(false);
        ampDisplay->Disconnect();
        modDisplay->Disconnect();
        lfoView.Update();
        for (Tessaline::Control* c : params)
            c->Disconnect();
        enableButton.Select(false);
        return;
    }
    const bool amp = g->AmpEnvEnabled();
    // Off, the switch still takes the press that turns the envelope on.
    RAZ::Enable(ampEnvButton, true);
    ampEnvButton.Select(amp);
    ampDisplay->Connect(*g, amp, 0);
    // The mod envelope has no switch in this strip, so it is passed as enabled. It and the LFO
    // view use the index remembered for their own page.
    modDisplay->Connect(*g, true, modulatorIndex[1]);
    lfoView.Connect(modulatorIndex[2]);
    for (u32 i = 0; i < 4; ++i)
        params[i]->Connect(*g->parameters, i, editor.selection);
    enableButton.Select(SliceEnabled(editor.engine, *g));
    indexButtons[0].Select(modulatorIndex[page] == 0);
    indexButtons[1].Select(modulatorIndex[page] == 1);
}

// Returns true for what it has used up and false for what should travel on.
bool Editor::ParamArea::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    Sampler::Group* focus = editor.selection.GetFocusGroup();
    // Which index button sent the message, 0 or 1, or -1 for another source.
    const s32 button = &source == &indexButtons[0] ? 0 : &source == &indexButtons[1] ? 1 : -1;
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // A right press is no click on these buttons: it goes on to the menus.
        if (!focus || !Tessaline::IsLeftPress(message)) return false;
        if (&source == &ampEnvButton)
        {
            Engine::Transaction step(editor.engine, Strova::MakeView(L"Toggle Amp Env"));
            // The new state comes from the focus group alone, so a mixed selection becomes uniform
            // with one press.
            const bool on = !focus->AmpEnvEnabled();
            for (const Reference<Strova::Object>& item : editor.selection.GetSelection())
                static_cast<Sampler::Group&>(*item.GetObject()).EnableAmpEnv(on);
            Update();
            return true;
        }
        if (&source == &enableButton)
        {
            Engine::Transaction step(editor.engine, Strova::MakeView(L"Enable Slice"));
            const bool on = !SliceEnabled(editor.engine, *focus);
            for (const Reference<Strova::Object>& item : editor.selection.GetSelection())
                editor.engine.Enable(static_cast<Sampler::Group&>(*item.GetObject()), on);
            Update();
            return true;
        }
        if (&source == &incButton || &source == &decButton)
        {
            editor.IncrementPitch(&source == &incButton ? 1.0f : -1.0f);
            return true;
        }
        if (button >= 0)
        {
            // The index is stored per page: choosing 2 on the LFO page leaves the Mod page on its
            // own choice.
            modulatorIndex[page] = u8(button);
            Update();
            return true;
        }
        return false;
    }
    if (message.key == kSelectMessage && (&source == &modulators || &source == modulators.pages.Get()))
    {
        // A message without an index reads as the largest value and is dropped by the range test,
        // so page stays within 0 to 2.
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        if (index > 2) return false;
        page = u8(index);
        // All three buttons are taken out first, so the box then holds just those of the new page:
        // the envelope switch for Amp, the two index buttons for Mod and LFO.
        for (RAZ::Object* o : {&ampEnvButton, &indexButtons[0], &indexButtons[1]})
            o->Detach();
        if (page == 0)
            Place(ampEnvButton, tabButtonBox, 0, 0, 1);
        else
            for (RAZ::Button& b : indexButtons)
                Place(b, tabButtonBox, 0, 0, 1);
        Update();
        // The message is passed on although it was used, because other receivers may need the page
        // change too.
        return false;
    }
    if (button >= 0)
    {
        if (const RAZ::Point* offset = RAZ::IsDrag(message))
        {
            // The modulation drag starts once the pointer has passed the threshold; shorter moves
            // are still used up below.
            if (focus && RAZ::IsInitiatingDrag(*offset, 2.0f))
            {
                // The entry of the current page is the one that counts: button 1 on the LFO page
                // gives the second LFO source, and the other entries stay empty. Page 0 has no
                // index buttons to drag from.
                const Key keys[3] = {Key(), page == 1 ? Sampler::kSrcModEnv[button] : Key(), page == 2 ? Sampler::kSrcLfo[button] : Key()};
                RAZ::Object* pages[3] = {ampDisplay.Get(), modDisplay.Get(), &lfoView};
                Sampler::StartModulationDrag(*focus, keys[page], *pages[page]);
            }
            return true;
        }
    }
    // A modulator was dropped on a control. The two identifiers travel as 32-bit numbers and are
    // turned back into keys here.
    if (message.key == Key(Tessaline::ControlDropAssign::kMessageKey))
    {
        const u32 a = RAZ::ReadArgument<u32>(message, Key("a"), 0), b = RAZ::ReadArgument<u32>(message, Key("b"), 0);
        Sampler::AddModulator(editor.selection, Key(a), Key(b));
        return true;
    }
    return false;
}
} // namespace Zirv
