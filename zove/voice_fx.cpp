/*
 * Keeps the undoable slots of one effect chain and builds from them the packed entries that a
 * processor walks. A map resolves each slot's key to a type, and a null type stands in for a key
 * it lacks, so lookups need no null check. CreatePage has to run before slot changes can reach the
 * parameters; until then Bind does nothing and GetPage is empty. Edits of the slots and the switch
 * sit inside a Record, while OnReset and OnDecode write the state directly. A Processor reads the
 * slots only in its constructor, so a later edit needs a new one to take effect.
 */
#include "zove/voice_fx.h"

#include "zove/transaction.h"

namespace Zove::VoiceFX
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

const Strova::ObjectClass Component::kObjectType(&::Zove::Component::kObjectType,
                                                 &Strova::RunTimeTypeIndex<Component>::value, "VoiceFX",
                                                 Strova::Key("VoiceFX"));

namespace
{
void ConstructNothing(void*, float, u32, Callbacks&) {}
void DestructNothing(void*) {}

Callbacks Defaults()
{
    return {&Processor::VoiceBlock::InitVoice, &Processor::VoiceBlock::Update, &Processor::VoiceBlock::ProcessMono,
            &Processor::VoiceBlock::ProcessStereo, nullptr};
}

// States start on 16-byte boundaries, whatever size a type declares.
u32 EntrySize(const Type& type) { return ((type.stateSize + 15u) & ~15u) + Processor::kEntryOverhead; }

bool SameName(const Param::Properties& a, const Param::Properties& b) { return a.GetName() == b.GetName().GetView(); }
} // namespace

// The null type gets a full set of perType parameters because CreatePage indexes them up to that
// count. With perType 5 the names are X, Y, Z and two blanks.
Map::Map(u32 perType, u32 slots) : paramsPerType(perType), slotCount(slots)
{
    static const wchar_t* const kNames[] = {L"X", L"Y", L"Z", L""};
    nullType.id = Strova::Key(5381u);
    nullType.name = Strova::MakeView(L"None");
    nullType.shortCode = Strova::MakeView(L"None");
    for (u32 j = 0; j < perType; ++j)
        nullType.parameters.Push(new (*Strova::Detail::kStandardAllocator) Param::Properties(
            Param::WText(Strova::MakeView(kNames[j < 3 ? j : 3])), 0.0f, 1.0f, 0.0f, 0.5f, kAsPercent, 0));
    nullType.construct = &ConstructNothing;
    nullType.destruct = &DestructNothing;
}

const Type& Map::GetTypeByID(Strova::Key key) const
{
    for (const Type& type : types)
        if (type.id == key) return type;
    return nullType;
}

Component::Component(Core::Access& access, const Map& m, Param::Component& set, Strova::Key key)
    : ::Zove::Component(access, key, kPersistent), map(&m), parameters(&set)
{
    m_class = &kObjectType;
}

// Adds the page slot by slot, the order Bind's index arithmetic relies on. The key name carries
// slot and parameter: i = 1, j = 2 gives "FX2C". A second call adds nothing and returns 0.
u32 Component::CreatePage(Param::Allocation& allocation, u8 flags)
{
    if (pageBase != kNoPage) return 0;
    pageBase = allocation.GetCount();
    Core::Access& access = *parameters->access;
    char name[5] = {'F', 'X', '1', 'A', 0};
    for (u32 i = 0; i < map->slotCount; ++i)
        for (u32 j = 0; j < map->paramsPerType; ++j)
        {
            name[2] = static_cast<char>('1' + i);
            name[3] = static_cast<char>('A' + j);
            allocation.AddParam(access, flags, Strova::Key(name), map->nullType.parameters[j]);
        }
    return map->slotCount * map->paramsPerType;
}

void Component::Enable(bool enable)
{
    // Declared before the change, since the record takes the state before the edit when built and
    // the state after it when destroyed at the end of the function.
    Record record(*this);
    enabled = enable ? 1 : 0;
}

void Component::Clear()
{
    Record record(*this);
    slots.SetSize(0);
}

void Component::SetNumSlot(u32 n)
{
    Record record(*this);
    if (n > map->slotCount) n = map->slotCount;
    slots.SetSize(n);
}

void Component::Bind(u32 index, const Type& type, const Type* old)
{
    Param::Allocation& allocation = *parameters->storage;
    if (pageBase == kNoPage) return;
    for (u32 j = 0; j < map->paramsPerType && j < type.parameters.GetSize(); ++j)
    {
        // With 3 parameters per type, slot 2 and j = 1 land at pageBase + 7.
        const u32 p = pageBase + index * map->paramsPerType + j;
        if (p >= allocation.GetCount()) return;
        allocation.properties[p] = type.parameters[j];
        // Without an old type, as when decoding, values stay as they are. Otherwise a parameter
        // whose name is the same in both types keeps its value across the change.
        if (!old || j >= old->parameters.GetSize() || SameName(*type.parameters[j], *old->parameters[j])) continue;
        Param::Component::Transaction edit(*parameters, p, true);
        edit.Reset();
    }
}

void Component::SetSlot(u32 index, Slot slot)
{
    if (index >= slots.GetSize()) return;
    Record record(*this);
    // Looked up before the slot is overwritten, because Bind compares the old names with the new.
    // Both references point into the map, so the assignment leaves them intact.
    const Type& old = map->GetTypeByID(slots[index].type);
    const Type& next = map->GetTypeByID(slot.type);
    slots[index] = slot;
    Bind(index, next, &old);
}

Strova::ArrayViewOfType<DSP::Integral32> Component::GetPage() const
{
    if (pageBase == kNoPage) return {};
    Param::Allocation& allocation = *parameters->storage;
    return {allocation.values.GetData() + pageBase, map->slotCount * map->paramsPerType};
}

void Component::OnReset() { slots.SetSize(0); }

u16 Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    // The count is written as one byte, hence the cap at 255.
    const u32 n = slots.GetSize() < 255 ? slots.GetSize() : 255;
    encoder.Append(u16(0));
    encoder.Append(static_cast<u8>(n));
    encoder.Append(enabled);
    for (u32 i = 0; i < n; ++i)
    {
        encoder.Append(slots[i].type.value);
        encoder.Append(static_cast<u8>(slots[i].enabled ? 1 : 0));
        encoder.Append(slots[i].properties);
    }
    return 1;
}

void Component::OnDecode(u16, Strova::Data::Decoder& body, bool)
{
    // Passes over the 16-bit zero that OnEncode writes first.
    body.Skip(2);
    const u32 stored = body.Read<u8>();
    enabled = body.Read<u8>() ? 1 : 0;
    // Slots past the page's own are read and dropped: they have no parameters to bind.
    const u32 n = stored < map->slotCount ? stored : map->slotCount;
    slots.SetSize(n);
    for (u32 i = 0; i < stored; ++i)
    {
        Slot slot;
        slot.type = Strova::Key(body.Read<u32>());
        slot.enabled = body.Read<u8>() & 1;
        slot.properties = body.Read<u16>();
        // Tested after the reads, so the decoder still moves past every stored slot.
        if (i >= n) continue;
        slots[i] = slot;
        Bind(i, map->GetTypeByID(slot.type), nullptr);
    }
}

Slot GetSlot(const Component& component, u32 index)
{
    if (index >= component.GetNumSlot()) return Slot{Strova::Key(5381u), 0, 0};
    Slot slot = component.GetSlot(index);
    slot.enabled = slot.type.value != 0 && slot.enabled ? 1 : 0;
    return slot;
}

void SetSlot(Component& component, u32 index, Slot slot)
{
    // Index 3 on a chain of one slot grows it to four. An index past the map's slot count is still
    // out of range after the clamp, and the member SetSlot then ignores it.
    if (index >= component.GetNumSlot()) component.SetNumSlot(index + 1);
    component.SetSlot(index, slot);
}

Processor::Processor(Core::Access&, const Component& component, u32 blocks, float sampleRate) : blockCount(blocks)
{
    const Map& map = component.GetMap();
    struct Chosen
    {
        u32 index;
        Slot slot;
        const Type* type;
    };
    Strova::Array<Chosen> chosen;
    if (component.Enabled())
    {
        for (u32 i = 0; i < component.GetNumSlot(); ++i)
        {
            const Slot slot = component.GetSlot(i);
            const Type& type = map.GetTypeByID(slot.type);
            // A nonzero key the map lacks still gets an entry: the null type's, with no state and
            // callbacks that do nothing.
            if (!slot.enabled || slot.type.value == 0) continue;
            chosen.Push(Chosen{i, slot, &type});
            // A state of 20 bytes rounds up to 32 and takes 112 with the overhead.
            chainSize += EntrySize(type);
            active = 1;
            stereo = static_cast<u8>(stereo | type.stereo);
            ++activeEntryCount;
        }
    }
    // Divides evenly, as each entry size is a multiple of 16. The chains point into this array, so
    // it must keep its size from here on.
    storage.SetSize(blockCount * chainSize / sizeof(Unit));
    chains.SetSize(blockCount);
    auto* bytes = reinterpret_cast<u8*>(storage.GetData());
    for (u32 b = 0; b < blockCount; ++b)
    {
        auto* entry = reinterpret_cast<Entry*>(bytes + b * chainSize);
        chains[b] = entry;
        for (const Chosen& c : chosen)
        {
            entry->destruct = c.type->destruct;
            // GetNext steps by this field, so an entry's size must fit in 16 bits.
            entry->size = static_cast<u16>(EntrySize(*c.type));
            // Set before construct runs, which replaces only the entry points the type provides.
            entry->callbacks = Defaults();
            // Taken from the slot's index, not its place in the chain: with 3 parameters per type
            // and slot 1 disabled, slot 2 still reads from 6.
            entry->paramIndex = static_cast<u16>(c.index * map.paramsPerType);
            c.type->construct(entry->GetState(), sampleRate, c.slot.properties, entry->callbacks);
            entry = entry->GetNext();
        }
    }
}

Processor::~Processor()
{
    for (u32 b = 0; b < chains.GetSize(); ++b)
    {
        Entry* entry = chains[b];
        // The storage is raw units, so each state has to be destroyed by hand. The size that
        // GetNext needs lies outside the state and outlives it.
        for (u32 i = 0; i < activeEntryCount; ++i, entry = entry->GetNext())
            entry->destruct(entry->GetState());
    }
}
} // namespace Zove::VoiceFX
