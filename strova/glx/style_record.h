#pragma once
#include "strova/data/dynamic.h"
#include "strova/glx/style.h"

namespace Strova::RAZ::Detail
{
// A widget's digest of a style, made on first use and kept on the style under (its type,
// "CStyle"), so every widget with that style shares it.
template <class T> T& RetrieveStyleRecord(const Style& style)
{
    const Address address(Data::Detail::TypeIndexOf<T>(), Key("CStyle"));
    Strova::Object* found = nullptr;
    style.OnQueryObject(address, found);
    if (found) return *static_cast<T*>(found);
    T& fresh = *new (*Strova::Detail::kStandardAllocator) T(style);
    const_cast<Style&>(style).OnStoreObject(address, Reference<Strova::Object>(&fresh));
    return fresh;
}

// A child style by id, the null style when there is none.
inline const Style* ChildStyle(const Style& style, Key id)
{
    return style.QueryChildByID(id, Strova::Detail::NullInstance<Style>::instance);
}
} // namespace Strova::RAZ::Detail
