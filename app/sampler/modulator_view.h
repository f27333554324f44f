#pragma once
// The views of a group's modulators (envelopes, LFOs, tables): a display on top, the
// modulator's controls below, and a copy of the display as the cursor when the modulator is
// dragged onto the matrix or a parameter. The LFO view adds its sync popup and four controls.
// Main thread only.
#include "app/sampler/generic_control.h"
#include "app/sampler/selection.h"
#include "app/ui/control.h"
#include "app/ui/display.h"
#include "app/ui/hints.h"
#include "app/ui/lfo_display.h"

namespace Sampler
{
class ModulatorView : public Strova::RAZ::Object
{
public:
    ModulatorView(Selection& selection, const Strova::RAZ::Style& style);
    ~ModulatorView() override;

    // The display styled "DragCursor", unclipped, holding a copy of the display's content; the
    // bare display when it shows none.
    Strova::RAZ::Object& CreateDragCursor();
    // Which modulator of its kind the view shows.
    void Connect(u8 modulator);
    u8 GetModulator() const { return modulator; }

    Strova::Reference<Selection, false> selection;
    const Strova::RAZ::Style& style;
    Tessaline::Display display;
    Strova::RAZ::Object controls;
    u8 modulator = 0;
};

class LfoView : public ModulatorView
{
public:
    static constexpr const wchar_t* kSyncModes[3] = {L"Off", L"Sync", L"Lock"};

    LfoView(Selection& selection, Tessaline::HintFile& hints, const Strova::RAZ::Style& style);
    ~LfoView() override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // One step "Set Lfo Sync" on every selected group's LFO of this view.
    void SetSyncMode(u32 mode);

    Strova::Reference<Tessaline::LfoDisplay, false> lfo;
    Detail::GenericControl<Strova::RAZ::Popup> sync;
    Tessaline::Control parameters[4]; // shape, phase, speed, division
};

// Drags the group's modulation source (a matrix source key) from the object.
void StartModulationDrag(Group& group, Strova::Key source, Strova::RAZ::Object& from);
} // namespace Sampler
