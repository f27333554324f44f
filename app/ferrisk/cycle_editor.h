#pragma once
// The cycle editor under a granular strip: a shape popup and the amount and speed sliders of
// one cycle of the engine. It only mirrors the engine, polled on the clock, so undo and presets
// show within one tick; each gesture is one undo step. Main thread only.
#include "app/ui/hints.h"
#include "ferrisk/engine.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/poti.h"

namespace Ferrisk
{
class CycleEditor : public Strova::RAZ::Object
{
public:
    static constexpr const wchar_t* st_label[2] = {L"Amount", L"Speed"};
    static constexpr const wchar_t* kShapeItems[5] = {L"Bi", L"Tri", L"Flip", L"Sine", L"Random"};

    // The style is the strip's "Cycle" element.
    CycleEditor(Engine& engine, Strova::u8 cycle, Tessaline::HintFile& hints, const Strova::RAZ::Style& style);
    ~CycleEditor() override;

    void OnClock(float dt) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // A slider's stage: 0 opens the cycle's record, 1 writes the value, 2 and 3 close it.
    void OnSliderAction(Strova::RAZ::Poti& slider, Strova::u32 stage, Strova::u32 binding);
    // One step "Set Cycle Shape".
    void SetShape(Strova::u32 shape);

    Strova::Reference<Engine, false> engine;
    CycleSet& cycles;
    Strova::u8 index;
    Strova::RAZ::Popup shape;
    Strova::RAZ::Poti amount;
    Strova::RAZ::Poti speed;
    Cycle shown;
    Strova::Reference<Zove::Component::Record, false> record;
};

// Whether two cycles show alike: their fields, not their padding.
bool SameCycle(const Cycle& a, const Cycle& b);
} // namespace Ferrisk
