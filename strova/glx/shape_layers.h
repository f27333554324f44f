#pragma once
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/glx/fill_layers.h"
#include "strova/glx/geometry.h"
#include "strova/glx/layer.h"
#include "strova/glx/rect.h"
#include "strova/system/gl/graphic.h"

#include <array>

namespace Strova::System
{
class Graphic;
struct Colour;
}
namespace Strova::RAZ::Core
{
struct Matrix;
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

// The object's colour under the key. Missing: black stored into the object (storeBlack),
// or white and nothing stored.
Colour ObjectColour(RAZ::Object& object, Key key, bool storeBlack);
System::Colour ToSystem(const Colour& colour);
// Retains the new graphic, then drops the one held.
void KeepGraphic(Reference<System::Graphic>& holder, System::Graphic& graphic);
// The renderer's primitives of the kind over the points, in one colour, width 1.
System::Graphic& MakeGraphic(System::Primitive kind, const Points& points);
// Renders a unit-square graphic stretched over the box; the matrix comes back as it was,
// also when Render throws.
void DrawStretched(Core::Matrix& matrix, const System::Graphic& graphic, const Rect& box, const Colour& colour);

// "Circle" and "CircleFill": bits 0-3 as the fill layers, 4 filled, 5 range given, 6 range
// bound to the object's Value.
struct CircleProperties : LayerProperties
{
    float start = 0.0f;
    float range = 1.0f;
    Key rangeKey;
    float lineWidth = 1.0f;
};
using CircleCreate = Layer& (*)(const CircleProperties& properties);
extern const std::array<CircleCreate, 128> kCircleVariants;

// "TriFill": bits 0-3 as the fill layers, 4 draws the triangle.
using TriangleCreate = Layer& (*)(const LayerProperties& properties, System::Graphic& triangle);
extern const std::array<TriangleCreate, 32> kTriangleVariants;

// Fills the Fill, Gradient and Border variant tables (done at start-up; tests that emptied
// them call it again).
void InstallFillLayers();
} // namespace Strova::RAZ::Detail
