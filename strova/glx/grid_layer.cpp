/*
 * Draws a ruler's lines and labels for the part of the axis that the containing view shows. Create
 * turns the style arguments into properties and picks a class for text and dots; CreateState ties
 * each object to its ruler. OnAlign then does the real work: from the view's offset, range and
 * zoom it rebuilds two line graphics, even and odd, and the labels. OnDraw only renders these,
 * with the odd set faded. A change to the ruler or the view thus shows only after another
 * alignment.
 */
#include "strova/glx/grid_layer.h"

#include "strova/core/convert.h"
#include "strova/glx/geometry.h"
#include "strova/glx/library.h"
#include "strova/glx/log.h"
#include "strova/glx/object.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/style.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/viewport.h"
#include "strova/system/gl/renderer.h"

#include <cmath>

namespace Strova::RAZ
{
using Detail::ByteView;

namespace
{
// Falls back to the library's null font, so the font property can be used without a check. The
// cast is needed because the lookup yields a const object while the property holds a mutable one.
Detail::Font& FindLabelFont(const Style& style, Key name)
{
    const Address address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Detail::Font>::value), name);
    const Strova::Object* found = Detail::FindResource(style, address, Detail::Font::kObjectType);
    return found ? const_cast<Detail::Font&>(static_cast<const Detail::Font&>(*found)) : library->nullFont;
}


// A function that was never given (it answers every value with an empty text) makes no labels.
bool HasLabels(const Grid::LabelFunction& label)
{
    using Null = Array<wchar_t> (*)(const float&);
    if (label.IsEmpty()) return false;
    // A lambda or other callable is not stored as this pointer type, so target gives null and the
    // function counts as a real one.
    const Null* target = label.target<Null>();
    return !target || *target != &FnInfo<Array<wchar_t>(float)>::Null;
}

Colour Faded(Colour c, float fade)
{
    c.a *= fade;
    return c;
}
} // namespace

Grid::Layer::Properties::Properties() : font(&library->nullFont) {}

const ObjectClass Grid::Layer::ObjectData::kObjectType(&Strova::Object::kObjectType,
                                                       &RunTimeTypeIndex<ObjectData>::value,
                                                       "RAZ::Grid::Layer::ObjectData",
                                                       Key("RAZ::Grid::Layer::ObjectData"));

Grid::Layer::ObjectData::ObjectData(Grid& ruler) : grid(&ruler) { m_class = &kObjectType; }

Grid::Layer::ObjectData::~ObjectData()
{
    ReleaseLabels();
}

// OnAlign also calls this before it makes new labels, not just the destructor.
void Grid::Layer::ObjectData::ReleaseLabels()
{
    while (!labels.Empty()) labels.Remove(labels.GetSize() - 1);
}

Grid::Layer::Layer(const Properties& p) : properties(p) { stateful = true; }

// The state holds the ruler it finds now. A different ruler stored later under the same key does
// not reach states that already exist.
Reference<Strova::Object, false> Grid::Layer::CreateState(RAZ::Object& object) const
{
    const Address at(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Grid>::value), properties.gridKey);
    Strova::Object* found = nullptr;
    object.OnQueryObject(at, found);
    Grid* ruler = found && found->Is<Grid>() ? static_cast<Grid*>(found) : nullptr;
    // Without a ruler a default one along x is stored on the object, so code that looks up the
    // same address gets the very ruler this layer draws.
    if (!ruler)
    {
        ruler = new (*Strova::Detail::kStandardAllocator) Grid(false);
        object.OnStoreObject(at, Reference<Strova::Object>(ruler));
    }
    return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) ObjectData(*ruler));
}

// Drawing depends on text but not on dots, which are already part of the graphics, so OnDraw is
// shared by both dotted variants.
template <bool kText> class Grid::Layer::ImplementationBase : public Grid::Layer
{
public:
    using Grid::Layer::Layer;

    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        if (!state.Is<ObjectData>()) return;
        const ObjectData& data = static_cast<const ObjectData&>(state);
        const System::Transform& t = matrix.GetTransform();
        data.even->Render(t, Detail::ToSystem(properties.colour));
        data.odd->Render(t, Detail::ToSystem(Faded(properties.colour, data.fade)));
        // A label fades with its line: set is 1 for those on odd lines.
        if constexpr (kText)
            for (const ObjectData::Label& label : data.labels)
                label.graphic->Render(t, Detail::ToSystem(label.set ? Faded(properties.textColour, data.fade)
                                                                     : properties.textColour));
    }
};

template <bool kText, bool kDotted> class Grid::Layer::Implementation final : public Grid::Layer::ImplementationBase<kText>
{
    using Base = Grid::Layer::ImplementationBase<kText>;

public:
    using Base::Base;

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        if (!state->Is<ObjectData>()) return;
        ObjectData& data = static_cast<ObjectData&>(*state);
        (this->*st_onalign[data.grid->axis ? 1 : 0])(object, data);
    }

private:
    template <bool kY> void OnAlignAxis(RAZ::Object& object, ObjectData& data) const;
    using AlignFunction = void (Implementation::*)(RAZ::Object&, ObjectData&) const;
    static constexpr AlignFunction st_onalign[2] = {&Implementation::OnAlignAxis<false>,
                                                    &Implementation::OnAlignAxis<true>};
};

template <bool kText, bool kDotted>
template <bool kY>
void Grid::Layer::Implementation<kText, kDotted>::OnAlignAxis(RAZ::Object& object, ObjectData& data) const
{
    using Detail::AxisOf;
    const ViewPort::View& view = GetContainingView(object);
    // Leaves before anything is touched, so lines and labels from an earlier alignment stay as
    // they are.
    if (view.GetViewSize().width >= kLarge.width) return;
    const Grid& grid = *data.grid;
    const Properties& p = this->properties;
    const Point offset = view.GetOffset();
    const Size range = view.GetViewRange();
    const auto [invertX, invertY] = view.GetInversion();
    const Size pixel = view.GetPixelSize();
    const float along = AxisOf(pixel, kY), across = AxisOf(pixel, !kY);
    // The lines run across the ruler's axis, so it is the other axis whose inversion matters for
    // their ends.
    const bool acrossInverted = kY ? invertX : invertY;

    // A unit written in by a binding may still be unusable; such a ruler has no lines.
    const bool usable = grid.unit > 0.0f && std::isfinite(grid.unit);
    // The base 2 logarithm of the minimum spacing measured in units. With unit 10, spacing 128 and
    // pixel size 0.25 it is log2(32 / 10), about 1.68, so G is 4 and the step 40, which is 160
    // screen points.
    const float L = std::log(grid.reciprocalUnit * p.minimumSpacing * along) * (1.0f / std::log(2.0f));
    const float G = std::exp2(std::ceil(L));
    // The step never goes below one unit. A negative spacing makes L NaN, std::max passes that on,
    // and the check before the loop then leaves the ruler without lines.
    const float step = std::max(G, 1.0f) * grid.unit;
    // Once the step is stuck at one unit, zooming in further must not fade the odd lines again;
    // holding L at -1 keeps F at 1.
    const float Lc = G > 1.0f ? L : std::max(L, -1.0f);
    // As L climbs from just above 1 towards 2, F falls from 1 towards 0. The odd lines have thus
    // faded out by the time the step doubles and drops them.
    const float F = 1.0f - (Lc - std::floor(Lc));
    data.fade = F * F * p.colour.a;

    const float start = AxisOf(offset, kY);
    const float value = start + grid.origin;
    const float period = 2.0f * step;
    // The remainder is taken with floor so that it is not negative left of zero either: value -30
    // with period 80 gives 50, and the first line shows -80. Using two steps as the period ties a
    // line's set to its value, so lines do not swap sets while the view scrolls.
    const float r = value - period * std::floor(value / period);
    const float end = start + AxisOf(range, kY);
    float nearEnd = p.indent * across;
    float farEnd = AxisOf(object.size, !kY) - p.indent * across;
    if (acrossInverted)
    {
        nearEnd += across;
        farEnd += across;
    }

    // Done before the ruler is checked, so one whose unit has become unusable does not keep its
    // old labels.
    data.ReleaseLabels();
    constexpr bool kLabels = kText && !kY;
    // With y inverted the text needs a negative height to stand upright.
    const Size scale(pixel.width, invertY ? -pixel.height : pixel.height);
    // The text offset counts from the low content edge when y is inverted and from the high edge
    // otherwise.
    const float labelLine = invertY ? offset.y + p.textOffset.y * pixel.height
                                    : offset.y + range.height - p.textOffset.y * pixel.height;

    Detail::Points& lines = Detail::TakePointWorkspace();
    // Both sets are filled in the same loop, so the odd lines need a buffer of their own.
    Detail::Points minor;
    Detail::Points* sets[2] = {&lines, &minor};
    auto add = [&](Detail::Points& points, float at) {
        const Point a = kY ? Point(nearEnd, at) : Point(at, nearEnd);
        const Point b = kY ? Point(farEnd, at) : Point(at, farEnd);
        if constexpr (kDotted)
            Detail::AddDottedLine(points, a, b, pixel);
        else
            Detail::AddLine(points, a, b, pixel);
    };
    const bool labelled = kLabels && HasLabels(grid.label);
    if (usable && std::isfinite(step) && step > 0.0f && std::isfinite(start) && std::isfinite(end))
    {
        // Each line from its index: far from the origin a float sum gains nothing from a step
        // below its precision, and the loop would never reach the end.
        const float first = start - r;
        u32 set = 0;
        for (u32 k = 0;; ++k, set ^= 1u)
        {
            const float position = first + static_cast<float>(k) * step;
            // Written as a negation so that a NaN position ends the loop as well.
            if (!(position < end)) break;
            // Rounds to a whole screen point and draws at its middle: position 40.1 with pixel
            // size 0.25 gives n = 160 and a line at 160.5 * 0.25 = 40.125.
            const float n = std::nearbyint(position * (1.0f / along));
            add(*sets[set], (n + 0.5f) * along);
            if constexpr (kLabels)
            {
                if (!labelled) continue;
                // The text comes from the unrounded position, so rounding to screen points does
                // not alter the value shown.
                const Array<wchar_t> text = grid.label(position + grid.origin);
                Detail::Font::Text& made = p.font->CreateText(
                    text.GetView(), Point(n * along + p.textOffset.x * along, labelLine), scale);
                Reference<Detail::Font::Text> held(&made);
                data.labels.Push(ObjectData::Label{set, held, held->graphic});
            }
        }
    }
    (void)scale;
    (void)labelLine;
    (void)labelled;
    const System::Primitive kind = kDotted ? System::kPrimitivePoints : System::kPrimitiveLines;
    Detail::KeepGraphic(data.even, Detail::MakeGraphic(kind, lines));
    Detail::KeepGraphic(data.odd, Detail::MakeGraphic(kind, minor));
}

template <bool kText, bool kDotted>
Detail::Layer& Grid::Layer::CreateImplementationBinder<kText, kDotted>::Call(const Properties& p)
{
    return *new (*Strova::Detail::kStandardAllocator) Implementation<kText, kDotted>(p);
}

Detail::Layer& Grid::Layer::Create(const Style& style, const Arguments& arguments)
{
    Properties p;
    bool text = false, dotted = false;
    if (const ByteView* a = Detail::FindArgument(arguments, Key("id")))
    {
        // Both "&ruler" and "{ruler}" give the key of "ruler"; the last character of the second
        // form is dropped unchecked. Other forms leave the default key.
        const ByteView t = *a;
        if (t.size >= 1 && t.data[0] == '&')
            p.gridKey = Detail::KeyOf(ByteView(t.data + 1, t.size - 1));
        else if (t.size >= 2 && t.data[0] == '{')
        {
            Log(Debug::LogType(2), "{id} is deprecated");
            p.gridKey = Detail::KeyOf(ByteView(t.data + 1, t.size - 2));
        }
    }
    if (const ByteView* a = Detail::FindArgument(arguments, Key("colour")))
    {
        Detail::ParseColour(*a, p.colour);
        // Text follows the line colour unless "text-colour" replaces it below, so this has to come
        // first.
        p.textColour = p.colour;
    }
    if (const ByteView* a = Detail::FindArgument(arguments, Key("minpx"))) p.minimumSpacing = ToFloat(*a);
    if (const ByteView* a = Detail::FindArgument(arguments, Key("indent"))) p.indent = ToFloat(*a);
    // The font switches labels on; "text-offset" and "text-colour" are ignored without it.
    if (const ByteView* a = Detail::FindArgument(arguments, Key("font")))
    {
        text = true;
        p.font = Reference<Detail::Font>(&FindLabelFont(style, Detail::KeyOf(*a)));
        if (const ByteView* o = Detail::FindArgument(arguments, Key("text-offset"))) p.textOffset = Detail::ParsePoint(*o, Point(0, 0));
        if (const ByteView* c = Detail::FindArgument(arguments, Key("text-colour"))) Detail::ParseColour(*c, p.textColour);
    }
    if (const ByteView* a = Detail::FindArgument(arguments, Key("dotted"))) dotted = *a == ByteView("true", 4);
    // Bit 0 stands for text and bit 1 for dots, in the order of the template parameters: a dotted
    // ruler with a font uses entry 3.
    return Strova::Detail::TBinder<CreateImplementationBinder, 2>::kFunctions[(text ? 1u : 0u) | (dotted ? 2u : 0u)](p);
}

const Detail::Layer::Class Grid::Layer::kClass(ArrayViewOfType<const char>("Grid"), &Grid::Layer::Create);
} // namespace Strova::RAZ
