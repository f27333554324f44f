#pragma once
// The granular engine's editor: the master volume, a navigation bar with the four page tabs
// ("Master", "Grain", "FX1", "FX2"; Page Up and Page Down walk them), Gate and Restart, and the
// pages of parameter strips in titled sections, some with a cycle editor. It edits the engine
// only through undoable steps and learns of engine changes by polling on the clock. Holding P
// auditions the sample. The sample display above shows the loop with its markers, the
// modulated loop and the position recorder's handles. Its display view and page are saved
// with the module. Main thread only.
#include "app/ferrisk/cycle_editor.h"
#include "app/ferrisk/graphics.h"
#include "app/ui/control.h"
#include "app/ui/hints.h"
#include "app/ui/sample_display.h"
#include "dsp/views/sample_markers.h"
#include "app/ui/shell/editor.h"
#include "engine/players/audition.h"
#include "ferrisk/engine.h"
#include "strova/core/object_of.h"
#include "strova/glx/form.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/scroller.h"
#include "strova/glx/selector.h"

#include <limits>
#include <vector>

namespace Ferrisk
{
struct ChordMemory;

class Editor : public Tessaline::Editor
{
public:
    static constexpr Strova::u32 kFlags = 16859986;
    static constexpr const wchar_t* kFilterModes[3] = {L"LP", L"BP", L"HP"};
    static constexpr Strova::Key kStateKey{"Ferrisk/Editor"};
    static constexpr Strova::System::KeyCode kAuditionKey = static_cast<Strova::System::KeyCode>(59); // P
    static constexpr Strova::u8 kNoRow = 21;
    struct Private;
    class PosRecorder;

    // A parameter's control with its name, and the cycle editor below when it has a cycle.
    class ParamStrip : public Strova::RAZ::Object
    {
    public:
        // An empty strip keeps the page's layout even.
        class ModRing;

        explicit ParamStrip(Editor& editor);
        // ring: the modulator row recorded on the strip's ring, kNoRow for none.
        ParamStrip(Editor& editor, Strova::u32 parameter, Strova::Key hint, Strova::u8 ring = kNoRow, int cycle = -1);
        ~ParamStrip() override;

        Editor& editor;
        Tessaline::Control control;
        Strova::RAZ::Object spacer; // gives toggles a knob's height
        Strova::RAZ::Object transport;
        Strova::RAZ::Object cycleBox;
        Strova::Reference<CycleEditor, false> cycle;
        Strova::Reference<ModRing, false> ring;
        // The Pitch strip gives every tab its width.
        bool pitch = false;
    };

    Editor(Engine& engine, Tessaline::Engine::Audition& audition);
    ~Editor() override;

    // Shows page 0 to 3 and selects its tab.
    void SelectPage(Strova::u32 page);
    // One step "Set Gate" switching the gate mode.
    void OnClickGate();
    Strova::u32 GetPage() const { return pages.GetIndex(); }
    // True while the loop's start or length is modulated (recorded, or being recorded).
    bool IsPositionModulated() const { return positionModulated; }

    void OnClock(float dt) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnReset() override;
    void OnEncode() const override;
    bool OnDecode(Strova::u32 changeContext) override;
    void OnGetSupportedFileTypes(FileTypes& types) const override;

    Engine& engine;
    Tessaline::Engine::Audition& audition;
    Zove::Param::Component& parameters;
    ModulatorSet& modulators;
    Strova::u32 modulatorsSeen;
    const ChordMemory& chords;
    Strova::u32 chordsSeen;
    Strova::Reference<Tessaline::HintFile, false> hints;
    Strova::Reference<Graphics> graphics;
    float masterLevel = 1.0f;
    Strova::u32 fxSeen[5] = {0, 0, 0, 0, 0};
    Strova::Reference<Strova::RAZ::Object> presetMenu;
    Strova::RAZ::Poti volume;
    Strova::Reference<Zove::Param::Component::Transaction, false> volumeEdit;
    // 16 grain levels, refreshed every tick; the grain display holds them under the empty key.
    Strova::Reference<Strova::ObjectOf<Strova::Array<float>>, false> grainLevels;
    // The meter's peaks and over holds of the last drawn volume meter (NaN: none drawn yet).
    static constexpr float kUnseen = std::numeric_limits<float>::quiet_NaN();
    float meterSeen[4] = {kUnseen, kUnseen, kUnseen, kUnseen};
    Strova::RAZ::Object grainDisplay;
    Tessaline::SampleDisplay display;
    Strova::RAZ::Object rulerContent; // before the ruler, which holds it
    Strova::RAZ::ViewPort ruler{true, false, true};
    Strova::Reference<DSP::SampleDisplay::Markers, false> loopMarkers;
    Strova::Reference<DSP::SampleDisplay::Markers, false> modulatedMarkers;
    Strova::Reference<DSP::SampleDisplay::NameDisplay, false> nameDisplay;
    Strova::RAZ::Button auditionButton;
    // The "Set Range" step of a loop-marker drag and its two parameter edits.
    Strova::Reference<Zove::Internal::NetworkTransaction, false> rangeStep;
    Strova::Reference<Zove::Param::Component::Transaction, false> rangeEdits[2];
    Strova::RAZ::Object navigation;
    Strova::RAZ::Button tabs[4];
    Strova::RAZ::Object navigationRight;
    Strova::RAZ::Button gate;
    Strova::RAZ::Button restart;
    Strova::RAZ::Selector pages;
    Strova::RAZ::Button fxButtons[4];
    Strova::RAZ::Popup filterMode;
    Strova::RAZ::ScrollerType<Strova::RAZ::List> chordList;
    std::vector<Strova::Reference<Strova::RAZ::Label>> chordItems;
    bool positionModulated = false;
    // "SampleDisplay" > "ModulatedMarkers", worn while the loop is modulated.
    const Strova::RAZ::Style* modulatedStyle = nullptr;
    Strova::Reference<PosRecorder, false> recorder;
    // Every ring of the editor: each adds itself when built and leaves when destroyed.
    std::vector<ParamStrip::ModRing*> rings;
    std::vector<Strova::Reference<Strova::RAZ::Object>> built;
    std::vector<ParamStrip*> strips;
};

// Installs the editor as the module views' granular editor (done at start-up).
void InstallEditor();
} // namespace Ferrisk
