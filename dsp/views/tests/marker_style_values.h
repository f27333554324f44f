/*
 * Fills a style with marker properties for the tests, each stored as a list of floats under its
 * name, even when it is a single number.
 */
#pragma once
// Marker styles as a sheet would hold them: numbers under their property names.
#include "strova/core/object_of.h"
#include "strova/glx/style.h"

#include <initializer_list>

namespace DspViewsTest
{
inline void Numbers(Strova::RAZ::Style& style, const char* name, std::initializer_list<float> values)
{
    using List = Strova::ObjectOf<Strova::Array<float>>;
    Strova::Reference<List> list(new (*Strova::Detail::kStandardAllocator) List());
    for (float v : values) list->GetValue().Push(v);
    // The address joins the list's type with the name, so a reader has to ask for the same float
    // list type to find the value.
    style.OnStoreObject(Strova::Address(List::GetTypeIndex(), Strova::Key(Strova::ArrayViewOfType<const char>(name))),
                        Strova::Reference<Strova::Object>(list.Get()));
}

// The shipped sheets' "markers" style.
inline void ShippedStyle(Strova::RAZ::Style& s)
{
    Numbers(s, "trim-width", {3});
    Numbers(s, "trim-indent", {2});
    // Three numbers are an opaque RGB colour.
    Numbers(s, "trim-colour", {245, 127, 32});
    // Two numbers are a grey and its alpha: white at 96 / 255.
    Numbers(s, "loop-colour", {255, 96});
    Numbers(s, "loop-fill", {255, 51});
    Numbers(s, "loop-width", {3});
    Numbers(s, "loop-indent", {2});
    Numbers(s, "cursor-colour", {255});
    Numbers(s, "cursor-width", {3});
    Numbers(s, "cursor-indent", {2});
    // The shading's two ends, both at alpha 128 / 255: grey 80 at the bottom of the picture,
    // fading to 6 at the top.
    Numbers(s, "exclude-from", {80, 128});
    Numbers(s, "exclude-to", {6, 128});
}
} // namespace DspViewsTest
