#pragma once
#include "strova/glx/layer.h"
#include "strova/glx/object.h"
#include "strova/glx/point.h"
#include "strova/glx/resources.h"

namespace Strova::RAZ::Detail
{
// What the Text and TextEdit layers share: where the text comes from, its font and lines.
struct TextLayerProperties : LayerProperties
{
    TextLayerProperties();

    Key textKey;
    Reference<RAZ::Text> defaultText;
    Reference<Font> font;
    // The font measuring uses: font, or the null font when autofit is off.
    const Font* measuringFont;
    u8 textAlignment = 3;
    float lineHeight = 0.0f;
    float lineSpacing = 0.0f;

    // Reads the shared keys; returns the size of one pixel in points.
    float Parse(const Style& style, const Layer::Arguments& arguments);
};

// The "Text" layer: an object's text value, cut, wrapped or upper-cased as asked, in a fixed
// or a named colour, with an optional halo.
class TextLayer : public Layer
{
public:
    struct Properties : TextLayerProperties
    {
        u8 clip = 0;
        float blur = 0.0f;
    };

    // One object's state: its own copy of the properties, the measured text and its lines.
    class ObjectProperties : public ObjectOf<Properties>
    {
    public:
        explicit ObjectProperties(const Properties& properties);
        ~ObjectProperties() override;

        Reference<RAZ::Text> text;
        Array<Reference<Font::Text>> lines;
        // For the tree report: each line's left end on its baseline, the box the lines were
        // placed in, and whether a line runs past the box with no ellipsis.
        Array<Point> origins;
        float boxX = 0.0f, boxY = 0.0f, boxW = 0.0f, boxH = 0.0f;
        bool cut = false;
    };

    static const Class kClass;
    // The halo's four diagonal directions.
    static const Point kShift[4];

    static Layer& Create(const Style& style, const Arguments& arguments);
    static void AddLine(const Font& font, ObjectProperties& state, Array<wchar_t>&& line, const Point& origin);

    explicit TextLayer(const Properties& layerProperties);
    void Describe(const Strova::Object* state, std::string& out) const override;

    Properties properties;
};
} // namespace Strova::RAZ::Detail
