#pragma once

namespace Strova::RAZ
{
// A position or a distance in view coordinates; stored as its 8 bytes, x then y.
struct Point
{
    static constexpr bool kPlainImage = true;

    float x = 0.0f;
    float y = 0.0f;

    constexpr Point() = default;
    constexpr Point(float px, float py) : x(px), y(py) {}

    friend constexpr bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
};
static_assert(sizeof(Point) == 8);
} // namespace Strova::RAZ
