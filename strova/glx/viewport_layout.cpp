/*
 * Chooses and runs the layout of a viewport and its body. The viewport's OnSetLayout picks the
 * main axis, binds the OnAlign variant for its bar and zoom settings, then rebuilds the body's
 * layout, because the body reads that axis back from its owner. During alignment OnAlign first
 * settles which bars exist, then runs the standard aligner; OnAlignBody passes the view's range
 * and offset to the bars and places the content. The bar across the main axis is a child of the
 * viewport and takes space from the body, while the main-axis bar is a child of the body and lies
 * over it.
 */
#include "strova/core/binder.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/scenes.h"
#include "strova/glx/viewport.h"

#include <cmath>

namespace Strova::RAZ
{
namespace
{
using Detail::AxisOf;

Detail::LayoutData& Data(Strova::Object& data) { return static_cast<Detail::LayoutData&>(data); }
// A bit counts when either the style or the object sets it, so clearing it in layoutFlags leaves a
// bit from the style standing.
u8 LayoutByte(const RAZ::Object& o) { return static_cast<u8>(o.layoutData.cstyle->layoutBits | o.layoutData.layoutFlags); }

void BringUp(RAZ::Object& object)
{
    Core::Context access;
    Core::Object::BringUpToDate(object);
}

float Near(const Margin& m, bool y) { return y ? m.top : m.left; }
float Far(const Margin& m, bool y) { return y ? m.bottom : m.right; }

// Margins, measured size and margins along the axis.
float GetInlineSize(bool y, RAZ::Object& object)
{
    // Must come first: the style's margins and the measured size are read right after it.
    BringUp(object);
    const Margin& m = object.layoutData.cstyle->margin;
    return Near(m, y) + AxisOf(object.layoutData.measured, y) + Far(m, y);
}

void StandardAccommodate(RAZ::Object& object, Strova::Object& data)
{
    Detail::GetStandardLayout(LayoutByte(object)).accommodate(object, data);
}
} // namespace

struct ViewPortLayout
{
    static ViewPort& Owner(RAZ::Object& body);

    // Builds the bar of axis a under the given parent unless barState already holds the axis
    // number. The early return doesn't compare parents, so a bar that has to move to another
    // parent must be removed first.
    static void Ensure(ViewPort& v, u32 a, RAZ::Object& parent)
    {
        if (v.barState[a] == a) return;
        AbstractViewBar& old = *v.bar[a];
        if (&old != &Detail::GetNullViewBar())
        {
            // Marking comes before Detach, while the bar still has a parent to mark.
            old.MarkParentForMeasure();
            old.Detach();
        }
        // If the constructor answers the null bar, it fills the slot but barState stays 0xFF, so
        // the constructor runs again on the next pass that wants this bar.
        Reference<AbstractViewBar> fresh(&v.barConstructor[a](v));
        v.bar[a] = fresh;
        AbstractViewBar& b = *fresh;
        // The shared null bar is never placed: the axis stays without a bar.
        if (&b == &Detail::GetNullViewBar()) return;
        v.barState[a] = static_cast<u8>(a);
        b.SetID(Key(kXY[a]));
        // The axis first: a bar reads its style along it.
        const bool inverted = v.IsZoomable() && (v.flags & (a ? 8 : 4));
        b.SetFlow(static_cast<u8>((a ? kFlowY : kFlowX) | (inverted ? kFlowInvert : 0)));
        b.SetStyle(a ? *v.styleRecord->y : *v.styleRecord->x);
        b.SetParent(parent);
        const u8 placement = v.barOverlay[a] ? 0x3D : 0x30;
        // Replaces the low six alignment bits and keeps the top two as they were.
        b.SetAlignFlags(static_cast<u8>((b.layoutData.alignFlags & 0xC0) | placement));
    }
    static void Remove(ViewPort& v, u32 a)
    {
        if (v.barState[a] == 0xFF) return;
        v.barState[a] = 0xFF;
        AbstractViewBar& b = *v.bar[a];
        b.MarkParentForMeasure();
        b.Detach();
        // The slot always holds a bar, so callers can use bar[a] without a null check.
        v.bar[a] = &Detail::GetNullViewBar();
    }

    // The cross-axis bar: shortens the cross component of the size and answers the bar's inline
    // size along the main axis (0 without a bar).
    template <bool kMainY, bool kAlways> static float DisplayOrthoBar(ViewPort& v, const Detail::CStyle& vs,
                                                                      const Detail::CStyle& bs, const Size& measured,
                                                                      Size& size)
    {
        constexpr bool c = !kMainY;
        // What remains is the room for content across the main axis, inside the viewport's padding
        // and the body's margins.
        AxisOf(size, c) -= Near(vs.padding, c) + Far(vs.padding, c) + Near(bs.margin, c) + Far(bs.margin, c);
        // The tolerance keeps rounding from raising a bar: with 190 of room, content of 190.5 gets
        // none, while 191 overflows by 1.0 and does.
        if (kAlways || AxisOf(measured, c) - AxisOf(size, c) > 0.999f)
        {
            Ensure(v, c, v);
            return v.barState[c] == 0xFF ? 0.0f : GetInlineSize(kMainY, *v.bar[c]);
        }
        Remove(v, c);
        return 0.0f;
    }

    // Aligns the viewport. The template flags match the index bits built in ViewPort::OnSetLayout,
    // lowest bit first.
    template <bool kMainY, bool kZoom, bool kBarX, bool kBarY> struct OnAlign
    {
        static void Call(RAZ::Object& object, Strova::Object& data)
        {
            constexpr bool m = kMainY, c = !kMainY;
            constexpr bool kCrossOn = kMainY ? kBarX : kBarY, kMainOn = kMainY ? kBarY : kBarX;
            ViewPort& v = static_cast<ViewPort&>(object);
            RAZ::Object& body = *v.body;
            BringUp(body);
            BringUp(*v.content);
            const Size measured = v.content->layoutData.measured;
            const Detail::CStyle& vs = *v.layoutData.cstyle;
            const Detail::CStyle& bs = *body.layoutData.cstyle;
            Size size = v.size;
            if constexpr (kCrossOn)
            {
                // The cross bar is settled before the main one because its thickness can make the
                // main one necessary. With a height of 100, content 95 high fits; an x bar 10 high
                // leaves 90, so the y bar is needed too.
                const float t = DisplayOrthoBar<kMainY, kZoom>(v, vs, bs, measured, size);
                AxisOf(size, m) -= t;
                Data(data).mainTotal = GetInlineSize(m, body) + t;
            }
            else
            {
                Remove(v, c);
            }
            // The main bar lies over the body, so its thickness is not taken from the size.
            AxisOf(size, m) -= Near(vs.padding, m) + Far(vs.padding, m) + Near(bs.margin, m) + Far(bs.margin, m);
            if constexpr (!kMainOn)
                Remove(v, m);
            else if (kZoom || AxisOf(measured, m) - AxisOf(size, m) > 0.999f)
                Ensure(v, m, body);
            else
                Remove(v, m);
            // A zoom view is left alone here; OnAlignBody gives it the body's size instead.
            if constexpr (!kZoom)
            {
                // A changed display size re-clamps the view.
                ViewPort::View& view = *v.view;
                view.SetViewSize(size);
                view.SetViewRange(size);
                view.SetOffset(view.GetOffset());
            }
            // Runs last, once the bars, the main total and the view are settled.
            v.standardAligner(v, data);
        }
    };

    template <bool, bool kWidth, bool kHeight, bool, bool kClamp> struct OnAccommodateBody
    {
        static void Call(RAZ::Object& body, Strova::Object& data)
        {
            RAZ::Object& content = *Owner(body).content;
            BringUp(content);
            Detail::LayoutData& d = Data(data);
            // An axis that doesn't fit the content starts from 1, and the style's minimum can
            // still raise it.
            d.measured = Size(kWidth ? content.layoutData.measured.width : 1.0f,
                              kHeight ? content.layoutData.measured.height : 1.0f);
            body.renderer->OnAccommodate(body, data);
            const Detail::CStyle& style = *d.cstyle;
            Size s(std::max(d.measured.width, style.min.width), std::max(d.measured.height, style.min.height));
            // The maximum is applied after the minimum, so it wins a conflict: min 50 with max 40
            // gives 40.
            if constexpr (kClamp) s = Size(std::min(s.width, style.max.width), std::min(s.height, style.max.height));
            d.measured = s;
            d.wrap = content.layoutData.wrap;
        }
    };

    template <bool kMainY, bool kZoom, bool kInvertX, bool kInvertY, bool kOverlay> struct OnAlignBody
    {
        static void Call(RAZ::Object& body, Strova::Object& data)
        {
            ViewPort& v = Owner(body);
            ViewPort::View& view = *v.view;
            const Size max = view.GetMaxRange();
            // The first size of a zoom view snaps a restored offset: place bars and content
            // from the snapped one.
            if constexpr (kZoom) view.SetViewSize(body.size);
            const Point o = view.GetOffset();
            const Size r = view.GetViewRange();
            // Both slots are told without checking barState, since the null bar ignores the call.
            v.bar[0]->SetRange(max.width, o.x, r.width);
            v.bar[1]->SetRange(max.height, o.y, r.height);
            RAZ::Object& content = *v.content;
            if constexpr (!kZoom)
            {
                content.SetPosition(Point(-o.x, -o.y));
                // Content smaller than the body is stretched to fill it: a range of 80 in a body
                // of 100 gives 100.
                content.SetSize(Size(std::max(body.size.width, max.width), std::max(body.size.height, max.height)));
                content.Realign();
            }
            else
            {
                const Size s = view.GetPixelScale();
                const Size vs = view.GetViewSize();
                content.SetScale(Scale(kInvertX ? -s.width : s.width, kInvertY ? -s.height : s.height));
                // An inverted axis has a negative scale, so its origin moves past the far edge.
                // With view width 200, scale 2 and offset 10 the position is 220, and content
                // coordinate 10 lands at 220 - 20 = 200, the right edge.
                content.SetPosition(Point(kInvertX ? vs.width + s.width * o.x : -s.width * o.x,
                                          kInvertY ? vs.height + s.height * o.y : -s.height * o.y));
                content.SetSize(max);
                Core::RealignBranch(content);
            }
            // The cross bar is not handled here because it belongs to the viewport, not to the
            // body.
            if (v.barState[kMainY] != 0xFF) PlaceMainBar(body, *v.bar[kMainY]);
            body.renderer->OnAlign(body, data);
        }

        static void PlaceMainBar(RAZ::Object& body, AbstractViewBar& b)
        {
            BringUp(b);
            const Detail::CStyle& style = *b.layoutData.cstyle;
            const Margin& mg = style.margin;
            const float k = style.scale;
            const Size bodySize = body.size;
            const Size measured = b.layoutData.measured;
            if constexpr (kOverlay)
            {
                // Sizes are set before scaling, so the space to cover is divided by the bar's
                // scale.
                b.SetSize(Size((bodySize.width - mg.left - mg.right) / k, (bodySize.height - mg.top - mg.bottom) / k));
                b.SetPosition(Point(mg.left, mg.top));
            }
            else if constexpr (!kMainY)
            {
                const float w = std::min(bodySize.width - mg.left - mg.right, style.max.width);
                b.SetSize(Size(w / k, measured.height / k));
                // The small nudge before floor keeps a value that rounding left just under a whole
                // number from dropping by one.
                b.SetPosition(Point(mg.left - mg.right + std::floor((bodySize.width - w / k) * 0.5f + 0.0001f),
                                    bodySize.height - (measured.height + mg.bottom)));
            }
            else
            {
                const float h = std::min(bodySize.height - mg.top - mg.bottom, style.max.height);
                b.SetSize(Size(measured.width / k, h / k));
                b.SetPosition(Point(bodySize.width - (measured.width + mg.right),
                                    mg.top - mg.bottom + std::floor((bodySize.height - h / k) * 0.5f + 0.0001f)));
            }
        }
    };
};

class ViewPortBody : public RAZ::Object
{
public:
    explicit ViewPortBody(ViewPort& owner) : viewport(&owner) {}
    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;

    // A plain pointer, since the viewport holds a counted reference to its body and one back would
    // form a cycle. It is valid only while the viewport lives.
    ViewPort* viewport;
};

// The cast is unchecked: the body layout functions may be bound only to a ViewPortBody.
ViewPort& ViewPortLayout::Owner(RAZ::Object& body) { return *static_cast<ViewPortBody&>(body).viewport; }

RAZ::Object& Detail::CreateViewPortBody(ViewPort& owner)
{
    return *new (*Strova::Detail::kStandardAllocator) ViewPortBody(owner);
}

void Detail::RemoveViewBar(ViewPort& viewport, u32 axis) { ViewPortLayout::Remove(viewport, axis); }

void ViewPortBody::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction,
                               Core::LayoutFunction& alignFunction)
{
    const u8 byte = ApplyStyle();
    ViewPort& v = *viewport;
    const u8 mainY = LayoutByte(v) & kFlowY;
    // After the shift, layout bits 0x10, 0x20 and 0x80 select fit width, fit height and clamp to
    // maximum. 0x30 becomes 6, which fits both axes without the clamp.
    accommodateFunction =
        Strova::Detail::TBinder<ViewPortLayout::OnAccommodateBody, 5>::kFunctions[((byte >> 3) | mainY) & 0x1F];
    // The viewport's flag bits 2, 4 and 8 line up with zoom, invert x and invert y. kFlowY serves
    // as both template bit and array index here, so it has to stay 1.
    alignFunction = Strova::Detail::TBinder<ViewPortLayout::OnAlignBody, 5>::kFunctions
        [((v.flags & 0x1F) | mainY | (v.barOverlay[mainY] ? 0x10 : 0)) & 0x1F];
}

void ViewPort::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction,
                           Core::LayoutFunction& alignFunction)
{
    ApplyStyle();
    // Shifts the enabled bars down to bits 0 and 1 to match floatFlags: with both enabled (0x0C
    // gives 3) and floatFlags 2, the result is 2.
    const u8 wanted = static_cast<u8>((barSwitches >> 2) & styleRecord->floatFlags);
    const u8 before = layoutData.layoutFlags;
    // The x axis becomes the main one only when the x bar alone is both enabled and floating; none
    // or both give y.
    const u8 mainY = wanted == 1 ? 0 : kFlowY;
    layoutData.layoutFlags = static_cast<u8>((before & ~(kFlowY | kFlowCenter | kFlowWrap)) | mainY);
    // A change of main axis swaps the parents of the two bars, so both are dropped and the next
    // alignment builds those it needs.
    if ((before ^ layoutData.layoutFlags) & kFlowY)
        for (u32 a = 0; a < 2; ++a)
            ViewPortLayout::Remove(*this, a);
    // Read after layoutFlags is written, so that the standard aligner and the index below see the
    // new axis.
    const u8 byte = LayoutByte(*this);
    standardAligner = Detail::GetStandardLayout(byte).align;
    accommodateFunction = &StandardAccommodate;
    // With y as main axis, no zoom and both bars enabled, this is 1 + 12 = 13.
    const u32 index = (byte & kFlowY) | (IsZoomable() ? 2 : 0) | (barSwitches & 0x0C);
    alignFunction = Strova::Detail::TBinder<ViewPortLayout::OnAlign, 4>::kFunctions[index];
    // Has to follow the flag update, as the body picks its own functions from this viewport's main
    // axis.
    body->RebuildLayout(true);
}
} // namespace Strova::RAZ
