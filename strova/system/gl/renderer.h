#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/graphic.h"

namespace Strova::System
{
// The drawing back-end: window canvases, offscreen bitmaps and graphics, all drawn on the
// main thread. Reference counted; every canvas and graphic keeps its renderer alive.
class Renderer : public Object
{
public:
    // Graphics settings by key, sorted; an absent key takes its default.
    using Configuration = Sequence<Key, u32>;

    // The keys Create reads.
    static constexpr Key kRetinaKey{5862353u};
    static constexpr Key kOffKey{5862565u};
    static constexpr Key kShadersKey{5862620u};
    static constexpr Key kAntiAliasingKey{5862119u};
    static constexpr Key kTextureRenderingKey{5862769u};
    static constexpr Key kTrueFullscreenKey{5862302u};

    // The OpenGL renderer, or the null renderer when the configuration switches it off or
    // it cannot start (no display, no GLX, no configuration or context). The caller takes
    // the first retain. Thread: main thread.
    static Renderer* Create(const Configuration& configuration);

    virtual u32 GetType() const = 0;
    // The effective settings (a feature the driver cannot give reads 0).
    virtual Configuration GetConfiguration() const = 0;
    // False only for the null renderer.
    virtual bool Status() const = 0;
    // Not counted: any number of BeginAccess calls end with one EndAccess.
    virtual void BeginAccess() = 0;
    virtual void EndAccess() = 0;
    // For the content view a window reports as its system window; the caller takes the
    // first retain.
    virtual Canvas* CreateCanvas(void* nativeView) = 0;
    // An offscreen bitmap: alpha an RGBA texture, smooth linear filtering with mipmaps. The
    // caller takes the first retain.
    virtual Canvas* CreateBitmap(bool alpha, bool smooth) = 0;
    // Effects: bit 0 multisampling, bit 1 line stipple. The caller takes the first retain.
    virtual Graphic& CreatePrimitives(Primitive primitive, const ArrayViewOfType<const Point<float>>& vertices,
                                      u8 effects, float width) = 0;
    virtual Graphic& CreatePrimitives(Primitive primitive,
                                      const ArrayViewOfType<const Tuple<Point<float>, Colour>>& vertices,
                                      u8 effects, float width) = 0;
    // Within the current canvas's clip.
    virtual void Clear(const Colour& colour) = 0;
    virtual void EnableBlend(bool on) = 0;
    // Clipping belongs to canvases.
    virtual void SetClip(const Rect<int>&) {}
    virtual void SetMask(const Graphic& shape, const Transform& transform, bool inverse) = 0;
    virtual void ClearMask() = 0;
    // Not retained; null when no canvas is current.
    virtual Canvas* GetCurrent() = 0;
    virtual void CorrectStroke(Array<wchar_t>& text) = 0;
};

namespace Detail
{
// Makes the renderer Create hands out, in place of Create's own path.
using RendererFactory = Renderer* (*)(const Renderer::Configuration& configuration);
// A test hook: the toolkit's tests hand out a recording renderer. Null restores Create's own
// path. Thread: main thread.
void SetRendererFactory(RendererFactory factory);
} // namespace Detail
} // namespace Strova::System
