#pragma once
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/opengl.h"

namespace Strova::System::Common
{
// The size and density every canvas keeps.
class CanvasBase : public System::Canvas
{
public:
    bool SetSize(const Size<int>& size, int density) override;
    const Size<int>& GetSize() const override { return size; }
    int GetPixelDensity() const override { return pixeldensity; }
    void Write(const BitmapInfo&, const ArrayViewOfType<const u8>&) override {}
    const Size<float>& GetPixelSize() const override { return pixelsize; }

    // In points, each side at least 1.
    Size<int> size{1, 1};
    // 1 / pixeldensity in both components.
    Size<float> pixelsize{1.0f, 1.0f};
    s32 pixeldensity = 1;

protected:
    void StoreSize(const Size<int>& given, int density);
};

// A window canvas's OpenGL state: its clip and the renderer it keeps alive. The platform's
// window canvas derives from it.
class OpenGL::Canvas : public CanvasBase
{
public:
    // A square larger than any window: nothing is clipped.
    static constexpr Rect<int> kUnclipped{0, 0, 32767, 32767};

    explicit Canvas(OpenGL& owner);
    ~Canvas() override;

    void SetCurrent() override;
    // kTopLeft: the window's origin, the scissor box flipped against the height in pixels.
    template <bool kTopLeft> void ApplySetCurrent(const Size<int>& target);
    void Flush() override;
    void SetClip(int x, int y, int width, int height) override;
    System::Graphic& CreateTextures(const Rect<float>* sources, const Rect<float>* destinations,
                                    u32 count) const override;
    // The drawable's pixels, top row first; the empty bitmap when the byte count passes
    // 2^31 - 1 or the memory cannot be had.
    ExportedBitmap ExportBitmap() const override;

    OpenGL& renderer;
    // In pixels from the top left; width and height never negative.
    Rect<int> clip = kUnclipped;
};
} // namespace Strova::System::Common
