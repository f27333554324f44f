#pragma once
#include "strova/core/binder.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/rect.h"

namespace Strova::RAZ
{
enum Orientation : u8
{
    kOrientationNear = 0,
    kOrientationCenter = 1,
    kOrientationFar = 2,
    kOrientationFit = 3,
};
enum Positioning : u8
{
    kPositioningInline = 0,
    kPositioningFloat = 1,
    kPositioningAbsolute = 2,
};
enum Alignment : u8
{
    kAlignmentTopLeft = 0,
    kAlignmentTop = 1,
    kAlignmentTopRight = 2,
    kAlignmentLeft = 3,
    kAlignmentCenter = 4,
    kAlignmentRight = 5,
    kAlignmentBottomLeft = 6,
    kAlignmentBottom = 7,
    kAlignmentBottomRight = 8,
};
enum : u8
{
    kFlowX = 0,
    kFlowY = 1,
    kFlowInvert = 2,
    kFlowCenter = 4,
    kFlowWrap = 8,
};

namespace Detail
{
// The record the measuring and alignment passes share; embedded in every RAZ object.
class LayoutData : public Strova::Object
{
public:
    LayoutData();
    ~LayoutData() override;

    u8 alignFlags = 0x30;
    u8 affectsParent = 1;
    u8 layoutFlags = 0x30;
    float mainTotal = 0.0f;
    float flexTotal = 0.0f;
    Size measured;
    u8 wrap = 0;
    Reference<CStyle> cstyle;
};

inline constexpr float kOrientationToFlex[4] = {0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr float kOrientationToAlign[4] = {0.0f, 0.5f, 1.0f, 0.0f};
inline constexpr u8 kAlignmentToOrientation[9][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1},
                                                     {2, 1}, {0, 2}, {1, 2}, {2, 2}};
extern Point kAlignOrigin[9];
extern Point kAlignInvert[9];
inline constexpr Rect kNormalRect{0.0f, 0.0f, 1.0f, 1.0f};

Point Align(const Size& outer, const Rect& inner, u8 alignment);
Point Align(const Size& outer, const Point& point, u8 alignment);
Point Align(const Size& outer, const Size& inner, u8 alignment);
float Align(float outer, float inner, u8 orientation);

template <bool kIndent, bool kWidth, bool kHeight> struct MakeRectBinder
{
    static Rect Call(const Size& area, const LayerProperties& properties)
    {
        const Margin indent = kIndent ? properties.indent : Margin();
        const Point factor = kAlignOrigin[properties.alignment];
        Rect r;
        if constexpr (kWidth)
        {
            r.size.width = properties.size.width;
            r.origin.x = indent.left + (area.width - indent.left - indent.right - properties.size.width) * factor.x;
        }
        else
        {
            r.size.width = area.width - indent.left - indent.right;
            r.origin.x = indent.left;
        }
        if constexpr (kHeight)
        {
            r.size.height = properties.size.height;
            r.origin.y = indent.top + (area.height - indent.top - indent.bottom - properties.size.height) * factor.y;
        }
        else
        {
            r.size.height = area.height - indent.top - indent.bottom;
            r.origin.y = indent.top;
        }
        return r;
    }
};
// The layer's rectangle inside the area, by the layer's flags AND 7.
inline Rect MakeRect(const Size& area, const LayerProperties& properties)
{
    return Strova::Detail::TBinder<MakeRectBinder, 3>::kFunctions[properties.flags & 7](area, properties);
}

struct LayoutPair
{
    Core::LayoutFunction accommodate;
    Core::LayoutFunction align;
};
using LayoutSelector = LayoutPair (*)(u8 layoutByte);

// The standard measuring function and the pixel-snapped and exact aligners, by layout
// byte; the layout passes fill them at start-up.
extern Core::LayoutFunction st_accommodatefns[256];
extern Core::LayoutFunction st_alignfns[256];
extern Core::LayoutFunction st_alignexactfns[256];

LayoutPair GetStandardLayout(u8 layoutByte);
LayoutPair GetStandardLayoutNonQuantized(u8 layoutByte);

// The property call that picks the aligner, and its value for the exact one.
inline constexpr Key kLayoutModeKey{0xA2855D80u};
inline constexpr Key kLayoutModeExact{0x5A2B79FFu};

// A call through an entry nobody filled: the unit that fills it is not linked in.
[[noreturn]] void EmptyTableEntry(const char* table);
} // namespace Detail
} // namespace Strova::RAZ
