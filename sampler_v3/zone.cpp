#include "sampler_v3/zone.h"

#include <cstring>

namespace SamplerV3
{
namespace
{
Strova::Address At(u32 key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(key)); }
} // namespace

DSP::Integral32 Zone::GetProperty(u32 key, DSP::Integral32 def) const
{
    Strova::Object* found = nullptr;
    properties.OnQueryObject(At(key), found);
    if (!found) return def;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() < 4) return def;
    u32 bits;
    std::memcpy(&bits, bytes.GetData(), 4);
    return DSP::Integral32(bits);
}

void Zone::SetPropertyRaw(u32 key, DSP::Integral32 value)
{
    auto* bytes = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(4);
    const u32 bits = value.AsUnsigned();
    std::memcpy(bytes->GetValue().GetData(), &bits, 4);
    properties.OnStoreObject(At(key), std::move(hold));
}
} // namespace SamplerV3
