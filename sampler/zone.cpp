/*
 * Creates, edits, removes, stores and reads back the zones of a component's list. Adding, editing
 * and removing each run under a record; edit and remove arguments name the zone by its list
 * position, so that is looked up first. Overlapping edits share one open record through Begin, and
 * its destructor updates the map. A missing sample's trim and loop live in two 8-byte properties,
 * which decoding fills and Store puts back into the settings block.
 */
#include "sampler/zone.h"

#include "quib/legacy_registry.h"
#include "sampler/component.h"
#include "sampler/engine.h"
#include "sampler_v3/shared.h"
#include "strova/data/arguments.h"

#include <algorithm>
#include <cstring>

namespace Sampler
{
namespace
{
using Strova::Detail::Heap;
Strova::Address At(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

// On an absent or short property both outputs stay as they were. Store relies on this: it fills
// them from the sample reference first and ignores the result.
bool ReadRange(const Strova::File::PropertySet& set, Strova::Key key, s32& start, s32& length)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(At(key), found);
    if (!found) return false;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() < 8) return false;
    std::memcpy(&start, bytes.GetData(), 4);
    std::memcpy(&length, bytes.GetData() + 4, 4);
    return true;
}

void StoreBytes(Strova::File::PropertySet& set, Strova::Key key, const void* data, u32 size)
{
    auto* bytes = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(size);
    std::memcpy(bytes->GetValue().GetData(), data, size);
    set.OnStoreObject(At(key), std::move(hold));
}
} // namespace

// ---- the edit record ----

Zone::Record::Record(Zone& edited, ByteView arguments)
    : Zove::Component::Record(edited.component, Strova::MakeView(L"Edit Zone"), arguments), zone(&edited)
{
}

Zone::Record::~Record()
{
    // The record uses its zone here, so the zone must outlive it. With the pointer cleared, the
    // next Begin opens a new step.
    zone->editRecord = nullptr;
    zone->component.UpdateMap(*zone->component.access);
}

// ---- the zone ----

Zone::Zone(ComponentImpl& owner, DSP::Sample& sample) : ref(sample), component(owner)
{
    // The arguments carry no position, as a new zone goes to the end of the list. The local record
    // spans the append and closes when the constructor returns.
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kAddZone.value);
    Zove::Component::Record record(owner, Strova::MakeView(L"Add Zone"), arguments.GetView());
    owner.zones.Append(*this);
}

Zone::~Zone()
{
    // A zone destroyed while still listed leaves without a record; Discard is the recorded way
    // out.
    if (GetList()) Leave();
}

bool Zone::GetPosition(u32& position) const
{
    // A zone in no list is turned away before the output is written. Otherwise the walk counts
    // from 0, so the third zone gets 2.
    if (GetList() != &component.zones) return false;
    position = 0;
    for (const Zone* z = component.zones.GetFirst(); z; z = z->GetNext(), ++position)
        if (z == this) return true;
    return false;
}

void Zone::Discard()
{
    u32 position = 0;
    if (!GetPosition(position)) return;
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kRemoveZone.value, static_cast<u16>(position));
    // Leaving the list could drop the last reference to this zone. Declared before the record,
    // this one is released after it.
    Strova::Reference<Zone, false> keep(this);
    Zove::Component::Record record(component, Strova::MakeView(L"Remove Zone"), arguments.GetView());
    Leave();
}

Strova::Reference<Zove::Component::Record, false> Zone::Begin()
{
    // A setter called while the caller holds an edit joins that step, which ends when the last
    // holder lets go.
    if (editRecord) return Strova::Reference<Zove::Component::Record, false>(editRecord);
    u32 position = 0;
    if (!GetPosition(position))
        return Strova::Reference<Zove::Component::Record, false>(new (Heap()) Zove::Component::Record(component));
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kEditZone.value, static_cast<u16>(position));
    auto* record = new (Heap()) Record(*this, arguments.GetView());
    // A plain pointer, so the zone itself does not keep the step open.
    editRecord = record;
    return Strova::Reference<Zove::Component::Record, false>(record);
}

void Zone::SetTrim(s32 start, s32 length)
{
    const auto record = Begin();
    if (!IsMissing()) ref.SetTrim(start, length);
}

void Zone::SetLoop(s32 start, s32 length)
{
    const auto record = Begin();
    if (!IsMissing()) ref.SetLoop(start, length);
}

void Zone::SetProperty(Strova::Key key, DSP::Integral32 value)
{
    const auto record = Begin();
    const u32 bits = value.AsUnsigned();
    StoreBytes(properties, key, &bits, 4);
    // Runs while the edit is still open; a listed zone's record updates the map again when it
    // closes.
    component.UpdateMap(*component.access);
}

DSP::Integral32 Zone::GetProperty(Strova::Key key, DSP::Integral32 def) const
{
    return SamplerV3::Shared::ReadValue(properties, key, def);
}

void Zone::Store(Strova::Data::Encoder& encoder) const
{
    Detail::SampleProperties p = ref.GetProperties();
    // A missing or unreadable sample's stand-in is shorter than the file: keep the values the
    // file had.
    if (IsMissing())
    {
        ReadRange(properties, kMissingTrim, p.trimStart, p.trimLength);
        ReadRange(properties, kMissingLoop, p.loopStart, p.loopLength);
    }
    encoder.Append(&p, sizeof p);
    u32 leftOut[2], count = 0;
    if (IsMissing() && DSP::Sample::AsRead::IsActive())
    {
        // While that read mode is active, ranges that decoding added are left out of the output: a
        // pendingAdded of 2 omits only the loop.
        if (pendingAdded & 1) leftOut[count++] = kMissingTrim.value;
        if (pendingAdded & 2) leftOut[count++] = kMissingLoop.value;
    }
    Quib::ExportLegacyRegistry(properties, encoder, false, Strova::ArrayViewOfType<const u32>(leftOut, count));
}

void Zone::Restore(Strova::Data::Decoder& decoder)
{
    const auto record = Begin();
    Detail::SampleProperties p;
    // A short settings block ends the restore before the properties or the sample reference are
    // touched.
    if (!decoder.Read(&p, sizeof p)) return;
    Quib::ImportLegacyRegistry(properties, decoder, false);
    ref.SetProperties(p);
    component.UpdateMap(*component.access);
}

void EncodeZone(const Zone& zone, Strova::Data::Encoder& encoder)
{
    // A character beyond U+FFFF goes out as a surrogate pair, so the path still names the file.
    Strova::Data::Encode(encoder, zone.ref.GetSample().GetName());
    encoder.Append(u8(0));
    zone.Store(encoder);
}

namespace
{
// The zone record of either form: the path's count is a u16, or in the older form a u32 with
// a terminator after the units; the properties a list of sized entries, or of 4-byte pairs.
Zone* DecodeZoneOf(ComponentImpl& component, Strova::Data::Decoder& decoder, bool legacy)
{
    const u32 count = legacy ? decoder.Read<u32>() : decoder.Read<u16>();
    // Checks that the claimed count of 2-byte units fits the remaining data before any text is
    // taken.
    if (!decoder.CanHold(count, 2)) return nullptr;
    const Strova::Array<wchar_t> path = Strova::Data::Detail::TakeText16(decoder, count);
    if (legacy) decoder.Skip(2);
    decoder.Skip(1);
    Detail::SampleProperties p;
    // Checked before the zone is built, because its constructor already appends it to the
    // component's list.
    if (decoder.HasFailed() || !decoder.CanHold(1, sizeof p)) return nullptr;
    auto& sample = const_cast<DSP::Sample&>(DSP::Sample::Retrieve(path));
    auto* zone = new (Heap()) Zone(component, sample);
    decoder.Read(&p, sizeof p);
    if (legacy)
    {
        zone->properties.Reset();
        SamplerV3::Shared::ReadPairs(decoder, zone->properties);
    }
    else
        Quib::ImportLegacyRegistry(zone->properties, decoder, false);
    if (zone->IsMissing())
    {
        Strova::Object *heldTrim = nullptr, *heldLoop = nullptr;
        zone->properties.OnQueryObject(At(kMissingTrim), heldTrim);
        zone->properties.OnQueryObject(At(kMissingLoop), heldLoop);
        // Worked out before the stores below, after which both keys would be present. A file
        // holding only the trim gives 0 | 2 = 2.
        zone->pendingAdded = u8((heldTrim ? 0 : 1) | (heldLoop ? 0 : 2));
        const s32 trim[2] = {p.trimStart, p.trimLength}, loop[2] = {p.loopStart, p.loopLength};
        StoreBytes(zone->properties, kMissingTrim, trim, 8);
        StoreBytes(zone->properties, kMissingLoop, loop, 8);
    }
    const auto record = zone->Begin();
    zone->ref.SetProperties(p);
    return zone;
}
} // namespace

Zone* DecodeZone(ComponentImpl& component, Strova::Data::Decoder& decoder)
{
    return DecodeZoneOf(component, decoder, false);
}

Zone* LegacyDecodeZone(ComponentImpl& component, Strova::Data::Decoder& decoder)
{
    return DecodeZoneOf(component, decoder, true);
}

void ClearZones(Engine& engine)
{
    ComponentImpl& c = engine.GetComponent();
    Zove::Transaction transaction(c.GetModule(), Strova::MakeView(L"Clear Zones"));
    // Discard unlinks the first zone, so the loop moves on by itself and each removal is recorded
    // at position 0.
    while (Zone* zone = c.zones.GetFirst())
        zone->Discard();
}

Zone* GetZone(Engine& engine, u32 index)
{
    Zone* z = engine.GetComponent().zones.GetFirst();
    for (u32 i = 0; z && i < index; ++i)
        z = z->GetNext();
    return z;
}

// The cast is sound because the other overload only walks the list and changes nothing.
const Zone* GetZone(const Engine& engine, u32 index) { return GetZone(const_cast<Engine&>(engine), index); }
} // namespace Sampler
