#pragma once
#include "strova/core/array.h"

namespace Tessaline::Engine::Detail
{
// A network module of a type that leaves its file extension open: it has none.
template <class T> class ModuleOfType final : public T
{
public:
    using T::T;
    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
};
} // namespace Tessaline::Engine::Detail
