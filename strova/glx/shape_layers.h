#pragma once
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/glx/fill_layers.h"
#include "strova/glx/geometry.h"
#include "strova/glx/layer.h"
#include "strova/glx/rect.h"

namespace Strova::System
{
class Graphic;
}

namespace Strova::RAZ::Detail
{
// The per-object state of the shape layers: the layer's placement with the object's colour,
// and the geometry built at the last alignment (the null graphic before the first).
template <class G> class DynamicDataEx : public ObjectOf<LayerProperties>
{
public:
    explicit DynamicDataEx(const LayerProperties& source) : ObjectOf<LayerProperties>(source) {}
    Reference<G> graphic;
};

// Colours each point by its place in the box along the axis; the extent counts as at least 1.
void ApplyGradient(ColourPoints& output, const Colour& from, const Colour& to, bool vertical, const Points& points,
                   const Rect& box);

// Fills the Fill, Gradient and Border variant tables (done at start-up; tests that emptied
// them call it again).
void InstallFillLayers();
} // namespace Strova::RAZ::Detail
