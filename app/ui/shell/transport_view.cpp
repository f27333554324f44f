/*
 * Connects the strip's widgets to the transport in both directions. Presses and tempo edits arrive
 * in OnMessage and become calls on the transport or the external input; nothing there changes a
 * button's look. The look follows from state: the transport's notification requests an update, and
 * OnUpdate reads the external input again and sets the widgets from it. OnClock additionally polls
 * the tempo. The external input holds beats per second and the field beats per minute, so each
 * crossing converts by 60.
 */
#include "app/ui/shell/transport_view.h"
#include "app/ui/presses.h"

#include "app/ui/hints.h"
#include "engine/groups/transport.h"
#include "strova/core/convert.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/log.h"
#include "strova/glx/standard_messages.h"
#include "zove/ext_in.h"

#include <algorithm>

namespace Tessaline
{
using namespace Strova;

const ObjectClass TransportView::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<TransportView>::value,
                                             "Tessaline::TransportView", Key("Tessaline::TransportView"));

namespace
{
constexpr Key kRestart("Restart"), kPlay("Play"), kTempo("Tempo"), kEXT("EXT"), kBPM("BPM");

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }
// A missing block gives the null style, so the result can be dereferenced in any case.
const RAZ::Style& Child(const RAZ::Style& style, Key name) { return *style.QueryChildByID(name, &NullStyle()); }

void AlignNearFit(RAZ::Object& object)
{
    object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
}
} // namespace

class TransportView::Private
{
public:
    static void OnNotification(TransportView& view) { view.Update(); }
    static void EnableExternalSync(TransportView&, bool) {}
    // Beats per second to beats per minute: 2.25 gives 135.
    static float ShownBPM(const TransportView& view) { return view.extIn.tempo * 60.0f; }
};

TransportView::TransportView(Engine::Transport& transport_, Zove::ExtIn& extIn_) : transport(transport_), extIn(extIn_)
{
    m_class = &kObjectType;
    // Restart and play sit in a group of their own so that they leave and come back as one. The
    // group is parented before the tempo field and the sync button, which makes it the first in
    // the strip.
    group.SetParent(*this);
    restartButton.SetParent(group);
    playButton.SetParent(group);
    tempoField.SetParent(*this);
    syncButton.SetParent(*this);
    for (RAZ::Object* child : {&group, static_cast<RAZ::Object*>(&restartButton), static_cast<RAZ::Object*>(&playButton),
                               static_cast<RAZ::Object*>(&tempoField), static_cast<RAZ::Object*>(&syncButton)})
        AlignNearFit(*child);

    tempoField.SetRange(1.0f, 999.0f, 0.0f);
    tempoField.SetPrecision(1);
    // Text that reads as no number (0) is no tempo: it keeps the field's value, so nothing is
    // sent and the field shows the tempo again, instead of the bottom end of the range.
    tempoField.SetTextConverter(tempoField.valueToText,
                                [this](const Array<wchar_t>& text)
                                {
                                    const float typed = ToFloat(text.GetView());
                                    // The test is on the value, so "-0.0" keeps the tempo just as
                                    // "abc" does, while "0.25" goes through and is left to the
                                    // field's range.
                                    return typed != 0.0f ? typed : tempoField.GetValue();
                                });
    tempoField.SetSensitivity(6.0f);
    tempoField.SetDefault(120.0f);
    SetHint(tempoField, HintFile::Retrieve(kTessalineHintsTxt), kBPM);

    // The signal's arguments are ignored: OnUpdate reads the state from the external input, so
    // several notifications before one update do no harm.
    transportListener = [this](bool, float) { Private::OnNotification(*this); };
    extIn.AttachTransportListener(transportListener);
    // Brings the widgets to the current state without waiting for a first notification.
    Update();
}

TransportView::~TransportView()
{
    // The listener's function holds this view, so it leaves the signal before anything is taken
    // apart. The children are members and are detached before they are destroyed with the view.
    transportListener.Leave();
    restartButton.Detach();
    playButton.Detach();
    group.Detach();
    tempoField.Detach();
    syncButton.Detach();
}

void TransportView::Restart()
{
    if (restartButton.HasWindow()) extIn.Restart();
}

void TransportView::TogglePlay()
{
    // Asks for the opposite of the current state: playing 0 gives Play(true).
    if (playButton.HasWindow()) transport.Play(extIn.playing == 0);
}

// True means the view took the message. A press on restart or play is taken even when the button
// has no window and the call does nothing.
bool TransportView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // A right press is no click on the buttons: it goes on to the menus.
        if (!IsLeftPress(message)) return false;
        if (&source == &restartButton)
            Restart();
        else if (&source == &playButton)
            TogglePlay();
        else if (&source == &syncButton)
            transport.EnableExternalSync(!extIn.ExternalSyncEnabled());
        else
            return false;
        return true;
    }
    if (message.key == RAZ::Keys::kTransaction && &source == &tempoField)
    {
        const float value = tempoField.GetValue();
        // The transport's limits apply here, not the field's: 999.95 becomes 999.9, then 16.665
        // beats per second. For 0 nothing is sent, and the update writes the current tempo back
        // into the field.
        if (value != 0.0f)
            transport.SetTempo(Engine::Transport::ToBeatsPerSecond(
                std::clamp(value, Engine::Transport::kMinimumBPM, Engine::Transport::kMaximumBPM)));
        else
            Update();
        return true;
    }
    return false;
}

void TransportView::OnSetStyle(const RAZ::Style& style)
{
    // Restart and play take their blocks from the strip's own style, although their parent is the
    // group.
    restartButton.SetStyle(Child(style, kRestart));
    playButton.SetStyle(Child(style, kPlay));
    tempoField.SetStyle(Child(style, kTempo));
    syncButton.SetStyle(Child(style, kEXT));
}

void TransportView::OnClock(float)
{
    const float tempo = extIn.tempo;
    // The field is written only when the tempo differs from the last one the clock showed, not on
    // each tick. The stored copy starts at 0, so the first nonzero tempo gets through.
    if (tempo == shownTempo) return;
    shownTempo = tempo;
    tempoField.SetValue(tempo * 60.0f);
}

void TransportView::OnUpdate()
{
    RAZ::Log(Debug::kLogMessage, "TransportView::OnUpdate");
    if (extIn.ExternalSyncEnabled())
    {
        tempoField.Enable(false);
        syncButton.Select(true);
        // Once the exit is finished the group is out of the strip, and without a window Restart
        // and TogglePlay do nothing.
        RAZ::Exit(group, true);
    }
    else
    {
        playButton.Select(extIn.playing != 0);
        tempoField.Enable(true);
        syncButton.Select(false);
        // A finished exit took the group out of the strip: it comes back in front.
        if (&group.GetParent() != this) group.InsertBefore(tempoField);
        // If sync ends while the exit is still running, the group still has its parent and keeps
        // its place; the enter alone brings it back.
        RAZ::Enter(group, RAZ::kEnterFade | RAZ::kEnterSize);
    }
    // Runs in both modes, so the disabled field goes on showing the host's tempo.
    tempoField.SetValue(Private::ShownBPM(*this));
}
} // namespace Tessaline
