// "Shadow", "Glow", "InnerShadow" and "InnerGlow": bands that fade between a colour and
// transparent along a rectangle's edges, built per object at alignment as coloured triangles.
#include "strova/core/convert.h"
#include "strova/core/flags.h"
#include "strova/core/object_of.h"
#include "strova/glx/constants.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/object.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/value_parsers.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/null_renderer.h"

#include <algorithm>
#include <cmath>

namespace Strova::RAZ::Detail
{
namespace
{
// Slightly above one half, about 0.502; the default opacity of all four layers.
constexpr float kHalfAlpha = 128.0f / 255.0f;

// Keeps red, green and blue, so a band between a colour and this one fades in opacity only and
// does not shift in hue.
Colour Transparent(const Colour& c) { return Colour(c.r, c.g, c.b, 0.0f); }


KeyTable Alignments() { return KeyTable(kAlignmentKeys, 9); }

// The graphic a state holds; the null graphic before the first alignment.
const System::Graphic& GraphicOf(const Strova::Object& state)
{
    // The type check lets a layer be drawn before it was aligned: a state that is not a graphic
    // yet draws as the null graphic.
    return state.Is<System::Graphic>() ? static_cast<const System::Graphic&>(state) : System::NullGraphic::null.Get();
}
} // namespace

// Builds a soft frame from four edge bands and four corner fans, with the colour on the inside and
// transparency on the rim. Shadow and glow share all of it and differ only in their default width,
// indent and colour.
class ShadowGlowLayer
{
public:
    struct Properties : LayerProperties
    {
        Colour outer{1.0f, 1.0f, 1.0f, 0.0f};
        Margin width;
        Margin roundness;
        bool fill = false;
    };
    // State for a bound colour, which can differ per object: the colours as last resolved and the
    // graphic built from them. Without a bound colour the state is the graphic itself.
    class ObjectData : public ObjectOf<Properties>
    {
    public:
        explicit ObjectData(const Properties& p) : ObjectOf<Properties>(p) {}
        Reference<System::Graphic> graphic;
    };
    // The four flags are the low bits of the parsed flags; only b3, the bound colour, changes the
    // code here.
    template <bool b0, bool b1, bool b2, bool b3> class Implementation;
    template <bool b0, bool b1, bool b2, bool b3> struct CreateImplementationBinder
    {
        static Layer& Call(const Properties& p);
    };

    // The shadow row, then the glow row.
    static const Margin kDefaultIndent[2];

    template <bool kGlow> static Layer& Create(const Style& style, const Layer::Arguments& arguments);
    static System::Graphic& CreateGraphic(const Properties& p, const Rect& rect, const Colour& inner,
                                          const Colour& outer);
    static const Layer::Class kShadowClass, kGlowClass;
};

const Margin ShadowGlowLayer::kDefaultIndent[2] = {{-2.0f, -2.0f, -2.0f, -2.0f}, {-8.0f, -8.0f, -8.0f, -8.0f}};

template <bool b0, bool b1, bool b2, bool b3> class ShadowGlowLayer::Implementation final : public Layer
{
public:
    explicit Implementation(const Properties& p) : properties(p) { stateful = true; }

    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override
    {
        // Only the bound variant needs a state up front, because OnAlign writes into it. The other
        // starts empty and gets its graphic at the first alignment.
        if constexpr (b3)
            return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) ObjectData(properties));
        else
            return {};
    }
    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        Colour inner = properties.colour, outer = properties.outer;
        if constexpr (b3)
        {
            // The key is resolved again at each alignment, so a changed colour shows once the
            // object is aligned anew.
            inner = ObjectColour(object, properties.colourKey, false);
            // Derived from the resolved colour, as the outer colour from parsing belongs to the
            // default one.
            outer = Transparent(inner);
            Properties& own = static_cast<ObjectData&>(*state.GetObject()).GetValue();
            own.colour = inner;
            own.outer = outer;
        }
        // The triangles hold absolute coordinates for the object's current size, so each alignment
        // builds a new graphic.
        System::Graphic& made = CreateGraphic(properties, MakeRect(object.size, properties), inner, outer);
        if constexpr (b3)
            KeepGraphic(static_cast<ObjectData&>(*state.GetObject()).graphic, made);
        else
            state = Reference<Strova::Object, false>(&made);
    }
    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        // Must mirror OnAlign: the bound variant keeps its graphic inside ObjectData, the other
        // uses the state directly.
        const System::Graphic& g = b3 ? *static_cast<ObjectData&>(state).graphic : GraphicOf(state);
        // The colours are already in the triangles, so white is passed to leave them as they are.
        g.Render(matrix.GetTransform(), ToSystem(kWhite));
    }

    Properties properties;
};

template <bool b0, bool b1, bool b2, bool b3>
Layer& ShadowGlowLayer::CreateImplementationBinder<b0, b1, b2, b3>::Call(const Properties& p)
{
    return *new (*Strova::Detail::kStandardAllocator) Implementation<b0, b1, b2, b3>(p);
}

template <bool kGlow> Layer& ShadowGlowLayer::Create(const Style&, const Layer::Arguments& arguments)
{
    Properties p;
    const bool sized = ParseSize(arguments, p, Alignments());
    if (const ByteView* w = FindArgument(arguments, Key("width")))
        ParseMargin(*w, p.width);
    else if (sized)
        p.width = Margin(p.size.width / 2, p.size.height / 2, p.size.width / 2, p.size.height / 2);
    else
        p.width = kGlow ? Margin(8, 8, 8, 8) : Margin(4, 4, 4, 4);
    if (const ByteView* r = FindArgument(arguments, Key("roundness")))
        ParseMargin(*r, p.roundness);
    else
        p.roundness = Margin(1, 1, 1, 1);
    const ByteView* fill = FindArgument(arguments, Key("fill"));
    p.fill = fill && ParseBool(*fill);
    // Set before ParseIndent, so that an indent in the arguments replaces the default.
    p.indent = kDefaultIndent[kGlow ? 1 : 0];
    ParseIndent(arguments, p);
    p.colour = kGlow ? Colour{1.0f, 1.0f, 1.0f, kHalfAlpha} : Colour{0.0f, 0.0f, 0.0f, kHalfAlpha};
    ParseColour(arguments, p);
    // Has to follow ParseColour, or the rim would fade towards the default colour instead of the
    // chosen one.
    p.outer = Transparent(p.colour);
    // The low four flag bits select one of 16 instantiations, so the bound colour is settled once
    // here and not tested on each draw.
    return Strova::Detail::TBinder<CreateImplementationBinder, 4>::kFunctions[p.flags & 0x0F](p);
}

System::Graphic& ShadowGlowLayer::CreateGraphic(const Properties& p, const Rect& rect, const Colour& inner,
                                                const Colour& outer)
{
    ColourPoints& points = TakeColourPointWorkspace();
    const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    float wt = p.width.top, wb = p.width.bottom;
    if (wt + wb > h)
    {
        // Takes half of the excess from each side so that the two bands fit the height: 8 + 8 in a
        // height of 10 gives a cut of 3 and leaves 5 + 5.
        const float cut = (wt + wb - h) / 2;
        wt -= cut;
        wb -= cut;
    }
    const float wl = p.width.left, wr = p.width.right;
    // The inner rectangle, where the colour is full. A rectangle of 100 by 60 at the origin with
    // widths of 8 gives 8, 8, 92 and 52.
    const float il = x + wl, it = y + wt, ir = x + w - wr, ib = y + h - wb;
    // The first colour lies at the left or top end, and the last argument makes the blend run
    // downwards. The bands span only the inner rectangle's sides; the corner fans fill the gaps
    // between them.
    AddGradient(points, outer, inner, x, it, il, ib, false);
    AddGradient(points, inner, outer, ir, it, x + w, ib, false);
    AddGradient(points, outer, inner, il, y, ir, it, true);
    AddGradient(points, inner, outer, il, ib, ir, y + h, true);
    struct Corner
    {
        Point c;
        // The radii are the neighbouring band widths, q is the roundness and a0 the angle at which
        // the quarter turn starts. The roundness fields go by corner: left is top left, top is top
        // right, right is bottom left and bottom is bottom right.
        float rx, ry, q, a0;
    } const corners[4] = {{Point(il, it), wl, wt, p.roundness.left, 3.1415927f},
                          {Point(ir, it), wr, wt, p.roundness.top, 1.5707964f},
                          {Point(il, ib), wl, wb, p.roundness.right, 4.712389f},
                          {Point(ir, ib), wr, wb, p.roundness.bottom, 0.0f}};
    using P = Tuple<Point, Colour>;
    // A seventh of a quarter turn, (pi / 2) / 7, so the seven steps below close each corner
    // exactly.
    constexpr float kStep = 0.2243995f;
    for (const Corner& k : corners)
    {
        // A roundness of 1 gives f = 1 and a true arc. At 0 it is 1.414, and the clamp flattens
        // the rim onto the outer edges, which makes the corner nearly square.
        const float f = 1.414f - 0.414f * k.q;
        // Angle 0 points down and a quarter turn points right, as x uses the sine and y the cosine
        // with y growing downwards. The top left corner, from pi on, thus runs from straight up to
        // straight left.
        auto rim = [&](float a) {
            return P(Point(k.c.x + std::clamp(f * std::sin(a), -1.0f, 1.0f) * k.rx,
                           k.c.y + std::clamp(f * std::cos(a), -1.0f, 1.0f) * k.ry),
                     outer);
        };
        for (int j = 0; j < 7; ++j)
        {
            points.Push(rim(k.a0 + float(j) * kStep));
            // Each triangle has the full colour at the inner corner and the transparent one at its
            // two rim points, matching the ends of the adjoining bands. A corner takes 21 points.
            points.Push(P(k.c, inner));
            points.Push(rim(k.a0 + float(j + 1) * kStep));
        }
    }
    if (p.fill) AddGradient(points, p.colour, p.colour, il, it, ir, ib, false);
    return ColouredTriangles(points, false);
}

// Ties the layer's name to its Create variant; the template argument only picks the defaults.
const Layer::Class ShadowGlowLayer::kShadowClass(ArrayViewOfType<const char>("Shadow"), &ShadowGlowLayer::Create<false>);
const Layer::Class ShadowGlowLayer::kGlowClass(ArrayViewOfType<const char>("Glow"), &ShadowGlowLayer::Create<true>);

// Draws the bands inside the rectangle, with the colour at the edge fading inwards, the reverse of
// the layer above. There are no corner pieces and no roundness.
class InnerShadowLayer
{
public:
    struct Properties : LayerProperties
    {
        Colour outer{1.0f, 1.0f, 1.0f, 0.0f};
        Margin width;
    };
    template <bool b0, bool b1, bool b2> class Implementation;
    template <bool b0, bool b1, bool b2> struct CreateImplementationBinder
    {
        static Layer& Call(const Properties& p);
    };

    template <bool kGlow> static Layer& Create(const Style& style, const Layer::Arguments& arguments);
    static System::Graphic& CreateGraphic(const Properties& p, const Rect& rect);
    static const Layer::Class kInnerShadowClass, kInnerGlowClass;
};

template <bool b0, bool b1, bool b2> class InnerShadowLayer::Implementation final : public Layer
{
public:
    explicit Implementation(const Properties& p) : properties(p) { stateful = true; }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        // The graphic is the whole state here, and a new one replaces it at each alignment because
        // it depends on the object's size.
        state = Reference<Strova::Object, false>(&CreateGraphic(properties, MakeRect(object.size, properties)));
    }
    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        GraphicOf(state).Render(matrix.GetTransform(), ToSystem(kWhite));
    }

    Properties properties;
};

template <bool b0, bool b1, bool b2>
Layer& InnerShadowLayer::CreateImplementationBinder<b0, b1, b2>::Call(const Properties& p)
{
    return *new (*Strova::Detail::kStandardAllocator) Implementation<b0, b1, b2>(p);
}

template <bool kGlow> Layer& InnerShadowLayer::Create(const Style&, const Layer::Arguments& arguments)
{
    Properties p;
    if (const ByteView* w = FindArgument(arguments, Key("width")))
        ParseMargin(*w, p.width);
    else
        p.width = kGlow ? Margin(8, 8, 8, 8) : Margin(4, 4, 4, 4);
    ParseIndent(arguments, p);
    ParseSize(arguments, p, Alignments());
    p.colour = kGlow ? Colour{1.0f, 1.0f, 1.0f, kHalfAlpha} : Colour{0.0f, 0.0f, 0.0f, kHalfAlpha};
    ParseColour(arguments, p);
    // Follows ParseColour for the same reason as in the other layer: it copies the final red,
    // green and blue.
    p.outer = Transparent(p.colour);
    // A bound colour sets bit 3, which is outside the index: the default colour draws.
    return Strova::Detail::TBinder<CreateImplementationBinder, 3>::kFunctions[p.flags & 0x07](p);
}

System::Graphic& InnerShadowLayer::CreateGraphic(const Properties& p, const Rect& rect)
{
    ColourPoints& points = TakeColourPointWorkspace();
    const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    const Colour& c = p.colour;
    const Colour& t = p.outer;
    const Margin& m = p.width;
    // A side with zero width gets no triangles. Each band runs the full length of its side, so
    // neighbours overlap in the corners and both blends are drawn there.
    if (m.left != 0) AddGradient(points, c, t, x, y, x + m.left, y + h, false);
    // The colours are swapped against the left band, because the first one belongs to the smaller
    // coordinate and the full colour must lie on the outer edge.
    if (m.right != 0) AddGradient(points, t, c, x + w - m.right, y, x + w, y + h, false);
    if (m.top != 0) AddGradient(points, c, t, x, y, x + w, y + m.top, true);
    if (m.bottom != 0) AddGradient(points, t, c, x, y + h - m.bottom, x + w, y + h, true);
    return ColouredTriangles(points, false);
}

const Layer::Class InnerShadowLayer::kInnerShadowClass(ArrayViewOfType<const char>("InnerShadow"),
                                                       &InnerShadowLayer::Create<false>);
const Layer::Class InnerShadowLayer::kInnerGlowClass(ArrayViewOfType<const char>("InnerGlow"),
                                                     &InnerShadowLayer::Create<true>);
} // namespace Strova::RAZ::Detail
