#pragma once
#include <array>
#include <cstddef>
#include <utility>

namespace Strova::Detail
{
// The 2^N members of a family of routines chosen by N bool flags, as one table: entry i is
// Binder<f1, ..., fN>::Call with flag fk taken from bit k-1 of i. Real-time code picks a
// member by its option bits with one load.
template <template <bool...> class Binder, unsigned N> struct TBinder
{
    static_assert(N < 16, "a table of 2^N routines");

private:
    template <std::size_t I, std::size_t... K> static constexpr auto Entry(std::index_sequence<K...>)
    {
        return &Binder<(((I >> K) & 1u) != 0)...>::Call;
    }
    template <std::size_t... I> static constexpr auto Make(std::index_sequence<I...>)
    {
        return std::array{Entry<I>(std::make_index_sequence<N>())...};
    }

public:
    static constexpr auto kFunctions = Make(std::make_index_sequence<std::size_t(1) << N>());
};
} // namespace Strova::Detail
