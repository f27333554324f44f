#pragma once

namespace Strova::RAZ
{
// The factors applied to an object's content and children along x and y.
struct Scale
{
    static constexpr bool kPlainImage = true;

    float x = 1.0f;
    float y = 1.0f;

    constexpr Scale() = default;
    constexpr Scale(float sx, float sy) : x(sx), y(sy) {}

    friend constexpr bool operator==(const Scale& a, const Scale& b) { return a.x == b.x && a.y == b.y; }
};
static_assert(sizeof(Scale) == 8);
} // namespace Strova::RAZ
