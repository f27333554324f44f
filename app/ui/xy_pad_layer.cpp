/*
 * Draws the pad from its LayerData. Create reads the style's arguments, and CreateState finds the
 * data the pad stored on itself or makes a set for an object without one. OnAlign does the real
 * work: it drops the old drawables, tints the cells by position and builds boxes, labels and the
 * position indicator. OnDraw only replays that list, so a changed position, label or grid shows
 * after the next alignment and not before.
 */
#include "app/ui/xy_pad.h"

#include "strova/core/convert.h"
#include "strova/glx/core_object.h"
#include "strova/glx/geometry.h"
#include "strova/glx/library.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/style.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"

#include <algorithm>
#include <cmath>

namespace Tessaline
{
using namespace Strova;
using RAZ::Detail::ByteView;
using RAZ::Point;
using RAZ::Rect;
using RAZ::Size;

namespace
{
constexpr Size kPointScale{1.0f, 1.0f};
constexpr float kFrame = 2.0f;
constexpr float kLabelInset = 8.0f;

RAZ::Colour Blend(const RAZ::Colour& from, const RAZ::Colour& to, float weight)
{
    const float keep = 1.0f - weight;
    return RAZ::Colour(from.r * keep + to.r * weight, from.g * keep + to.g * weight, from.b * keep + to.b * weight,
                  from.a * keep + to.a * weight);
}

// One axis of the tint: the cell below the position and the weight of the one above it.
struct AxisWeight
{
    s64 cell = 0;
    float above = 0.0f;
};
// Four cells and a position of 0.5 give l = 1.5: cell 1 with a weight of 0.5 for cell 2. A
// position of 1.0 gives cell 3 and weight 0.
AxisWeight Weigh(s32 count, float position)
{
    float l = static_cast<float>(count - 1) * position;
    // NaN and infinity are replaced before the integer cast, which has no defined result for them.
    if (!std::isfinite(l)) l = 0.0f;
    // Far outside the cells the index is clamped later anyway; keep it representable.
    const float bounded = std::clamp(l, -16.0f, 16.0f);
    // With at most 16 cells on an axis, a position in 0 .. 1 gives an l of at most 15, so the
    // bound leaves it untouched.
    return AxisWeight{static_cast<s64>(std::trunc(bounded)), l - std::floor(l)};
}

void Add(XyPadImpl::LayerData& data, System::Graphic& graphic, const RAZ::Colour& colour)
{
    data.drawables.Push(XyPadImpl::Drawable{Reference<System::Graphic>(&graphic), colour});
}
} // namespace

// The library's null font stands in until a style names one, so the layer has a font object to
// connect to and to create texts with.
XyPadImpl::Layer::Layer() : font(&RAZ::library->nullFont) { stateful = true; }
XyPadImpl::Layer::~Layer() = default;

RAZ::Detail::Layer& XyPadImpl::Layer::Create(const RAZ::Style& style, const Arguments& arguments)
{
    Layer& layer = *new (*Strova::Detail::kStandardAllocator) Layer();
    if (const ByteView* a = RAZ::Detail::FindArgument(arguments, Key("font")))
    {
        // The resource is looked up by type and key together; if none is found, the null font
        // stays.
        const Address address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<RAZ::Detail::Font>::value),
                              RAZ::Detail::KeyOf(*a));
        if (const Strova::Object* found = RAZ::Detail::FindResource(style, address, RAZ::Detail::Font::kObjectType))
            layer.font = const_cast<RAZ::Detail::Font*>(static_cast<const RAZ::Detail::Font*>(found));
    }
    if (const ByteView* a = RAZ::Detail::FindArgument(arguments, Key("bg-from"))) RAZ::Detail::ParseColour(*a, layer.fromColour);
    // Copied after bg-from is read and before bg-to, so a style that gives only bg-from gets one
    // flat colour whatever the position.
    layer.toColour = layer.fromColour;
    if (const ByteView* a = RAZ::Detail::FindArgument(arguments, Key("bg-to"))) RAZ::Detail::ParseColour(*a, layer.toColour);
    if (const ByteView* a = RAZ::Detail::FindArgument(arguments, Key("colour"))) RAZ::Detail::ParseColour(*a, layer.colour);
    if (const ByteView* a = RAZ::Detail::FindArgument(arguments, Key("width"))) layer.width = ToFloat(*a);
    return layer;
}

// For a pad this returns the very object the pad writes to, not a copy, which is how its setters
// reach the drawing.
Reference<Strova::Object, false> XyPadImpl::Layer::CreateState(RAZ::Object& object) const
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(LayerDataAddress(), found);
    if (found && found->Is<LayerData>())
    {
        LayerData& data = static_cast<LayerData&>(*found);
        // A signal from the font runs the pad's realign callback, which rebuilds the label texts.
        data.realign.Connect(font->GetValue());
        return Reference<Strova::Object, false>(&data);
    }
    // Any other object gets a pad's look of its own: 2 x 2 used cells, tinted at the origin.
    Reference<LayerData, false> made(new (*Strova::Detail::kStandardAllocator) LayerData());
    made->cells.SetSize(4);
    for (Cell& c : made->cells)
        c.used = true;
    made->position = Point(0.0f, 0.0f);
    // Stored under the pad's own address, so a later call for this object finds these data again
    // and takes the branch above.
    object.OnStoreObject(LayerDataAddress(), Reference<Strova::Object>(made.Get()));
    return Reference<Strova::Object, false>(made.Get());
}

void XyPadImpl::Layer::Tint(LayerData& data) const
{
    // Cells away from the position keep this colour; the tints below overwrite only the neighbours
    // of the position.
    for (Cell& c : data.cells)
        c.shownColour = fromColour;
    const s64 gx = data.grid.x, gy = data.grid.y;
    // Bounded by the list as well as the grid, so a list shorter than the grid is never indexed
    // past its end.
    const s64 n = std::min<s64>(gx * gy, data.cells.GetSize());
    if (n <= 0) return;
    const AxisWeight x = Weigh(data.grid.x, data.position.x);
    const bool rows = gy >= 2;
    const AxisWeight y = rows ? Weigh(data.grid.y, data.position.y) : AxisWeight{};
    // A position outside 0 .. 1 (set directly) would put the cell outside the list.
    const s64 m = std::clamp<s64>(gx * y.cell + x.cell, 0, n - 1);
    const float fx = x.above, fy = y.above;
    auto tint = [&](s64 cell, float weight) {
        // Neighbours of a cell on the far edge can lie outside the list, and the modulo brings
        // them back in. On a 2 x 2 pad at (1, 1), m is 3 with weight 1, and indices 4, 5 and 6
        // become 0, 1 and 2 with weight 0.
        Cell& c = data.cells[static_cast<u32>(cell % n)];
        c.shownColour = Blend(fromColour, toColour, weight);
    };
    if (!rows)
    {
        tint(m, 1.0f - fx);
        tint(m + 1, fx);
        return;
    }
    // The four weights add up to 1. At (0.5, 0.5) on a 2 x 2 pad each of the four cells gets 0.25.
    tint(m, (1.0f - fx) * (1.0f - fy));
    tint(m + 1, fx * (1.0f - fy));
    tint(m + gx, (1.0f - fx) * fy);
    tint(m + gx + 1, fx * fy);
}

void XyPadImpl::Layer::OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const
{
    if (!state->Is<LayerData>()) return;
    LayerData& data = static_cast<LayerData&>(*state);
    // Done before the size check, so a pad shrunk to nothing also loses its old drawables.
    data.Release();
    const float w = object.size.width, h = object.size.height;
    if (w * h == 0.0f) return;
    const s32 gx = data.grid.x, gy = data.grid.y;
    // Whole cell sizes keep the edges sharp: 100 over 3 columns gives 33. The small addition keeps
    // a quotient that falls just short of a whole number from losing a full point.
    const float cw = std::floor(w / static_cast<float>(gx) + 0.0001f);
    const float ch = std::floor(h / static_cast<float>(gy) + 0.0001f);
    Tint(data);

    for (s32 row = 0; row < gy; ++row)
        for (s32 column = 0; column < gx; ++column)
        {
            // Cells are numbered row by row, so a change of the grid's width moves an index to
            // another row and column.
            const u32 i = static_cast<u32>(row * gx + column);
            if (i >= data.cells.GetSize()) continue;
            const Cell& cell = data.cells[i];
            // Each box is inset by 1 on every side, leaving a gap of 2 between neighbours: with
            // cells of 33, the first spans 1 to 32 and the second starts at 34.
            const Rect box(1.0f + static_cast<float>(column) * cw, 1.0f + static_cast<float>(row) * ch, cw - kFrame,
                           ch - kFrame);
            Add(data,
                cell.used ? RAZ::Detail::CreateFill(RAZ::Detail::kShapeRectangle, box, nullptr, kPointScale, false)
                          : RAZ::Detail::CreateOutline(RAZ::Detail::kShapeRectangle, box, kFrame, nullptr, kPointScale,
                                                       false),
                cell.shownColour);
            if (cell.label.Empty()) continue;
            RAZ::Detail::Font::Text& text =
                font->CreateText(cell.label.GetView(),
                                 Point(box.origin.x + kLabelInset, box.origin.y + box.size.height - kLabelInset),
                                 kPointScale);
            Reference<RAZ::Detail::Font::Text> held(&text);
            // The text is kept next to the drawable that uses its graphic; Release lets go of
            // both.
            data.texts.Push(held);
            Add(data, *held->graphic, cell.labelColour);
        }

    // The indicator is added last, so it is drawn over the cells and labels. An unconnected pad
    // has none.
    if (!data.connected) return;
    // The indicator travels over the size less one cell. On a pad 100 wide with 2 columns, x = 1
    // gives 50, so the frame below starts at 51, exactly on the second cell's box.
    const Point v((w - cw) * data.position.x, (h - ch) * data.position.y);
    if (data.morph)
    {
        // The centre is rounded before half the width is taken off: on that same pad, x = 0.5
        // gives 25 + 25 = 50, and a bar of width 2 spans 49 to 51.
        const Rect bar(std::nearbyint(v.x + cw / 2.0f) - width / 2.0f, 1.0f, width, h - 2.0f);
        Add(data, RAZ::Detail::CreateFill(RAZ::Detail::kShapeRectangle, bar, nullptr, kPointScale, false), colour);
        if (gy >= 2)
        {
            const Rect across(1.0f, std::nearbyint(v.y + ch / 2.0f) - width / 2.0f, w - 2.0f, width);
            Add(data, RAZ::Detail::CreateFill(RAZ::Detail::kShapeRectangle, across, nullptr, kPointScale, false),
                colour);
        }
        return;
    }
    const Rect frame(v.x + 1.0f, v.y + 1.0f, cw - kFrame, ch - kFrame);
    Add(data, RAZ::Detail::CreateOutline(RAZ::Detail::kShapeRectangle, frame, kFrame, nullptr, kPointScale, false),
        colour);
}

void XyPadImpl::Layer::OnDraw(RAZ::Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const
{
    if (!state.Is<LayerData>()) return;
    const LayerData& data = static_cast<const LayerData&>(state);
    // Taken once, since all the drawables share the pad's coordinates.
    const System::Transform t = matrix.GetTransform();
    for (const Drawable& d : data.drawables)
        d.graphic->Render(t, RAZ::Detail::ToSystem(d.colour));
}

const RAZ::Detail::Layer::Class XyPadImpl::Layer::kClass(ArrayViewOfType<const char>("XyPad"), &XyPadImpl::Layer::Create);
} // namespace Tessaline
