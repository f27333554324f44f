#pragma once
// A display style whose waveform layers draw their graphic through a "Graphic" background
// layer: without it the layers build their graphics and nothing draws them.
#include "strova/core/object_of.h"
#include "strova/glx/style.h"

namespace DspViewsTest
{
inline Strova::Reference<Strova::RAZ::Style, false> MakeGraphicStyle()
{
    using namespace Strova;
    Reference<RAZ::Style, false> styles(new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key()));
    RAZ::Style& content = *new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("content"));
    RAZ::Style& waveform = *new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("waveform"));
    Reference<ObjectOf<Array<Array<char>>>> bg(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<Array<char>>>());
    bg->GetValue().Push(Array<char>(ArrayViewOfType<const char>("Graphic()")));
    waveform.OnStoreObject(Address(ObjectOf<Array<Array<char>>>::GetTypeIndex(), Key("bg")), Reference<Strova::Object>(bg.Get()));
    content.AppendChild(waveform);
    styles->AppendChild(content);
    return styles;
}
} // namespace DspViewsTest
