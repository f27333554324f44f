/*
 * Keeps offscreen canvases in pooled OpenGL textures, filled either by uploading a picture or by
 * drawing. CreateBitmap picks the variant from a table, and SetSize must come before Write or a
 * drawing pass, since it allocates the storage. A pass runs from SetCurrent, which takes a render
 * buffer from the renderer's pool, to Flush, which copies the result into the texture and hands
 * the buffer back. The pools, the resolve framebuffer and the fill array belong to the renderer
 * and are shared between bitmaps.
 */
#include "strova/system/gl/bitmap.h"
#include "strova/system/gl/gl_log.h"
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/texture.h"

#include <algorithm>

namespace Strova::System::Common
{
namespace
{
constexpr GLint kRenderBufferLimit = 16384;
// Bytes FF FF FF 00 in memory order.
constexpr u32 kTransparentWhite = 0x00FFFFFFu;
// 2147483647 / 4 = 536870911 pixels, which keeps the fill's byte count within a signed 32-bit
// number and its pixel count within u32.
constexpr u64 kMaxFill = 0x7FFFFFFFu / sizeof(u32);

int StorageSide(int points)
{
    // Doubling from 2 gives 100 -> 128 and 128 -> 128; zero or a negative size gives 2, so storage
    // is never empty.
    int side = 2;
    while (side < points)
        side *= 2;
    return side;
}

// The picture's byte count in 64 bits, or -1 when the info cannot describe one.
s64 PictureBytes(const BitmapInfo& info)
{
    // The format is checked before it indexes kBPP below.
    if (info.format > 5 || info.width < 0 || info.height < 0 || info.density < 1) return -1;
    // Outside headers (RAZ files) may carry any sizes: a product past 64 bits describes
    // nothing that could be held.
    const unsigned __int128 d = info.density;
    const unsigned __int128 n = static_cast<unsigned __int128>(info.width) * d * static_cast<u64>(info.height) * d * kBPP[info.format];
    return n > static_cast<unsigned __int128>(INT64_MAX) ? -1 : static_cast<s64>(n);
}
} // namespace

// Indexed by BitmapInfo::format, so the order must agree with kBPP and the length with the upper
// bound checked in PictureBytes.
const GLenum OpenGL::Private::kImageFormats[6] = {GL_RGB, GL_BGR, GL_RGBA, GL_BGRA, GL_ALPHA, GL_LUMINANCE_ALPHA};

bool VerifyBitmap(const BitmapInfo& info, const ArrayViewOfType<const u8>& pixels)
{
    // Demands an exact match, where Write also takes a view longer than the picture.
    const s64 bytes = PictureBytes(info);
    return bytes >= 0 && bytes == s64(pixels.GetSize());
}

OpenGL::AbstractBitmap::AbstractBitmap(OpenGL& owner) : OpenGL::Canvas(owner)
{
    texture = renderer.textures.Acquire();
    extent = {1, 1};
}

OpenGL::AbstractBitmap::~AbstractBitmap()
{
    // Runs after the derived destructor, so DropLevels there still has a texture name to work on.
    renderer.textures.Release(texture);
    texture = 0;
}

ExportedBitmap OpenGL::AbstractBitmap::ExportBitmap() const
{
    Detail::LogGl(Debug::kLogWarning, "OpenGL::Bitmap::ExportBitmap not supported");
    return MakeEmptyBitmap();
}

template <bool A, bool B, bool C>
OpenGL::Bitmap<A, B, C>::Bitmap(OpenGL& owner, bool alpha) : AbstractBitmap(owner), format(alpha ? GL_RGBA : GL_RGB)
{
}

template <bool A, bool B, bool C> OpenGL::Bitmap<A, B, C>::~Bitmap()
{
    ErrorCheck check("~Bitmap");
    renderer.DrawWaiting();
    // A pass left open must not keep its render buffer from every later bitmap.
    if constexpr (B) ReleaseRenderBuffer();
    // The name goes back to the pool with its first level only.
    if constexpr (C) DropLevels();
}

template <bool A, bool B, bool C> void OpenGL::Bitmap<A, B, C>::DropLevels()
{
    if (levels == 0) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    for (int level = 1; level <= levels; ++level)
        glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(format), 0, 0, 0, format, GL_UNSIGNED_BYTE,
                     nullptr);
    levels = 0;
}

template <bool A, bool B, bool C> OpenGL::RenderTarget* OpenGL::Bitmap<A, B, C>::HeldRenderTarget() const
{
    if (framebuffer == 0) return nullptr;
    for (RenderTarget& target : renderer.render_targets)
        if (target.framebuffer == framebuffer && target.context == framebuffer_context && target.inuse) return &target;
    return nullptr;
}

template <bool A, bool B, bool C> void OpenGL::Bitmap<A, B, C>::ReleaseRenderBuffer()
{
    // Only marks the pool entry free; its OpenGL objects stay for the next bitmap. With nothing
    // held, or the entry gone, this just clears the two fields.
    if (RenderTarget* target = HeldRenderTarget()) target->inuse = 0;
    framebuffer = 0;
    framebuffer_context = 0;
}

template <bool A, bool B, bool C> void OpenGL::Bitmap<A, B, C>::SetFilters() const
{
    // Acts on the bound texture, so callers bind first. OpenGL's default minifying filter expects
    // mipmaps, and a texture with level 0 alone would be incomplete under it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, C ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, C ? GL_LINEAR : GL_NEAREST);
}

template <bool A, bool B, bool C> bool OpenGL::Bitmap<A, B, C>::SetSize(const Size<int>& given, int density)
{
    ErrorCheck check("WritableBitmap::SetSize");
    renderer.DrawWaiting();
    if constexpr (B) ReleaseRenderBuffer();
    // Before the new storage: the mipmaps the new size makes reach fewer levels, and those past
    // them would keep the old storage.
    if constexpr (C) DropLevels();
    // The extent below is computed from the stored size. For 100 x 30 at density 2 the extent
    // becomes 128 x 32 and the storage 256 x 64 pixels.
    StoreSize(given, density);
    extent = {StorageSide(size.width), StorageSide(size.height)};
    const int pw = extent.width * density;
    const int ph = extent.height * density;
    const void* initial = nullptr;
    const u64 pixels = u64(std::max(pw, 0)) * u64(std::max(ph, 0));
    // Storage past what an array can hold is refused by OpenGL anyway: no fill for it.
    if (format == GL_RGBA && (size.width != extent.width || size.height != extent.height) && pixels <= kMaxFill)
    {
        // The padding would otherwise have undefined contents. The array is shared and only grows,
        // and every element has the same value, so a larger one left by another bitmap serves as
        // it is.
        Array<u32>& fill = renderer.fill_pixels;
        if (fill.GetSize() < pixels)
        {
            fill.SetSizeForOverwrite(static_cast<u32>(pixels));
            std::fill(fill.begin(), fill.end(), kTransparentWhite);
        }
        initial = fill.GetData();
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), pw, ph, 0, format, GL_UNSIGNED_BYTE, initial);
    SetFilters();
    if constexpr (C)
    {
        // Storage the driver refused has no levels.
        const int side = std::max(pw, ph);
        // Counts halvings down to 1 from the longer side, starting at 0 after DropLevels: for 256,
        // 2 << 7 still fits, so levels ends at 8. The 64-bit shift cannot overflow here.
        if (side <= renderer.texture_limit)
            while ((s64(2) << levels) <= side)
                ++levels;
    }
    clip = {0, 0, pw, ph};
    return true;
}

template <bool A, bool B, bool C>
void OpenGL::Bitmap<A, B, C>::Write(const BitmapInfo& info, const ArrayViewOfType<const u8>& pixels)
{
    ErrorCheck check("Write");
    renderer.DrawWaiting();
    // OpenGL would read as many bytes as the info says, whatever the view holds.
    const s64 bytes = PictureBytes(info);
    const s64 w = s64(info.width) * info.density;
    const s64 h = s64(info.height) * info.density;
    // The sides need their own check: a picture of height 0 has zero bytes however wide it is, and
    // both are narrowed to GLsizei below.
    if (bytes < 0 || s64(pixels.GetSize()) < bytes || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
    {
        Detail::LogGl(Debug::kLogWarning, "Write refused");
        return;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are packed without padding. At the default alignment of 4, a row of three GL_RGB
    // pixels, 9 bytes, would be read as 12 and later rows would shift.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), Private::kImageFormats[info.format], GL_UNSIGNED_BYTE,
                    pixels.GetData());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    SetFilters();
    // Mipmaps are computed from level 0, so this has to follow the upload.
    if constexpr (C) glGenerateMipmap(GL_TEXTURE_2D);
    glFlushRender();
}

template <bool A, bool B, bool C> void OpenGL::Bitmap<A, B, C>::AcquireRenderBuffer()
{
    ErrorCheck check("AquireRenderBuffer");
    const s32 w = std::min(extent.width * pixeldensity, kRenderBufferLimit);
    const s32 h = std::min(extent.height * pixeldensity, kRenderBufferLimit);
    // First fit among the current context's own: another context has no such framebuffer.
    const std::uintptr_t context = renderer.GetCurrentContext();
    framebuffer_context = context;
    for (RenderTarget& target : renderer.render_targets)
    {
        // A larger entry will do, but both sides must fit: a request for 256 x 64 can take 1024 x
        // 1024 and not 512 x 32.
        if (!target.inuse && target.context == context && target.width >= w && target.height >= h)
        {
            target.inuse = 1;
            glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
            framebuffer = target.framebuffer;
            return;
        }
    }
    // The entry is pushed already in use, with zero names that the calls below fill in through the
    // reference.
    RenderTarget& target = renderer.render_targets.Push(RenderTarget{w, h, 0, 0, 0, 1, context});
    glGenFramebuffers(1, &target.framebuffer);
    glGenRenderbuffers(1, &target.colour);
    glGenRenderbuffers(1, &target.depthstencil);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, target.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, target.depthstencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    // One packed renderbuffer serves both depth and stencil, hence the two attachments of the same
    // name.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depthstencil);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target.depthstencil);
    framebuffer = target.framebuffer;
}

template <bool A, bool B, bool C> void OpenGL::Bitmap<A, B, C>::SetCurrent()
{
    ErrorCheck check("SetCurrent");
    renderer.DrawWaiting();
    if constexpr (B)
    {
        // A buffer still held from an unfinished pass is bound again, so drawing continues on its
        // earlier contents.
        if (framebuffer != 0)
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        else
            AcquireRenderBuffer();
    }
    else
    {
        Detail::LogGl(Debug::kLogError, "Bitmap RB not supported");
    }
    ApplySetCurrent<false>(extent);
}

template <bool A, bool B, bool C> void OpenGL::Bitmap<A, B, C>::Flush()
{
    ErrorCheck check("Flush");
    renderer.DrawWaiting();
    if constexpr (B)
    {
        // Without a render buffer there is nothing to copy: the read framebuffer would be the
        // window's. One whose context went while held went with it.
        if (framebuffer != 0 && !HeldRenderTarget()) ReleaseRenderBuffer();
        if (framebuffer != 0)
        {
            // The texture is attached while the resolve framebuffer is bound to both targets; only
            // then is the read side switched to the render buffer.
            glBindFramebuffer(GL_FRAMEBUFFER, renderer.resolve_framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, renderer.resolve_framebuffer);
            glFlushRender();
            // Copies the logical area alone, not the padding: 200 x 60 of a 256 x 64 storage for
            // 100 x 30 at density 2. Equal rectangles mean no scaling or flipping.
            const GLint w = size.width * pixeldensity;
            const GLint h = size.height * pixeldensity;
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            // Must come after the blit, since a freed entry may be taken and drawn over by another
            // bitmap.
            ReleaseRenderBuffer();
        }
    }
    else
    {
        Detail::LogGl(Debug::kLogError, "Bitmap RB not supported");
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    if constexpr (C) glGenerateMipmap(GL_TEXTURE_2D);
    glFlushRender();
    clip = kUnclipped;
    renderer.current_canvas = nullptr;
}

template <bool A, bool B, bool C> void OpenGL::Bitmap<A, B, C>::SetClip(int x, int y, int width, int height)
{
    ErrorCheck check("SetClip");
    renderer.DrawWaiting();
    const int d = pixeldensity;
    // Negative sizes become 0 because glScissor rejects them; x and y may stay negative. At
    // density 2, (5, 3, 10, -1) gives (10, 6, 20, 0).
    clip = {d * x, d * y, std::max(0, d * width), std::max(0, d * height)};
    glScissor(clip.x, clip.y, clip.width, clip.height);
}

template <bool A, bool B, bool C>
System::Graphic& OpenGL::Bitmap<A, B, C>::CreateTextures(const Rect<float>* sources, const Rect<float>* destinations,
                                                         u32 count) const
{
    ErrorCheck check("CreateTextures");
    renderer.DrawWaiting();
    // The new object is returned by reference and not recorded here, so its release is left to the
    // receiver.
    return *new (*Strova::Detail::kStandardAllocator) Texture<A>(*this, sources, destinations, count);
}

template <bool A, bool B, bool C>
OpenGL::Canvas* OpenGL::Private::CreateBitmapBinder<A, B, C>::Call(OpenGL& renderer, bool alpha)
{
    return new (*Strova::Detail::kStandardAllocator) Bitmap<A, B, C>(renderer, alpha);
}

System::Canvas* OpenGL::CreateBitmap(bool alpha, bool smooth)
{
    ErrorCheck check("CreateBitmap");
    DrawWaiting();
    // The low two flag bits choose shader and framebuffers, and smooth adds the third: flag bits 2
    // with smooth give 6, which is Bitmap<false, true, true>.
    const u32 index = (flags & 3u) + (smooth ? 4u : 0u);
    return kCreateBitmapTable[index](*this, alpha);
}
} // namespace Strova::System::Common
