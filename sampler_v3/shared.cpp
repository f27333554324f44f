#include "sampler_v3/shared.h"

#include "sampler_v3/registrations.h"
#include "zove/stream.h"
#include "zove/transaction.h"

#include <algorithm>
#include <cstring>

namespace SamplerV3::Shared
{
namespace
{
Strova::Address At(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }
} // namespace

void ZeroStereo(Zove::Core::Stream* stream)
{
    if (!stream || !stream->IsKindOf(Zove::StereoStream::kObjectType)) return;
    auto& s = static_cast<Zove::StereoStream&>(*stream);
    std::fill(s.samples.begin(), s.samples.end(), 0.0f);
}

float* StereoChannel(const Tessaline::Engine::iComponent::ProcessInfo& info, u32 index, bool right)
{
    if (index >= info.numOutputs) return nullptr;
    Zove::Core::Stream* stream = info.outputs[index];
    if (!stream || !stream->IsKindOf(Zove::StereoStream::kObjectType)) return nullptr;
    auto& s = static_cast<Zove::StereoStream&>(*stream);
    return right ? s.right : s.left;
}

void StoreLabel(Zove::PropertySet& set, WView text, WView step)
{
    Zove::Component::Record record(set, step);
    if (text.GetSize() == 0)
    {
        set.GetSet().OnRemoveObject(At(kGroupLabel));
        return;
    }
    auto* value = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(value);
    Strova::Array<u8>& bytes = value->GetValue();
    for (u32 i = 0; i < text.GetSize(); ++i)
    {
        const u16 unit = static_cast<u16>(text[i]);
        bytes.Push(u8(unit & 0xFF));
        bytes.Push(u8(unit >> 8));
    }
    set.GetSet().OnStoreObject(At(kGroupLabel), std::move(hold));
}

void RemoveLabel(Zove::PropertySet& set, WView step)
{
    Zove::Component::Record record(set, step);
    set.GetSet().OnRemoveObject(At(kGroupLabel));
}

DSP::Integral32 ReadValue(const Strova::File::PropertySet& set, Strova::Key key, DSP::Integral32 def)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(At(key), found);
    if (!found) return def;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() < 4) return def;
    u32 bits;
    std::memcpy(&bits, bytes.GetData(), 4);
    return DSP::Integral32(bits);
}
} // namespace SamplerV3::Shared
