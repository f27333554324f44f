#pragma once
// The "Audio" and "MIDI" pages of the standalone program's preferences dialog: their widgets
// and first state. The main view's page handlers (PrefsPageHandlers, app/ui/shell_hooks.h)
// lay them out on the first attach, fill them on every update and apply the user's choices.
// Main thread only.
#include "quib/kit/graphics.h"
#include "quib/kit/prefs_dialog.h"
#include "strova/core/array.h"

namespace Tessaline
{
class AudioDialog : public Quib::PrefsDialog::Page
{
public:
    static const Strova::ObjectClass kObjectType;
    explicit AudioDialog(Quib::PrefsDialog& dialog);
    ~AudioDialog() override;

    void OnAttachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Strova::Array<Strova::Array<wchar_t>> inputNames;
    Strova::Array<Strova::Array<wchar_t>> outputNames;
    Quib::PropertyForm deviceForm;
    Quib::PopupRow deviceRow;
    Quib::PopupRow rateRow;
    Quib::PopupRow latencyRow;
    Quib::ActionButton controlPanel;
    Quib::PropertyTabs channelTabs;
    Quib::VectorScroller inputList;
    Quib::VectorScroller outputList;
    // Set while the page itself changes list selections.
    bool updating = false;
    bool attached = false;
};

class MidiDialog : public Quib::PrefsDialog::Page
{
public:
    static const Strova::ObjectClass kObjectType;
    explicit MidiDialog(Quib::PrefsDialog& dialog);
    ~MidiDialog() override;

    void OnAttachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Quib::PropertyTabs portTabs;
    Quib::VectorScroller inputList;
    Quib::VectorScroller outputList;
    bool updating = false;
    bool attached = false;
};

// The pages, owned by the dialog.
AudioDialog& CreateAudioDialog(Quib::PrefsDialog& dialog);
MidiDialog& CreateMidiDialog(Quib::PrefsDialog& dialog);
} // namespace Tessaline
