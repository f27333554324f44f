#pragma once
#include "strova/core/array.h"
#include "strova/core/tuple.h"

#include <array>
#include <cstring>
#include <functional>
#include <type_traits>

namespace Strova
{
namespace Detail
{
constexpr std::array<u8, 256> MakeCaseTable(bool lower)
{
    std::array<u8, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<u8>(c);
    // The capitals and their lower-case forms, in pairs of (upper, lower).
    auto pair = [&](int upper, int lowerCase)
    {
        if (lower)
            table[upper] = static_cast<u8>(lowerCase);
        else
            table[lowerCase] = static_cast<u8>(upper);
    };
    for (int c = 0x41; c <= 0x5A; ++c)
        pair(c, c + 0x20);
    pair(0x8A, 0x9A);
    pair(0x8E, 0x9E);
    pair(0x9F, 0xFF);
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) pair(c, c + 0x20);
    return table;
}

// Case folding of the codes 0 to 255; every other code folds to itself.
inline constexpr std::array<u8, 256> kLowerCase = MakeCaseTable(true);
inline constexpr std::array<u8, 256> kUpperCase = MakeCaseTable(false);

template <class X> struct TextKind
{
    static constexpr bool kIs = false;
};
template <class C>
requires IsTextChar<C>
struct TextKind<Array<C>>
{
    static constexpr bool kIs = true;
    using Char = C;
    static ArrayViewOfType<const C> View(const Array<C>& a) { return a.GetView(); }
};
template <class C>
requires IsTextChar<std::remove_const_t<C>>
struct TextKind<ArrayViewOfType<C>>
{
    static constexpr bool kIs = true;
    using Char = std::remove_const_t<C>;
    static ArrayViewOfType<const Char> View(ArrayViewOfType<C> v) { return {v.data, v.size}; }
};

template <class A, class B> constexpr bool BothText()
{
    if constexpr (TextKind<A>::kIs && TextKind<B>::kIs)
        return std::is_same_v<typename TextKind<A>::Char, typename TextKind<B>::Char>;
    else
        return false;
}

template <class C> bool TextEqual(ArrayViewOfType<const C> a, ArrayViewOfType<const C> b)
{
    return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, sizeof(C) * a.size) == 0);
}

inline s32 FoldCase(wchar_t c)
{
    return c >= 0 && c <= 255 ? static_cast<s32>(kLowerCase[static_cast<u32>(c)]) : static_cast<s32>(c);
}
} // namespace Detail

// The order of keys given by their type: scalars by value (signed or unsigned as the type
// is), texts by signed code units with a proper prefix first, other arrays shorter first,
// tuples from the last member to the first, anything else by its own less-than.
struct StandardCompare
{
    template <class A, class B> static bool Less(const A& a, const B& b)
    {
        if constexpr (Detail::BothText<A, B>())
        {
            using C = typename Detail::TextKind<A>::Char;
            return Array<C>::TextLess(Detail::TextKind<A>::View(a), Detail::TextKind<B>::View(b));
        }
        else if constexpr (IsTuple<A>)
        {
            static_assert(std::is_same_v<A, B>);
            return TupleLess<A::kSize>(a, b);
        }
        else if constexpr (std::is_pointer_v<A>)
            return std::less<>{}(a, b);
        else
            return a < b;
    }

    template <class A, class B> static bool Equal(const A& a, const B& b)
    {
        if constexpr (Detail::BothText<A, B>())
            return Detail::TextEqual(Detail::TextKind<A>::View(a), Detail::TextKind<B>::View(b));
        else if constexpr (IsTuple<A>)
            return TupleEqual(a, b, std::make_index_sequence<A::kSize>());
        else if constexpr (std::is_scalar_v<A> || requires { a == b; })
            return a == b;
        else
            return !(a < b) && !(b < a);
    }

private:
    template <std::size_t N, class T> static bool TupleLess(const T& a, const T& b)
    {
        if constexpr (N == 0)
            return false;
        else
        {
            const auto& x = a.template Get<N - 1>();
            const auto& y = b.template Get<N - 1>();
            if (Less(x, y)) return true;
            if (Less(y, x)) return false;
            return TupleLess<N - 1>(a, b);
        }
    }
    template <class T, std::size_t... I>
    static bool TupleEqual(const T& a, const T& b, std::index_sequence<I...>)
    {
        return (Equal(a.template Get<I>(), b.template Get<I>()) && ...);
    }
};

// Wide text with the codes 0 to 255 folded through kLowerCase; higher codes compare as
// they are.
struct CaseInsensitive
{
    template <class A, class B> static bool Less(const A& a, const B& b)
    {
        return Order(Wide(a), Wide(b)) < 0;
    }
    template <class A, class B> static bool Equal(const A& a, const B& b)
    {
        ArrayViewOfType<const wchar_t> x = Wide(a), y = Wide(b);
        return x.size == y.size && Order(x, y) == 0;
    }

private:
    template <class X> static ArrayViewOfType<const wchar_t> Wide(const X& x)
    {
        static_assert(Detail::BothText<X, Array<wchar_t>>(), "case-insensitive keys are wide text");
        return Detail::TextKind<X>::View(x);
    }
    // Negative, zero or positive as x orders before, with or after y.
    static int Order(ArrayViewOfType<const wchar_t> x, ArrayViewOfType<const wchar_t> y)
    {
        u32 m = x.size < y.size ? x.size : y.size;
        for (u32 i = 0; i < m; ++i)
        {
            s32 p = Detail::FoldCase(x.data[i]);
            s32 q = Detail::FoldCase(y.data[i]);
            if (p != q) return p < q ? -1 : 1;
        }
        return x.size == y.size ? 0 : (x.size < y.size ? -1 : 1);
    }
};
} // namespace Strova
