#include "strova/glx/fill_layers.h"

#include "strova/glx/constants.h"
#include "strova/glx/geometry.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/value_parsers.h"
#include "strova/system/gl/renderer.h"

namespace Strova::RAZ::Detail
{
std::array<FillLayer::CreateFunction, 32> FillLayer::st_variants = {};
std::array<GradientLayer::CreateFunction, 16> GradientLayer::st_variants = {};
std::array<BorderLayer::CreateFunction, 16> BorderLayer::st_variants = {};

namespace
{
template <class Table> auto Variant(const Table& table, u32 index, const char* name)
{
    if (!table[index]) EmptyTableEntry(name);
    return table[index];
}

// The prebuilt gradient square from (0, 0) to (1, 1).
System::Graphic& GradientSquare(const GradientLayer::Properties& p)
{
    ColourPoints& points = TakeColourPointWorkspace();
    AddGradient(points, p.from, p.to, Rect(kOrigin, Size(kNormal.x, kNormal.y)), p.axisY);
    return ColouredTriangles(points, false);
}
} // namespace

Layer& FillLayer::Create(const Style&, const Arguments& arguments)
{
    Properties p;
    if (const ByteView* corner = FindArgument(arguments, Key("corner")))
    {
        ParseMargin(*corner, p.corner);
        p.flags |= kHasCorner;
    }
    ParseIndent(arguments, p);
    ParseSize(arguments, p, KeyTable(kAlignmentKeys));
    ParseColour(arguments, p);
    return Variant(st_variants, p.flags & 0x1F, "the Fill layer variants")(p);
}

Layer& GradientLayer::Create(const Style&, const Arguments& arguments)
{
    Properties p;
    const ByteView* from = FindArgument(arguments, Key("from"));
    const ByteView* to = FindArgument(arguments, Key("to"));
    ParseColour(from ? *from : ByteView(), p.from);
    ParseColour(to ? *to : ByteView(), p.to);
    const ByteView* axis = FindArgument(arguments, Key("axis"));
    p.axisY = axis && ParseAxis(*axis);
    if (const ByteView* corner = FindArgument(arguments, Key("corner")))
    {
        ParseMargin(*corner, p.corner);
        p.flags |= kHasCorner;
    }
    else
    {
        p.graphic = Reference<System::Graphic>(&GradientSquare(p));
    }
    ParseIndent(arguments, p);
    ParseSize(arguments, p, KeyTable(kAlignmentKeys));
    return Variant(st_variants, p.flags & 0x0F, "the Gradient layer variants")(p);
}

Layer& BorderLayer::Create(const Style&, const Arguments& arguments)
{
    Properties p;
    if (const ByteView* width = FindArgument(arguments, Key("width")))
    {
        p.width = Margin();
        ParseMargin(*width, p.width);
    }
    if (const ByteView* corner = FindArgument(arguments, Key("corner")))
    {
        ParseMargin(*corner, p.corner);
        p.flags |= kHasCorner;
    }
    ParseIndent(arguments, p);
    ParseSize(arguments, p, KeyTable(kAlignmentKeys));
    ParseColour(arguments, p);
    return Variant(st_variants, p.flags & 0x0F, "the Border layer variants")(p);
}
} // namespace Strova::RAZ::Detail
