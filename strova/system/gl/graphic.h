#pragma once
#include "strova/core/object.h"
#include "strova/system/osx/window.h"

namespace Strova::System
{
// Red, green, blue and alpha, 1 being full intensity and full opacity; not premultiplied.
struct Colour
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
    friend bool operator==(const Colour&, const Colour&) = default;
};
static_assert(sizeof(Colour) == 16);

// Where and how strongly a graphic is drawn: vertex p lands on canvas point
// p * scale + offset, component by component; opacity multiplies the draw colour's alpha.
struct Transform
{
    Point<float> offset;
    Point<float> scale{1.0f, 1.0f};
    // Carried along by the toolkit; no renderer reads it.
    u32 word = 0;
    float opacity = 1.0f;
};
static_assert(sizeof(Transform) == 24);

// The kind of primitive a vertex list forms.
enum Primitive : u32
{
    kPrimitiveLines = 0,
    kPrimitiveLineStrip = 1,
    kPrimitiveTriangles = 2,
    kPrimitiveTriangleStrip = 3,
    kPrimitivePoints = 4,
};

// A drawable made by a renderer; it may be drawn any number of times, on the main thread,
// with its renderer's context current.
class Graphic : public Object
{
public:
    static const ObjectClass kObjectType;

    Graphic() { m_class = &kObjectType; }

    virtual void Render(const Transform& transform, const Colour& colour) const = 0;
};
} // namespace Strova::System
