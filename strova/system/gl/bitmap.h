#pragma once
#include "strova/core/binder.h"
#include "strova/system/gl/opengl_canvas.h"

namespace Strova::System::Common
{
// An offscreen canvas whose pixels live in one texture of the renderer's pool. Its storage is
// extent x density pixels a side, the logical area in its first rows and columns; row 0 is
// the first row written and what is drawn at y = 0.
class OpenGL::AbstractBitmap : public OpenGL::Canvas
{
public:
    explicit AbstractBitmap(OpenGL& owner);
    ~AbstractBitmap() override;

    // Bitmaps are not read back: the empty bitmap, and a line at type 1.
    ExportedBitmap ExportBitmap() const override;

    // Per axis the smallest power of two, at least 2, not below the size; 1 x 1 until sized.
    Size<int> extent{1, 1};
    u32 texture = 0;
};

// kShader: the textures it makes draw on the shader path. kFramebuffers: it is drawn into
// through a pooled render buffer, copied into the texture at Flush. kSmooth: linear filters
// and mipmaps.
template <bool kShader, bool kFramebuffers, bool kSmooth> class OpenGL::Bitmap final : public OpenGL::AbstractBitmap
{
public:
    Bitmap(OpenGL& owner, bool alpha);
    ~Bitmap() override;

    bool SetSize(const Size<int>& given, int density) override;
    // The picture must be sized as the info says; a short view, or an unknown format, is
    // refused and nothing is uploaded.
    void Write(const BitmapInfo& info, const ArrayViewOfType<const u8>& pixels) override;
    void SetCurrent() override;
    void Flush() override;
    // In points; the scissor box counts from the bitmap's first row.
    void SetClip(int x, int y, int width, int height) override;
    System::Graphic& CreateTextures(const Rect<float>* sources, const Rect<float>* destinations,
                                    u32 count) const override;

    // GL_RGB, or GL_RGBA with alpha.
    GLenum format = GL_RGB;
    // The render buffer's framebuffer while the bitmap holds one; 0 when it holds none.
    u32 framebuffer = 0;
    // The context that framebuffer belongs to: another context's pool entry may bear the same name.
    std::uintptr_t framebuffer_context = 0;

private:
    void AcquireRenderBuffer();
    void ReleaseRenderBuffer();
    // The pool's entry of the render buffer held, or null when its context went while held.
    RenderTarget* HeldRenderTarget() const;
    void SetFilters() const;
    // Gives the mipmap levels above 0 no storage. A level left from a larger size keeps the
    // driver's whole former storage alive (Mesa holds it per level), and names go round the
    // pool: each would pin a former bitmap's memory for the renderer's life.
    void DropLevels();

    // Levels above 0 that the storage may hold (a smooth bitmap's mipmaps).
    int levels = 0;
};

// Entry i makes the bitmap whose flags are the bits of i: shader, framebuffers, smooth.
template <bool kShader, bool kFramebuffers, bool kSmooth> struct OpenGL::Private::CreateBitmapBinder
{
    static OpenGL::Canvas* Call(OpenGL& renderer, bool alpha);
};

inline constexpr auto& kCreateBitmapTable = Strova::Detail::TBinder<OpenGL::Private::CreateBitmapBinder, 3u>::kFunctions;
} // namespace Strova::System::Common
