#pragma once
// The "Audio" and "MIDI" pages of the standalone program's preferences dialog. They read the
// device state from the instance's audio host and write every change through the instance,
// which applies it and keeps it in the instance's settings. Laid out on the first attach (or
// the first update, when earlier), refilled on every update. Main thread only.
#include "quib/kit/graphics.h"
#include "quib/kit/prefs_dialog.h"
#include "strova/core/array.h"
#include "strova/core/sequence.h"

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
    // A row of a channel list: the name at that index.
    static Strova::RAZ::Object& OnCreateItem(Strova::u32 index, const Strova::Array<Strova::Array<wchar_t>>& names);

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
    // A row of a port list: the port name at that index of the table.
    static Strova::RAZ::Object& OnCreateItem(Strova::u32 index,
                                             const Strova::Sequence<Strova::Array<wchar_t>, Strova::u32>& ports);

    Quib::PropertyTabs portTabs;
    Quib::VectorScroller inputList;
    Quib::VectorScroller outputList;
    // The grey line over an empty list: no ports, or no MIDI service at all.
    Strova::RAZ::Object emptyNotes[2];
    bool updating = false;
    bool attached = false;
};

// The pages, owned by the dialog.
AudioDialog& CreateAudioDialog(Quib::PrefsDialog& dialog);
MidiDialog& CreateMidiDialog(Quib::PrefsDialog& dialog);
} // namespace Tessaline
