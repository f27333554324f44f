#pragma once
#include "strova/system/gl/bitmap.h"

namespace Strova::System::Common
{
// Rectangles of a bitmap's texture, two triangles a pair in one vertex buffer built once.
// Keeps its bitmap (and so the renderer) alive and shows whatever the texture holds when drawn.
// A vertex is four floats: kShader position then texture coordinate, otherwise the reverse.
template <bool kShader> class OpenGL::Texture final : public Graphic
{
public:
    Texture(const AbstractBitmap& owner, const Rect<float>* sources, const Rect<float>* destinations, u32 pairs);
    ~Texture() override;

    void Render(const Transform& transform, const Colour& colour) const override;

    AbstractBitmap* bitmap;
    u32 buffer = 0;
    u32 count = 0;
};
} // namespace Strova::System::Common
