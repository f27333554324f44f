#pragma once

namespace Strova::RAZ
{
// A width and a height in view units, stored as its 8 bytes.
struct Size
{
    static constexpr bool kPlainImage = true;

    float width = 0.0f;
    float height = 0.0f;

    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}

    friend constexpr bool operator==(const Size& a, const Size& b)
    {
        return a.width == b.width && a.height == b.height;
    }
};
static_assert(sizeof(Size) == 8);
} // namespace Strova::RAZ
