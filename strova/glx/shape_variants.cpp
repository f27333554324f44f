/*
 * Turns style arguments into layers that paint circles, pies, triangles and slider bars. A creator
 * parses its arguments into a properties struct; for circles and triangles the flag bits gathered
 * there index a table holding one template instantiation per combination, so these choices are
 * settled before drawing. At alignment a layer writes what depends on the object, such as colour,
 * range or value, into that object's state, and drawing reads it back. The layer methods are
 * const, so per-object data belongs in the state and not in the layer.
 */
#include "strova/core/convert.h"
#include "strova/glx/constants.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/object.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/value.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/renderer.h"

#include <cmath>
#include <utility>

namespace Strova::RAZ
{
System::Graphic& Library::CreateTriangle(const Point& a, const Point& b, const Point& c) const
{
    const System::Point<float> vertices[3] = {{a.x, a.y}, {b.x, b.y}, {c.x, c.y}};
    return renderer->CreatePrimitives(System::kPrimitiveTriangles, ArrayViewOfType<const System::Point<float>>(vertices, 3),
                                      0, 1.0f);
}
} // namespace Strova::RAZ

namespace Strova::RAZ::Detail
{
namespace
{
using State = DynamicDataEx<System::Graphic>;

// The cast is unchecked: it holds only for a state made by CircleImplementation::CreateState.
State& StateOf(Strova::Object& state) { return static_cast<State&>(state); }

template <u8 kFlags> Rect BoxOf(const Size& area, const LayerProperties& p)
{
    // Bits 0 to 2 pick the binder at compile time, and higher bits play no part in the box. Flags
    // 0x15, for example, give <true, false, true>.
    return MakeRectBinder<(kFlags & 1) != 0, (kFlags & 2) != 0, (kFlags & 4) != 0>::Call(area, p);
}

// The object's Value under the key, made at 0 and stored when it has none.
Value& ObjectValue(RAZ::Object& object, Key key)
{
    const Address at(Value::GetTypeIndex(), key);
    Strova::Object* found = nullptr;
    object.OnQueryObject(at, found);
    // An object of another type under the key counts as no value, and a new one is stored at the
    // same address.
    if (found && found->Is<Value>()) return *static_cast<Value*>(found);
    Value* made = new (*Strova::Detail::kStandardAllocator) Value();
    object.OnStoreObject(at, Reference<Strova::Object>(made));
    return *made;
}

// ---- Circle
enum : u8
{
    // Bits 0 to 2 are taken by BoxOf, so a new flag must not reuse them. The last one here is the
    // top bit of the 7-bit table index.
    kCircleColour = 0x08,
    kCircleFilled = 0x10,
    kCircleRange = 0x20,
    kCircleRangeBound = 0x40,
};

template <u8 kFlags> class CircleImplementation final : public Layer
{
public:
    static constexpr bool kColour = (kFlags & kCircleColour) != 0;
    static constexpr bool kFilled = (kFlags & kCircleFilled) != 0;
    static constexpr bool kBound = (kFlags & kCircleRangeBound) != 0;
    // A filled circle of the whole turn stretches the shared disc.
    static constexpr bool kDisc = kFilled && (kFlags & (kCircleRange | kCircleRangeBound)) == 0;

    // State is needed once the geometry or the colour depends on the object. A plain disc in a
    // fixed colour draws from the layer alone, and OnDraw then leaves its state argument
    // untouched.
    explicit CircleImplementation(const CircleProperties& p) : properties(p) { stateful = !kDisc || kColour; }

    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override
    {
        // Only the LayerProperties part is copied into the state. Start, range and line width stay
        // in the layer and are read from there at each alignment.
        return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) State(properties));
    }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        State& s = StateOf(*state.GetObject());
        Points& points = TakePointWorkspace();
        if constexpr (kColour)
            s.GetValue().colour =
                properties.colourKey == Key() ? properties.colour : ObjectColour(object, properties.colourKey, true);
        if constexpr (!kDisc)
        {
            float range = properties.range;
            // The bound value scales the fixed range: a range of 0.75 with the value at its
            // midpoint (0.5) gives 0.375.
            if constexpr (kBound) range *= ObjectValue(object, properties.rangeKey).GetNormalised();
            const Rect box = BoxOf<kFlags>(object.size, properties);
            if constexpr (kFilled)
                AddPieFill(points, box, properties.start, range);
            else
                AddPieOutline(points, box, properties.lineWidth, properties.start, range, Size(kNormal.x, kNormal.y));
            KeepGraphic(s.graphic, Triangles(points, true));
        }
    }

    void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool) const override
    {
        const Colour& colour = kColour ? StateOf(state).GetValue().colour : properties.colour;
        // The disc takes its box from the size passed at draw time. A pie was built in its final
        // place at alignment, so it needs only the matrix, and a new size shows after the next
        // alignment.
        if constexpr (kDisc)
            DrawStretched(matrix, *kSolidCircle[1], BoxOf<kFlags>(size, properties), colour);
        else
            StateOf(state).graphic->Render(matrix.GetTransform(), ToSystem(colour));
    }

    CircleProperties properties;
};

template <u8 kFlags> Layer& CreateCircle(const CircleProperties& p)
{
    return *new (*Strova::Detail::kStandardAllocator) CircleImplementation<kFlags>(p);
}

template <bool kFilled> Layer& CreateCircleKind(const Style&, const Layer::Arguments& arguments)
{
    CircleProperties p;
    p.flags = kFilled ? kCircleFilled : 0;
    if (const ByteView* range = FindArgument(arguments, Key("range")))
    {
        p.range = ToFloat(*range);
        p.flags |= kCircleRange;
        // Read only inside the range branch: a start given without a range is ignored.
        if (const ByteView* start = FindArgument(arguments, Key("start"))) p.start = ToFloat(*start);
    }
    // The bit is set only if the name parses, because OnAlign looks the key up whenever the bit is
    // there. Without a range argument the fixed range stays 1, so the bound value alone sets the
    // turn.
    if (const ByteView* bound = FindArgument(arguments, Key("range-mod")))
        if (ParseBoundName(*bound, p.rangeKey)) p.flags |= kCircleRangeBound;
    if constexpr (!kFilled)
        if (const ByteView* width = FindArgument(arguments, Key("width"))) p.lineWidth = ToFloat(*width);
    ParseIndent(arguments, p);
    ParseSize(arguments, p, KeyTable(kAlignmentKeys));
    ParseColour(arguments, p);
    // The mask keeps the index inside the 128 entries whatever else the flags hold.
    return kCircleVariants[p.flags & 0x7F](p);
}

// ---- TriFill
template <u8 kFlags> class TriangleImplementation final : public Layer
{
public:
    // The triangle flags share the circle's bit values: 0x08 for a bound colour, 0x10 for drawing
    // the shape.
    static constexpr bool kColour = (kFlags & kCircleColour) != 0;

    TriangleImplementation(const LayerProperties& p, System::Graphic& triangle) : properties(p), graphic(&triangle)
    {
        stateful = kColour;
    }

    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override
    {
        return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator)
                                                    ObjectOf<LayerProperties>(properties));
    }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        auto& s = static_cast<ObjectOf<LayerProperties>&>(*state.GetObject());
        s.GetValue().colour = ObjectColour(object, properties.colourKey, true);
    }

    void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool) const override
    {
        // With a bound colour the whole copy in the state is used. It started as this layer's
        // properties and only its colour is rewritten, so the box is the same either way.
        const LayerProperties& p =
            kColour ? static_cast<ObjectOf<LayerProperties>&>(state).GetValue() : properties;
        // Without the fill bit the null graphic stands in, so DrawStretched gets a valid reference
        // in every variant.
        const System::Graphic& drawn =
            (kFlags & kCircleFilled) ? *graphic : *Strova::Detail::NullInstance<System::Graphic>::instance;
        DrawStretched(matrix, drawn, BoxOf<kFlags>(size, p), p.colour);
    }

    LayerProperties properties;
    Reference<System::Graphic> graphic;
};

template <u8 kFlags> Layer& CreateTriangle(const LayerProperties& p, System::Graphic& triangle)
{
    return *new (*Strova::Detail::kStandardAllocator) TriangleImplementation<kFlags>(p, triangle);
}

Layer& CreateTriangleKind(const Style&, const Layer::Arguments& arguments)
{
    LayerProperties p;
    p.flags = kCircleFilled;
    const ByteView* direction = FindArgument(arguments, Key("direction"));
    // Directions are read with the alignment names, so the order of kTriangleFills has to agree
    // with that of kAlignmentKeys.
    const u8 index = ParseEnum(direction ? KeyOf(*direction) : Key(), KeyTable(kAlignmentKeys), 1);
    ParseIndent(arguments, p);
    ParseSize(arguments, p, KeyTable(kAlignmentKeys));
    ParseColour(arguments, p);
    return kTriangleVariants[p.flags & 0x1F](p, *kTriangleFills[index]);
}

// ---- Slider
struct SliderProperties : LayerProperties
{
    // These are the two ends of the bar's gradient, while the inherited colour paints the thin
    // line at the value end. The vertical flag turns the gradient only; the slider's own axis
    // comes from the object's layout.
    Colour from{0, 0, 0, 1};
    Colour to{0, 0, 0, 1};
    bool vertical = false;
};

class SliderData : public Strova::Object
{
public:
    Reference<System::Graphic> graphic;
};

// Halves go to the even neighbour.
float Snap(float v) { return std::nearbyint(v); }

template <bool kIndent> class SliderImplementation final : public Layer
{
public:
    // Always stateful, since the bar depends on the object's size and value.
    explicit SliderImplementation(const SliderProperties& p) : properties(p) { stateful = true; }

    // An object without a value gets one here. The value is found again at each alignment,
    // never held: it is usually a member of the object, and the renderer holding this state
    // outlives the object's members.
    Reference<Strova::Object, false> CreateState(RAZ::Object& object) const override
    {
        // Called for its side effect; the returned reference is dropped on purpose.
        ObjectValue(object, Key());
        return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) SliderData());
    }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        SliderData& s = static_cast<SliderData&>(*state.GetObject());
        const Margin m = kIndent ? properties.indent : Margin();
        float x = m.left, y = m.top, w = object.size.width - m.left - m.right, h = object.size.height - m.top - m.bottom;
        const Value& value = ObjectValue(object, Key());
        float o = value.GetNormalisedOrigin(), v = value.GetNormalised();
        const bool axisY = (object.layoutData.layoutFlags & 1) != 0;
        if (axisY)
        {
            // Y grows downwards while values grow upwards, so both ends are flipped. With height
            // 100, origin 0 and value 0.25, they become 1 and 0.75: y is 100 and h is -25, a bar
            // from 100 up to 75.
            o = 1 - o;
            v = 1 - v;
            y += o * h;
            h = (v - o) * h;
        }
        else
        {
            // The width is negative when the value lies below the origin. In a width of 100,
            // origin 0.75 and value 0.25 give x 75 and w -50.
            x += o * w;
            w = (v - o) * w;
        }
        const float x0 = Snap(x), y0 = Snap(y);
        // The far edge is rounded, not the length. For x 10.4 and w 20.3, x0 is 10 and w1 is
        // Snap(20.7) = 21, so the bar ends at 31, next to the true 30.7; rounding w alone would
        // end it at 30.
        const float w1 = Snap(x - x0 + w), h1 = Snap(y - y0 + h);
        ColourPoints& points = TakeColourPointWorkspace();
        AddGradient(points, properties.from, properties.to, x0, y0, x0 + w1, y0 + h1, properties.vertical);
        float lx = x0, ly = y0, lw = w1, lh = h1;
        if (axisY)
        {
            ly = h1 < 0 ? y0 + h1 : y0 + h1 - 1;
            lh = 1;
        }
        else
        {
            // The line lies just inside the value end, whichever way the bar runs: x0 25 with w1
            // 50 puts it at 74 to 75, x0 75 with w1 -50 at 25 to 26.
            lx = w1 < 0 ? x0 + w1 : x0 + w1 - 1;
            lw = 1;
        }
        // Added after the bar so that it comes later in the same graphic. A fully transparent
        // colour adds no triangles.
        if (properties.colour.a != 0)
            AddGradient(points, properties.colour, properties.colour, lx, ly, lx + lw, ly + lh, false);
        KeepGraphic(s.graphic, ColouredTriangles(points, false));
    }

    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        // The points carry their own colours, so white is passed here.
        static_cast<SliderData&>(state).graphic->Render(matrix.GetTransform(), ToSystem(kWhite));
    }

    SliderProperties properties;
};

Layer& CreateSliderKind(const Style&, const Layer::Arguments& arguments)
{
    SliderProperties p;
    ParseIndent(arguments, p);
    // Only the indent bit chooses between the two slider templates.
    p.flags &= 1;
    if (const ByteView* colour = FindArgument(arguments, Key("colour"))) ParseColour(*colour, p.colour);
    if (const ByteView* fill = FindArgument(arguments, Key("fill-colour")))
    {
        ParseColour(*fill, p.from);
        p.to = p.from;
    }
    else if (const ByteView* from = FindArgument(arguments, Key("from")))
    {
        ParseColour(*from, p.from);
        const ByteView* to = FindArgument(arguments, Key("to"));
        ParseColour(to ? *to : ByteView(), p.to);
        const ByteView* axis = FindArgument(arguments, Key("axis"));
        p.vertical = axis && ParseAxis(*axis);
    }
    else
    {
        // With neither a fill colour nor a gradient, the bar takes the line's colour and the two
        // look like one.
        p.from = p.colour;
        p.to = p.colour;
    }
    if (p.flags & 1) return *new (*Strova::Detail::kStandardAllocator) SliderImplementation<true>(p);
    return *new (*Strova::Detail::kStandardAllocator) SliderImplementation<false>(p);
}

template <std::size_t... I> constexpr std::array<CircleCreate, 128> CircleTable(std::index_sequence<I...>)
{
    return {&CreateCircle<static_cast<u8>(I)>...};
}
template <std::size_t... I> constexpr std::array<TriangleCreate, 32> TriangleTable(std::index_sequence<I...>)
{
    return {&CreateTriangle<static_cast<u8>(I)>...};
}

const Layer::Class kCircleClass(ArrayViewOfType<const char>("Circle"), &CreateCircleKind<false>);
const Layer::Class kCircleFillClass(ArrayViewOfType<const char>("CircleFill"), &CreateCircleKind<true>);
const Layer::Class kTriFillClass(ArrayViewOfType<const char>("TriFill"), &CreateTriangleKind);
const Layer::Class kSliderClass(ArrayViewOfType<const char>("Slider"), &CreateSliderKind);
} // namespace

// Built from constant expressions, so the table is filled before any dynamic initialiser can run a
// creator.
const std::array<CircleCreate, 128> kCircleVariants = CircleTable(std::make_index_sequence<128>());
const std::array<TriangleCreate, 32> kTriangleVariants = TriangleTable(std::make_index_sequence<32>());
} // namespace Strova::RAZ::Detail
