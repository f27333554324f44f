#pragma once
// A captioned widget: one inner widget of type W, placed and styled from the product's control
// style of its kind, and a caption drawn by the control's own style. Used for the LFO view's
// sync popup, the slicer's captioned buttons and the audio deck's value fields. Main thread only.
#include "app/ui/control.h"
#include "strova/data/dynamic.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/poti.h"
#include <type_traits>

namespace Sampler::Detail
{
// The control-style entry of a widget type: Poti 0, DragEdit 1, Popup 2, Button 3.
template <class W> constexpr Strova::u32 ControlStyleKind()
{
    if constexpr (std::is_base_of_v<Strova::RAZ::DragEdit, W>)
        return 1;
    else if constexpr (std::is_base_of_v<Strova::RAZ::Poti, W>)
        return 0;
    else if constexpr (std::is_base_of_v<Strova::RAZ::Popup, W>)
        return 2;
    else
    {
        static_assert(std::is_base_of_v<Strova::RAZ::Button, W>, "a labelled control holds a button, popup, poti or drag field");
        return 3;
    }
}

// Where an object keeps its text: the text type with the empty key.
inline Strova::Address CaptionAddress()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::RAZ::Text>(), Strova::Key());
}

template <class W> class GenericControl : public Strova::RAZ::Object
{
public:
    static constexpr Strova::u32 kKind = ControlStyleKind<W>();

    explicit GenericControl(const Strova::Array<wchar_t>& text)
    {
        caption.SetValue(text);
        Strova::RAZ::Object::OnStoreObject(CaptionAddress(), Strova::Reference<Strova::Object>(&caption));
        widget.SetParent(*this);
        widget.SetAlignment(Strova::RAZ::kPositioningFloat, 1, 1);
    }
    ~GenericControl() override
    {
        OnRemoveObject(CaptionAddress());
        widget.Detach();
        // A styled text layer holds the caption, a member: let the store go while it lives.
        Strova::Data::Dynamic::Clear();
    }
    GenericControl(const GenericControl&) = delete;
    GenericControl& operator=(const GenericControl&) = delete;

    // The control-style cache is built once per style and shared by every control on it.
    void OnSetStyle(const Strova::RAZ::Style& style) override
    {
        const Tessaline::Detail::ControlStyle::Entry& entry = Tessaline::Detail::ControlStyle::Of(style).entries[kKind];
        widget.SetAlignment(Strova::RAZ::kPositioningFloat, entry.horizontal, entry.vertical);
        widget.SetStyle(*entry.style);
    }

    W& GetWidget() { return widget; }
    const Strova::Array<wchar_t>& GetCaption() const { return caption.value; }

private:
    Strova::RAZ::Text caption;
    W widget;
};
} // namespace Sampler::Detail
