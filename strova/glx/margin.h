#pragma once

namespace Strova::RAZ
{
// Space around an edge: near x, near y, far x, far y.
struct Margin
{
    static constexpr bool kPlainImage = true;

    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    constexpr Margin() = default;
    constexpr Margin(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

    friend constexpr bool operator==(const Margin& a, const Margin& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};
static_assert(sizeof(Margin) == 16);
} // namespace Strova::RAZ
