#pragma once
#include "strova/core/signal.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"

namespace Zove
{
class ExtIn;
}

namespace Tessaline
{
namespace Engine
{
class Transport;
}

// The editor header's transport strip: restart, play, the tempo in beats per minute and the
// external-sync button. It follows the external input's state; while the transport follows
// the host, restart and play leave and the tempo field only shows the host's tempo.
// Main thread only.
class TransportView : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    class Private;

    // The external input is the one that owns the transport's state.
    TransportView(Engine::Transport& transport, Zove::ExtIn& extIn);
    ~TransportView() override;

    // Each does nothing while its button is out of a window (external sync).
    void Restart();
    void TogglePlay();

    void OnClock(float elapsed) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    Engine::Transport& transport;
    Zove::ExtIn& extIn;
    Strova::SignalListener<bool, float> transportListener;
    Strova::RAZ::Button syncButton;
    Strova::RAZ::Object group;
    Strova::RAZ::Button restartButton;
    Strova::RAZ::Button playButton;
    Strova::RAZ::DragEdit tempoField;
    // Beats per second, as last shown by the clock.
    float shownTempo = 0.0f;
};
} // namespace Tessaline
