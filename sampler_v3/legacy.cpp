/*
 * Reads instruments saved in three older chunk formats into the engine's sampler component. The
 * stream gives zones before groups, so DecodeLegacyZones first collects them in a map keyed by
 * group identifier. As a group is made, GiveLegacyZones takes its zones out of that map;
 * AdoptOrphans then makes groups for what is left, and the identifier counter is raised once more
 * to cover those. Read failures stay in the decoder, whose state is the result of a chunk read;
 * groups and zones made before a failure are not taken back here.
 */
#include "sampler_v3/legacy.h"

#include "quib/legacy_registry.h"
#include "sampler_v3/registrations.h"
#include "sampler_v3/shared.h"
#include "strova/core/convert.h"

#include <cstring>

namespace SamplerV3
{
namespace
{
using Shared::ReadOlderChunk;
using Shared::ReadPairs;
using Strova::Detail::Heap;
// The address names the ByteArray type, which DecodeLegacyZones relies on when it casts the object
// it finds without a check.
Strova::Address At(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }
constexpr Strova::Key kGroupProperty{"Group"};

void Say(Strova::Array<wchar_t>& messages, WView text)
{
    // The break goes between messages, so the first one does not start with an empty line.
    if (!messages.Empty()) messages.Push(L'\n');
    messages.Push(text);
}

void StoreBytes(Strova::Data::Dynamic& set, Strova::Key key, const void* data, u32 size)
{
    auto* bytes = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(size);
    if (size) std::memcpy(bytes->GetValue().GetData(), data, size);
    set.OnStoreObject(At(key), std::move(hold));
}

// The path: a u16 or, in the oldest form, a u32 count of code units.
template <bool kOldest> const DSP::Sample* ReadSample(Strova::Data::Decoder& decoder)
{
    const u32 count = kOldest ? decoder.Read<u32>() : decoder.Read<u16>();
    return Detail::ReadSample(decoder, count);
}

// The rest of a zone after its path: properties and keyed values; a missing file's trim and
// loop kept aside.
template <bool kOldest>
void ReadZoneState(Strova::Data::Decoder& decoder, const DSP::Sample& sample, Detail::SampleProperties& p,
                   Strova::File::PropertySet& set)
{
    // The struct is filled straight from the stream, so its size and member order are part of the
    // old formats; a member added or moved would shift everything read after it.
    decoder.Read(&p, sizeof p);
    if constexpr (kOldest)
    {
        set.Reset();
        ReadPairs(decoder, set);
    }
    else
        Quib::ImportLegacyRegistry(set, decoder, false);
    // Done once the set is filled, so that neither the reset nor the stored values can displace
    // these two entries. Each copy takes eight bytes from the named member on, which ties it to
    // the struct's layout.
    if (WaitsForFile(sample))
    {
        StoreBytes(set, kMissingTrim, &p.trimStart, 8);
        StoreBytes(set, kMissingLoop, &p.loopStart, 8);
    }
}

// The group of the identifier, made at the tail of the list; null (the decoder failed) when
// another group has it already.
GroupImpl* MakeGroup(ComponentImpl& c, Strova::Data::Decoder& decoder, u16 id)
{
    for (const Group& existing : c.groups)
        if (existing.id == id)
        {
            // Zones find their group by identifier alone, so a duplicate ends the load: the
            // calling loop stops and the chunk read returns false.
            decoder.Fail();
            return nullptr;
        }
    return new (Heap()) GroupImpl(c, id);
}

// The session flags (only when restoring a session), output count and polyphony, then no groups.
void ReadHeader(ComponentImpl& c, Strova::Data::Decoder& decoder, bool session, bool skipByte)
{
    // Read even when no session is restored, because the flags hold their place in the stream.
    const u32 flags = decoder.Read<u32>();
    if (session) c.sessionFlags = flags;
    if (skipByte) decoder.Skip(1);
    c.SetNumOutput(decoder.Read<u8>());
    c.SetPolyphony(decoder.Read<u16>());
    c.Clear();
}

// The stored counter, raised above every identifier in use.
void SetNextGroupId(ComponentImpl& c, u16 stored)
{
    u32 next = stored;
    // With 4 stored and groups 2 and 7 present, 2 changes nothing and 7 raises the counter to 8.
    for (const Group& group : c.groups)
        if (group.id >= next) next = u32(group.id) + 1;
    c.nextGroupId = static_cast<u16>(next);
}

// Zones whose group the chunk lacks get that group rather than vanish.
void AdoptOrphans(ComponentImpl& c, LegacyZones& zones, Strova::Array<wchar_t>& messages)
{
    while (!zones.empty())
    {
        const u16 id = zones.begin()->first;
        bool taken = false;
        for (const Group& group : c.groups)
            taken = taken || group.id == id;
        // Each pass removes one entry, either here or through GiveLegacyZones below, which is what
        // ends the loop. An entry without zones makes no group.
        if (taken || zones.begin()->second.empty())
        {
            zones.erase(zones.begin());
            continue;
        }
        auto* group = new (Heap()) GroupImpl(c, id);
        GiveLegacyZones(*group, zones);
        WText text(Strova::MakeView(L"Zones named group "));
        // The message counts groups from 1, so identifier 3 is reported as group 4.
        text.Push(Strova::ToWString(u32(id) + 1).GetView());
        text.Push(Strova::MakeView(L", which the instrument lacks; the group was created."));
        Say(messages, text.GetView());
    }
}

} // namespace

template <bool kOldest> bool DecodeLegacyZones(Strova::Data::Decoder& decoder, LegacyZones& zones)
{
    const u16 count = decoder.Read<u16>();
    for (u32 z = 0; z < count && !decoder.HasFailed(); ++z)
    {
        const DSP::Sample* sample = ReadSample<kOldest>(decoder);
        if (!sample) break;
        LegacyZone zone;
        zone.sample = const_cast<DSP::Sample*>(sample);
        ReadZoneState<kOldest>(decoder, *sample, zone.properties, zone.set);
        // Stays 0 when the zone has no group property or one shorter than two bytes; such a zone
        // goes to group 0.
        u16 id = 0;
        Strova::Object* found = nullptr;
        zone.set.OnQueryObject(At(kGroupProperty), found);
        if (found)
        {
            const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
            if (bytes.GetSize() >= 2) std::memcpy(&id, bytes.GetData(), 2);
        }
        zones[id].push_back(std::move(zone));
    }
    return !decoder.HasFailed();
}

// The template's body is visible only in this file, so callers elsewhere link against these two
// instances.
template bool DecodeLegacyZones<false>(Strova::Data::Decoder&, LegacyZones&);
template bool DecodeLegacyZones<true>(Strova::Data::Decoder&, LegacyZones&);

void GiveLegacyZones(Group& group, LegacyZones& zones)
{
    const auto found = zones.find(group.id);
    if (found == zones.end()) return;
    for (LegacyZone& held : found->second)
    {
        Zone& zone = Zone::Create(group, *held.sample);
        zone.SetProperties(held.properties);
        zone.properties = held.set;
    }
    // Erasing the entry keeps the zones from being created a second time and leaves AdoptOrphans
    // only those that no group has claimed.
    zones.erase(found);
}

Zone* LegacyDecodeZone(Group& group, Strova::Data::Decoder& decoder)
{
    const DSP::Sample* sample = ReadSample<true>(decoder);
    if (!sample) return nullptr;
    Zone& zone = Zone::Create(group, const_cast<DSP::Sample&>(*sample));
    Detail::SampleProperties p;
    // The pairs go directly into the new zone's own set, so the zone has to exist first. If the
    // read fails from here on, the zone is still returned, and only the decoder tells that it is
    // incomplete.
    ReadZoneState<true>(decoder, *sample, p, zone.properties);
    zone.SetProperties(p);
    return &zone;
}

void ImportPropertySet(Engine& engine, Strova::Data::Decoder& decoder) { ReadPairs(decoder, engine); }

void ImportPropertySet(Group& group, Strova::Data::Decoder& decoder)
{
    ReadPairs(decoder, group.settings->GetSet());
    // The pairs were written straight into the set, so the change is counted and announced by
    // hand, with the count raised before anyone is notified.
    group.settings->CountChange();
    group.settings->Notify();
}

template <>
bool Engine::Decoder::DecodeLegacyChunk<0x3000000>(Engine& engine, Strova::Data::Decoder& decoder, bool session,
                                                    Strova::Array<wchar_t>& messages)
{
    ComponentImpl& c = *engine.component;
    LegacyZones zones;
    // The next component is fetched only after the current one is read. This lets the walk reach
    // the components of groups made while reading the sampler's body.
    for (Zove::Component* component = engine.GetComponents().GetFirst(); component && !decoder.HasFailed();
         component = component->GetNext())
    {
        if (!component->IsKindOf(Component::kObjectType))
        {
            component->Decode(decoder, session);
            continue;
        }
        // The sampler's own chunk: its body holds the zones and the groups' identifiers; the
        // groups' components follow it in the module's list and in the stream.
        const u32 size = decoder.Read<u32>();
        decoder.Skip(2);
        // The whole body is taken at once and read through its own decoder. A bad count inside
        // cannot run into the next component's data, and bytes left unread do not shift the outer
        // stream.
        const u8* at = decoder.Take(size);
        if (!at) break;
        Strova::Data::Decoder body(at, size);
        ReadHeader(c, body, session, false);
        DecodeLegacyZones<false>(body, zones);
        const u16 groups = body.Read<u16>();
        // A group takes three bytes here, a u16 identifier and a u8 output, so 10 groups need 30
        // bytes. The count is tested before any group is made.
        if (!body.CanHold(groups, 3)) break;
        for (u32 g = 0; g < groups && !body.HasFailed(); ++g)
        {
            GroupImpl* group = MakeGroup(c, body, body.Read<u16>());
            if (!group) break;
            group->SetOutput(body.Read<u8>());
            GiveLegacyZones(*group, zones);
        }
        SetNextGroupId(c, body.Read<u16>());
        if (body.HasFailed()) decoder.Fail();
    }
    // This waits until the walk is over: the components of an adopted group would join the list,
    // and the loop would try to read them from a stream that has no data for them.
    AdoptOrphans(c, zones, messages);
    SetNextGroupId(c, c.nextGroupId);
    return !decoder.HasFailed();
}

template <>
bool Engine::Decoder::DecodeLegacyChunk<0x2004000>(Engine& engine, Strova::Data::Decoder& decoder, bool session,
                                                    Strova::Array<wchar_t>& messages)
{
    ComponentImpl& c = *engine.component;
    decoder.Skip(4);
    engine.ImportRasChunk(decoder);
    ReadHeader(c, decoder, session, true);
    LegacyZones zones;
    DecodeLegacyZones<false>(decoder, zones);
    const u16 groups = decoder.Read<u16>();
    // Room is tested group by group, since a group's three fixed bytes are followed by component
    // data of varying length.
    for (u32 g = 0; g < groups && decoder.CanHold(1, 3); ++g)
    {
        GroupImpl* group = MakeGroup(c, decoder, decoder.Read<u16>());
        if (!group) break;
        GiveLegacyZones(*group, zones);
        group->SetOutput(decoder.Read<u8>());
        // The array order is the order in which the stream stores the four components.
        Zove::Component* parts[4] = {group->settings.Get(), group->parameters.Get(), group->voiceFx.Get(),
                                     group->matrix.Get()};
        for (Zove::Component* part : parts)
            Tessaline::Engine::Module::LegacyDecodeComponent(*part, decoder, false);
    }
    SetNextGroupId(c, decoder.Read<u16>());
    AdoptOrphans(c, zones, messages);
    SetNextGroupId(c, c.nextGroupId);
    return !decoder.HasFailed();
}

template <>
bool Engine::Decoder::DecodeLegacyChunk<0x2000000>(Engine& engine, Strova::Data::Decoder& decoder, bool session,
                                                    Strova::Array<wchar_t>& messages)
{
    ComponentImpl& c = *engine.component;
    decoder.Skip(12);
    engine.ImportRasChunk(decoder);
    engine.GetStandard().ClearLabel();
    decoder.Skip(12);
    ReadHeader(c, decoder, session, true);
    LegacyZones zones;
    DecodeLegacyZones<true>(decoder, zones);
    const u16 groups = decoder.Read<u16>();
    // This format stores group data in two runs: first identifier, output and label for all
    // groups, then their settings and components. The pointers keep the first run's order for the
    // second.
    std::vector<GroupImpl*> made;
    // Seven bytes are the three of identifier and output plus four for the label.
    for (u32 g = 0; g < groups && decoder.CanHold(1, 7); ++g)
    {
        GroupImpl* group = MakeGroup(c, decoder, decoder.Read<u16>());
        if (!group) break;
        made.push_back(group);
        GiveLegacyZones(*group, zones);
        group->SetOutput(decoder.Read<u8>());
        // The label enters the settings without a notification; the one in ImportPropertySet below
        // comes after it and covers both.
        if (!Shared::ReadOldLabel(decoder, group->settings->GetSet())) break;
    }
    SetNextGroupId(c, decoder.Read<u16>());
    decoder.Skip(12);
    ImportPropertySet(engine, decoder);
    for (GroupImpl* group : made)
    {
        if (decoder.HasFailed()) break;
        decoder.Skip(12);
        ImportPropertySet(*group, decoder);
        ReadOlderChunk(*group->parameters, decoder);
        ReadOlderChunk(*group->voiceFx, decoder);
        ReadOlderChunk(*group->matrix, decoder);
    }
    // Adopted groups come after the second run and are not in the vector, as the stream holds no
    // settings for them.
    AdoptOrphans(c, zones, messages);
    SetNextGroupId(c, c.nextGroupId);
    return !decoder.HasFailed();
}
} // namespace SamplerV3
