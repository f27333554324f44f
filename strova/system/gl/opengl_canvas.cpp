/*
 * Keeps a canvas's size, density and clip, and turns them into the viewport and scissor box of the
 * context that is current. SetCurrent targets framebuffer 0 and hands over to ApplySetCurrent,
 * which records the canvas on the renderer and sets up arrays, viewport and scissor; SetClip then
 * narrows the scissor, and Flush ends the frame by dropping the clip and the current canvas. Quads
 * wait in the renderer, so DrawWaiting comes before a change of state or a read of pixels, or they
 * would be drawn under the wrong state.
 */
#include "strova/system/gl/opengl_canvas.h"
#include "strova/system/gl/null_renderer.h"

#include <algorithm>
#include <cstring>

namespace Strova::System::Common
{
namespace
{
// At three bytes a pixel, a square of 26754 pixels a side still fits and one of 26755 does not.
constexpr u64 kMaxExportBytes = 0x7FFFFFFFu;
}

// A side of zero or less becomes 1: 0 x 600 at density 2 is kept as 1 x 600 with a pixelsize of
// 0.5. The density is a divisor and must not be 0.
void CanvasBase::StoreSize(const Size<int>& given, int density)
{
    size.width = given.width > 0 ? given.width : 1;
    size.height = given.height > 0 ? given.height : 1;
    pixeldensity = density;
    const float pixel = 1.0f / static_cast<float>(density);
    pixelsize = {pixel, pixel};
}

bool CanvasBase::SetSize(const Size<int>& given, int density)
{
    StoreSize(given, density);
    return true;
}

OpenGL::Canvas::Canvas(OpenGL& owner) : renderer(owner) { renderer.RetainAtomic(); }

OpenGL::Canvas::~Canvas()
{
    renderer.DrawWaiting();
    if (renderer.current_canvas == this) renderer.current_canvas = nullptr;
    // Comes last, because this may be the reference that keeps the renderer alive.
    renderer.ReleaseAtomic();
}

void OpenGL::Canvas::SetCurrent()
{
    ErrorCheck check("SetCurrent");
    renderer.DrawWaiting();
    OpenGL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ApplySetCurrent<true>(size);
}

template <bool kTopLeft> void OpenGL::Canvas::ApplySetCurrent(const Size<int>& target)
{
    ErrorCheck check("ApplySetCurrent");
    renderer.DrawWaiting();
    renderer.current_canvas = this;
    // A freed graphic's buffer name goes to the next graphic, which may fill it in another
    // context; Mesa takes this context's re-bind of the same name as no change and draws the
    // old contents. Pointing the arrays at no buffer first makes the next draws bind afresh.
    OpenGL::glBindBuffer(GL_ARRAY_BUFFER, 0);
    // A pointer call captures the buffer bound at that moment, so binding 0 alone would leave the
    // arrays on the old name.
    if (renderer.flags & 1u)
    {
        OpenGL::glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        OpenGL::glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    else
    {
        glVertexPointer(2, GL_FLOAT, 0, nullptr);
        glColorPointer(4, GL_FLOAT, 0, nullptr);
        glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    }
    if constexpr (kTopLeft)
    {
        renderer.initviewport_down(renderer, target, pixeldensity);
        // OpenGL counts from the bottom: at density 2 and height 300, a clip at y 20 of height 100
        // starts at 600 - 20 - 100 = 480.
        glScissor(clip.x, pixeldensity * target.height - clip.y - clip.height, clip.width, clip.height);
    }
    else
    {
        renderer.initviewport_up(renderer, target, pixeldensity);
        glScissor(clip.x, clip.y, clip.width, clip.height);
    }
}
template void OpenGL::Canvas::ApplySetCurrent<true>(const Size<int>&);
template void OpenGL::Canvas::ApplySetCurrent<false>(const Size<int>&);

void OpenGL::Canvas::Flush()
{
    renderer.DrawWaiting();
    clip = kUnclipped;
    renderer.current_canvas = nullptr;
}

void OpenGL::Canvas::SetClip(int x, int y, int width, int height)
{
    ErrorCheck check("SetClip");
    renderer.DrawWaiting();
    const int d = pixeldensity;
    // A negative side is an error to glScissor, so it becomes 0 and clips everything away; x and y
    // may be negative.
    clip = {d * x, d * y, std::max(0, d * width), std::max(0, d * height)};
    glScissor(clip.x, d * size.height - clip.y - clip.height, clip.width, clip.height);
}

System::Graphic& OpenGL::Canvas::CreateTextures(const Rect<float>*, const Rect<float>*, u32) const
{
    return NullGraphic::null.Get();
}

ExportedBitmap OpenGL::Canvas::ExportBitmap() const
{
    ErrorCheck check("ExportBitmap");
    renderer.DrawWaiting();
    // Counted in 64 bits: a large canvas must not wrap to a small buffer.
    const s64 w = s64(pixeldensity) * size.width;
    const s64 h = s64(pixeldensity) * size.height;
    if (w < 0 || h < 0 || u64(w) * u64(h) * 3u > kMaxExportBytes) return MakeEmptyBitmap();
    const u32 row = static_cast<u32>(3 * w);
    const u32 bytes = static_cast<u32>(row * h);

    Strova::Detail::Allocator& allocator = *Strova::Detail::kStandardAllocator;
    u8* scratch = nullptr;
    if (bytes > 0)
    {
        scratch = static_cast<u8*>(allocator.Allocate(bytes, {}));
        if (!scratch) return MakeEmptyBitmap();
    }
    glReadBuffer(GL_FRONT);
    // Rows are packed without padding. The default alignment of 4 would stretch a 5 pixel row from
    // 15 to 16 bytes and overrun scratch.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGB, GL_UNSIGNED_BYTE, scratch);

    ExportedBitmap result;
    Get<0>(result) = BitmapInfo{size.width, size.height, 0, static_cast<u32>(pixeldensity)};
    Array<u8>& pixels = Get<1>(result);
    pixels.SetSizeForOverwrite(bytes);
    // OpenGL gives the bottom row first.
    for (s64 i = 0; i < h; ++i)
        std::memcpy(pixels.GetData() + i * row, scratch + (h - 1 - i) * row, row);
    if (scratch) allocator.OnFree(scratch);
    return result;
}
} // namespace Strova::System::Common
