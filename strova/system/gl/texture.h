#pragma once
#include "strova/system/gl/bitmap.h"

namespace Strova::System::Common
{
// Rectangles of a bitmap's texture, two triangles a pair in one vertex buffer built once.
// Keeps its bitmap (and so the renderer) alive and shows whatever the texture holds when drawn.
// A vertex is four floats: kShader position then texture coordinate, otherwise the reverse.
// On the shader path a draw whose scales are powers of two waits with the renderer's quads of
// the same texture and colour (see OpenGL::WaitingQuads); any other is drawn at once.
template <bool kShader> class OpenGL::Texture final : public Graphic
{
public:
    Texture(const AbstractBitmap& owner, const Rect<float>* sources, const Rect<float>* destinations, u32 pairs);
    ~Texture() override;

    void Render(const Transform& transform, const Colour& colour) const override;

    AbstractBitmap* bitmap;
    u32 buffer = 0;
    u32 count = 0;
    // The buffer's vertices, for draws that join the renderer's waiting quads.
    Array<Point<float>> points;
};
} // namespace Strova::System::Common
