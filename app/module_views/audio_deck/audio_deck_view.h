#pragma once
// The audio deck's editor: the current pattern's sample under a bar-and-beat timeline, trim
// markers, the sample's tempo or beat count, the engine with its quality and sync, the
// pattern's length, speed, pitch, gain and pan, and a level control over a stereo meter.
// Every pattern edit is one "Edit Pattern" step of the deck. Main thread.
#include "app/sampler/generic_control.h"
#include "app/ui/control.h"
#include "app/ui/sample_display.h"
#include "app/ui/shell/editor.h"
#include "dsp/views/sample_markers.h"
#include "engine/players/audio_deck.h"
#include "strova/core/signal.h"
#include "strova/glx/custom_drawable.h"
#include "strova/glx/form.h"
#include "strova/glx/grid.h"
#include "strova/glx/menu.h"
#include "strova/glx/viewport.h"

#include <optional>

namespace Tessaline
{
namespace Engine
{
class PeakInfoImpl;
}

class AudioDeckView : public Editor
{
public:
    using DragControl = Sampler::Detail::GenericControl<Strova::RAZ::DragEdit>;
    using PopupControl = Sampler::Detail::GenericControl<Strova::RAZ::Popup>;
    using Meter = Strova::ObjectOf<Strova::Array<float>>;
    struct Private;

    static constexpr const wchar_t* kModes[2] = {L"Free", L"Sync"};
    static constexpr const wchar_t* kEngines[2] = {L"Audio", L"Drenn"};
    static constexpr const wchar_t* kQualityModes[3] = {L"High", L"Standard", L"Draft"};
    // Above the toolkit's selected state (3000).
    static constexpr int kActivePriority = 3001;

    explicit AudioDeckView(Engine::AudioDeck& deck);
    ~AudioDeckView() override;

    void OnClock(float seconds) override;
    void OnAttachWindow() override { Editor::OnAttachWindow(); }
    void OnDetachWindow() override { Editor::OnDetachWindow(); }
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnReset() override {}
    void OnEncode() const override;
    bool OnDecode(Strova::u32 changeContext) override;
    void OnGetSupportedFileTypes(FileTypes& types) const override;

    bool IsTrimming() const { return trim->CheckState(Strova::RAZ::Object::kSelected); }
    bool HoldsEdit() const { return !record.IsNull(); }
    // The pattern of the current index.
    Engine::AudioDeck::Pattern& GetCurrentPattern() const;

    Zove::ExtIn* ext;
    Strova::SignalListener<bool, float> transport;
    Engine::AudioDeck& deck;
    Engine::PeakInfoImpl* peaks = nullptr;
    Strova::u32 current = 0;
    Engine::AudioDeck::PatternRef playing;
    // True: the BPM stays when the region changes; false: the beat count does.
    bool lockBpm = false;
    Strova::Reference<Strova::Object, false> sheet;
    Strova::Reference<Strova::RAZ::Object> header, path;
    Strova::Reference<Strova::RAZ::Button> play;
    Strova::Reference<DragControl> beats, bpm;
    Strova::Reference<Strova::RAZ::Button> trim;
    Strova::Reference<Strova::RAZ::Button> locks[2];
    Strova::Reference<Strova::RAZ::Grid> timelineGrid;
    Strova::Reference<Strova::RAZ::ViewPort> timeline;
    Strova::Reference<Strova::RAZ::Object> timelineContent;
    Strova::Reference<SampleDisplay> display;
    Strova::Reference<DSP::SampleDisplay::Markers> markers;
    Strova::RAZ::Grid* displayGrid;
    Strova::Reference<Strova::RAZ::Object> controls;
    Strova::Reference<Strova::RAZ::Detail::CustomDrawable> engineGraphic;
    Strova::Reference<Strova::RAZ::Popup> enginePopup, qualityPopup;
    Strova::Reference<Strova::RAZ::TabGroup> tabs;
    Strova::Reference<Strova::RAZ::Object> timePage, mixPage;
    Strova::Reference<PopupControl> mode;
    Strova::Reference<DragControl> length, speed, pitch, gain, pan;
    Strova::Reference<Strova::RAZ::Object> gainSection;
    Strova::Reference<Meter> meter;
    Strova::Reference<Control> level;
    // The level control's widget that holds the meter.
    Strova::Reference<Strova::RAZ::Object> dressedLevel;
    double playheadOffset = 0.0;
    // The open "Edit Pattern" of a field or marker drag.
    Engine::AudioDeck::EditRecord record;
    // The engine logo last drawn, kept while the graphic shows it.
    bool drennShown = false;
};

// The module must be the audio deck; any other module gets the null object.
Strova::Object& CreateAudioDeckView(Engine::Module& module);
} // namespace Tessaline
