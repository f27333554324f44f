/*
 * Places boxes and points inside an outer size, and hands out the measuring and aligning functions
 * for a layout byte. The two-dimensional Align overloads work from factor tables that a static
 * constructor builds for the nine alignments, while the two selectors read function tables that
 * the layout passes fill.
 */
#include "strova/glx/layout_data.h"

#include <cstdio>
#include <cstdlib>

namespace Strova::RAZ::Detail
{
Point kAlignOrigin[9];
Point kAlignInvert[9];

namespace
{
// Filled before any layout runs.
struct AlignTables
{
    AlignTables()
    {
        constexpr float kFactor[3] = {0.0f, 0.5f, 1.0f};
        for (u8 a = 0; a < 9; ++a)
        {
            const u8 x = a % 3, y = a / 3;
            kAlignOrigin[a] = Point(kFactor[x], kFactor[y]);
            kAlignInvert[a] = Point(x == 2 ? -1.0f : 1.0f, y == 2 ? -1.0f : 1.0f);
        }
    }
} g_alignTables;
} // namespace

LayoutData::LayoutData() = default;
LayoutData::~LayoutData() = default;

Point Align(const Size& outer, const Rect& inner, u8 alignment)
{
    const Point o = kAlignOrigin[alignment], i = kAlignInvert[alignment];
    // The sign makes an offset count inwards from a far edge. With alignment 5, a box 50 wide at
    // offset 10 in an outer width of 200 lands at (200 - 50) * 1 + 10 * -1 = 140, which leaves 10
    // on its right.
    return Point((outer.width - inner.size.width) * o.x + inner.origin.x * i.x,
                 (outer.height - inner.size.height) * o.y + inner.origin.y * i.y);
}

Point Align(const Size& outer, const Point& point, u8 alignment)
{
    const Point o = kAlignOrigin[alignment], i = kAlignInvert[alignment];
    return Point(outer.width * o.x + point.x * i.x, outer.height * o.y + point.y * i.y);
}

Point Align(const Size& outer, const Size& inner, u8 alignment)
{
    const Point o = kAlignOrigin[alignment];
    return Point((outer.width - inner.width) * o.x, (outer.height - inner.height) * o.y);
}

// Fit has factor 0, so it starts at the near edge just as Near does.
float Align(float outer, float inner, u8 orientation) { return (outer - inner) * kOrientationToAlign[orientation]; }

void EmptyTableEntry(const char* table)
{
    std::fprintf(stderr, "RAZ: %s has no entry; its unit is not linked in\n", table);
    std::abort();
}

namespace
{
LayoutPair Select(Core::LayoutFunction (&aligners)[256], u8 layoutByte)
{
    Core::LayoutFunction accommodate = st_accommodatefns[layoutByte];
    Core::LayoutFunction align = aligners[layoutByte];
    // Stopping here names the cause, where a null entry would fail only once the pair is called.
    if (!accommodate || !align) EmptyTableEntry("the layout table");
    return LayoutPair{accommodate, align};
}
} // namespace

LayoutPair GetStandardLayout(u8 layoutByte) { return Select(st_alignfns, layoutByte); }
LayoutPair GetStandardLayoutNonQuantized(u8 layoutByte) { return Select(st_alignexactfns, layoutByte); }
} // namespace Strova::RAZ::Detail
