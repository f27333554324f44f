#pragma once
#include <functional>
#include <type_traits>
#include <utility>

namespace Strova
{
namespace Detail
{
// Marks framework value types that may be copied.
class CopyableBase
{
};
} // namespace Detail

template <class Signature> struct FnInfo;

// Null answers every call with the neutral result of its signature. A signature whose
// result is a reference has no neutral result, and so no Null.
template <class R, class... A> struct FnInfo<R(A...)>
{
    template <class X> using Parameter = std::conditional_t<std::is_reference_v<X>, X, const X&>;

    static R Null(Parameter<A>...) requires(!std::is_reference_v<R>)
    {
        if constexpr (!std::is_void_v<R>) return R();
    }
};

template <class Signature> class FnOfType;

// A callable of one signature. One that was given no callable holds FnInfo::Null, so a
// callback is called without a test.
template <class R, class... A>
class FnOfType<R(A...)> : public Detail::CopyableBase, public std::function<R(A...)>
{
    using Base = std::function<R(A...)>;

public:
    FnOfType() : Base(NullCallable()) {}
    // A callable whose result differs from a void R is accepted and its result dropped.
    template <class F>
    requires(!std::is_base_of_v<FnOfType, std::remove_cvref_t<F>> && std::is_invocable_r_v<R, F&, A...>)
        FnOfType(F f)
        : Base(std::move(f))
    {
        // A null function pointer or an empty wrapper counts as no callable.
        if (!static_cast<const Base&>(*this)) Base::operator=(NullCallable());
    }
    FnOfType(const FnOfType&) = default;
    FnOfType(FnOfType&&) noexcept = default;
    FnOfType& operator=(const FnOfType&) = default;
    FnOfType& operator=(FnOfType&&) noexcept = default;

    using Base::operator();

    // True when no callable was ever given (or it was moved out), so that a call would fail.
    bool IsEmpty() const { return !static_cast<const Base&>(*this); }

    static Base NullCallable()
    {
        if constexpr (std::is_reference_v<R>)
            return Base();
        else
            return Base(&FnInfo<R(A...)>::Null);
    }
};

// Bound calls: bound values are copied when Bind runs; Placeholders::_1 to _4 name the
// call's arguments, and Ref / CRef pass the caller's object itself.
namespace Placeholders
{
using std::placeholders::_1;
using std::placeholders::_2;
using std::placeholders::_3;
using std::placeholders::_4;
} // namespace Placeholders

template <class F, class... B> auto Bind(F&& f, B&&... bound)
{
    return std::bind(std::forward<F>(f), std::forward<B>(bound)...);
}
template <class X> auto Ref(X& x) { return std::ref(x); }
template <class X> auto CRef(const X& x) { return std::cref(x); }
} // namespace Strova
