#pragma once
#include "strova/glx/grid.h"
#include "strova/glx/layer.h"
#include "strova/glx/resources.h"
#include "strova/system/gl/graphic.h"

namespace Strova::RAZ
{
// "Grid": the lines of the ruler stored on the object under the grid key, spaced by the unit
// times the smallest power of two that keeps them the minimum spacing apart at the containing
// view's zoom; every second line fades as the view zooms out. With a font, x rulers get a label
// at each line.
class Grid::Layer : public Detail::Layer
{
public:
    struct Properties
    {
        // Holds the library's null font.
        Properties();

        Key gridKey;
        Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
        Colour textColour{1.0f, 1.0f, 1.0f, 1.0f};
        float minimumSpacing = 128.0f;
        float indent = 0.0f;
        Reference<Detail::Font> font;
        Point textOffset{0.0f, 0.0f};
    };

    class ObjectData : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        struct Label
        {
            u32 set = 0;
            Reference<Detail::Font::Text> text;
            Reference<System::Graphic> graphic;
        };
        explicit ObjectData(Grid& ruler);
        // Labels from the last to the first, then the odd and even lines, then the ruler.
        ~ObjectData() override;
        void ReleaseLabels();

        Reference<Grid> grid;
        Reference<System::Graphic> even;
        Reference<System::Graphic> odd;
        float fade = 1.0f;
        Array<Label> labels;
    };

    template <bool kText> class ImplementationBase;
    template <bool kText, bool kDotted> class Implementation;
    template <bool kText, bool kDotted> struct CreateImplementationBinder
    {
        static Detail::Layer& Call(const Properties& p);
    };

    explicit Layer(const Properties& p);

    static Detail::Layer& Create(const Style& style, const Arguments& arguments);
    Reference<Strova::Object, false> CreateState(RAZ::Object& object) const override;
    static const Class kClass;

    Properties properties;
};
} // namespace Strova::RAZ
