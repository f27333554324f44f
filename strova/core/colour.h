#pragma once

namespace Strova::RAZ
{
// The toolkit's colour; kept in the core because modules store one too.
// A colour as four floats, red, green, blue and alpha, each 0 to 1; stored as its 16 bytes.
// Views keep a module's colour as an ObjectOf of it.
struct Colour
{
    static constexpr bool kPlainImage = true;

    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Colour() = default;
    constexpr Colour(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

    friend constexpr bool operator==(const Colour& x, const Colour& y)
    {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    }
};
static_assert(sizeof(Colour) == 16);
} // namespace Strova::RAZ
