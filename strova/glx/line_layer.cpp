/*
 * Draws the "Line" layer and builds it from style arguments. Create parses the arguments into
 * Properties and a flag byte, then uses position and flags to pick one of 768 compiled variants
 * from kTables, so the drawing code tests its options at compile time. For layers with a bound
 * colour or offset, CreateState makes a per-object state, OnAlign refreshes it from the object's
 * properties, and OnDraw reads it. OnDraw itself stretches a shared unit graphic of the library
 * over the computed place.
 */
#include "strova/glx/line_layer.h"

#include "strova/core/convert.h"
#include "strova/glx/constants.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/log.h"
#include "strova/glx/object.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"
#include "strova/system/gl/graphic.h"

#include <cmath>
#include <utility>

namespace Strova::RAZ::Detail
{
namespace
{
// One variant per orientation and flag byte. With kAxis set, the line is placed along y and runs
// horizontally; without it, the line is placed along x and runs vertically.
template <u8 kOrientation, u8 kFlags>
class Implementation final : public DynamicLineLayer<(kFlags & LineLayer::kDynamicColour) != 0,
                                                     (kFlags & LineLayer::kDynamicOffset) != 0>
{
public:
    static constexpr bool kColour = (kFlags & LineLayer::kDynamicColour) != 0;
    static constexpr bool kOffset = (kFlags & LineLayer::kDynamicOffset) != 0;
    static constexpr bool kAxis = (kFlags & LineLayer::kAxisY) != 0;
    static constexpr bool kWide = (kFlags & LineLayer::kCustomWidth) != 0;

    void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool) const override
    {
        const LineLayer::Properties& own = this->properties;
        // The state is read here only when the colour is bound, since OnAlign puts the sampled
        // colour into the state's copy of the properties. Otherwise the layer's own properties
        // serve.
        const LayerProperties& box = kColour ? static_cast<const LineLayer::DynamicProperties&>(state).GetValue()
                                             : static_cast<const LayerProperties&>(own);
        float x0 = 0.0f, y0 = 0.0f, bw = size.width, bh = size.height;
        if constexpr ((kFlags & LineLayer::kIndented) != 0)
        {
            // For example, a width of 100 with indents of 10 left and 5 right gives x0 = 10 and bw
            // = 85.
            x0 = box.indent.left;
            y0 = box.indent.top;
            bw = size.width - box.indent.left - box.indent.right;
            bh = size.height - box.indent.top - box.indent.bottom;
        }
        const Point factor = kAlignOrigin[box.alignment];
        if constexpr ((kFlags & LineLayer::kSizedX) != 0)
        {
            // Shares out the space left over by the fixed size. With bw = 85, a size of 25 and a
            // factor of 0.5, x0 moves by 30 and bw becomes 25. The position must be worked out
            // before bw is overwritten.
            x0 += factor.x * (bw - box.size.width);
            bw = box.size.width;
        }
        if constexpr ((kFlags & LineLayer::kSizedY) != 0)
        {
            y0 += factor.y * (bh - box.size.height);
            bh = box.size.height;
        }
        // Start and extent of the box in the direction in which the line is placed; the other
        // direction supplies its length.
        const float a0 = kAxis ? y0 : x0;
        const float ae = kAxis ? bh : bw;
        float d = 0.0f;
        if constexpr (kOffset)
        {
            const Strova::Object* value = static_cast<const LineLayer::DynamicProperties&>(state).offsetValue.GetObject();
            // The value is read at each draw, so a change inside the followed object moves the
            // line without another alignment pass. An object of another type leaves the offset at
            // 0.
            if (value->Is<ObjectOf<float>>()) d = static_cast<const ObjectOf<float>*>(value)->GetValue();
        }
        float p, t;
        System::Graphic* graphic;
        if constexpr (kWide)
        {
            graphic = kSolidRectangle;
            t = own.width;
            // A far rule is pulled back by its own width so that it ends on the box's edge: a box
            // from 0 to 50 with a width of 4 puts it at 46.
            p = kOrientation == LineLayer::kFar ? a0 + ae - own.width + d : a0 + d;
        }
        else
        {
            constexpr bool kDots = (kFlags & LineLayer::kDotted) != 0;
            graphic = kAxis ? (kDots ? kHlineDotted : kHline) : (kDots ? kVlineDotted : kVline);
            // The unit lines have no extent across their direction, so this factor multiplies zero
            // and does not thicken them.
            t = 1.0f;
            // The centre hairline runs through the box's middle, on a whole point, so it stays
            // one device pixel wide as the near one does (menus' separators use it).
            const float edge = kOrientation == LineLayer::kFar      ? a0 + ae
                               : kOrientation == LineLayer::kCenter ? a0 + std::floor(ae * 0.5f)
                                                                    : a0;
            // The shift puts the hairline in the middle of a device pixel. At density 2 it is
            // 0.25: a near line at 0 lands on 0.25, and a far line in a box ending at 50 lands on
            // 49.75, because Create negates the shift for far.
            p = edge + own.pixelShift + d;
        }
        const Colour& c = kColour ? box.colour : own.colour;
        const Point offset = matrix.offset;
        const Scale scale = matrix.scale;
        const float opacity = matrix.opacity;
        if constexpr (kAxis)
        {
            // Box coordinates are in the matrix's units, so they are scaled before being added.
            // With an offset of 100, a scale of 2 and p = 10.25, the line lands at 120.5.
            matrix.offset = Point(offset.x + scale.x * x0, offset.y + scale.y * p);
            matrix.scale = Scale(scale.x * bw, scale.y * t);
        }
        else
        {
            matrix.offset = Point(offset.x + scale.x * p, offset.y + scale.y * y0);
            matrix.scale = Scale(scale.x * t, scale.y * bh);
        }
        // The matrix belongs to the caller, so its former values are put back when the function
        // ends, even if Render throws.
        struct Restore
        {
            Core::Matrix& m;
            Point offset;
            Scale scale;
            float opacity;
            ~Restore()
            {
                m.offset = offset;
                m.scale = scale;
                m.opacity = opacity;
            }
        } restore{matrix, offset, scale, opacity};
        System::Transform transform;
        transform.offset = System::Point<float>{matrix.offset.x, matrix.offset.y};
        transform.scale = System::Point<float>{matrix.scale.x, matrix.scale.y};
        transform.opacity = matrix.opacity;
        graphic->Render(transform, System::Colour{c.r, c.g, c.b, c.a});
    }
};

template <u8 kOrientation, u8 kFlags> Layer& CreateImplementation(const Style&, const LineLayer::Properties& properties)
{
    auto* layer = new (*Strova::Detail::kStandardAllocator) Implementation<kOrientation, kFlags>();
    // Marks the variants that need a per-object state: those with a bound colour, a bound offset
    // or both.
    layer->stateful = (kFlags & (LineLayer::kDynamicColour | LineLayer::kDynamicOffset)) != 0;
    layer->properties = properties;
    layer->orientation = kOrientation;
    return *layer;
}

template <u8 kOrientation, std::size_t... I> constexpr auto MakeTable(std::index_sequence<I...>)
{
    return std::array<LineLayer::CreateFunction, 256>{&CreateImplementation<kOrientation, static_cast<u8>(I)>...};
}
} // namespace

// The order has to match kNear, kCenter and kFar, because Create indexes this array with those
// values.
const std::array<LineLayer::CreateFunction, 256> LineLayer::kTables[3] = {
    MakeTable<LineLayer::kNear>(std::make_index_sequence<256>()),
    MakeTable<LineLayer::kCenter>(std::make_index_sequence<256>()),
    MakeTable<LineLayer::kFar>(std::make_index_sequence<256>()),
};

const Layer::Class LineLayer::kClass(ArrayViewOfType<const char>("Line"), &LineLayer::Create);

// Takes over the LayerProperties part alone. Width, pixel shift and offset key stay in the layer.
LineLayer::DynamicProperties::DynamicProperties(const LayerProperties& source) : ObjectOf<LayerProperties>(source) {}

Layer& LineLayer::Create(const Style& style, const Arguments& arguments)
{
    Properties p;
    const float density = library ? library->densityFactor : 1.0f;
    // One device pixel measured in points, with half of it as the shift: 0.5 and 0.25 at density
    // 2.
    p.width = 1.0f / density;
    p.pixelShift = p.width * 0.5f;
    // This assigns the flags where the later lines add to them, so it has to stay ahead of those
    // lines.
    if (const ByteView* axis = FindArgument(arguments, Key("axis")); axis && ParseAxis(*axis)) p.flags = kAxisY;
    if (const ByteView* width = FindArgument(arguments, Key("width")))
    {
        p.width = ToFloat(*width);
        // A rule of custom width is a filled rectangle placed by its edge, so it takes no
        // half-pixel shift.
        p.pixelShift = 0.0f;
        p.flags |= kCustomWidth;
    }
    // The argument's presence is enough; its value is not read.
    if (FindArgument(arguments, Key("dotted"))) p.flags |= kDotted;
    if (const ByteView* offset = FindArgument(arguments, Key("offset")))
        if (ParseBoundName(*offset, p.offsetKey)) p.flags |= kDynamicOffset;
    // These helpers write into p as well, so they must run before its flags pick the variant at
    // the end.
    ParseIndent(arguments, p);
    ParseSize(arguments, p, KeyTable(kAlignmentKeys));
    ParseColour(arguments, p);
    // A missing, empty or unknown position keeps the near table.
    const std::array<CreateFunction, 256>* table = &kTables[kNear];
    if (const ByteView* position = FindArgument(arguments, Key("position")); position && position->size)
    {
        const Key word = KeyOf(*position);
        if (word == Key("center"))
            table = &kTables[kCenter];
        else if (word == Key("far"))
        {
            // Turns the shift back into the box, since a far line is measured from the box's end.
            p.pixelShift = -p.pixelShift;
            table = &kTables[kFar];
        }
    }
    // The eight flag bits cover exactly the table's 256 entries. A dotted line with the y axis at
    // the far edge has flags 0x10 + 0x40 = 0x50 and so takes entry 80 of the third table.
    return (*table)[p.flags](style, p);
}

Reference<Strova::Object, false> LineLayer::CreateState(RAZ::Object&) const
{
    // Starts as a copy of the layer's placement and colour; OnAlign then overwrites the colour and
    // fills in the offset.
    return Reference<Strova::Object, false>(
        new (*Strova::Detail::kStandardAllocator) DynamicProperties(static_cast<const LayerProperties&>(properties)));
}

template <bool kColour, bool kOffset>
void DynamicLineLayer<kColour, kOffset>::OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state,
                                                 float&) const
{
    // The cast relies on the state being the one CreateState made.
    auto& dynamic = static_cast<DynamicProperties&>(*state.GetObject());
    const Address colourAt(ObjectOf<Colour>::GetTypeIndex(), this->properties.colourKey);
    Strova::Object* found = nullptr;
    object.OnQueryObject(colourAt, found);
    if (!found)
    {
        Reference<Strova::Object> black(new (*Strova::Detail::kStandardAllocator) ObjectOf<Colour>(kBlack));
        // The pointer is taken before the reference is moved away and is used after the store, so
        // it relies on the object keeping what it was given.
        found = black.GetObject();
        object.OnStoreObject(colourAt, std::move(black));
    }
    // The colour is copied, so a later change to the property shows after the next alignment pass.
    dynamic.GetValue().colour = static_cast<const ObjectOf<Colour>*>(found)->GetValue();
    const Address offsetAt(ObjectOf<float>::GetTypeIndex(), this->properties.offsetKey);
    found = nullptr;
    object.OnQueryObject(offsetAt, found);
    if (!found)
    {
        Reference<Strova::Object> zero(new (*Strova::Detail::kStandardAllocator) ObjectOf<float>(0.0f));
        found = zero.GetObject();
        object.OnStoreObject(offsetAt, std::move(zero));
    }
    // Here the object itself is held, not its value, which lets OnDraw see changes made to it. If
    // the property is replaced by a different object, the next alignment pass picks that up.
    dynamic.offsetValue = Reference<Strova::Object, false>(found);
}

// OnAlign's body is in this file and not in the header, so each combination of the two switches is
// instantiated here for the variants to derive from.
template class DynamicLineLayer<false, false>;
template class DynamicLineLayer<true, false>;
template class DynamicLineLayer<false, true>;
template class DynamicLineLayer<true, true>;
} // namespace Strova::RAZ::Detail
