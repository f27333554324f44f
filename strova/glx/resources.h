#pragma once
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"
#include "strova/core/tuple.h"
#include "strova/glx/point.h"
#include "strova/glx/size.h"

namespace Strova::System
{
class Canvas;
class Graphic;
} // namespace Strova::System

namespace Strova::Data
{
class Dynamic;
}

namespace Strova::RAZ::Detail
{
// A face list that measures texts and makes drawable texts (font.h holds the FreeType one).
// The signal tells that the font's texture changed.
class Font : public ObjectOf<Signal<>>
{
public:
    class Text;

    // One face of a font: its file's bytes, size, extra spacing and hinting choice.
    struct FaceDesc
    {
        FaceDesc();
        Reference<ObjectOf<Array<u8>>> data;
        Size size;
        float spacing = 0.0f;
        u8 render = 0;
        bool antialias = false;
    };

    Font() { m_class = &kObjectType; }

    static const ObjectClass kObjectType;

    // The cached font of a parsed @Font block, or the null font. Not counted: the library
    // keeps it.
    static Font* Retrieve(const Data::Dynamic& block);
    static Font* Retrieve(const ArrayViewOfType<const FaceDesc>& faces);

    virtual Tuple<float, float> GetHeightAndTail() const = 0;
    virtual float GetTextWidth(const ArrayViewOfType<const wchar_t>& text) const = 0;
    virtual Text& CreateText(const ArrayViewOfType<const wchar_t>& text, const Point& origin,
                             const Size& scale) const = 0;
};

class Font::Text : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    Text();
    ~Text() override;

    virtual float GetWidth() const = 0;

    Reference<System::Graphic> graphic;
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
