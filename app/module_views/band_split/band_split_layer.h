#pragma once
// "BandSplit": the band split display's drawing, its font and colours from the style sheet:
// the log frequency grid with its labels (the 50 Hz line on the left edge left out), then
// each crossover's label and bar.
#include "app/module_views/band_split/band_split_view.h"
#include "strova/glx/layer.h"

namespace Tessaline
{
class BandSplitView::Layer : public Strova::RAZ::Detail::Layer
{
public:
    Layer() { stateful = true; }

    static Strova::RAZ::Detail::Layer& Create(const Strova::RAZ::Style& style, const Arguments& arguments);
    Strova::Reference<Strova::Object, false> CreateState(Strova::RAZ::Object& object) const override;
    void OnAlign(Strova::RAZ::Object& object, Strova::Reference<Strova::Object, false>& state, float&) const override;
    void OnDraw(Strova::RAZ::Core::Matrix& matrix, const Strova::RAZ::Size& size, Strova::Object& state,
                bool changed) const override;
    static const Class kClass;

    Strova::Reference<Strova::RAZ::Detail::Font> font;
    Strova::RAZ::Colour gridColour{1.0f, 1.0f, 1.0f, 1.0f};
    Strova::RAZ::Colour gridTextColour{1.0f, 1.0f, 1.0f, 1.0f};
    Strova::RAZ::Colour lineColour{1.0f, 1.0f, 1.0f, 1.0f};
    Strova::RAZ::Colour textColour{1.0f, 1.0f, 1.0f, 1.0f};
};
} // namespace Tessaline
