#pragma once
#include "strova/core/types.h"

#include <type_traits>

namespace Strova
{
// A word of flag bits. It is stored and streamed as the bare word.
template <class T> struct Flags
{
    static_assert(std::is_unsigned_v<T>, "flags are an unsigned word");
    static constexpr bool kPlainImage = true;

    T value = 0;

    constexpr Flags() = default;
    constexpr Flags(T bits) : value(bits) {}

    constexpr bool Test(u32 bit) const { return (value >> bit) & 1u; }
    constexpr bool Any(T mask) const { return (value & mask) != 0; }
    constexpr void Set(u32 bit) { value = static_cast<T>(value | (T(1) << bit)); }
    constexpr void Clear(u32 bit) { value = static_cast<T>(value & ~(T(1) << bit)); }
    constexpr operator T() const { return value; }
};
} // namespace Strova
