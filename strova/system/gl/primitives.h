#pragma once
#include "strova/core/binder.h"
#include "strova/system/gl/opengl.h"

namespace Strova::System::Common
{
// Lines, strips, triangles or points in one vertex buffer. The class is chosen once, at
// creation: kShader the drawing path, kWithOptions whether capabilities are switched on
// around the draw. Immutable; keeps its renderer alive.
template <class V, bool kShader, bool kWithOptions> class OpenGL::Primitives final : public Graphic
{
public:
    static constexpr u32 kStride = sizeof(V);
    static constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

    Primitives(OpenGL& owner, u32 primitiveMode, const ArrayViewOfType<const V>& vertices, float lineWidth,
               ArrayViewOfType<const u32> optionList);
    ~Primitives() override;

    void Render(const Transform& transform, const Colour& colour) const override;

    OpenGL* renderer;
    u32 buffer = 0;
    u32 count = 0;
    u32 mode = 0;
    // GL_MULTISAMPLE, then GL_LINE_STIPPLE, each when present.
    Array<u32> options;
    float width = 0.0f;
    // The vertices of the whole primitives again, for draws that join the renderer's waiting
    // ones: only of small fixed-function graphics of separate lines, triangles or points
    // without options.
    Array<V> points;
};

// The family of creation routines for vertex type V, one per combination of the shader
// path, framebuffer objects, smooth and stipple.
template <class V> struct OpenGL::Private::CreatePrimitivesBinder
{
    template <bool kShader, bool kFramebuffers, bool kSmooth, bool kStipple> struct CallBinder
    {
        static Graphic& Call(OpenGL& renderer, u32 mode, const ArrayViewOfType<const V>& vertices, float width);
    };
};

using PositionVertex = Point<float>;
using ColouredVertex = Tuple<Point<float>, Colour>;
static_assert(sizeof(PositionVertex) == 8 && sizeof(ColouredVertex) == 24);

// Entry i builds with flag k = bit k of i: shader, framebuffers, smooth, stipple.
template <class V>
inline constexpr auto& kCreatePrimitivesTable =
    Strova::Detail::TBinder<OpenGL::Private::CreatePrimitivesBinder<V>::template CallBinder, 4u>::kFunctions;
} // namespace Strova::System::Common
