#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/tuple.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/osx/window.h"

namespace Strova::System
{
// The pixels of a canvas: its description and the bytes, top row first, no gaps.
using ExportedBitmap = Tuple<BitmapInfo, Array<u8>>;

// A drawing target: a logical size in points, a pixel density (pixels per point) and a clip
// rectangle. Window canvases and offscreen bitmaps are canvases. Thread: main thread, inside
// the renderer's access bracket.
class Canvas : public Object
{
public:
    static const ObjectClass kObjectType;

    Canvas() { m_class = &kObjectType; }

    // A side of 0 or less is stored as 1.
    virtual bool SetSize(const Size<int>& size, int density) = 0;
    virtual const Size<int>& GetSize() const = 0;
    virtual int GetPixelDensity() const = 0;
    virtual void Write(const BitmapInfo& info, const ArrayViewOfType<const u8>& pixels) = 0;
    // Makes the canvas the renderer's drawing target.
    virtual void SetCurrent() = 0;
    // Ends the frame (a window presents it) and leaves the renderer with no current canvas.
    virtual void Flush() = 0;
    // In points, origin at the top left.
    virtual void SetClip(int x, int y, int width, int height) = 0;
    // Rectangle i shows sources[i] of the canvas at destinations[i]; the caller takes the
    // first retain. Canvases that cannot be drawn this way give the null graphic.
    virtual Graphic& CreateTextures(const Rect<float>* sources, const Rect<float>* destinations,
                                    u32 count) const = 0;
    // RGB bytes (format 0); the empty bitmap when they cannot be had.
    virtual ExportedBitmap ExportBitmap() const = 0;
    // The size of one pixel in points.
    virtual const Size<float>& GetPixelSize() const = 0;
    // True when what a frame drew stays until the next draws over it, so that a frame may draw
    // part of the canvas; a presentation by a swap leaves undefined pixels behind.
    virtual bool KeepsPixels() const { return false; }
};
} // namespace Strova::System
