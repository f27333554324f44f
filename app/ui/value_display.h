#pragma once
// The read-out of the parameter being hovered or edited, the small text-entry box placed over
// an object, and the undo label of a switch. Main thread only.
#include "engine/param_address.h"
#include "strova/core/function.h"
#include "strova/glx/glx.h"
#include "zove/param.h"

#include <optional>

namespace Tessaline
{
using WText = Strova::Array<wchar_t>;

// The name and the value text, dimmed to 0.75 until the first thing is shown.
class ValueDisplay : public Strova::RAZ::Object
{
public:
    ValueDisplay();
    ~ValueDisplay() override;

    void Display(const Zove::Param::Properties& properties, DSP::Integral32 value);
    void Display(const Engine::ParamRef& parameter);
    void Display(const Zove::Param::Component& component, Strova::u32 index);
    void Display(const WText& name, const WText& value);
    // The value as a percentage with one decimal: 0.1234 shows "12.3%"; a value that rounds
    // to zero shows "0.0%", without a sign.
    void DisplayPercent(const WText& name, float value);

    Strova::Reference<Strova::RAZ::Object> name;
    Strova::Reference<Strova::RAZ::Object> value;

    void OnClock(float) override;

private:
    void Show(const WText& nameText, WText&& valueText);
    void StopFollowing();

    // A parameter shown with its current value keeps showing it: an undo, a redo or a
    // controller may change the value after the edit that showed it.
    std::optional<Engine::ParamRef> followed;
    DSP::Integral32 shownValue;
};

// "Enable <name>" or "Disable <name>".
WText GetBoolTransactionString(const WText& name, bool value);

// A box in the style centred on the anchor (kept inside the anchor's window): the style's
// "Label" child shows the name when there is one, its "Value" child edits the text. Return
// hands the typed text to the completion, then the box goes; Escape only removes the box.
void BeginSetValue(const Strova::RAZ::Style& style, Strova::RAZ::Object& anchor, const WText& name, const WText& text,
                   const Strova::FnOfType<void(const WText&)>& completion);
} // namespace Tessaline
