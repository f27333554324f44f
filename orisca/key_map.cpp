/*
 * Turns a sampler component's groups and zones into per-key lists of zone records and plays notes
 * from them. On the main thread, Map::Create settles choices ahead of time: each record gets
 * trigger and release functions picked by its flags, and the map gets one pair of note handlers
 * picked by its layout. On the audio thread, OnProcessRt renders up to each event and hands it to
 * the engine, while the note handlers walk a key's list and call the records' functions. A group's
 * zones share its held keys through GroupData; cycle counters and lane tunings live in the engine.
 */
#include "orisca/engine_impl.h"

#include "quib/interface_slot.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace OriscaX
{
using Map = EngineImpl::Map;
using ZoneData = Map::ZoneData;
using Strova::Vec::F4;

const Strova::ObjectClass Map::ZoneData::kObjectType(&Strova::Object::kObjectType,
                                                     &Strova::RunTimeTypeIndex<Map::ZoneData>::value,
                                                     "OriscaX::ZoneData", Strova::Key("OriscaX::ZoneData"));

namespace
{
using Strova::Detail::Heap;
// ---- audio thread ----

// Velocity as the general map tests it: 0 to 127.
u8 VelocityByte(float value)
{
    // The scaled value is cut, not rounded: 0.5 gives 63.5 and so 63. Zero, negative values and
    // NaN fail both tests and read 0.
    const float v = value * 127.0f;
    return v >= 127.0f ? u8(127) : v > 0.0f ? u8(v) : u8(0);
}

// The trigger functions come through here instead of calling keys.Hold themselves, so that the
// change count moves along with the held set. A repeated hold counts too.
void Hold(Keyboard& keys, u32 k, float value)
{
    keys.Hold(k, value);
    ++keys.changes;
}

// Counterpart of Hold. The count also goes up when the key was not held, as when several zones of
// one group release the same key.
void Let(Keyboard& keys, u32 k)
{
    keys.Release(k);
    ++keys.changes;
}

// The 128 keys lie in two 64-bit words, and only the word that k falls in has its bit masked out.
// For k = 70 that is bit 6 of held[1], so key 6, the same bit of held[0], still counts as another
// key.
bool AnyOtherHeld(const Keyboard& keys, u32 k)
{
    const Strova::u64 bit = Strova::u64(1) << (k & 63);
    return (keys.held[0] & ~(k < 64 ? bit : 0)) != 0 || (keys.held[1] & ~(k >= 64 ? bit : 0)) != 0;
}

// The group's sounding voices glide to the key, each lane from the root key of its zone and
// with the zone's tune, as a note on that key would start.
void ChangePitchRt(const ZoneData& z, u32 key)
{
    EngineImpl& e = *z.engine;
    for (auto* b = z.group->GetActiveVoiceBlocksRt().GetFirst(); b; b = b->GetNext())
    {
        auto& block = static_cast<SamplerV3::VoiceBlockImpl&>(*b);
        // A block has four lanes whose entries lie side by side in the engine's tables: block 3
        // reads entries 12 to 15. StartVoiceRt fills them with the same index arithmetic, so the
        // two must change together.
        const u32 first = (block.blockIndex * 4) & 127;
        const u8* roots = &e.laneRootKeys[first];
        const float* tunes = &e.laneTunes[first];
        // The pitch is the distance from the lane's root plus its tune: key 64 over root 60 with a
        // tune of 0.5 gives 4.5. Root and tune are looked up per lane because one group's voices
        // may come from different zones.
        block.ChangePitchRt(e.GetOwnAccess(), F4(float(s32(key) - s32(Strova::s8(roots[0]))) + tunes[0],
                                                 float(s32(key) - s32(Strova::s8(roots[1]))) + tunes[1],
                                                 float(s32(key) - s32(Strova::s8(roots[2]))) + tunes[2],
                                                 float(s32(key) - s32(Strova::s8(roots[3]))) + tunes[3]));
    }
}

void StartVoiceRt(const ZoneData& z, const SamplerV3::Trigger& trigger)
{
    EngineImpl& e = *z.engine;
    SamplerV3::VoiceRef* voice = z.zone->CreateVoiceRt(e.GetOwnAccess(), trigger);
    // Without a voice there is no lane to describe, so the tables stay as they are.
    if (!voice) return;
    const u32 block = static_cast<SamplerV3::VoiceBlock*>(voice->block)->blockIndex;
    // Block 5, lane 2 is entry 22. What is stored here is what a later legato glide starts its sum
    // from.
    const u32 lane = (block * 4 + voice->lane) & 127;
    e.laneRootKeys[lane] = z.root;
    e.laneTunes[lane] = z.pitch;
}

// Handles one zone for a note-on: it skips the zone, glides voices that already sound, or starts
// new ones. The four options are template arguments, so each entry of kTriggerTable holds only the
// branches its zones need.
template <bool kMono, bool kUnison, bool kCycle, bool kFades> void TriggerZoneRtImpl(const ControlEvent& event, const ZoneData& z)
{
    // Only the group whose turn it is plays. The return comes before Hold, so a group that is
    // passed over does not record the key as held.
    if constexpr (kCycle)
        if (*z.cycle->counter != z.cyclePosition) return;
    const u32 k = event.number & 0x7F;
    Keyboard& keys = z.data->keys;
    if constexpr (kMono)
    {
        // Legato only while the group sounds another key; a second layer of this very note
        // starts beside the first.
        if (AnyOtherHeld(keys, k))
        {
            // The note gets no voice of its own, but its key is still recorded, so that
            // ReleaseZoneRt can glide among the keys that remain down.
            ChangePitchRt(z, k);
            Hold(keys, k, event.value);
            return;
        }
        // With no key down, voices left in the group are ringing out from an earlier note, and
        // they are cut to keep the group to one note.
        if (!keys.IsHeld(k)) z.group->ChokeVoicesRt(z.engine->GetOwnAccess());
    }
    // Has to follow the mono tests: IsHeld(k) is how a second zone of the group learns that the
    // first has already taken this note.
    Hold(keys, k, event.value);

    SamplerV3::Trigger trigger;
    trigger.id = event.noteId;
    trigger.pitch = float(s32(k) - s32(z.root)) + z.pitch;
    trigger.gain = z.amp;
    if constexpr (kFades)
    {
        // The velocity ramps are built in steps of 0 to 127, so the velocity is scaled to match
        // but keeps its fraction: 0.5 is looked up at 63.5.
        const float v = event.value * 127.0f;
        trigger.gain = z.ramps[1].At(float(k)) * z.ramps[0].At(float(k)) * z.ramps[2].At(v) * z.amp * z.ramps[3].At(v);
    }
    trigger.pan = z.pan;
    trigger.velocity = event.value;
    // Spreads the key over -1 to 1: key 0 gives -1 and key 127 gives 1.
    trigger.poly1 = float(k) * (2.0f / 127.0f) - 1.0f;
    trigger.poly2 = 0.0f;
    if constexpr (!kUnison)
        StartVoiceRt(z, trigger);
    else
    {
        // The kUnison table is read in pairs by voice count: entry 2n is the step between
        // neighbouring voices and entry 2n + 1 the gain factor they share. Three voices use
        // entries 6 and 7.
        const u32 n = z.unisonCount;
        trigger.gain *= EngineImpl::kUnison[2 * n + 1];
        for (u32 i = 0; i < n; ++i)
        {
            // The voices of one note differ only in poly2, which starts at -1 and rises by the
            // step.
            trigger.poly2 = -1.0f + float(i) * EngineImpl::kUnison[2 * n];
            StartVoiceRt(z, trigger);
        }
    }
}

template <bool kMono> void ReleaseZoneRt(const ControlEvent& event, const ZoneData& z)
{
    const u32 k = event.number & 0x7F;
    Keyboard& keys = z.data->keys;
    if constexpr (!kMono)
    {
        Let(keys, k);
        z.group->ReleaseVoicesRt(event.noteId);
        // This only marks the step; OnNoteOff moves the counter once all zones are done, so
        // several zones releasing one key advance the cycle by one. Zones outside a cycle write to
        // entry 0, which OnNoteOff leaves alone.
        z.cycle->advance = 1;
    }
    else
    {
        // Has to be read before Let empties the set. A note-off that finds no key held does not
        // step the cycle.
        const bool had = (keys.held[0] | keys.held[1]) != 0;
        Let(keys, k);
        if (keys.held[1] | keys.held[0])
        {
            // The upper word is looked at first. With 60 and 72 down, held[1] has bit 8 set and 55
            // leading zeros, and 127 - 55 gives 72. The word passed to the count is nonzero in
            // either branch, which __builtin_clzll requires.
            const u32 highest = keys.held[1] ? 127 - u32(__builtin_clzll(keys.held[1])) : 63 - u32(__builtin_clzll(keys.held[0]));
            ChangePitchRt(z, highest);
            return;
        }
        // Releases the whole group, not one note id: after a legato the sounding voices still
        // carry the id of the note that started them, not that of the key let go last.
        z.group->ReleaseVoicesRt();
        if (had) z.cycle->advance = 1;
    }
}

template <u32 kType> bool Starts(const ZoneData& z, u8 velocity)
{
    // Only type 2 tests velocity. Create picks types 0 and 1 only when every zone spans all
    // velocities.
    if constexpr (kType == 2)
        return z.Covers(velocity);
    else
        return true;
}

// A mono group's legato note starts no voice, so it cuts nothing: choking here would silence
// the very voices the legato glides.
bool Legato(const ZoneData& z, u32 k) { return (z.flags & Map::kMono) != 0 && AnyOtherHeld(z.data->keys, k); }

template <u32 kType, bool kChoke, bool kCycle> void OnNoteOn(SamplerV3::Processor&, const Map& map, const ControlEvent& event)
{
    const Strova::Array<const ZoneData*>& list = map.keys[event.number & 0x7F];
    if (list.Empty()) return;
    const u8 v = kType == 2 ? VelocityByte(event.value) : u8(0);
    // Type 0 means a single zone over the whole keyboard, so the first entry is the whole list.
    const u32 count = kType == 0 ? 1u : list.GetSize();
    // All cuts come before the first trigger. A zone's choke list includes its own group, so in a
    // joint loop a later zone would silence what an earlier one had just started for this note.
    if constexpr (kChoke)
        for (u32 i = 0; i < count; ++i)
            if (Starts<kType>(*list[i], v) && !Legato(*list[i], event.number & 0x7F))
                for (SamplerV3::Group* g : list[i]->chokeList)
                    g->ChokeVoicesRt(map.engine.GetOwnAccess());
    for (u32 i = 0; i < count; ++i)
        if (Starts<kType>(*list[i], v)) list[i]->trigger(event, *list[i]);
}

template <u32 kType, bool kChoke, bool kCycle> void OnNoteOff(SamplerV3::Processor&, const Map& map, const ControlEvent& event)
{
    // Velocity is not tested here, so each zone on the key is released, including layers that the
    // note-on passed over.
    for (const ZoneData* z : map.keys[event.number & 0x7F])
        z->release(event, *z);
    if constexpr (kCycle)
        for (u32 n = 1; n <= kMaxCycleGroup; ++n)
        {
            // Empty cycle groups are skipped because the modulo would divide by zero. With three
            // groups and the counter at 2, one step gives (2 + 1) % 3 = 0.
            const Map::CycleGroup& c = map.cycleGroups[n];
            if (c.size == 0) continue;
            *c.counter = (*c.counter + c.advance) % c.size;
            c.advance = 0;
        }
}

template <std::size_t... I> constexpr auto MakeTriggerTable(std::index_sequence<I...>)
{
    // The bits of the index are mono 1, unison 2, cycle 4 and fades 8, so entry 5 is mono with
    // cycle. Create indexes the table with a record's flags, so the Map flag constants must keep
    // these values.
    return std::array<Map::ZoneFn, sizeof...(I)>{
        &TriggerZoneRtImpl<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0>...};
}
constexpr auto kTriggerTable = MakeTriggerTable(std::make_index_sequence<16>());

struct NotePair
{
    Map::NoteFn on, off;
};
template <std::size_t... I> constexpr auto MakeNoteTable(std::index_sequence<I...>)
{
    // The low two bits are the map type, 4 adds choke and 8 adds cycles. Type 3 does not exist and
    // is filled with type 2, so that the index stays a plain sum.
    return std::array<NotePair, sizeof...(I)>{
        NotePair{&OnNoteOn<(I & 3) == 3 ? 2 : (I & 3), (I & 4) != 0, (I & 8) != 0>,
                 &OnNoteOff<(I & 3) == 3 ? 2 : (I & 3), (I & 4) != 0, (I & 8) != 0>}...};
}
constexpr auto kNoteTable = MakeNoteTable(std::make_index_sequence<16>());

// ---- main thread ----

bool StartsWithPa(const Strova::Array<wchar_t>& label) { return label.GetSize() >= 2 && label[0] == L'P' && label[1] == L'a'; }

// The file name of a path without its folder and extension.
Strova::Array<wchar_t> BaseName(const Strova::Array<wchar_t>& path)
{
    // Only dots after the last slash count, and the last one wins: "kits/snare.01.wav" gives
    // "snare.01", and "a.b/kick" gives "kick".
    u32 begin = 0, end = path.GetSize();
    for (u32 i = 0; i < path.GetSize(); ++i)
        if (path[i] == L'/') begin = i + 1;
    for (u32 i = end; i > begin; --i)
        if (path[i - 1] == L'.')
        {
            end = i - 1;
            break;
        }
    return Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(path.GetData() + begin, end - begin));
}

Map::Ramp MakeRamp(float origin, float slope, float offset, float cap) { return Map::Ramp{origin, slope, offset, cap}; }

// A missing or empty property gives the default; otherwise the first byte is used, kept to 0 to
// 127.
u8 PadRootKey(const Engine& engine)
{
    Strova::Object* found = nullptr;
    engine.GetPropertySet().GetSet().OnQueryObject(
        Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Engine::kPadRootKey), found);
    if (!found) return Engine::kDefaultPadRootKey;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    return bytes.Empty() ? Engine::kDefaultPadRootKey : u8(bytes[0] & 0x7F);
}

// Leaves focus untouched and returns false unless at least four bytes are stored. They are copied
// with memcpy because a byte array promises no alignment for a u32.
bool PadFocus(const Engine& engine, u32& focus)
{
    Strova::Object* found = nullptr;
    engine.GetPropertySet().GetSet().OnQueryObject(
        Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Engine::kPadFocus), found);
    if (!found) return false;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() < 4) return false;
    std::memcpy(&focus, bytes.GetData(), 4);
    return true;
}
} // namespace

Strova::Object* Map::Create(const SamplerV3::Component& component, SamplerV3::Processor& processor,
                            SamplerV3::ProcessFunction& slot)
{
    auto& engine = static_cast<EngineImpl&>(static_cast<Engine&>(component.GetModule()));
    auto* map = new (Heap()) Map(engine);
    // Entry 0 stands in for zones outside any cycle group, so that release code can write through
    // z.cycle without a null test.
    map->cycleGroups[0].size = 1;
    map->cycleGroups[0].counter = &map->nullCounter;

    // Pads: every group, enabled or not, carries a label beginning "Pa".
    bool pads = !component.groups.Empty();
    for (const SamplerV3::Group& group : component.groups)
        if (!StartsWithPa(SamplerV3::GetLabel(group))) pads = false;

    // First pass: cycle places, then one zone record per zone of every enabled group.
    for (const SamplerV3::Group& group : component.groups)
    {
        auto* data = group.groupData.Get() && group.groupData->IsKindOf(GroupData::kObjectType)
                         ? static_cast<GroupData*>(const_cast<Strova::Object*>(group.groupData.Get()))
                         : nullptr;
        if (!data) continue;
        // Reset before the enabled test, so that a disabled group does not keep a place from an
        // earlier map.
        data->cyclePosition = 0;
        const u32 properties = GetGroupProperties(group);
        if (!(properties & 1)) continue;
        const u32 voiceGroups = GetVoiceGroups(group);
        // The upper half is the cycle number and the lower half the choke number: 0x00020005 is
        // cycle 2, choke 5. Numbers above the limit share the last cycle group.
        const u32 cycle = std::min<u32>(voiceGroups >> 16, kMaxCycleGroup);
        if (cycle != 0)
        {
            CycleGroup& c = map->cycleGroups[cycle];
            c.counter = &engine.cycleCounters[cycle - 1];
            // The size before the increment becomes the place, so places run from 0 without gaps
            // and the counter modulo size reaches each one.
            data->cyclePosition = c.size++;
            map->cycles = true;
        }
        data->unisonCount = std::clamp<u32>((properties >> 8) & 0xFF, 1, kMaxUnison);
        for (const SamplerV3::Zone& zone : group.zones)
        {
            Strova::Reference<ZoneData, false> z(new (Heap()) ZoneData());
            z->engine = &engine;
            z->group = const_cast<SamplerV3::Group*>(&group);
            z->zone = const_cast<SamplerV3::Zone*>(&zone);
            z->data = data;
            z->root = GetRootKey(zone) & 0x7F;
            // Four bytes from the lowest up: low key, key width, low velocity, velocity width.
            // Widths are held to at least 1 and end by 127, so low key 120 with width 20 becomes
            // 8; this keeps the key loop below inside map->keys.
            const u32 region = GetKeyVelRange(zone);
            z->lowKey = u8(std::min<u32>(region & 0xFF, 127));
            z->keyWidth = u8(std::clamp<u32>((region >> 8) & 0xFF, 1, 128u - z->lowKey));
            z->lowVel = u8(std::min<u32>((region >> 16) & 0xFF, 127));
            z->velWidth = u8(std::clamp<u32>(region >> 24, 1, 128u - z->lowVel));
            z->pitch = GetFloatProperty(zone, kZonePitch, 0.0f);
            z->amp = GetFloatProperty(zone, kZoneAmp, 1.0f);
            z->pan = GetFloatProperty(zone, kZonePan, 0.0f);
            if (const u32 fade = GetKeyVelFade(zone))
            {
                const float fL = float(std::min<u32>(fade & 0xFF, z->keyWidth));
                const float fH = float(std::min<u32>((fade >> 8) & 0xFF, z->keyWidth));
                const float vL = float(std::min<u32>((fade >> 16) & 0xFF, z->velWidth));
                const float vH = float(std::min<u32>(fade >> 24, z->velWidth));
                // The origin lies one step outside the zone, so the edge key is quiet but not
                // silent. Low key 60 with a fade of 3 gives origin 59 and slope 1/4; a fade of 0
                // gives slope 1.
                z->ramps[0] = MakeRamp(float(z->lowKey) - 1.0f, 1.0f / (fL + 1.0f), 0.0f, 1.0f);
                z->ramps[1] = MakeRamp(float(z->lowKey + z->keyWidth) - 1.0f - fH, -1.0f / (fH + 1.0f), 1.0f, 0.0f);
                z->ramps[2] = MakeRamp(float(z->lowVel) - 1.0f, 1.0f / (vL + 1.0f), 0.0f, 1.0f);
                z->ramps[3] = MakeRamp(float(z->lowVel + z->velWidth) - 1.0f - vH, -1.0f / (vH + 1.0f), 1.0f, 0.0f);
                z->flags |= kFades;
            }
            z->unisonCount = data->unisonCount;
            z->cyclePosition = data->cyclePosition;
            const u32 cycleNumber = cycle;
            z->cycle = &map->cycleGroups[cycleNumber];
            z->choke = u16(voiceGroups & 0xFFFF);
            // Mono and unison from the property word; unison needs more than one voice.
            z->flags |= (properties & 2) ? kMono : 0;
            z->flags |= (properties & 4) && z->unisonCount > 1 ? kUnisonFlag : 0;
            z->flags |= cycleNumber ? kCycle : 0;
            // The lookup must come after the last flag is set, kFades above included.
            z->trigger = kTriggerTable[z->flags & 0xF];
            z->release = (z->flags & kMono) ? &ReleaseZoneRt<true> : &ReleaseZoneRt<false>;
            // Has to come before the push, which moves the reference out of z. From then on
            // map->zones holds the record, and the key lists keep plain pointers to it.
            processor.AddZone(zone, *z);
            map->zones.Push(std::move(z));
        }
    }

    // Second pass, in registration order: key lists, drum elements, ranges.
    engine.elements.Clear();
    u32 lowest = 127, highest = 0, widths = 0, count = 0;
    bool allVel = true, allKeys = true;
    Strova::Array<ZoneData*> choking;
    for (const Strova::Reference<ZoneData, false>& held : map->zones)
    {
        ZoneData& z = *held;
        ++count;
        lowest = std::min<u32>(lowest, z.lowKey);
        highest = std::max<u32>(highest, z.lowKey + z.keyWidth - 1u);
        // Widths are at least 1, so the OR of them all is 1 only if every zone is one key wide;
        // widths 1 and 3 give 3. Without zones it stays 0.
        widths |= z.keyWidth;
        allVel = allVel && z.lowVel == 0 && z.velWidth == 128;
        allKeys = allKeys && z.lowKey == 0 && z.keyWidth == 128;
        if (z.choke != 0) choking.Push(&z);
        for (u32 k = z.lowKey; k < u32(z.lowKey) + z.keyWidth; ++k)
            map->keys[k].Push(&z);
        if (z.keyWidth == 1)
        {
            Element element{Strova::Key(u32(z.group->id)), BaseName(z.zone->sample->GetName()),
                            Strova::Reference<Zove::Component>(z.group->parameters.Get())};
            // One element per key: a later zone on the same key replaces the earlier one.
            const s32 at = engine.elements.Search(z.lowKey);
            if (at >= 0)
                engine.elements.GetValue(u32(at)) = std::move(element);
            else
                engine.elements.Insert(z.lowKey, std::move(element));
        }
    }
    // Choke links: a zone cuts every group of its choke number, its own included, once for
    // every zone that group has there.
    for (ZoneData* a : choking)
        for (ZoneData* b : choking)
            if (a->choke == b->choke) a->chokeList.Push(b->group.Get());
    map->choke = !choking.Empty();

    // The drum map: pads, or one-key zones close enough to the pad root.
    const u32 r = PadRootKey(engine);
    const bool oneKeyEach = widths == 1;
    if ((pads && (count == 0 || oneKeyEach)) || (oneKeyEach && highest < r + 16))
    {
        // Zones below the pad root pull the base down to the lowest of them.
        const u32 base = std::min(r, lowest);
        engine.drumBase = u8(base);
        // Root 36 with zones up to 47 gives 12. With no zones highest stays 0 and the difference
        // wraps: 0 - 36 + 1 is 221 in the low byte, and the cap makes it 92, the keys from 36 to
        // 127.
        engine.drumCount = u8(std::min<u32>((highest - base + 1) & 0xFF, 128 - base));
        u32 stored = 0;
        if (PadFocus(engine, stored)) engine.focus = stored;
        Quib::DeclareInterface<Tessaline::Engine::iDrumMap>(engine, &engine);
    }
    else
        engine.OnRemoveObject(Strova::Address(Strova::ObjectOf<Tessaline::Engine::iDrumMap*>::GetTypeIndex(), Strova::Key("")));

    // Type 0 needs exactly one zone over all keys and velocities, because note-on then reads just
    // one entry. Type 1 drops only the velocity test; all other layouts, an empty one included,
    // take type 2.
    if (count == 0 || !allVel)
        map->type = 2;
    else
        map->type = allKeys && count == 1 ? 0 : allKeys ? 2 : 1;
    const NotePair& pair = kNoteTable[map->type + (map->choke ? 4 : 0) + (map->cycles ? 8 : 0)];
    map->noteOn = pair.on;
    map->noteOff = pair.off;
    slot = &OnProcessRt;
    return map;
}

// With 64 frames and events at 10, 10 and 40 this renders 10, dispatches two, renders 30,
// dispatches one and renders 24. Events must come in rising time order, since time - at is
// unsigned.
void Map::OnProcessRt(const SamplerV3::Component&, SamplerV3::Processor& processor, Strova::Object& client, u32 frames,
                      const Zove::EventStream& events)
{
    auto& map = static_cast<Map&>(client);
    EngineImpl& e = map.engine;
    e.currentProcessor = &processor;
    e.currentMap = &map;
    u32 at = 0;
    for (u32 i = 0; i < events.GetCount(); ++i)
    {
        const Zove::Event& event = events.Get(i);
        // An event past the end of the block is held to the end and still dispatched, after all
        // frames are rendered.
        const u32 time = std::min<u32>(event.time, frames);
        if (time != at)
        {
            processor.RenderRt(e.songPosition, time - at);
            at = time;
        }
        e.DispatchRt(event);
    }
    if (at < frames) processor.RenderRt(e.songPosition, frames - at);
}
} // namespace OriscaX
