#pragma once
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Strova
{
namespace Detail
{
template <std::size_t I, class T> struct TupleMember
{
    // Numbers and flags start at zero; class members use their own default.
    [[no_unique_address]] T value{};

    TupleMember() = default;
    template <class U> explicit TupleMember(U&& u) : value(std::forward<U>(u)) {}
};

template <class Indices, class... T> struct TupleStorage;

// Members are bases in declaration order, so their layout is declaration order too:
// a tuple of plain scalars of one width is its members back to back.
template <std::size_t... I, class... T>
struct TupleStorage<std::index_sequence<I...>, T...> : TupleMember<I, T>...
{
    TupleStorage() = default;
    template <class... U> explicit TupleStorage(int, U&&... u) : TupleMember<I, T>(std::forward<U>(u))... {}
};
} // namespace Detail

// A fixed group of values. Construction, assignment and destruction are the members' own,
// member after member.
template <class... T> class Tuple : public Detail::TupleStorage<std::index_sequence_for<T...>, T...>
{
    using Storage = Detail::TupleStorage<std::index_sequence_for<T...>, T...>;

public:
    static constexpr std::size_t kSize = sizeof...(T);
    template <std::size_t I> using MemberType = std::tuple_element_t<I, std::tuple<T...>>;

    Tuple() = default;
    template <class... U>
    requires(sizeof...(U) == sizeof...(T) && sizeof...(T) > 0 &&
             !(sizeof...(U) == 1 && (std::is_same_v<std::remove_cvref_t<U>, Tuple> && ...))) Tuple(U&&... u)
        : Storage(0, std::forward<U>(u)...)
    {
    }

    template <std::size_t I> MemberType<I>& Get()
    {
        return static_cast<Detail::TupleMember<I, MemberType<I>>&>(*this).value;
    }
    template <std::size_t I> const MemberType<I>& Get() const
    {
        return static_cast<const Detail::TupleMember<I, MemberType<I>>&>(*this).value;
    }
};

template <std::size_t I, class... T> auto& Get(Tuple<T...>& t) { return t.template Get<I>(); }
template <std::size_t I, class... T> const auto& Get(const Tuple<T...>& t) { return t.template Get<I>(); }
template <std::size_t I, class... T> auto&& Get(Tuple<T...>&& t) { return std::move(t.template Get<I>()); }
// For structured bindings.
template <std::size_t I, class... T> decltype(auto) get(Tuple<T...>& t) { return Get<I>(t); }
template <std::size_t I, class... T> decltype(auto) get(const Tuple<T...>& t) { return Get<I>(t); }
template <std::size_t I, class... T> decltype(auto) get(Tuple<T...>&& t) { return Get<I>(std::move(t)); }

template <class X> inline constexpr bool IsTuple = false;
template <class... T> inline constexpr bool IsTuple<Tuple<T...>> = true;
} // namespace Strova

template <class... T>
struct std::tuple_size<Strova::Tuple<T...>> : std::integral_constant<std::size_t, sizeof...(T)>
{
};
template <std::size_t I, class... T> struct std::tuple_element<I, Strova::Tuple<T...>>
{
    using type = std::tuple_element_t<I, std::tuple<T...>>;
};
