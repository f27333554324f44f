#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "strova/glx/size.h"

namespace Strova::System
{
class Canvas;
class Graphic;
} // namespace Strova::System

namespace Strova::RAZ::Detail
{
// A face list that measures texts and makes drawable texts; the text unit implements it.
class Font : public Strova::Object
{
public:
    class Text;

    virtual Tuple<float, float> GetHeightAndTail() const = 0;
    virtual float GetTextWidth(ArrayViewOfType<const wchar_t> text) const = 0;
    virtual Text& CreateText(ArrayViewOfType<const wchar_t> text) const = 0;
};

class Font::Text : public Strova::Object
{
public:
    virtual float GetWidth() const = 0;
};

// A drawable image: its canvas, its graphic and its size in points.
class Image : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    // The null canvas and graphic, 1 x 1 points.
    Image();
    // Retains the graphic, not the canvas (the graphic holds that).
    Image(System::Canvas& imageCanvas, System::Graphic& imageGraphic, const Size& imageSize);
    // The whole canvas at its size in points.
    explicit Image(System::Canvas& imageCanvas);
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    System::Canvas* canvas;
    System::Graphic* graphic;
    Size size;
};
} // namespace Strova::RAZ::Detail
