#pragma once
#include "app/ui/control.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/poti.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"

#include <type_traits>

// The labelled control of the Sampler V3 panels: a container that shows its caption through
// its own style and holds one widget (pop-up, knob or button) placed and styled from the
// product control style's entry for the widget's kind. It binds itself to nothing: its owner
// sets the widget and answers its messages. Main thread only.
namespace SamplerV3::Detail
{
template <class W> class GenericControl : public Strova::RAZ::Object
{
public:
    explicit GenericControl(const Strova::ArrayViewOfType<const wchar_t>& caption)
        : widget(MakeWidget()), caption(caption)
    {
        Strova::RAZ::SetText(*this, this->caption);
        widget->SetParent(*this);
        widget->SetAlignment(Strova::RAZ::kPositioningFloat, Strova::RAZ::kOrientationCenter,
                             Strova::RAZ::kOrientationCenter);
    }
    ~GenericControl() override { widget->Detach(); }

    void OnSetStyle(const Strova::RAZ::Style& style) override
    {
        const Tessaline::Detail::ControlStyle& compiled = Tessaline::Detail::ControlStyle::Of(style);
        const Tessaline::Detail::ControlStyle::Entry& entry = compiled.entries[kEntry];
        widget->SetAlignment(Strova::RAZ::kPositioningFloat, entry.horizontal, entry.vertical);
        widget->SetStyle(*entry.style);
    }

    W& GetWidget() const { return *widget; }

    // Knob 0, drag field 1, pop-up 2, button 3: the control style's entries.
    static constexpr unsigned kEntry = std::is_same_v<W, Strova::RAZ::Poti> ? 0u
                                       : std::is_same_v<W, Strova::RAZ::Popup> ? 2u
                                                                               : 3u;

private:
    static Strova::Reference<W, false> MakeWidget()
    {
        if constexpr (std::is_same_v<W, Strova::RAZ::Poti>)
            return Strova::Reference<W, false>(new (Strova::Detail::Heap()) W(Strova::Key()));
        else
            return Strova::Reference<W, false>(new (Strova::Detail::Heap()) W());
    }

    Strova::Reference<W, false> widget;
    Strova::Array<wchar_t> caption;
};

using PopupControl = GenericControl<Strova::RAZ::Popup>;
using PotiControl = GenericControl<Strova::RAZ::Poti>;
using ButtonControl = GenericControl<Strova::RAZ::Button>;

// "On" and selected, or "Off" and not.
void Enable(ButtonControl& control, bool on);
} // namespace SamplerV3::Detail
