/*
 * Plays incoming events as notes and converts the engine's groups to and from region records.
 * DispatchRt hands an event to a handler from a table; a note-on stores the current processor and
 * map in the key's slot, and the note later ends through that same pair even if the current ones
 * have been replaced since. The keyboard state, the pedal flag and the sustained bits together
 * decide whether a key-up ends a note at once or waits for the pedal. GetRegions and SetRegions
 * pass sounds as keyed byte records, while SetFocus and GetElements serve the drum map.
 */
#include "orisca/engine_impl.h"

#include "engine/utilities.h"
#include "quib/interface_slot.h"
#include "strova/data/arguments.h"

#include <algorithm>
#include <cstring>

namespace OriscaX
{
namespace
{
using Strova::Detail::Heap;
using Strova::Data::Dynamic;
using Strova::File::ByteArray;

// An address pairs a type with a key, so a value must be looked up with the type it was stored
// under. Plain values go in as ByteArray, nested records as Dynamic through DynamicAt.
Strova::Address BytesAt(Strova::Key key) { return Strova::Address(ByteArray::GetTypeIndex(), key); }
Strova::Address DynamicAt(Strova::Key key)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Dynamic>(), key);
}

void StoreBytes(Dynamic& record, Strova::Key key, const void* data, u32 size)
{
    Strova::Array<u8> bytes(Strova::ArrayViewOfType<const u8>(static_cast<const u8*>(data), size));
    record.OnStoreObject(BytesAt(key), Strova::Reference<Strova::Object>(new (Heap()) ByteArray(std::move(bytes))));
}

// A null record, an absent key and an object of another kind all give an empty view, so callers
// test the size or let a decoder fail instead of checking for null. The view doesn't own its
// bytes.
Strova::ArrayViewOfType<const u8> Bytes(const Dynamic* record, Strova::Key key)
{
    Strova::Object* found = nullptr;
    if (record) record->OnQueryObject(BytesAt(key), found);
    return found && found->IsKindOf(ByteArray::kObjectType) ? static_cast<const ByteArray*>(found)->GetValue().GetView()
                                                             : Strova::ArrayViewOfType<const u8>();
}

// A 4-byte float of a record; a value cut short reads as the fallback.
float FloatOf(const Dynamic* record, Strova::Key key, float fallback)
{
    Strova::Data::Decoder decoder(Bytes(record, key));
    const float value = decoder.Read<float>();
    return decoder.HasFailed() ? fallback : value;
}

constexpr Strova::Key kGroupID{"GroupID"};
constexpr Strova::Key kSamplePath{"SamplePath"};
constexpr Strova::Key kMapping{"Mapping"};
constexpr Strova::Key kTrim{"Trim"};
constexpr Strova::Key kLoop{"Loop"};
constexpr Strova::Key kParameters{"Parameters"};
constexpr Strova::Key kGroupV3{"GroupV3"};
constexpr Strova::Key kGroupV2{"GroupV2"};
constexpr Strova::Key kGlide{"Glide"};

const Strova::Reference<Zove::Param::Properties, false>& GlideProperties()
{
    // Built on the first call and shared from then on, so the properties don't depend on the order
    // in which static objects of different translation units are set up.
    static const Strova::Reference<Zove::Param::Properties, false> glide(new (Heap()) Zove::Param::Properties(
        Strova::Array<wchar_t>(Strova::MakeView(L"Glide")), 0.0f, 1.0f, 0.0f, 0.25f, Zove::kAsPercent, 3));
    return glide;
}

} // namespace

const Strova::ObjectClass GroupData::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<GroupData>::value,
                                                 "OriscaX::GroupData", Strova::Key("OriscaX::GroupData"));
const Strova::ObjectClass Engine::kObjectType(&SamplerV3::Engine::kObjectType, &Strova::RunTimeTypeIndex<Engine>::value,
                                              "Engine", Strova::Key("Engine"));
const SamplerV3::Class Engine::kClass(0, Strova::MakeView(L"Orisca"), Strova::Key("Orisca"), 0x2004123,
                                      Strova::MakeView(L"oz"), &EngineImpl::OnInitClass,
                                      Tessaline::Engine::Class::kStandard);

Tessaline::ColourObject EngineImpl::kColour(1.0f, 0.5176471f, 0.1294118f, 1.0f);

// From two voices up the step is 2 / (n - 1) and the gain 1 / n. Row n starts at index 2n: four
// voices read indices 8 and 9, a step of 2/3 and a gain of 0.25. The steps then span a total width
// of 2, and the gains of all voices add up to 1.
const float EngineImpl::kUnison[18] = {0.0f,        0.0f,         0.0f,        0.0f,        2.0f, 0.5f,
                                       1.0f,        1.0f / 3.0f,  2.0f / 3.0f, 0.25f,       0.5f, 0.2f,
                                       0.4f,        1.0f / 6.0f,  1.0f / 3.0f, 1.0f / 7.0f, 2.0f / 7.0f, 0.125f};

Engine::Engine(Zove::Core::Network& network) : SamplerV3::Engine(network, kClass)
{
    m_class = &kObjectType;
    propertySet = new (Heap()) Zove::PropertySet(GetOwnAccess(), Strova::Key("PropertySet"));
    // The reference keeps the set alive for the engine's lifetime; the raw pointer beside it is
    // only for access and must not outlive it.
    m_propertySetHold = propertySet;
}

// Callers get the implementation through its base type and need no knowledge of EngineImpl.
Engine* Engine::Create(Zove::Network& network) { return new (Heap()) EngineImpl(network); }

EngineImpl::EngineImpl(Zove::Core::Network& network) : Engine(network)
{
    Quib::DeclareInterface<Tessaline::Engine::iSampler>(*this, this);
    Tessaline::SetColour(*this, kColour);
    // Every entry gets a function before the real ones are filled in, because DispatchRt calls
    // through the table without a null test.
    for (Handler& h : handlers)
        h = &OnNullEvent;
    handlers[Zove::kEventClock] = &OnClockEventRt;
    handlers[Zove::kEventNoteOn] = &OnTriggerEventRt;
    handlers[Zove::kEventNoteOff] = &OnReleaseEventRt;
    // A choke shares the release handler, which passes the event type on, so the map's noteOff can
    // still tell the two apart.
    handlers[Zove::kEventChoke] = &OnReleaseEventRt;
    handlers[Zove::kEventController] = &OnControllerEventRt;
    handlers[SamplerV3::ComponentImpl::kPanic] = &OnPanicEventRt;
    std::memset(laneRootKeys, 60, sizeof laneRootKeys);
}

EngineImpl::~EngineImpl()
{
    elements.Clear();
    // Each occupied slot holds a reference taken at note-on, which must be given back here. The
    // maps' noteOff is not called: the notes are simply dropped.
    for (KeySlot& slot : slots)
        if (slot.processor)
        {
            Strova::Detail::Release<SamplerV3::Processor>(slot.processor);
            slot.processor = nullptr;
        }
}

void EngineImpl::OnInitClass(SamplerV3::Config& config)
{
    config.createMap = &Map::Create;
    config.populateParameters = &OnPopulateParameters;
    config.groupLabel = Strova::MakeView(L"Group");
    config.maxPolyphony = 128;
    config.defaultPolyphony = 32;
    config.envelopeSustain = 1;
    config.xyPad = 1;
    config.voiceSourceCount = 2;
    config.randomSourceCount = 2;
    config.modEnvCount = 3;
    config.lfoCount = 3;
    config.tableCount = 3;
}

void EngineImpl::OnPopulateParameters(Tessaline::Engine::ParameterSetInitaliser& set, u8 mask)
{
    set.AddParam(mask, kGlide, GlideProperties());
}

Strova::Reference<Strova::Object> EngineImpl::OnCreateGroupData(SamplerV3::Group&)
{
    return Strova::Reference<Strova::Object>(new (Heap()) GroupData());
}

void EngineImpl::OnSetCustomParameters(SamplerV3::Group& group, const DSP::Integral32* values)
{
    // Squaring gives finer control over short glides: 0.5 becomes 250, 0.1 becomes 10 and 1
    // becomes 1000.
    const float v = values[0].AsFloat();
    group.SetGlideTimeRt(v * v * 1000.0f);
}

// ---- events (audio thread) ----

void EngineImpl::DispatchRt(const Zove::Event& event)
{
    // The type indexes the handler table, so it must be below kHandlerCount. The length test lets
    // the handlers cast to ControlEvent without checking again.
    if (event.type >= kHandlerCount || event.length < sizeof(ControlEvent)) return;
    handlers[event.type](*this, event);
}

void EngineImpl::SetSustained(u32 key, bool on)
{
    // Two 64-bit words cover the 128 keys: key 67 is bit 3 of word 1. The one must be widened
    // before the shift, or keys above 31 would shift past the width of an int.
    const Strova::u64 bit = Strova::u64(1) << (key & 63);
    sustained[key >> 6] = on ? (sustained[key >> 6] | bit) : (sustained[key >> 6] & ~bit);
}

void EngineImpl::ReleaseSlotRt(u32 key, const ControlEvent& release)
{
    KeySlot& slot = slots[key];
    SamplerV3::Processor* processor = slot.processor;
    if (!processor) return;
    // The map's noteOff runs while the slot's reference still holds the processor. The slot is
    // emptied before that reference is given back, so it never points at a processor it no longer
    // holds. A second call for the same key finds no processor and returns.
    slot.map->noteOff(*processor, *slot.map, release);
    slot.processor = nullptr;
    slot.map = nullptr;
    Strova::Detail::Release<SamplerV3::Processor>(processor);
}

void EngineImpl::OnClockEventRt(EngineImpl& e, const Zove::Event& event)
{
    // DispatchRt only vouches for the size of a ControlEvent, so the clock's own size is tested
    // before the cast.
    if (event.length >= sizeof(Zove::ClockEvent)) e.songPosition = static_cast<const Zove::ClockEvent&>(event).tick;
}

void EngineImpl::OnTriggerEventRt(EngineImpl& e, const Zove::Event& ev)
{
    const auto& event = static_cast<const ControlEvent&>(ev);
    // The mask keeps the index inside the 128 slots; number 130 would land on key 2.
    const u32 k = event.number & 0x7F;
    KeySlot& slot = e.slots[k];
    // A key struck again ends its held note first, through the map that started it.
    if (slot.processor) e.ReleaseSlotRt(k, ControlEvent(Zove::kEventChoke, event.time, slot.note, u16(k), 0.0f));
    e.keyboard.Hold(k, event.value);
    ++e.keyboard.changes;
    // With the pedal down, a new key is marked at once, so lifting the pedal ends its note if the
    // key is up by then. With the pedal up, this clears the mark.
    e.SetSustained(k, e.sustain != 0);
    // The keyboard state above is updated even when there is nothing to play, so held keys stay
    // correct for readers and for the pedal.
    if (!e.currentProcessor || !e.currentMap) return;
    slot.note = event.noteId;
    // The slot takes its own reference, which ReleaseSlotRt or the destructor gives back. The slot
    // is complete before noteOn runs.
    Strova::Detail::Retain<SamplerV3::Processor>(e.currentProcessor);
    slot.processor = e.currentProcessor;
    slot.map = e.currentMap;
    e.currentMap->noteOn(*e.currentProcessor, *e.currentMap, event);
}

void EngineImpl::OnReleaseEventRt(EngineImpl& e, const Zove::Event& ev)
{
    const auto& event = static_cast<const ControlEvent&>(ev);
    const u32 k = event.number & 0x7F;
    // Read before the key is released, since Release clears it. A repeated note-off then finds the
    // key up and stops below.
    const bool down = e.IsDown(k);
    e.keyboard.Release(k);
    ++e.keyboard.changes;
    // Held by the pedal, or not sounding at all: nothing more.
    if (e.sustain || !down) return;
    e.ReleaseSlotRt(k, ControlEvent(event.type, event.time, e.slots[k].note, u16(k), 0.0f));
}

void EngineImpl::OnControllerEventRt(EngineImpl& e, const Zove::Event& ev)
{
    const auto& event = static_cast<const ControlEvent&>(ev);
    switch (event.number)
    {
    case 0:
    case 1:
        if (e.currentProcessor) e.currentProcessor->SetGlobalControllerRt(event.number, event.value);
        return;
    case 128:
        // Controller 128 goes to the processor as its controller 2, next to 0 and 1, which keep
        // their numbers.
        if (e.currentProcessor) e.currentProcessor->SetGlobalControllerRt(2, event.value);
        return;
    case 64:
    {
        const u8 down = event.value > 0.5f ? 1 : 0;
        // Only a change of state counts. A pedal that sends 0.7 and then 0.9 would otherwise copy
        // the held keys again and lose the marks of keys already let go.
        if (down == e.sustain) return;
        e.sustain = down;
        if (down)
        {
            // Keys already down when the pedal goes down are covered too; later ones are added by
            // the note-on handler.
            e.sustained[0] = e.keyboard.held[0];
            e.sustained[1] = e.keyboard.held[1];
            return;
        }
        // Walks the set bits from the lowest up, as bits &= bits - 1 clears the one just handled.
        // Bit 3 of the second word is key 67. A key still held by a finger keeps its note, which
        // then ends with its own note-off.
        for (u32 half = 0; half < 2; ++half)
            for (Strova::u64 bits = e.sustained[half]; bits; bits &= bits - 1)
            {
                const u32 k = half * 64 + u32(__builtin_ctzll(bits));
                if (!e.IsDown(k))
                    e.ReleaseSlotRt(k, ControlEvent(Zove::kEventNoteOff, event.time, e.slots[k].note, u16(k), 0.0f));
            }
        e.sustained[0] = e.sustained[1] = 0;
        return;
    }
    default:
        return;
    }
}

void EngineImpl::OnPanicEventRt(EngineImpl& e, const Zove::Event&)
{
    // Held keys and the notes the pedal keeps alike.
    for (u32 half = 0; half < 2; ++half)
        for (Strova::u64 bits = e.keyboard.held[half] | e.sustained[half]; bits; bits &= bits - 1)
        {
            const u32 k = half * 64 + u32(__builtin_ctzll(bits));
            e.keyboard.Release(k);
            ++e.keyboard.changes;
            e.ReleaseSlotRt(k, ControlEvent(Zove::kEventChoke, 0, e.slots[k].note, u16(k), 0.0f));
        }
    e.sustained[0] = e.sustained[1] = 0;
}

// ---- region exchange ----

void EngineImpl::GetRegions(Regions& regions) const
{
    for (const SamplerV3::Group& group : component->groups)
    {
        Strova::Reference<Dynamic, false> parameters(new (Heap()) Dynamic());
        const SamplerV3::Group::PageView main = group.GetMainPage();
        const SamplerV3::Group::PageView env = group.GetAmpEnvPage();
        // A page too short for an index gives a default value instead of a read past its end.
        const std::pair<Strova::Key, DSP::Integral32> values[5] = {
            {"Pitch", main.count > 0 ? main.values[0] : DSP::Integral32()},
            // Other engines read the gain in decibels; ours is a normal.
            {"Gain", main.count > 2 ? DSP::Integral32(Tessaline::Engine::NormalToDecibels(main.values[2].AsFloat())) : DSP::Integral32()},
            {"Pan", main.count > 3 ? main.values[3] : DSP::Integral32()},
            {"Attack", env.count > 0 ? env.values[0] : DSP::Integral32()},
            {"Release", env.count > 4 ? env.values[4] : DSP::Integral32()}};
        for (const auto& [key, value] : values)
        {
            const u32 bits = value.AsUnsigned();
            StoreBytes(*parameters, key, &bits, 4);
        }
        // Packed once per group and stored in the record of each of its zones, so every region
        // carries the whole group's settings.
        const Strova::Array<u8> blob = group.Copy();
        for (const SamplerV3::Zone& zone : group.zones)
        {
            Strova::Reference<Dynamic> record(new (Heap()) Dynamic());
            const u16 groupId = group.id;
            StoreBytes(*record, kGroupID, &groupId, 2);
            const Strova::Array<u8> path = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(zone.sample->GetName());
            StoreBytes(*record, kSamplePath, path.GetData(), path.GetSize());
            const SamplerV3::FrameRange trim = zone.GetTrim();
            const s32 t[2] = {trim.start, trim.length};
            StoreBytes(*record, kTrim, t, 8);
            // The loop entry is written only for an enabled loop; SetRegions takes its absence to
            // mean no loop.
            if (zone.LoopEnabled())
            {
                const SamplerV3::FrameRange loop = zone.GetLoop();
                const s32 l[2] = {loop.start, loop.length};
                StoreBytes(*record, kLoop, l, 8);
            }
            // Each record gets a parameter object of its own, so changing one region's parameters
            // leaves the others alone.
            Strova::Reference<Dynamic, false> copy(new (Heap()) Dynamic());
            for (const auto& [key, value] : values)
            {
                const u32 bits = value.AsUnsigned();
                StoreBytes(*copy, key, &bits, 4);
            }
            record->OnStoreObject(DynamicAt(kParameters), Strova::Reference<Strova::Object>(copy.Get()));
            StoreBytes(*record, kGroupV3, blob.GetData(), blob.GetSize());
            regions.Push(std::move(record));
        }
    }
}

void EngineImpl::SetRegions(const Regions& regions)
{
    // The regions replace all existing groups. Each record then becomes a new group with a single
    // zone, so regions that share a GroupID are not joined again.
    SamplerV3::ClearGroups(*component);
    for (const Strova::Reference<Dynamic>& held : regions)
    {
        const Dynamic* record = held.Get();
        SamplerV3::Group& group = SamplerV3::Group::Create(*component);
        Strova::Array<wchar_t> path;
        Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(Bytes(record, kSamplePath), path);
        auto& sample = const_cast<DSP::Sample&>(DSP::Sample::Retrieve(path));
        SamplerV3::Zone& zone = SamplerV3::Zone::Create(group, sample);
        // The returned object has to live until the end of this pass, so it is kept in a variable
        // though nothing reads it.
        const auto edit = zone.Begin();

        Strova::Data::Decoder mapping(Bytes(record, kMapping));
        // Root key 60 and the range values 0 and 128 stand when the record has fewer than three
        // mapping bytes.
        u8 map[3] = {60, 0, 128};
        if (mapping.GetRemaining() >= 3) mapping.Read(map, 3);
        SetKeyRange(zone, map[1], map[2]);
        SetRootKey(zone, map[0]);

        Strova::Data::Decoder trim(Bytes(record, kTrim));
        const s32 start = trim.Read<s32>();
        const s32 length = trim.Read<s32>();
        // Tested after both reads, so a range with a start but no length is dropped as a whole.
        if (!trim.HasFailed()) zone.SetTrim(SamplerV3::FrameRange{start, length});
        Strova::Data::Decoder loop(Bytes(record, kLoop));
        const s32 loopStart = loop.Read<s32>();
        const s32 loopLength = loop.Read<s32>();
        if (!loop.HasFailed() && loopLength > 0)
        {
            zone.EnableLoop(true);
            zone.SetLoop(SamplerV3::FrameRange{loopStart, loopLength});
        }

        const Strova::ArrayViewOfType<const u8> older = Bytes(record, kGroupV2);
        if (older.size >= 1)
        {
            // The first byte is the output and the rest is the group data for Paste. The size test
            // above keeps size - 1 from wrapping. These settings take the place of the single
            // parameters, which are skipped.
            group.SetOutput(older.data[0]);
            group.Paste(Strova::ArrayViewOfType<const u8>(older.data + 1, older.size - 1));
            continue;
        }
        // Values missing from the record keep the group's defaults.
        Strova::Object* found = nullptr;
        if (record) record->OnQueryObject(DynamicAt(kParameters), found);
        const Dynamic* parameters = found && found->IsKindOf(Dynamic::kObjectType) ? static_cast<const Dynamic*>(found) : nullptr;
        const SamplerV3::Group::PageView main = group.GetMainPage();
        // The numbers are positions on the group's main page, the same ones GetRegions reads. Gain
        // travels in decibels and is turned back into a normal before it is set.
        const std::pair<Strova::Key, u32> targets[3] = {{"Gain", 2}, {"Pan", 3}, {"Pitch", 0}};
        for (const auto& [key, index] : targets)
        {
            if (Bytes(parameters, key).size < 4 || index >= main.count) continue;
            const float value = FloatOf(parameters, key, main.values[index].AsFloat());
            Zove::SetReal(*group.parameters, index, index == 2 ? Tessaline::Engine::DecibelsToNormal(value) : value);
        }
    }
}

void EngineImpl::ResetProperties()
{
    // Created before the reset and alive until the function returns, so the change happens within
    // its scope.
    Zove::Component::Record record(*propertySet);
    propertySet->Reset();
}

const DSP::Sample& EngineImpl::GetSample() const { return Tessaline::Engine::GetNullSampler().GetSample(); }

// ---- drum map (main thread) ----

void EngineImpl::SetFocus(Strova::Key group)
{
    if (group == Strova::Key() || group.value == focus) return;
    const SamplerV3::Group* first = component->groups.GetFirst();
    if (!first) return;
    // The first group is the fallback when no id matches. Only the low 16 bits are compared, as
    // group ids are that wide: 0x10003 selects group 3.
    u32 chosen = first->id;
    for (const SamplerV3::Group& g : component->groups)
        if (g.id == (group.value & 0xFFFF))
        {
            chosen = g.id;
            break;
        }
    focus = chosen;
    // Listeners hear the group actually chosen, not the key asked for, and focus already holds it
    // when they are called.
    focusListeners.Notify(Strova::Key(focus));
}

Strova::Array<EngineImpl::Element> EngineImpl::GetElements() const
{
    Strova::Array<Element> out;
    if (elements.Empty()) return out;
    // Lanes start at the map's base key, not at the lowest element: the drum map view shows
    // lane i as key base + i, so pads left empty below the first sample are empty lanes.
    const u32 lowest = std::min<u32>(drumBase, elements.GetKey(0));
    const u32 highest = elements.GetKey(elements.GetSize() - 1);
    out.SetSize(highest - lowest + 1);
    for (Element& e : out)
        e = Element{Strova::Key(), Strova::Array<wchar_t>(), Strova::Reference<Zove::Component>()};
    for (u32 i = 0; i < elements.GetSize(); ++i)
        out[elements.GetKey(i) - lowest] = elements.GetValue(i);
    return out;
}
} // namespace OriscaX
