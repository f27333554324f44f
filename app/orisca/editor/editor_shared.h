#pragma once
// Small helpers the editor's units share.
#include "dsp/sample.h"
#include "orisca/words.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/object.h"
#include "strova/glx/style.h"
#include "zove/module.h"

namespace OriscaX::Detail
{
inline const Strova::RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<Strova::RAZ::Style>::instance; }
// A style the sheet lacks is the null style.
inline const Strova::RAZ::Style& Or(const Strova::RAZ::Style* style) { return style ? *style : NullStyle(); }

// The object aligned (positioning, x, y) and attached to the parent.
inline void Place(Strova::RAZ::Object& object, Strova::RAZ::Object& parent, Strova::u8 positioning, Strova::u8 x, Strova::u8 y)
{
    object.SetAlignment(positioning, x, y);
    object.SetParent(parent);
}

// The part of the sample's path after its last "/".
inline Strova::Array<wchar_t> FileNameOf(const DSP::Sample& sample)
{
    return Strova::Array<wchar_t>(Strova::Get<1>(Strova::File::SplitFilename(sample.GetName().GetView())));
}

// "Open " and the sample's file name: the label of opening a sample.
inline Strova::Array<wchar_t> OpenLabel(const DSP::Sample& sample)
{
    Strova::Array<wchar_t> label(Strova::MakeView(L"Open "));
    label.Push(FileNameOf(sample).GetView());
    return label;
}

// One byte kept in the module's property set under the key, replacing what was there; and
// read back, or null when absent or empty.
inline Strova::Address ByteAddress(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }
inline void StoreByte(Zove::Module& module, Strova::Key key, Strova::u8 byte)
{
    Strova::Reference<Strova::Object> value(new (*Strova::Detail::kStandardAllocator)
                                                Strova::File::ByteArray(Strova::ArrayViewOfType<const Strova::u8>(&byte, 1)));
    module.GetMetaData().OnStoreObject(ByteAddress(key), std::move(value));
}
inline const Strova::u8* ReadByte(const Zove::Module& module, Strova::Key key)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(ByteAddress(key), found);
    if (!found) return nullptr;
    const Strova::Array<Strova::u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    return bytes.Empty() ? nullptr : bytes.GetData();
}
// A one-key zone's key, or -1.
inline int OneKey(const SamplerV3::Zone& zone)
{
    const Strova::u32 range = GetKeyVelRange(zone);
    return ((range >> 8) & 0xFF) == 1 ? int(range & 0xFF) : -1;
}
// Whether the zones also hold one off the key: a group on several pads, as an imported kit
// makes, or with wider zones.
inline bool ElsewhereToo(const SamplerV3::Zone* zones, int key)
{
    for (const SamplerV3::Zone* z = zones; z; z = z->GetNext())
        if (OneKey(*z) != key) return true;
    return false;
}
// Appends the group's one-key zones on the key.
template <class ZonePointer>
void ZonesOnKey(const SamplerV3::Group& group, int key, Strova::Array<ZonePointer>& out)
{
    for (SamplerV3::Zone* z = group.zones.GetFirst(); z; z = z->GetNext())
        if (OneKey(*z) == key) out.Push(z);
}
// Discards the group's one-key zones on the key (on true), or every other zone (on false).
inline void DiscardOnKey(SamplerV3::Group& group, int key, bool on = true)
{
    for (SamplerV3::Zone* z = group.zones.GetFirst(); z;)
    {
        SamplerV3::Zone* next = z->GetNext();
        if ((OneKey(*z) == key) == on) z->Discard();
        z = next;
    }
}
} // namespace OriscaX::Detail
