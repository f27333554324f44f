/*
 * Sorts a pointer position into a part, a row and a slice place, comparing in frames with a pixel
 * tolerance scaled to frames once. The trim edges win over the slices, then comes the focused
 * slice, then a start marker in reach, and last the slice that starts before the pointer. The row
 * is settled afterwards, since the top band may still rewrite the part.
 */
#include "app/zirv/marker_hit.h"

#include <cmath>

namespace Zirv
{
using Strova::s32;
using Strova::u32;

s32 PlaceInMap(const Engine::SliceMap& map, const Engine::Slice& slice)
{
    // Slices can share a start frame, so the run of equal keys is walked and the entry is
    // recognised by its address.
    for (u32 i = map.slices.LowerBound(slice.start); i < map.slices.GetSize() && map.slices.GetKey(i) == slice.start; ++i)
        if (&map.slices.GetValue(i) == &slice) return s32(i);
    return -1;
}

MarkerHit HitTestSlices(const Engine::SliceMap& map, const Engine::Slice* focused, const MarkerPointer& in)
{
    MarkerHit h;
    const float mx = in.mx, t = kHitTolerance * in.px;
    const float ts = float(map.trimStart), te = float(map.trimStart + map.trimLength);
    const u32 count = map.slices.GetSize();
    // Whether the slice at the place ends before another one: the last slice ends at the trim.
    auto endOf = [&](const Engine::Slice& s, s32 place)
    {
        const float p = float(s.start), l = float(s.length);
        // The start is tested first, so it wins on a slice too short for both: with t 8, a slice
        // at 100 of length 10 gives part 5 at 105.
        if (mx < p + t)
            h.part = 5;
        else if (mx >= p + l - t && u32(place + 1) < count)
            h.part = 6;
    };
    bool found = false;
    if (mx >= te - t)
    {
        h.part = mx < te + t ? 3 : 1;
        found = true;
    }
    else if (mx < ts + t)
    {
        h.part = mx > ts - t ? 2 : 0;
        found = true;
    }
    if (!found && focused)
    {
        const float p = float(focused->start), l = float(focused->length);
        if (p - t <= mx && mx < p + l + t)
        {
            h.part = 4;
            h.index = PlaceInMap(map, *focused);
            endOf(*focused, h.index);
            found = true;
        }
    }
    if (!found)
    {
        // The first start marker within the tolerance: the first key above mx - t, if it is
        // not past mx + t.
        const u32 first = map.slices.LowerBound(s32(std::floor(mx - t)) + 1);
        // With t 8 and mx 100 the search starts at key 93, and a key up to 108 still matches.
        if (first < count && float(map.slices.GetKey(first)) - t <= mx && mx < float(map.slices.GetKey(first)) + t)
        {
            h.part = 5;
            h.index = s32(first);
            found = true;
        }
    }
    if (!found)
    {
        h.part = 4;
        const s32 below = s32(map.slices.LowerBound(s32(mx))) - 1;
        if (below < 0)
            h.index = 0;
        else
        {
            h.index = below;
            const Engine::Slice& s = map.slices.GetValue(u32(below));
            if (float(s.start) - t <= mx && mx < float(s.start + s.length) + t) endOf(s, below);
        }
    }
    const float y = in.my + in.offsetY;
    if (y > in.maxHeight - kBottomStrip * in.py)
        h.row = 0;
    else if (y <= kShiftBand * in.py && in.playMode)
    {
        h.row = 2;
        if (h.part == 2)
        {
            h.part = 5;
            h.index = 0;
        }
    }
    else
        h.row = 1;
    if (h.part < 4) h.index = h.part == 5 ? h.index : -1;
    return h;
}

} // namespace Zirv
