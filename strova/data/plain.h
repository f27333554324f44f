#pragma once
#include "strova/core/key.h"
#include "strova/core/tuple.h"

#include <array>
#include <type_traits>

namespace Strova::Data
{
// Values written as their in-memory image: numbers, enumerations, keys, fixed byte arrays
// and records that declare `static constexpr bool kPlainImage = true`. Such a record is a
// fixed-size value owning no memory; its padding, if any, is written as it lies.
// bool has a form of its own (one byte, lowest bit read), and wchar_t only travels as text.
template <class T> struct IsPlainImage
{
    static constexpr bool value = []
    {
        if constexpr (requires { T::kPlainImage; })
            return T::kPlainImage && std::is_trivially_copyable_v<T>;
        else
            return (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, wchar_t>) ||
                   std::is_enum_v<T>;
    }();
};
template <> struct IsPlainImage<Key> : std::true_type
{
};
template <> struct IsPlainImage<Key64> : std::true_type
{
};
template <> struct IsPlainImage<Address> : std::true_type
{
};
// Not char: a literal is text, never a fixed block.
template <class T, std::size_t N>
struct IsPlainImage<T[N]> : std::bool_constant<IsPlainImage<T>::value && !std::is_same_v<T, char>>
{
};
template <class T, std::size_t N> struct IsPlainImage<std::array<T, N>> : IsPlainImage<T>
{
};

// A tuple of plain members of one width has no padding: its image is its members back to back.
template <class... T> struct IsPlainImage<Tuple<T...>>
{
    static constexpr bool
        value = sizeof...(T) > 0 && (IsPlainImage<T>::value && ...) &&
                ((sizeof(T) == sizeof(Tuple<T...>) / sizeof...(T)) && ...) &&
                (sizeof(T) + ... + 0) == sizeof(Tuple<T...>) && std::is_trivially_copyable_v<Tuple<T...>>;
};

template <class T>
concept PlainImage = IsPlainImage<std::remove_cv_t<T>>::value;
} // namespace Strova::Data
