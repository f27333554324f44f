#pragma once
// The scope's editor: one channel's recent peaks as a scrolling waveform between the channel
// buttons and the eight window buttons. Clicking the waveform switches the module on or off,
// which freezes or releases the picture. Main thread.
#include "app/ui/shell/editor.h"
#include "dsp/views/waveform_display.h"
#include "dsp/waveform.h"
#include "strova/file/property_set.h"
#include "strova/glx/grid.h"
#include "strova/glx/viewport.h"

namespace Tessaline
{
namespace Engine
{
class Scope;
}

class ScopeView : public Editor
{
public:
    struct Private;
    static constexpr Strova::u32 kEntries = 1024;
    static constexpr Strova::Key kChannelKey{"Channel"};
    static constexpr const wchar_t* kButtonLabels[10] = {L"L", L"R", L"16", L"8", L"4", L"2", L"1", L"/2", L"/4", L"/8"};
    static constexpr float kWindowSizes[8] = {16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f};

    // What the waveform display draws: 1024 (highest, lowest) entries at the display rate.
    class PeakTable : public DSP::Waveform
    {
    public:
        explicit PeakTable(float rate) : rate(rate) {}
        float GetSampleRate() const override { return rate; }
        Strova::ArrayViewOfType<const float> GetSample() const override { return {}; }
        Strova::ArrayViewOfType<const Peak> GetPeaks() const override { return {entries, kEntries}; }

        float rate;
        Peak entries[kEntries] = {};
    };

    explicit ScopeView(Engine::Scope& scope);
    ~ScopeView() override;

    void OnClock(float seconds) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Strova::RAZ::Object& GetButton(Strova::u32 index) const { return *buttons[index]; }
    DSP::WaveformDisplay& GetDisplay() const { return *display; }
    const PeakTable* GetTable() const { return table.IsNull() ? nullptr : table.Get(); }

    Engine::Scope& scope;
    Strova::File::PropertySet::Listener listener;
    Strova::u8 channel = 0;
    float displayRate = 0.0f;
    Strova::Reference<PeakTable> table;
    Strova::Reference<Strova::RAZ::Object> leftPanel, rightPanel;
    Strova::Reference<Strova::RAZ::Object> buttons[10];
    Strova::Reference<Strova::RAZ::ViewPort> viewport;
    Strova::Reference<DSP::WaveformDisplay> display;
    Strova::Reference<Strova::RAZ::Grid> grid;

    // What the display was last filled from.
    struct Shown
    {
        Strova::u32 written = ~0u;
        Strova::u8 channel = 0xFF;
        float windowSize = 0.0f;
        const PeakTable* table = nullptr;
        bool operator==(const Shown&) const = default;
    };
    Shown shown;
};

// The module must be the scope; any other module gets the null object.
Strova::Object& CreateScopeView(Engine::Module& module);
} // namespace Tessaline
