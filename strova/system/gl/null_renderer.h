#pragma once
#include "strova/system/gl/renderer.h"
#include "strova/system/null_object.h"

namespace Strova::System
{
// Draws nothing. The window canvas's CreateTextures and the null renderer hand it out.
class NullGraphic final : public Graphic
{
public:
    static Detail::NullHolder<NullGraphic, Graphic> null;

    void Render(const Transform&, const Colour&) const override {}
    void OnDelete() const override {}
};

// 1 x 1 at density 1; every operation does nothing.
class NullCanvas final : public Canvas
{
public:
    static Detail::NullHolder<NullCanvas, Canvas> null;

    bool SetSize(const Size<int>&, int) override { return true; }
    const Size<int>& GetSize() const override { return m_size; }
    int GetPixelDensity() const override { return 1; }
    void Write(const BitmapInfo&, const ArrayViewOfType<const u8>&) override {}
    void SetCurrent() override {}
    void Flush() override {}
    void SetClip(int, int, int, int) override {}
    Graphic& CreateTextures(const Rect<float>*, const Rect<float>*, u32) const override
    {
        return NullGraphic::null.Get();
    }
    // The empty bitmap: 0 x 0, format 0, density 0, no bytes.
    ExportedBitmap ExportBitmap() const override;
    const Size<float>& GetPixelSize() const override { return m_pixelSize; }
    void OnDelete() const override {}

private:
    Size<int> m_size{1, 1};
    Size<float> m_pixelSize{1.0f, 1.0f};
};

// What Create answers when there is no OpenGL renderer: Status false, an empty
// configuration, the null canvas and the null graphic.
class NullRenderer final : public Renderer
{
public:
    static Detail::NullHolder<NullRenderer, Renderer> null;

    u32 GetType() const override { return 0; }
    Configuration GetConfiguration() const override { return Configuration(); }
    bool Status() const override { return false; }
    void BeginAccess() override {}
    void EndAccess() override {}
    Canvas* CreateCanvas(void*) override { return &NullCanvas::null.Get(); }
    Canvas* CreateBitmap(bool, bool) override { return &NullCanvas::null.Get(); }
    Graphic& CreatePrimitives(Primitive, const ArrayViewOfType<const Point<float>>&, u8, float) override
    {
        return NullGraphic::null.Get();
    }
    Graphic& CreatePrimitives(Primitive, const ArrayViewOfType<const Tuple<Point<float>, Colour>>&, u8,
                              float) override
    {
        return NullGraphic::null.Get();
    }
    void Clear(const Colour&) override {}
    void EnableBlend(bool) override {}
    void SetMask(const Graphic&, const Transform&, bool) override {}
    void ClearMask() override {}
    Canvas* GetCurrent() override { return nullptr; }
    void CorrectStroke(Array<wchar_t>&) override {}
    void OnDelete() const override {}
};

// The empty bitmap that read-backs answer when they cannot read.
ExportedBitmap MakeEmptyBitmap();
} // namespace Strova::System
