/*
 * Shared null instances, typed lookup of objects stored on other objects, and ways to place,
 * update and detach children. A missing style becomes the null style, so callers need no check,
 * whereas Stored returns a null pointer that they do have to test.
 */
#pragma once
// Small helpers the browser's files share.
#include "nimbrel/views/database_view_impl.h"
#include "strova/core/convert.h"
#include "strova/glx/focus.h"
#include "strova/glx/utilities.h"

#include <string_view>

namespace Nimbrel::BrowserPrivate
{
namespace RAZ = Strova::RAZ;

inline const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }
inline RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
// A child style by name, the null style when missing.
inline const RAZ::Style& Sub(const RAZ::Style& style, std::string_view name)
{
    return *style.QueryChildByID(Key(name), &NullStyle());
}
template <class T> Address AddressOf(Key key = Key()) { return Address(Data::Detail::TypeIndexOf<T>(), key); }
// The address pairs T's type index with the key, so one holder can keep objects of several types
// under the same key.
template <class T> T* Stored(const Strova::Object& holder, Key key = Key())
{
    Strova::Object* found = nullptr;
    static_cast<const Data::Dynamic&>(holder).OnQueryObject(AddressOf<T>(key), found);
    return static_cast<T*>(found);
}
inline void DetachChildren(RAZ::Object& object)
{
    // Detaching unlinks the child, so the first one is fetched anew until none is left.
    while (RAZ::Core::Object* child = object.GetFirstChild())
        static_cast<RAZ::Object&>(*child).Detach();
}
inline void UpdateChildren(RAZ::Object& object)
{
    for (RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
        child->Update();
}
inline void Place(RAZ::Object& child, RAZ::Object& parent, u8 positioning, u8 x, u8 y)
{
    child.SetAlignment(positioning, x, y);
    child.SetParent(parent);
}
// Labels are UTF-8.
inline Array<wchar_t> Widen(CView text)
{
    Array<wchar_t> wide;
    DecodeUTF8(text, wide);
    return wide;
}
inline Array<wchar_t> Decimal(u32 value) { return ToWString(value); }
} // namespace Nimbrel::BrowserPrivate
