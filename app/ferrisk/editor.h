#pragma once
// The granular engine's editor: the master volume, a navigation bar with the four page tabs
// ("Master", "Grain", "FX1", "FX2"; Page Up and Page Down walk them), Gate and Restart, and the
// pages of parameter strips in titled sections, some with a cycle editor. It edits the engine
// only through undoable steps and learns of engine changes by polling on the clock. Holding P
// auditions the sample. Its page is saved with the module. Main thread only.
#include "app/ferrisk/cycle_editor.h"
#include "app/ui/control.h"
#include "app/ui/hints.h"
#include "app/ui/shell/editor.h"
#include "engine/players/audition.h"
#include "ferrisk/engine.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/selector.h"

#include <vector>

namespace Ferrisk
{
class Editor : public Tessaline::Editor
{
public:
    static constexpr Strova::u32 kFlags = 16859986;
    static constexpr const wchar_t* kFilterModes[3] = {L"LP", L"BP", L"HP"};
    static constexpr Strova::Key kStateKey{"Ferrisk/Editor"};
    static constexpr Strova::System::KeyCode kAuditionKey = static_cast<Strova::System::KeyCode>(59); // P
    struct Private;

    // A parameter's control with its name, and the cycle editor below when it has a cycle.
    class ParamStrip : public Strova::RAZ::Object
    {
    public:
        // An empty strip keeps the page's layout even.
        explicit ParamStrip(Editor& editor);
        ParamStrip(Editor& editor, Strova::u32 parameter, Strova::Key hint, int cycle = -1);
        ~ParamStrip() override;

        Tessaline::Control control;
        Strova::RAZ::Object transport;
        Strova::RAZ::Object cycleBox;
        Strova::Reference<CycleEditor, false> cycle;
    };

    Editor(Engine& engine, Tessaline::Engine::Audition& audition);
    ~Editor() override;

    // Shows page 0 to 3 and selects its tab.
    void SelectPage(Strova::u32 page);
    // One step "Set Gate" switching the gate mode.
    void OnClickGate();
    Strova::u32 GetPage() const { return pages.GetIndex(); }

    void OnClock(float dt) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnReset() override;
    void OnEncode() const override;
    bool OnDecode(Strova::u32 changeContext) override;

    Engine& engine;
    Tessaline::Engine::Audition& audition;
    Zove::Param::Component& parameters;
    Strova::Reference<Tessaline::HintFile, false> hints;
    float masterLevel = 1.0f;
    Strova::u32 fxSeen[5] = {0, 0, 0, 0, 0};
    Strova::RAZ::Poti volume;
    Strova::Reference<Zove::Param::Component::Transaction, false> volumeEdit;
    Strova::RAZ::Object navigation;
    Strova::RAZ::Button tabs[4];
    Strova::RAZ::Object navigationRight;
    Strova::RAZ::Button gate;
    Strova::RAZ::Button restart;
    Strova::RAZ::Selector pages;
    Strova::RAZ::Button fxButtons[4];
    Strova::RAZ::Popup filterMode;
    std::vector<Strova::Reference<Strova::RAZ::Object>> built;
    std::vector<ParamStrip*> strips;
};

// Installs the editor as the module views' granular editor (done at start-up).
void InstallEditor();
} // namespace Ferrisk
