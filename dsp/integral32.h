#pragma once
#include "strova/core/types.h"

#include <bit>

namespace DSP
{
// A 32-bit parameter or network value: read as a float or an integer by whoever knows its
// type, compared and stored by its bits.
struct Integral32
{
    static constexpr bool kPlainImage = true;

    Strova::u32 bits = 0;

    constexpr Integral32() = default;
    constexpr Integral32(float value) : bits(std::bit_cast<Strova::u32>(value)) {}
    constexpr Integral32(Strova::u32 value) : bits(value) {}
    constexpr Integral32(Strova::s32 value) : bits(static_cast<Strova::u32>(value)) {}

    constexpr float AsFloat() const { return std::bit_cast<float>(bits); }
    constexpr Strova::s32 AsInt() const { return static_cast<Strova::s32>(bits); }
    constexpr Strova::u32 AsUnsigned() const { return bits; }

    friend constexpr bool operator==(Integral32 a, Integral32 b) { return a.bits == b.bits; }
};
static_assert(sizeof(Integral32) == 4);
} // namespace DSP
