/*
 * Turns the map's zones, previews and rubber band into graphics and paints them. The style step
 * first resolves colours and the label font; the layout pass then snaps each zone to whole pixels,
 * collects points by kind and selection, and remakes only the graphics whose points changed. It
 * ends by choosing one of four shared renderers, which paint from the graphics, labels and clips
 * left on the map. Painting therefore relies on the last layout pass, except for the played notes,
 * which are read from the keyboard at each draw.
 */
#include "app/orisca/editor/map_content.h"
#include "dsp/views/sample_markers.h"
#include "strova/core/binder.h"
#include "strova/file/path.h"
#include "strova/glx/desktop.h"
#include "strova/glx/style.h"
#include "strova/system/gl/canvas.h"
#include "strova/glx/library.h"
#include "strova/glx/renderers.h"
#include "strova/glx/scenes.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/base/atomic.h"

#include <cmath>

namespace OriscaX
{
using Strova::Key;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using RAZ::Point;
using RAZ::Rect;

const Strova::ObjectClass MapContent::CStyle::kObjectType(&Strova::Object::kObjectType,
                                                          &Strova::RunTimeTypeIndex<MapContent::CStyle>::value,
                                                          "OriscaX::MapContent::CStyle",
                                                          Key("OriscaX::MapContent::CStyle"));

namespace
{
const Strova::Array<float>* Numbers(const RAZ::Style& style, Key key)
{
    Strova::Object* found = nullptr;
    style.OnQueryObject(Strova::Address(Strova::ObjectOf<Strova::Array<float>>::GetTypeIndex(), key), found);
    // The pointer leads into an object found through the style, so callers read it at once and
    // don't keep it. Null stands for a missing entry as well as for one of another type.
    return (found && found->Is<Strova::ObjectOf<Strova::Array<float>>>())
               ? &static_cast<Strova::ObjectOf<Strova::Array<float>>*>(found)->GetValue()
               : nullptr;
}

RAZ::Colour WithAlpha(RAZ::Colour c, float factor)
{
    c.a *= factor;
    return c;
}

// Rounds to the nearest multiple of the pixel size, which must not be zero: 10.1 at a pixel of
// 0.25 is 40.4 pixels, so 40, and gives 10.
float Snap(float v, float pixel) { return std::rint(v / pixel) * pixel; }
} // namespace

RAZ::Colour MapColour(const Strova::Array<float>* list) { return DSP::Detail::ColourOfList(list); }

MapContent::CStyle::CStyle() { m_class = &kObjectType; }

Reference<MapContent::CStyle> MapContent::CStyle::Retrieve(const RAZ::Style& style)
{
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<CStyle>(), kKey);
    Strova::Object* found = nullptr;
    style.OnQueryObject(address, found);
    // A stored record is returned as it is; the number lists are not read again while the style
    // holds it.
    if (found && found->Is<CStyle>()) return Reference<CStyle>(static_cast<CStyle*>(found));
    Reference<CStyle> made(new (*Strova::Detail::kStandardAllocator) CStyle());
    made->grid = MapColour(Numbers(style, Key("grid")));
    made->zone = MapColour(Numbers(style, Key("zone-colour")));
    made->selected = MapColour(Numbers(style, Key("zone-selected-colour")));
    const Strova::Array<float>* alpha = Numbers(style, Key("zone-alpha"));
    // The factor is used as it stands, not divided by 255: 0.25 on an opaque zone colour gives a
    // fill of alpha 0.25, while the outline keeps the full colour. A missing or empty list leaves
    // the fill as opaque as the outline.
    const float factor = alpha && !alpha->Empty() ? (*alpha)[0] : 1.0f;
    made->zoneFill = WithAlpha(made->zone, factor);
    made->selectedFill = WithAlpha(made->selected, factor);
    // The style arrives as const, but the record is kept on it as a cache, so the const has to be
    // cast away for this one call.
    const_cast<RAZ::Style&>(style).OnStoreObject(address, Reference<Strova::Object>(made.Get()));
    return made;
}

void MapContent::OnSetStyle(const RAZ::Style& style)
{
    compiled = CStyle::Retrieve(style);
    // "font" names a font block of the style, its owners or the sheets it includes.
    font = nullptr;
    // A bare name reads as a key, a quoted one as text.
    Key key;
    Strova::Object* name = nullptr;
    style.OnQueryObject(Strova::Address(Strova::ObjectOf<Key>::GetTypeIndex(), Key("font")), name);
    if (name && name->Is<Strova::ObjectOf<Key>>())
        key = static_cast<Strova::ObjectOf<Key>*>(name)->GetValue();
    else
    {
        // The first query may have left an object of another type here, so the pointer is cleared
        // before the second one.
        name = nullptr;
        style.OnQueryObject(Strova::Address(Strova::ObjectOf<Strova::Array<char>>::GetTypeIndex(), Key("font")), name);
        // Without a usable name the font stays null from above, and the next layout pass drops the
        // labels.
        if (!name || !name->Is<Strova::ObjectOf<Strova::Array<char>>>()) return;
        const Strova::Array<char>& text = static_cast<Strova::ObjectOf<Strova::Array<char>>*>(name)->GetValue();
        key = Key(std::string_view(text.GetData(), text.GetSize()));
    }
    const Strova::Address at(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<RAZ::Detail::Font>::value), key);
    font = static_cast<const RAZ::Detail::Font*>(RAZ::Detail::FindResource(style, at, RAZ::Detail::Font::kObjectType));
}

// The four draw variants: fade markers, rubber band.
struct MapContent::Drawing
{
    template <bool kMarkers, bool kBand> class Renderer final : public RAZ::Core::Renderer
    {
    public:
        Renderer()
        {
            key = Key("Map");
            // The same bits as drawVariant: markers alone are 1, the band alone 2, both 3.
            variant = u32(kMarkers) | u32(kBand) << 1;
        }
        const Background& GetBackgroundColour() const override
        {
            return Strova::Detail::NullInstance<RAZ::Core::Renderer>::instance->GetBackgroundColour();
        }
        // Sizes and graphics come from the static functions that OnSetLayout hands out, so the
        // renderer has no layout work of its own.
        void OnAccommodate(RAZ::Object&, Strova::Object&) override {}
        void OnAlign(RAZ::Object&, Strova::Object&) override {}
        void OnDraw(RAZ::Core::Matrix& m, RAZ::Object& object, bool) override { Paint<kMarkers, kBand>(m, object); }
    };

    template <bool kMarkers, bool kBand> static void Paint(RAZ::Core::Matrix& m, RAZ::Object& object)
    {
        auto& c = static_cast<MapContent&>(object);
        // Into the content's own frame (a zoomed view places and scales it), as the toolkit's
        // renderers do; the caller's transform comes back on the way out.
        const RAZ::Detail::SavedTransform saved(m);
        // The offset is worked out first because it needs the caller's scale: position 4 at scale
        // 2 and offset 10 lands on 18. Scaling first would apply the object's own scale to its
        // position.
        m.offset = Point(object.position.x * m.scale.x + m.offset.x, object.position.y * m.scale.y + m.offset.y);
        m.scale = RAZ::Scale(object.scale.x * m.scale.x, object.scale.y * m.scale.y);
        // Before any style is set the map draws with the default colours, all opaque black.
        const CStyle fallback;
        const CStyle& s = c.compiled.IsNull() ? fallback : *c.compiled;
        auto draw = [&m](const Reference<Strova::System::Graphic>& g, const RAZ::Colour& colour)
        {
            if (!g.IsNull()) g->Render(m.GetTransform(), RAZ::Detail::ToSystemColour(colour));
        };
        // The order of these calls is the stacking order: grid, then all fills, then all outlines,
        // with the selected ones last in each pair. An outline is thus never covered by the fill
        // of another zone.
        draw(c.graphics[kGridGraphic], s.grid);
        draw(c.graphics[kFillGraphic], s.zoneFill);
        draw(c.graphics[kSelectedFillGraphic], s.selectedFill);
        draw(c.graphics[kOutlineGraphic], s.zone);
        draw(c.graphics[kSelectedOutlineGraphic], s.selected);
        if constexpr (kMarkers)
        {
            draw(c.graphics[kMarkerGraphic], s.zone);
            draw(c.graphics[kSelectedMarkerGraphic], s.selected);
        }
        // Labels, each cut to its zone's width (less 4 pixels) and the whole map's height.
        if (m.canvas)
            for (const auto& z : c.zones)
            {
                if (z->label.IsNull() || z->label->graphic.IsNull()) continue;
                // The small addition guards the cuts to int below: a value that should be 12 but
                // comes out as 11.99999 would otherwise lose a whole pixel.
                auto pixel = [&m](float x, float y)
                { return Point(m.offset.x + m.scale.x * x + 0.0001f, m.offset.y + m.scale.y * y + 0.0001f); };
                const Point a = pixel(z->labelClip[0], z->labelClip[1]);
                const Point b = pixel(z->labelClip[0] + z->labelClip[2], z->labelClip[1] + z->labelClip[3]);
                // Min and max sort the two corners, since a negative height or an inverted y scale
                // can swap them. The result is then cut to the caller's clip, so a label can't
                // paint outside the area being drawn.
                const int left = std::max(int(std::min(a.x, b.x)), m.clip.left);
                const int top = std::max(int(std::min(a.y, b.y)), m.clip.top);
                const int right = std::min(int(std::max(a.x, b.x)), m.clip.right);
                const int bottom = std::min(int(std::max(a.y, b.y)), m.clip.bottom);
                if (right <= left || bottom <= top) continue;
                m.canvas->SetClip(left, top, right - left, bottom - top);
                z->label->graphic->Render(m.GetTransform(),
                                          RAZ::Detail::ToSystemColour((z->flags & Zone::kSelected) ? s.selected : s.zone));
                // Back to the caller's clip after each label; otherwise the notes and the band
                // would be cut to the last zone.
                m.canvas->SetClip(m.clip.left, m.clip.top, m.clip.right - m.clip.left, m.clip.bottom - m.clip.top);
            }
        // The notes being played: a line one key wide (less two pixels) at each velocity.
        const RAZ::Size pixel = c.GetPixelSize();
        const Keyboard& keys = *c.keyboard;
        const Point offset = m.offset;
        const RAZ::Scale scale = m.scale;
        for (u32 k = 0; k < 128; ++k)
        {
            if (!keys.IsHeld(k)) continue;
            // Computed from the saved offset, so that the keys don't add up. The x is snapped like
            // the zone edges, and the y rises with the key's value: 0.5 puts the line at velocity
            // 64.
            m.offset = Point(offset.x + scale.x * pixel.width * std::rint(float(k) / pixel.width),
                             offset.y + scale.y * keys.values[k] * 128.0f);
            m.scale = RAZ::Scale(scale.x * (1.0f - 2.0f * pixel.width), scale.y);
            RAZ::Detail::kHline->Render(m.GetTransform(), RAZ::Detail::ToSystemColour(RAZ::Colour(1, 1, 1, 1)));
        }
        // The band graphics are in content units, so they need the map's own transform again.
        m.offset = offset;
        m.scale = scale;
        if constexpr (kBand)
        {
            draw(c.graphics[kBandFillGraphic], RAZ::Colour(1.0f, 1.0f, 1.0f, 32.0f / 255.0f));
            draw(c.graphics[kBandOutlineGraphic], RAZ::Colour(1.0f, 1.0f, 1.0f, 1.0f));
        }
    }

    template <bool kMarkers, bool kBand> static RAZ::Core::Renderer& Shared()
    {
        // Kept on the toolkit's null object, so they go with the library.
        RAZ::Object& null = *Strova::Detail::NullInstance<RAZ::Object>::instance;
        // The two flags are added to the key, which gives each variant an address of its own. One
        // renderer serves all maps, so it must not hold the state of any single map.
        const Strova::Address at(Strova::Data::Detail::TypeIndexOf<RAZ::Core::Renderer>(),
                                 Key(Key("Map").value + u32(kMarkers) + 2 * u32(kBand)));
        Strova::Object* found = nullptr;
        null.OnQueryObject(at, found);
        if (found) return *static_cast<RAZ::Core::Renderer*>(found);
        auto& made = *new (*Strova::Detail::kStandardAllocator) Renderer<kMarkers, kBand>();
        null.OnStoreObject(at, Reference<Strova::Object>(&made));
        return made;
    }

    static RAZ::Core::Renderer& Variant(u32 index)
    {
        // Turns the run-time index into template arguments; only the two low bits count.
        switch (index & 3)
        {
        case 1: return Shared<true, false>();
        case 2: return Shared<false, true>();
        case 3: return Shared<true, true>();
        default: return Shared<false, false>();
        }
    }

    // Makes the graphic anew only when its points changed; the copy reuses its storage.
    static void Keep(MapContent& c, u32 index, Strova::System::Primitive kind, const RAZ::Detail::Points& points)
    {
        Reference<Strova::System::Graphic>& held = c.graphics[index];
        RAZ::Detail::Points& made = c.madeFrom[index];
        // Equal points alone aren't enough: if a list has points but its graphic is null, the
        // graphic is still made. An empty list with a null graphic is already up to date.
        if (points.GetView() == made.GetView() && points.Empty() == held.IsNull()) return;
        if (points.Empty())
            held = Reference<Strova::System::Graphic>();
        else
            RAZ::Detail::KeepGraphic(held, RAZ::Detail::MakeGraphic(kind, points));
        // The values are copied because the source lists are cleared and refilled on later passes,
        // and the next comparison needs the old points.
        made.Clear();
        for (const Point& p : points)
            made.Push(p);
    }
};

void MapContent::OnAlign(RAZ::Object& object, Strova::Object&)
{
    auto& c = static_cast<MapContent&>(object);
    ++c.alignPasses;
    const RAZ::Size pixel = c.GetPixelSize();
    const float px = pixel.width, py = pixel.height;
    const RAZ::Size scale(px, py);

    RAZ::Detail::Points& grid = RAZ::Detail::TakePointWorkspace();
    // Each pair of points is one line: five upright ones, two octaves apart, and below them three
    // level ones that quarter the velocity range.
    for (float k : {24.0f, 48.0f, 72.0f, 96.0f, 120.0f})
    {
        grid.Push(Point(Snap(k, px), 0.0f));
        grid.Push(Point(Snap(k, px), 128.0f));
    }
    for (float k : {32.0f, 64.0f, 96.0f})
    {
        grid.Push(Point(0.0f, Snap(k, py)));
        grid.Push(Point(128.0f, Snap(k, py)));
    }
    Drawing::Keep(c, kGridGraphic, Strova::System::kPrimitiveLines, grid);

    // Clearing the lists doesn't force new graphics, since Keep compares against its own copies in
    // madeFrom.
    for (auto& list : c.points)
        list.Clear();
    for (auto& z : c.zones)
    {
        // Runs a waiting update first, so that the rectangle, flags and fades read below belong
        // together.
        RAZ::Detail::UpdateNow(*z);
        const float x = z->position.x, y = z->position.y;
        const RAZ::Size size = z->GetSize();
        // This pass stands in for the toolkit's: without a laid-out size a press misses the zone.
        static_cast<RAZ::Core::Object&>(*z).SetSize(size);
        const float X0 = Snap(x, px), Y0 = Snap(y, py);
        // The size is measured from the snapped origin, so the far edge is snapped too and
        // neighbours meet. With a pixel of 0.7, a zone at 60 and 12 wide starts at 60.2, gets W =
        // 11.9 and ends at 72.1, which is also where a zone at 72 starts.
        const float W = Snap(x - X0 + size.width, px), H = Snap(y - Y0 + size.height, py);
        // One pixel less than the snapped size leaves a gap between touching zones.
        const float Rw = W - px, Rh = H - py;
        const Rect r(X0, Y0, Rw, Rh);
        const bool selected = (z->flags & Zone::kSelected) != 0, enabled = (z->flags & Zone::kEnabled) != 0;
        RAZ::Detail::AddRectFill(c.points[selected ? kSelectedFills : kFills], r);
        // Disabled zones send their outline and markers to the scratch list, which no graphic is
        // made from, so they show as a bare fill. Outlines and markers need separate lists because
        // they are drawn as different primitives.
        RAZ::Detail::Points& frame = c.points[!enabled ? kScratch : selected ? kSelectedOutlines : kOutlines];
        RAZ::Detail::Points& markers = c.points[!enabled ? kScratch : selected ? kSelectedMarkers : kMarkers];
        RAZ::Detail::AddRectOutline(frame, r, RAZ::Margin(px, py, px, py), RAZ::Size(1.0f, 1.0f));
        auto ramp = [&](Point a, Point b)
        {
            const Point path[2] = {a, b};
            RAZ::Detail::AddPath(frame, RAZ::Detail::PointView(path, 2), false, 1.0f, scale);
        };
        const float f0 = z->fades[0], f1 = z->fades[1], f2 = z->fades[2], f3 = z->fades[3];
        // The dotted line marks where the fade ends, and the ramp climbs to it over the zone's
        // full height. A low-key fade of 4 on a zone at 60 puts the marker at 64 and runs the ramp
        // from the bottom at 60 to the top at 64.
        if (f0 > 0)
        {
            RAZ::Detail::AddDottedLine(markers, Point(X0 + f0, Y0), Point(X0 + f0, Y0 + Rh), scale);
            ramp(Point(X0, Y0), Point(X0 + f0, Y0 + Rh));
        }
        // The mirror image at the high key: the ramp starts at the top on the marker and falls to
        // the bottom right corner.
        if (f1 > 0)
        {
            RAZ::Detail::AddDottedLine(markers, Point(X0 + Rw - f1, Y0), Point(X0 + Rw - f1, Y0 + Rh), scale);
            ramp(Point(X0 + Rw - f1, Y0 + Rh), Point(X0 + Rw, Y0));
        }
        // For the velocity fades the marker is level and the ramp spans the zone's width, rising
        // from the lower left corner to the marker at the right edge.
        if (f2 > 0)
        {
            RAZ::Detail::AddDottedLine(markers, Point(X0, Y0 + f2), Point(X0 + Rw, Y0 + f2), scale);
            ramp(Point(X0, Y0), Point(X0 + Rw, Y0 + f2));
        }
        if (f3 > 0)
        {
            RAZ::Detail::AddDottedLine(markers, Point(X0, Y0 + Rh - f3), Point(X0 + Rw, Y0 + Rh - f3), scale);
            ramp(Point(X0, Y0 + Rh), Point(X0 + Rw, Y0 + Rh - f3));
        }
        z->labelClip[0] = X0;
        z->labelClip[1] = 128.0f;
        // Kept from going below zero on zones narrower than about five pixels; Paint then finds an
        // empty clip and skips the label.
        z->labelClip[2] = std::max(0.0f, Rw - 4.0f * px);
        z->labelClip[3] = -128.0f;
        const Point labelAt(X0 + 4.0f * px, Y0 + 5.0f * py);
        // Upright in the inverted view: the y scale is turned over.
        const RAZ::Size labelScale(px, -py);
        const bool labelled = c.font && !z->zone.IsNull() && !z->zone->sample.IsNull();
        // A zone that should have no label is up to date when it has none. Otherwise sample, font,
        // place and scale must all match, so zooming remakes the text because the pixel size is
        // part of both place and scale.
        const bool same = labelled ? !z->label.IsNull() && z->labelSample.Get() == z->zone->sample.Get() &&
                                         z->labelFont == c.font && z->labelAt == labelAt &&
                                         z->labelScale.width == labelScale.width &&
                                         z->labelScale.height == labelScale.height
                                   : z->label.IsNull();
        if (!same)
        {
            // Both are dropped before the test, so a zone that lost its sample or font ends up
            // without a label.
            z->label = Reference<RAZ::Detail::Font::Text>();
            z->labelSample = Reference<DSP::Sample, false>();
            if (labelled)
            {
                const Strova::Array<wchar_t> name(
                    Strova::Get<1>(Strova::File::SplitFilename(z->zone->sample->GetName().GetView())));
                z->label = Reference<RAZ::Detail::Font::Text>(&c.font->CreateText(name.GetView(), labelAt, labelScale));
                z->labelSample = z->zone->sample;
                z->labelFont = c.font;
                z->labelAt = labelAt;
                z->labelScale = labelScale;
            }
        }
    }
    for (auto& p : c.previews)
    {
        const Rect r = Strova::Get<1>(p)->GetRect();
        // Previews share the selected zones' fill, less the same one-pixel gap, but get no outline
        // or markers.
        RAZ::Detail::AddRectFill(c.points[kSelectedFills],
                                 Rect(r.origin.x, r.origin.y, r.size.width - px, r.size.height - py));
    }
    Drawing::Keep(c, kFillGraphic, Strova::System::kPrimitiveTriangles, c.points[kFills]);
    Drawing::Keep(c, kSelectedFillGraphic, Strova::System::kPrimitiveTriangles, c.points[kSelectedFills]);
    Drawing::Keep(c, kOutlineGraphic, Strova::System::kPrimitiveTriangles, c.points[kOutlines]);
    Drawing::Keep(c, kSelectedOutlineGraphic, Strova::System::kPrimitiveTriangles, c.points[kSelectedOutlines]);
    Drawing::Keep(c, kMarkerGraphic, Strova::System::kPrimitivePoints, c.points[kMarkers]);
    Drawing::Keep(c, kSelectedMarkerGraphic, Strova::System::kPrimitivePoints, c.points[kSelectedMarkers]);

    // The band graphics bypass Keep and start out null on every pass, so a finished band
    // disappears with the next layout.
    c.graphics[kBandFillGraphic] = Reference<Strova::System::Graphic>();
    c.graphics[kBandOutlineGraphic] = Reference<Strova::System::Graphic>();
    // The product is zero when either side is, so a purely level or upright drag shows no band.
    if (c.bandDelta.x * c.bandDelta.y != 0.0f)
    {
        // Taking the smaller of the delta and zero finds the low edge for either drag direction:
        // origin 50 with delta -20 gives 30, with delta 20 it stays 50. The rectangle is then
        // drawn in by one pixel on each side.
        const float left = c.bandOrigin.x + std::min(c.bandDelta.x, 0.0f);
        const float bottom = c.bandOrigin.y + std::min(c.bandDelta.y, 0.0f);
        const Rect band(left + px, bottom + py, std::fabs(c.bandDelta.x) - 2 * px, std::fabs(c.bandDelta.y) - 2 * py);
        // Bands of eight pixels or less on either side become a plain filled rectangle. Their
        // outline graphic stays null, which Paint skips.
        if (band.size.width > 8 * px && band.size.height > 8 * py)
        {
            const RAZ::Margin radii(3.0f, 3.0f, 3.0f, 3.0f);
            RAZ::Detail::KeepGraphic(c.graphics[kBandFillGraphic],
                                     RAZ::Detail::CreateFill(RAZ::Detail::kShapeRounded, band, &radii, scale, false));
            RAZ::Detail::KeepGraphic(c.graphics[kBandOutlineGraphic], RAZ::Detail::CreateOutline(RAZ::Detail::kShapeRounded, band, 2.0f,
                                                                                       &radii, scale, false));
        }
        else
            RAZ::Detail::KeepGraphic(c.graphics[kBandFillGraphic],
                                     RAZ::Detail::CreateFill(RAZ::Detail::kShapeRectangle, band, nullptr, scale, false));
    }
    const bool markers = !c.points[kMarkers].Empty() || !c.points[kSelectedMarkers].Empty();
    // The fill is made in both branches above, so it alone tells whether there is a band.
    const bool band = !c.graphics[kBandFillGraphic].IsNull();
    c.drawVariant = u32(markers) | u32(band) << 1;
    // Chosen last, because the variant depends on which lists and graphics this pass has filled.
    c.SetRenderer(Drawing::Variant(c.drawVariant), 0);
}
} // namespace OriscaX
