/*
 * Clears, copies, pastes, duplicates and labels groups, and sets up their zones. Copy and Paste
 * share one blob layout: four chunks, a zone count, then the zone records, so a change to one
 * needs the same change in the other. Duplicate is a Copy into memory followed by a Paste into a
 * new group, after which the copy gets a label of its own.
 */
#include "orisca/group_edit.h"

#include "sampler_v3/registrations.h"
#include "strova/core/convert.h"
#include "strova/data/arguments.h"

namespace OriscaX
{
namespace
{
bool SameText(const Strova::Array<wchar_t>& a, const Strova::Array<wchar_t>& b)
{
    if (a.GetSize() != b.GetSize()) return false;
    for (u32 i = 0; i < a.GetSize(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Must equal the number of Encode calls that Copy makes before the zone count.
constexpr u32 kComponentChunks = 4;
} // namespace

Strova::Array<wchar_t> Detail::StoredLabel(const SamplerV3::Group& group)
{
    Strova::Object* found = nullptr;
    group.settings->GetSet().OnQueryObject(
        Strova::Address(Strova::File::ByteArray::GetTypeIndex(), SamplerV3::kGroupLabel), found);
    Strova::Array<wchar_t> text;
    if (found && found->IsKindOf(Strova::File::ByteArray::kObjectType))
        Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(
            static_cast<const Strova::File::ByteArray*>(found)->GetValue().GetView(), text);
    return text;
}

SamplerV3::Group* Detail::GetGroupByLabel(const SamplerV3::Component& component, const Strova::Array<wchar_t>& label)
{
    for (const SamplerV3::Group& group : component.groups)
        if (SameText(SamplerV3::GetLabel(group), label)) return const_cast<SamplerV3::Group*>(&group);
    return nullptr;
}

void Clear(Zove::Transaction&, Engine& engine)
{
    SamplerV3::Component& component = engine.GetComponent();
    for (SamplerV3::Group* group = component.groups.GetFirst(); group;)
    {
        // Read before Discard, while the group is still in the list.
        SamplerV3::Group* next = group->GetNext();
        group->Discard(true);
        group = next;
    }
}

void Clear(SamplerV3::Group& group)
{
    // Ends only because Discard takes the zone off the list.
    while (SamplerV3::Zone* zone = group.zones.GetLast())
        zone->Discard();
}

Strova::Array<wchar_t> IncrementGroupLabel(const SamplerV3::Component& component, const Strova::Array<wchar_t>& label)
{
    Strova::Array<wchar_t> result(label);
    Strova::s32 n = 0;
    if (label.GetSize() > 1)
        n = Strova::ToInt(Strova::ArrayViewOfType<const wchar_t>(label.GetData() + label.GetSize() - 2, 2));
    // With "Pad 01" and "Pad 02" present, "Pad 01" starts n at 1, becomes "Pad 02", then "Pad 03".
    // Each new text restarts the search, as it may match a group already passed. n rises each
    // time, so the search ends.
    for (const SamplerV3::Group* group = component.groups.GetFirst(); group;)
    {
        if (!SameText(SamplerV3::GetLabel(*group), result))
        {
            group = group->GetNext();
            continue;
        }
        u32 end = result.GetSize();
        while (end > 0 && result[end - 1] >= L'0' && result[end - 1] <= L'9')
            --end;
        u32 begin = 0;
        while (begin < end && u32(result[begin]) <= 32)
            ++begin;
        while (end > begin && u32(result[end - 1]) <= 32)
            --end;
        ++n;
        Strova::Array<wchar_t> next(Strova::ArrayViewOfType<const wchar_t>(result.GetData() + begin, end - begin));
        next.Push(L' ');
        next.Push(Strova::ToWString(n, 2).GetView());
        result = std::move(next);
        group = component.groups.GetFirst();
    }
    return result;
}

void Copy(const SamplerV3::Group& group, Strova::Data::Encoder& encoder)
{
    Strova::Array<const SamplerV3::Zone*> zones;
    for (const SamplerV3::Zone& zone : group.zones)
        zones.Push(&zone);
    Copy(group, encoder, zones.GetView());
}

void Copy(const SamplerV3::Group& group, Strova::Data::Encoder& encoder,
          Strova::ArrayViewOfType<const SamplerV3::Zone* const> zones)
{
    group.settings->Encode(encoder);
    group.parameters->Encode(encoder);
    group.voiceFx->Encode(encoder);
    group.matrix->Encode(encoder);
    encoder.Append(zones.size);
    for (const SamplerV3::Zone* zone : zones)
        zone->Encode(encoder);
}

bool Paste(SamplerV3::Group& group, Strova::Data::Decoder& decoder)
{
    // The component chunks must be whole before anything changes.
    const u8* begin = decoder.GetCursor();
    for (u32 i = 0; i < kComponentChunks; ++i)
    {
        // Each chunk is a u32 size, two more bytes, then size bytes; four chunks of size 10 span 4
        // * 16 = 64 bytes.
        const u32 size = decoder.Read<u32>();
        decoder.Skip(2);
        decoder.Skip(size);
        if (decoder.HasFailed()) return false;
    }
    const u32 bytes = static_cast<u32>(decoder.GetCursor() - begin);
    // Nothing in the group has changed up to here, so the early return leaves it whole.
    Clear(group);
    group.Paste(Strova::ArrayViewOfType<const u8>(begin, bytes));
    const u32 count = decoder.Read<u32>();
    // The count comes from the blob: a count of 1000 over three records stops at the end of the
    // data.
    for (u32 i = 0; i < count && !decoder.HasFailed() && !decoder.IsAtEnd(); ++i)
        if (!SamplerV3::Zone::Decode(group, decoder)) break;
    // False here, unlike above, comes after the group was changed. A record that Zone::Decode
    // refuses without the decoder failing still gives true.
    return !decoder.HasFailed();
}

SamplerV3::Group& Duplicate(SamplerV3::Group& group)
{
    Strova::Array<u8> blob;
    Strova::Data::Encoder encoder(blob);
    Copy(group, encoder);
    const Strova::Array<wchar_t> label = Detail::StoredLabel(group);
    SamplerV3::Group& copy = SamplerV3::Group::Create(group.component);
    Strova::Data::Decoder decoder(blob.GetView());
    Paste(copy, decoder);
    if (!label.Empty())
    {
        SamplerV3::ClearLabel(copy);
        // The source still carries the label, so a copy of "Kick" becomes "Kick 01", or the next
        // free number.
        SamplerV3::SetLabel(copy, IncrementGroupLabel(group.component, label).GetView());
    }
    return copy;
}

SamplerV3::Zone& AddZone(Zove::Transaction&, SamplerV3::Group& group, DSP::Sample& sample)
{
    SamplerV3::Zone& zone = SamplerV3::Zone::Create(group, sample);
    const auto edit = zone.Begin();
    SetKeyRange(zone, 0, 128);
    SetVelRange(zone, 0, 128);
    return zone;
}

void SetKeyRange(SamplerV3::Zone& zone, int root, int low, int width)
{
    const auto edit = zone.Begin();
    // Calls the overload without a root. Low 48 and width 24 cover keys 48 to 71.
    SetKeyRange(zone, low, width);
    SetRootKey(zone, root);
}
} // namespace OriscaX
