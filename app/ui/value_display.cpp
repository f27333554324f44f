/*
 * Shows a parameter's name and value text, and opens a small box for typing a value. Each way of
 * displaying something ends in Show, which sets both texts and lifts the initial dimming. Only a
 * ParamRef is followed: OnClock then polls it and rewrites the value text when it changes, until
 * content of another kind stops that. BeginSetValue works apart from the display and hands the
 * typed text to its caller's completion.
 */
#include "app/ui/value_display.h"

#include "app/ui/styles.h"
#include "strova/core/convert.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/scenes.h"
#include "strova/glx/style_record.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

#include <algorithm>
#include <cmath>

namespace Tessaline
{
using namespace Strova;

namespace
{
constexpr RAZ::Text::Clip kClipRight = 1;

WText Wide(const char* text)
{
    WText out;
    for (; *text; ++text)
        out.Push(static_cast<wchar_t>(*text));
    return out;
}

WText Join(const char* head, const WText& tail)
{
    WText out = Wide(head);
    for (wchar_t c : tail)
        out.Push(c);
    return out;
}

const RAZ::Style& Child(const RAZ::Style& style, const char* id)
{
    return *RAZ::Detail::ChildStyle(style, Key(std::string_view(id)));
}

// Falls back to the shared null style while styles is null, so a display can be built without
// them.
const RAZ::Style& DisplayStyle()
{
    return styles ? *styles->headerValueDisplay : *Strova::Detail::NullInstance<RAZ::Style>::instance;
}

// value x 100 to the nearest tenth.
WText FormatPercent(float value)
{
    // Counts in tenths of a percent, so a single rounding settles the shown digit: 0.0567 becomes
    // 56.7, then 57, and prints as 5.7%.
    double tenths = std::nearbyint(double(value) * 1000.0);
    if (tenths == 0.0) tenths = 0.0; // no "-0.0%"
    WText text = Strova::ToWString(tenths / 10.0, 1);
    text.Push(L'%');
    return text;
}

// The entry box. Its field calls back from inside its own handler and then leaves the box,
// so the box goes at the next clock tick rather than under the field's feet.
class ValueEntry final : public RAZ::Object
{
public:
    void Finish()
    {
        finished = true;
        EnableOnClock(true);
    }
    void OnClock(float) override
    {
        if (!finished) return;
        // The clock is stopped first, so nothing touches the box once it has detached.
        EnableOnClock(false);
        Detach();
    }
    bool finished = false;
};

// Half a length to the nearest whole point, an exact half to the even neighbour.
float Half(float length) { return std::nearbyint(length / 2.0f); }
} // namespace

ValueDisplay::ValueDisplay()
    : name(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
      value(new (*Strova::Detail::kStandardAllocator) RAZ::Object())
{
    EnableMouse(false, false);
    const RAZ::Style& style = DisplayStyle();
    SetStyle(style);
    name->SetStyle(Child(style, "param"));
    value->SetStyle(Child(style, "value"));
    RAZ::SetTextClip(*name, kClipRight);
    RAZ::SetText(*name, Wide("Value"));
    name->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    RAZ::SetText(*value, Wide("0.0%"));
    value->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    name->SetParent(*this);
    value->SetParent(*this);
    // Show clears this under the same empty key, which ends the dimming.
    RAZ::SetOpacity(*this, Key(), 0.75f);
    EnableAutoFit(false, true, false);
}

ValueDisplay::~ValueDisplay() = default;

void ValueDisplay::Show(const WText& nameText, WText&& valueText)
{
    RAZ::SetText(*name, nameText);
    RAZ::SetText(*value, std::move(valueText));
    ClearMod(Key());
}

// Does nothing when no parameter is followed, so the clock is switched off only where Display
// switched it on for one.
void ValueDisplay::StopFollowing()
{
    if (!followed) return;
    followed.reset();
    EnableOnClock(false);
}

void ValueDisplay::Display(const Zove::Param::Properties& properties, DSP::Integral32 v)
{
    StopFollowing();
    Show(properties.GetName(), properties.GetValueLabel(v));
}

void ValueDisplay::Display(const Engine::ParamRef& parameter)
{
    // One read serves both the label and the later comparison, so a change arriving after it still
    // differs from shownValue at the next tick.
    shownValue = parameter.GetValue();
    Show(parameter.GetProperties().GetName(), parameter.GetProperties().GetValueLabel(shownValue));
    // Tested before followed is assigned: going straight from one parameter to another leaves the
    // clock running instead of enabling it again.
    if (!followed) EnableOnClock(true);
    followed = parameter;
}

void ValueDisplay::OnClock(float)
{
    if (!followed) return;
    const DSP::Integral32 now = followed->GetValue();
    // Without a change no label is built and no text is set, which keeps an idle tick cheap.
    if (now == shownValue) return;
    shownValue = now;
    RAZ::SetText(*value, followed->GetProperties().GetValueLabel(now));
}

void ValueDisplay::Display(const Zove::Param::Component& component, u32 index)
{
    Display(Engine::ParamRef(component, index));
}

void ValueDisplay::Display(const WText& nameText, const WText& valueText)
{
    StopFollowing();
    // Show takes the value text as an rvalue, so the caller's text is copied here.
    Show(nameText, WText(valueText));
}

void ValueDisplay::DisplayPercent(const WText& nameText, float v)
{
    StopFollowing();
    Show(nameText, FormatPercent(v));
}

WText GetBoolTransactionString(const WText& name, bool value) { return Join(value ? "Enable " : "Disable ", name); }

void BeginSetValue(const RAZ::Style& style, RAZ::Object& anchor, const WText& name, const WText& text,
                   const FnOfType<void(const WText&)>& completion)
{
    RAZ::Object& foreground = anchor.GetWindow().GetForeground();
    Reference<ValueEntry> container(new (*Strova::Detail::kStandardAllocator) ValueEntry());
    container->SetStyle(style);
    // The field's callbacks hold the box weakly and check it before use, since it may be gone by
    // the time they run.
    Strova::Detail::WeakReference<RAZ::Object> weak(*container);
    if (!name.Empty())
    {
        Reference<RAZ::Label> label(new (*Strova::Detail::kStandardAllocator) RAZ::Label(name.GetView(), 0));
        label->SetStyle(Child(style, "Label"));
        label->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        label->SetParent(*container);
    }
    auto detach = [weak] {
        if (!RAZ::Detail::IsNull(*weak)) static_cast<ValueEntry&>(*weak).Finish();
    };
    RAZ::TextEdit& edit = RAZ::Detail::BeginTextEdit(
        foreground, Child(style, "Value"), text.GetView(),
        [completion, detach](const WText& typed) {
            completion(typed);
            detach();
        },
        [](const WText&) {}, detach);
    edit.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    edit.SetParent(*container);
    // The box is laid out now because its place depends on the measured size read just below.
    RAZ::Detail::UpdateNow(*container);

    const RAZ::Rect at = RAZ::GetAbsRect(anchor);
    const RAZ::Size measured = container->layoutData.measured;
    const RAZ::Size room = foreground.GetRect().size;
    // Capped to the room so that room minus size cannot go negative: a box 300 wide in a
    // foreground 200 wide is left with 0 as its only x.
    const float w = std::min(measured.width, room.width), h = std::min(measured.height, room.height);
    // An anchor at 100 that is 50 wide and a box 80 wide give 100 + 25 - 40 = 85. A result below 0
    // is pulled back to 0 by the clamp.
    float x = at.origin.x + Half(at.size.width) - Half(measured.width);
    float y = at.origin.y + Half(at.size.height) - Half(measured.height);
    x = std::min(std::max(x, 0.0f), room.width - w);
    y = std::min(std::max(y, 0.0f), room.height - h);
    container->SetPosition(RAZ::Point(x, y));
    container->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
    container->SetParent(foreground);
    RAZ::Enter(*container, RAZ::kEnterFade);
}
} // namespace Tessaline
