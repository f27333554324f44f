#pragma once
#include "strova/core/array.h"

#include <utility>

namespace Strova::Data
{
// Text in the older stored form (32-bit count, the units, a zero unit). It is the text array
// itself in every other respect: copied, compared and ordered as that array.
template <class T, int kVariant = 0> struct Legacy : T
{
    using T::T;
    Legacy() = default;
    Legacy(const T& text) : T(text) {}
    Legacy(T&& text) : T(std::move(text)) {}
    Legacy(const Legacy&) = default;
    Legacy(Legacy&&) = default;
    Legacy& operator=(const Legacy&) = default;
    Legacy& operator=(Legacy&&) = default;
};
} // namespace Strova::Data
