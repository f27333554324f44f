/*
 * Gives access to stereo streams, keeps labels and 4-byte values as byte arrays in property sets,
 * and reads the older chunk layouts into those same forms. Labels written by StoreLabel or
 * ReadOldLabel share one key, from which StoreSetName later takes the text. The chunk readers
 * check each stored length against the decoder before using it, and report short data through the
 * decoder's failed state or a false result.
 */
#include "sampler_v3/shared.h"

#include "sampler_v3/registrations.h"
#include "strova/core/convert.h"
#include "strova/data/arguments.h"
#include "strova/vm/string.h"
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
    // The kind is checked first because the static_cast below does no check of its own.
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
    // Opened before the branch, so that storing and removing both happen inside the record.
    Zove::Component::Record record(set, step);
    if (text.GetSize() == 0)
    {
        set.GetSet().OnRemoveObject(At(kGroupLabel));
        return;
    }
    auto* value = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(value);
    // UTF-16 units: a character beyond U+FFFF takes a surrogate pair, which the reader joins.
    value->GetValue() = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(text));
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
    // Longer entries pass and only their first 4 bytes count; a shorter one would make the copy
    // read past its end.
    if (bytes.GetSize() < 4) return def;
    u32 bits;
    // Copies the raw bits with no alignment demand on the array. ReadPairs writes its values the
    // same way, so they come back unchanged.
    std::memcpy(&bits, bytes.GetData(), 4);
    return DSP::Integral32(bits);
}

// Enters the set's label in the table, or the noun and a number counted from 1 when the label is
// absent or empty: id 0 with the noun "Group" gives "Group 1".
void StoreSetName(Strova::Data::Dynamic& table, u16 id, const Strova::File::PropertySet& set, WView noun)
{
    Strova::Object* stored = nullptr;
    set.OnQueryObject(At(kGroupLabel), stored);
    WText text;
    if (stored)
        Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(
            static_cast<const Strova::File::ByteArray*>(stored)->GetValue().GetView(), text);
    if (text.Empty())
    {
        text = WText(noun);
        text.Push(L' ');
        text.Push(Strova::ToWString(u32(id) + 1).GetView());
    }
    Strova::Reference<Strova::Object> entry(new (*Strova::Detail::kStandardAllocator) Strova::VM::String(text.GetView()));
    // The id fills the upper 16 bits of the key and the lower half is 1, so id 2 is stored under
    // 0x20001.
    table.OnStoreObject(
        Strova::Address(Strova::RunTimeTypeIndex<Strova::VM::String>::value, Strova::Key((u32(id) << 16) | 1)),
        std::move(entry));
}

void SayDamaged(Strova::Array<wchar_t>& error)
{
    // Separates this message from earlier ones; an empty text gets no leading line break.
    if (!error.Empty()) error.Push(L'\n');
    error.Push(Strova::MakeView(L"The instrument data is damaged or incomplete; nothing was loaded."));
}

void ReadPairs(Strova::Data::Decoder& decoder, Strova::Data::Dynamic& set)
{
    const u32 count = decoder.Read<u32>();
    // Each pair takes 8 bytes. A count beyond the remaining data is turned down before the loop,
    // so nothing is stored for it.
    if (!decoder.CanHold(count, 8)) return;
    for (u32 i = 0; i < count; ++i)
    {
        const u32 key = decoder.Read<u32>();
        const u32 value = decoder.Read<u32>();
        auto* bytes = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray();
        Strova::Reference<Strova::Object> hold(bytes);
        bytes->GetValue().SetSize(4);
        std::memcpy(bytes->GetValue().GetData(), &value, 4);
        set.OnStoreObject(At(Strova::Key(key)), std::move(hold));
    }
}

void ReadOlderChunk(Zove::Component& component, Strova::Data::Decoder& decoder)
{
    const u32 size = decoder.Read<u32>();
    decoder.Skip(8);
    const u8* body = decoder.Take(size);
    if (!body) return;
    // The component gets a decoder limited to the body, so it cannot read into what follows, and
    // the outer decoder stands after the body however much of it was used.
    Strova::Data::Decoder inner(body, size);
    component.OnDecode(0, inner, false);
    component.Notify();
    // The outer decoder does not see a failure inside the body, so it is passed on for the caller
    // to find.
    if (inner.HasFailed()) decoder.Fail();
}

bool ReadOldLabel(Strova::Data::Decoder& decoder, Strova::Data::Dynamic& set)
{
    const u32 length = decoder.Read<u32>();
    // Must come before the doubling below, which is 32-bit: a length of 0x80000001 would wrap to 2
    // bytes.
    if (!decoder.CanHold(length, 2)) return false;
    // An empty label stores no entry, which StoreSetName treats like a missing one.
    if (length == 0) return !decoder.HasFailed();
    // Two bytes per character, as a group keeps its label.
    auto* bytes = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(2 * length);
    decoder.Read(bytes->GetValue().GetData(), 2 * length);
    set.OnStoreObject(At(kGroupLabel), std::move(hold));
    return !decoder.HasFailed();
}

// Each part is a 12-byte header (u32 size, u64 key) and its body, so a 20-byte body moves the
// decoder by 32. On false, the parts read before the bad one remain in the array.
bool SplitLegacyChunks(Strova::Data::Decoder& decoder, Strova::Array<LegacyChunk>& parts)
{
    while (!decoder.IsAtEnd())
    {
        const u32 size = decoder.Read<u32>();
        const u64 key = decoder.Read<u64>();
        const u8* body = decoder.Take(size);
        if (!body || decoder.HasFailed()) return false;
        parts.Push(LegacyChunk{key, Strova::Data::Decoder(body, size)});
    }
    return true;
}
} // namespace SamplerV3::Shared
