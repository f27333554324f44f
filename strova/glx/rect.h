#pragma once
#include "strova/glx/point.h"
#include "strova/glx/size.h"

namespace Strova::RAZ
{
// A position followed by a size: x, y, width, height.
struct Rect
{
    static constexpr bool kPlainImage = true;

    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : origin(x, y), size(width, height) {}
    constexpr Rect(const Point& p, const Size& s) : origin(p), size(s) {}

    friend constexpr bool operator==(const Rect& a, const Rect& b) { return a.origin == b.origin && a.size == b.size; }
};
static_assert(sizeof(Rect) == 16);
} // namespace Strova::RAZ
