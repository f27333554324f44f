/*
 * Measures objects and places their children, with one specialised function per layout byte and
 * per snapping mode, and installs these in the shared tables during static initialisation.
 * Measuring gathers the children's sizes into the parent's LayoutData; alignment then relies on
 * those totals to share out spare length and to set each child's size, scale and, unless it is
 * absolute, position. Where a line-wrapping object sits below, heights depend on the widths handed
 * down, so alignment also recomputes the measured height. Both passes bring a child up to date
 * before reading its record.
 */
#include "strova/glx/layout_passes.h"

#include "strova/glx/desktop.h"

#include <algorithm>
#include <cmath>

namespace Strova::RAZ::Detail
{
Core::LayoutFunction st_accommodatefns[256] = {};
Core::LayoutFunction st_alignfns[256] = {};
Core::LayoutFunction st_alignexactfns[256] = {};

namespace
{
// The cast is unchecked: every object in a laid-out child list must be a RAZ::Object.
RAZ::Object& Widget(Core::Object& object) { return static_cast<RAZ::Object&>(object); }
LayoutData& Data(Strova::Object& data) { return static_cast<LayoutData&>(data); }

// A child's pending update and refresh, inside the renderer access bracket.
void BringChildUpToDate(Core::Object& child)
{
    // Nothing pending: no bracket to open.
    if (!(child.dirty & ~child.busy & 0x3F)) return;
    Core::Context access;
    Core::Object::BringUpToDate(child);
}

// Halves to even, as the pixel-snapped aligner rounds offsets and heights.
float RoundEven(float x) { return std::nearbyint(x); }

// Layout byte bits as used here: 0x01 makes the main axis vertical, 0x08 wraps lines, 0x10 and
// 0x20 let content count towards width and height, and 0x80 applies the maximum size and the
// scale. Alignment also uses 0x02 to run backwards, 0x04 to centre and 0x40 to inset by the
// padding.
template <unsigned L> void Accommodate(RAZ::Object& object, Strova::Object& layoutData)
{
    constexpr bool kY = L & 0x01;
    LayoutData& d = Data(layoutData);
    d.mainTotal = 0.0f;
    d.flexTotal = 0.0f;
    d.measured = Size();
    d.wrap = (L & kFlowWrap) ? 1 : 0;
    // Comes after the reset and before the children, so whatever the renderer leaves in the record
    // takes part in the sums and maxima below.
    object.renderer->OnAccommodate(object, layoutData);
    float& measuredMain = kY ? d.measured.height : d.measured.width;
    float& measuredCross = kY ? d.measured.width : d.measured.height;
    for (Core::Object* c = object.firstChild; c; c = c->nextSibling)
    {
        BringChildUpToDate(*c);
        const LayoutData& cd = Widget(*c).layoutData;
        const Margin& m = cd.cstyle->margin;
        const float ex = cd.measured.width + (m.right + m.left);
        const float ey = cd.measured.height + (m.bottom + m.top);
        // Children that are not inline only widen the bounds. In a vertical flow, inline heights
        // 20 and 30 with a float of 80 give a main total of 50 and a measured height of 80.
        if (cd.alignFlags & 3)
        {
            d.measured.width = std::max(d.measured.width, ex);
            d.measured.height = std::max(d.measured.height, ey);
        }
        else
        {
            // For an inline child bits 2-3 hold the main-axis orientation in either flow; only Fit
            // adds 1 to the count.
            d.flexTotal += kOrientationToFlex[(cd.alignFlags >> 2) & 3];
            d.mainTotal += kY ? ey : ex;
            measuredCross = std::max(measuredCross, kY ? ex : ey);
        }
        // The wrap mark climbs through every ancestor, because a change of line count below can
        // change the height of each of them.
        d.wrap = static_cast<u8>(d.wrap | cd.wrap);
    }
    measuredMain = std::max(measuredMain, d.mainTotal);
    const CStyle& style = *d.cstyle;
    const float px = style.padding.left + style.padding.right;
    const float py = style.padding.top + style.padding.bottom;
    Size s((L & 0x10) ? d.measured.width + px : px, (L & 0x20) ? d.measured.height + py : py);
    // The minimum is applied before the maximum, so the maximum wins where they conflict. It also
    // holds for the padded size, not for the content alone.
    s = Size(std::max(s.width, style.min.width), std::max(s.height, style.min.height));
    if constexpr ((L & 0x80) != 0)
    {
        // Scaling follows the limits: a width of 100 with maximum 80 and scale 1.5 measures 120.
        // The record therefore holds sizes in the parent's units.
        s = Size(std::min(s.width, style.max.width) * style.scale, std::min(s.height, style.max.height) * style.scale);
        s = Size(std::ceil(s.width), std::ceil(s.height));
    }
    d.measured = s;
}

// One axis of a float or point placement: reference start A and length L, margins a and b.
template <bool kSnap, unsigned O, bool kFitBoth>
void PlaceAxis(float A, float L, float a, float b, float m, float M, float r, float& pos, float& z)
{
    if constexpr (O == kOrientationNear)
    {
        z = m;
        pos = A + a;
    }
    else if constexpr (O == kOrientationCenter)
    {
        z = m;
        // Margins shift the centred box by their difference. With L = 100, m = 31, a = 10 and b =
        // 4 the offset is 6 + 34 = 40 when snapping and 40.5 when exact.
        pos = A + a - b + Aligner<kSnap>::Snap((L - m) * 0.5f);
    }
    else if constexpr (O == kOrientationFar)
    {
        z = m;
        pos = A + L - (m + b);
    }
    else if constexpr (kFitBoth)
    {
        // When both axes fit, the maximum M is ignored and the box fills the length between its
        // margins.
        z = L - (a + b);
        pos = A + a;
    }
    else
    {
        // A single fitting axis stops at M and is then centred: L = 100, M = 60, r = 1 and no
        // margins give z = 60 at A + 20.
        z = std::min(L - (a + b), M);
        pos = A + a - b + Aligner<kSnap>::Snap((L - z * r) * 0.5f);
    }
}

// Moves the cursor past an inline item of main size z with margins a and b; returns the
// item's main coordinate.
template <bool kInvert> float Advance(InlineData& run, float a, float b, float z)
{
    // From 0 with a = 2, b = 3 and z = 10, the forward run returns 2 and ends at 15. The inverted
    // run from 100 returns 87 and ends at 85, so a stays on the low side of the item and b on the
    // high side in both directions.
    if constexpr (!kInvert)
    {
        run.position = run.position + a;
        const float at = run.position;
        run.position = run.position + z + b;
        return at;
    }
    else
    {
        run.position = run.position - (b + z);
        const float at = run.position;
        run.position = run.position - a;
        return at;
    }
}

// The stored point of a point-positioned child, made (0, 0) when missing.
const Point& StoredPoint(RAZ::Object& child)
{
    using Holder = ObjectOf<Point>;
    const Address address(Holder::GetTypeIndex(), Key());
    Strova::Object* found = nullptr;
    child.OnQueryObject(address, found);
    if (!found)
    {
        Holder* point = new (*Strova::Detail::kStandardAllocator) Holder();
        Reference<Strova::Object> keep(point);
        // The caller gets a reference into the holder, so the child has to keep what it is given
        // here.
        child.OnStoreObject(address, std::move(keep));
        found = point;
    }
    return static_cast<Holder*>(found)->GetValue();
}

template <bool kSnap, unsigned I>
const LayoutData& AlignItem(const Rect& R, InlineData& run, RAZ::Object& child)
{
    constexpr bool kY = I & 1, kInvert = I & 2;
    // The positioning decides what the orientations mean: for an inline child kO1 runs along the
    // flow and kO2 across it, while for a float or point kO1 is horizontal and kO2 vertical.
    constexpr unsigned kPositioning = (I >> 2) & 3, kO1 = (I >> 4) & 3, kO2 = (I >> 6) & 3;
    const Point* stored = nullptr;
    if constexpr (kPositioning == 3) stored = &StoredPoint(child);
    BringChildUpToDate(child);
    const LayoutData& cd = child.layoutData;
    const CStyle& style = *cd.cstyle;
    const Margin& mg = style.margin;
    const Size m = cd.measured;
    const float s = style.scale;
    // The style's scale must not be zero, as the stored sizes are multiplied by this reciprocal.
    const float r = 1.0f / s;
    Point p;
    Size z;
    if constexpr (kPositioning == kPositioningInline)
    {
        const float a = kY ? mg.top : mg.left, b = kY ? mg.bottom : mg.right;
        const float mm = kY ? m.height : m.width, M = kY ? style.max.height : style.max.width;
        float zm = mm;
        if constexpr (kO1 == kOrientationFit)
        {
            // A child made flexible since the last measuring finds no count to share by.
            const float share = run.flex > 0.0f ? std::min(M - mm, Aligner<kSnap>::Snap(run.leftover / run.flex)) : 0.0f;
            // Taking each share off the remainder hands rounding losses to later children: 100
            // among three snaps to 33, then 67 / 2 to 33, then 34. Length refused by a child at
            // its maximum passes on in the same way. A negative leftover shrinks children instead,
            // down to zero.
            run.leftover = run.leftover - share;
            run.flex = run.flex - 1.0f;
            zm = std::max(0.0f, mm + share);
        }
        const float main = Advance<kInvert>(run, a, b, zm);
        const float A = kY ? R.origin.x : R.origin.y, L = kY ? R.size.width : R.size.height;
        const float ca = kY ? mg.left : mg.top, cb = kY ? mg.right : mg.bottom;
        const float cm = kY ? m.width : m.height;
        float cross, zc;
        if constexpr (kO2 == kOrientationFit)
        {
            // Across the flow, Fit takes the length between the margins without regard to the
            // maximum, and margins larger than that length give zero.
            zc = std::max(0.0f, L - (ca + cb));
            cross = A + ca;
        }
        else
            PlaceAxis<kSnap, kO2, false>(A, L, ca, cb, cm, 0.0f, r, cross, zc);
        p = kY ? Point(cross, main) : Point(main, cross);
        z = kY ? Size(zc, zm) : Size(zm, zc);
    }
    else if constexpr (kPositioning == kPositioningAbsolute)
        z = m;
    else
    {
        constexpr bool kFitBoth = kO1 == kOrientationFit && kO2 == kOrientationFit;
        const bool point = kPositioning == 3;
        // A point acts as a reference of zero length: Near starts the child there, Center
        // straddles it and Far ends the child there, each adjusted by the margins.
        const float ax = point ? stored->x : R.origin.x, lx = point ? 0.0f : R.size.width;
        const float ay = point ? stored->y : R.origin.y, ly = point ? 0.0f : R.size.height;
        PlaceAxis<kSnap, kO1, kFitBoth>(ax, lx, mg.left, mg.right, m.width, style.max.width, r, p.x, z.width);
        PlaceAxis<kSnap, kO2, kFitBoth>(ay, ly, mg.top, mg.bottom, m.height, style.max.height, r, p.y, z.height);
    }
    // The stored size is the unscaled one: 120 measured at scale 1.5 is stored as 80, and the
    // scale set below brings it back to 120.
    const Size stored_size(z.width * r, z.height * r);
    // An absolute child keeps the position it already has; layout sets only its size and scale.
    if constexpr (kPositioning == kPositioningAbsolute)
        child.SetSize(stored_size);
    else
        child.SetRect(Rect(p, stored_size));
    child.SetScale(Scale(s, s));
    return cd;
}

template <unsigned I> const LayoutData& WrapInlineItem(const Rect& R, InlineData& run, RAZ::Object& child)
{
    constexpr bool kY = I & 1, kInvert = I & 2;
    BringChildUpToDate(child);
    const LayoutData& cd = child.layoutData;
    const CStyle& style = *cd.cstyle;
    const Margin& mg = style.margin;
    const float r = 1.0f / style.scale;
    const float a = kY ? mg.top : mg.left, b = kY ? mg.bottom : mg.right;
    const float zm = kY ? cd.measured.height : cd.measured.width;
    const float main = Advance<kInvert>(run, a, b, zm);
    // Wrapped items ignore their own orientations: they keep their measured size and sit at the
    // start of the current line, after the margin.
    const float cross = (kY ? R.origin.x : R.origin.y) + run.line + (kY ? mg.left : mg.top);
    const Point p = kY ? Point(cross, main) : Point(main, cross);
    child.SetRect(Rect(p, Size(cd.measured.width * r, cd.measured.height * r)));
    child.SetScale(Scale(style.scale, style.scale));
    return cd;
}

template <bool kSnap> const LayoutData& Place(const Rect& R, InlineData& run, RAZ::Object& child, u8 flow)
{
    // Alignment flags 0x30 in a vertical flow give 48 * 4 + 1 = 193, which AlignItem unpacks as
    // inline, Near along the flow and Fit across it.
    const unsigned index = (child.layoutData.alignFlags & 0x3Fu) * 4u + (flow & 3u);
    return Strova::Detail::TBinder<Aligner<kSnap>::template AlignItemBinder, 8>::kFunctions[index](R, run, child);
}

template <bool kSnap> const LayoutData& Wrap(const Rect& R, InlineData& run, RAZ::Object& child, u8 flow)
{
    return Strova::Detail::TBinder<Aligner<kSnap>::template WrapInlineItemBinder, 4>::kFunctions[flow & 3u](R, run,
                                                                                                          child);
}

template <bool kSnap, unsigned L> void FinalHeight(LayoutData& d, float content)
{
    const CStyle& style = *d.cstyle;
    // The content height passed in already includes the padding. Without bit 0x20 it is ignored
    // and the minimum height alone decides.
    float h = (L & 0x20) ? std::max(content, style.min.height) : std::max(0.0f, style.min.height);
    if constexpr ((L & 0x80) != 0)
    {
        h = std::min(h, style.max.height) * style.scale;
        // Rounds to the nearest whole number, unlike the measuring pass, which rounds up.
        if constexpr (kSnap) h = RoundEven(h);
    }
    d.measured.height = h;
}

template <bool kSnap, unsigned L> void AlignPass(RAZ::Object& object, Strova::Object& layoutData)
{
    constexpr bool kY = L & 0x01, kInvert = L & 0x02, kCentre = (L & 0x04) && !(L & 0x08);
    constexpr bool kLineWrap = (L & 0x08) && !kY;
    LayoutData& d = Data(layoutData);
    const CStyle& style = *d.cstyle;
    const Margin& pad = style.padding;
    Rect R(0.0f, 0.0f, object.size.width, object.size.height);
    if constexpr ((L & 0x40) != 0)
        R = Rect(pad.left, pad.top, object.size.width - (pad.left + pad.right),
                 object.size.height - (pad.top + pad.bottom));
    // Runs before the totals are read, so changes the renderer makes to them count in this pass.
    object.renderer->OnAlign(object, layoutData);
    const float start = kY ? R.origin.y : R.origin.x, length = kY ? R.size.height : R.size.width;
    InlineData run;
    run.leftover = length - d.mainTotal;
    run.flex = d.flexTotal;
    run.line = 0.0f;
    // A length of 100 with a main total of 41 leaves 59, and its half, 29.5, snaps to 30. The
    // forward run then starts 30 in, and the inverted run starts at 70 and works back.
    float centre = run.leftover * 0.5f;
    if constexpr (kSnap) centre = RoundEven(centre);
    if constexpr (kInvert)
        run.position = kCentre ? start + length - centre : start + length;
    else
        run.position = kCentre ? start + centre : start;
    const u8 flow = d.layoutFlags;

    if constexpr (kLineWrap)
    {
        d.measured.height = 0.0f;
        if (object.firstChild)
        {
            // An inverted run heads for the left edge. Without a positive width kLarge replaces
            // the edge, as otherwise any child that moves the cursor forward would count as an
            // overrun.
            const float limit =
                R.size.width > 0.0f ? (kInvert ? R.origin.x : R.origin.x + R.size.width) : (kInvert ? -kLarge.width : kLarge.width);
            float lineHeight = 0.0f;
            for (Core::Object* c = object.firstChild; c; c = c->nextSibling)
            {
                RAZ::Object& child = Widget(*c);
                const LayoutData* cd;
                if (child.layoutData.alignFlags & 3)
                {
                    cd = &Place<kSnap>(R, run, child, flow);
                    const Margin& m = cd->cstyle->margin;
                    d.measured.height = std::max(d.measured.height, m.top + m.bottom + cd->measured.height);
                }
                else
                {
                    cd = &Wrap<kSnap>(R, run, child, flow);
                    const Margin& m = cd->cstyle->margin;
                    const float e = m.top + m.bottom + cd->measured.height;
                    // The item is placed first and tested afterwards, trailing margin included. In
                    // a width of 100, three items of 40 move the cursor to 40, 80 and 120, so the
                    // third is placed again on a new line; ending exactly at 100 still fits.
                    const bool overrun = kInvert ? run.position < limit : run.position > limit;
                    if (overrun)
                    {
                        run.position = kInvert ? R.origin.x + R.size.width : R.origin.x;
                        // A first item too wide for the line adds a line height of 0 here, so no
                        // empty line appears above it.
                        run.line += lineHeight;
                        cd = &Wrap<kSnap>(R, run, child, flow);
                        lineHeight = e;
                    }
                    else
                        lineHeight = std::max(lineHeight, e);
                    d.measured.height = std::max(d.measured.height, run.line + e);
                }
                // Such a child's height depends on the width it has just been given, so its
                // alignment is renewed at once.
                if (cd->wrap)
                {
                    child.Realign();
                    BringChildUpToDate(child);
                }
            }
        }
        FinalHeight<kSnap, L>(d, d.measured.height + pad.top + pad.bottom);
    }
    else if (!d.wrap)
    {
        for (Core::Object* c = object.firstChild; c; c = c->nextSibling)
            Place<kSnap>(R, run, Widget(*c), flow);
    }
    else
    {
        // Sums up the children again while placing them, because the totals from measuring predate
        // the widths set here. The main total uses measured sizes, not stretched ones, so that the
        // second placement can share the leftover afresh.
        d.measured.height = 0.0f;
        d.mainTotal = 0.0f;
        for (Core::Object* c = object.firstChild; c; c = c->nextSibling)
        {
            RAZ::Object& child = Widget(*c);
            const LayoutData& cd = Place<kSnap>(R, run, child, flow);
            const Margin& m = cd.cstyle->margin;
            const float ey = m.top + m.bottom + cd.measured.height;
            const bool inlineChild = (cd.alignFlags & 3) == 0;
            if constexpr (!kY)
            {
                d.measured.height = std::max(d.measured.height, ey);
                if (inlineChild) d.mainTotal += m.left + m.right + cd.measured.width;
            }
            else if (inlineChild)
                d.mainTotal += ey;
            else
                d.measured.height = std::max(d.measured.height, ey);
            if (cd.wrap) child.Realign();
        }
        d.measured.height = (kY ? std::max(d.mainTotal, d.measured.height) : d.measured.height) + pad.top + pad.bottom;
        // Clearing the mark sends the nested call down the plain placement branch; left set, the
        // call would recurse without end. It is restored so that the next alignment takes this
        // route again.
        d.wrap = 0;
        AlignPass<kSnap, L>(object, layoutData);
        d.wrap = 1;
        FinalHeight<kSnap, L>(d, d.measured.height);
    }
}

template <class Table, std::size_t N> void Copy(Core::LayoutFunction (&to)[N], const Table& from)
{
    for (std::size_t i = 0; i < N; ++i)
        to[i] = from[i];
}

struct Installer
{
    // The tables above have constant initialisers, so no later initialisation can wipe out what
    // this constructor writes.
    Installer() { InstallLayoutPasses(); }
} g_installer;
} // namespace

template <bool kSnap> float Aligner<kSnap>::Snap(float x)
{
    if constexpr (kSnap)
        return std::floor(x + 0.0001f);
    else
        return x;
}

template <bool... B> void OnAccommodateBinder<B...>::Call(RAZ::Object& object, Strova::Object& layoutData)
{
    Accommodate<kFlagBits<B...>>(object, layoutData);
}

template <bool kSnap>
template <bool... B>
void Aligner<kSnap>::OnAlignBinder<B...>::Call(RAZ::Object& object, Strova::Object& layoutData)
{
    AlignPass<kSnap, kFlagBits<B...>>(object, layoutData);
}

template <bool kSnap>
template <bool... B>
const LayoutData& Aligner<kSnap>::AlignItemBinder<B...>::Call(const Rect& content, InlineData& run, RAZ::Object& child)
{
    return AlignItem<kSnap, kFlagBits<B...>>(content, run, child);
}

template <bool kSnap>
template <bool... B>
const LayoutData& Aligner<kSnap>::WrapInlineItemBinder<B...>::Call(const Rect& content, InlineData& run,
                                                                    RAZ::Object& child)
{
    // The mask folds flag lists that differ only in bits 2 and 3 onto the same WrapInlineItem.
    return WrapInlineItem<kFlagBits<B...> & 3u>(content, run, child);
}

// Snap is defined in this unit, so other units that call it link against these two instantiations.
template struct Aligner<true>;
template struct Aligner<false>;

void InstallLayoutPasses()
{
    // Both modes share one measuring table; snapping makes a difference only to alignment.
    Copy(st_accommodatefns, Strova::Detail::TBinder<OnAccommodateBinder, 8>::kFunctions);
    Copy(st_alignfns, Strova::Detail::TBinder<Aligner<true>::OnAlignBinder, 8>::kFunctions);
    Copy(st_alignexactfns, Strova::Detail::TBinder<Aligner<false>::OnAlignBinder, 8>::kFunctions);
}
} // namespace Strova::RAZ::Detail
