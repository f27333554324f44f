/*
 * Turns sampler edits into byte records and replays those records to undo or redo them. The table
 * at the end gives each record kind three functions: the first two write what the edit needs from
 * before and after it, the third reads the record back, with redo choosing the direction. Edits of
 * a group or zone start from an address, the group's identifier and then the zone's position,
 * which the undo side reads from the front of the record. Reads must follow the order of the
 * writes exactly, since the values carry no tags. A handler that cannot find its group or zone
 * writes nothing and changes nothing.
 */
#include "sampler_v3/undo.h"

#include "sampler_v3/component.h"
#include "strova/data/codec.h"

#include <algorithm>
#include <cstring>

namespace SamplerV3
{
namespace
{
using Decoder = Strova::Data::Decoder;
using Encoder = Strova::Data::Encoder;

// Fills the table slot of a phase that has nothing to record.
void EncodeNull(ComponentImpl&, Decoder&, Encoder&) {}

void EncodeSetSesssionFlags(ComponentImpl& c, Decoder&, Encoder& out) { out.Append(c.sessionFlags); }
// A record holds the kind, the value before and the value after.
template <class T> T Pick(Decoder& record, bool redo)
{
    // Both values are read whichever way the replay goes, in separate statements so that their
    // order is fixed. With 8 before and 16 after, undo yields 8 and redo 16.
    const T before = record.Read<T>();
    const T after = record.Read<T>();
    return redo ? after : before;
}

void UndoSetSessionFlags(ComponentImpl& c, Decoder& record, bool redo) { c.SetSessionFlags(*c.access, Pick<u32>(record, redo)); }

void EncodeSetNumOutput(ComponentImpl& c, Decoder&, Encoder& out) { out.Append(c.numOutputs); }
void UndoSetNumOutput(ComponentImpl& c, Decoder& record, bool redo) { c.SetNumOutput(Pick<u8>(record, redo)); }

void EncodeSetPolyphony(ComponentImpl& c, Decoder&, Encoder& out) { out.Append(c.polyphony); }
void UndoSetPolyphony(ComponentImpl& c, Decoder& record, bool redo) { c.SetPolyphony(Pick<u16>(record, redo)); }

// ---- addresses ----

GroupImpl* FindGroup(ComponentImpl& c, Decoder& arguments)
{
    const u16 id = arguments.Read<u16>();
    // After a failed read the identifier means nothing, so it must not be matched against a group.
    if (arguments.HasFailed()) return nullptr;
    for (Group& g : c.groups)
        if (g.id == id) return &static_cast<GroupImpl&>(g);
    return nullptr;
}

u16 PositionOf(const ComponentImpl& c, const Group& group)
{
    u16 i = 0;
    for (const Group& g : c.groups)
    {
        if (&g == &group) return i;
        ++i;
    }
    // Marks a group that is not in the component's list.
    return 0xFFFF;
}

// Walked from the nearer end: an import edits each zone as it adds it at the back.
ZoneImpl* FindZone(GroupImpl& group, Decoder& arguments)
{
    const u16 position = arguments.Read<u16>();
    if (arguments.HasFailed()) return nullptr;
    const u32 count = group.zones.GetCount();
    // Also covers an empty group, where no position is valid, so the walks below never step off
    // the list. With 5 zones, position 3 is not below 5 / 2 = 2, so the walk starts at zone 4 and
    // goes back once.
    if (position >= count) return nullptr;
    Zone* z = nullptr;
    if (position < count / 2)
    {
        z = group.zones.GetFirst();
        for (u32 i = 0; i < position; ++i)
            z = z->GetNext();
    }
    else
    {
        z = group.zones.GetLast();
        for (u32 i = count - 1; i > position; --i)
            z = z->GetPrev();
    }
    return static_cast<ZoneImpl*>(z);
}

// The group's four component chunks, in their order.
void WriteComponents(const GroupImpl& g, Encoder& out)
{
    const Strova::Array<u8> bytes = g.Copy();
    out.Append(bytes.GetData(), bytes.GetSize());
}

void ReadComponents(GroupImpl& g, Decoder& in)
{
    // Each Decode goes on where the one before stopped, so this order has to match the bytes that
    // Copy produced.
    g.settings->Decode(in, true);
    g.parameters->Decode(in, true);
    g.voiceFx->Decode(in, true);
    g.matrix->Decode(in, true);
}

// ---- zones ----

void EndAddZone(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    GroupImpl* g = FindGroup(c, arguments);
    // Runs once the zone exists and takes the group's last zone for the new one. Its sample name
    // is all that a redo needs to create it again.
    if (!g || g->zones.Empty()) return;
    Strova::Data::Encode(out, g->zones.GetLast()->sample->GetName());
}

void UndoAddZone(ComponentImpl& c, Decoder& record, bool redo)
{
    GroupImpl* g = FindGroup(c, record);
    if (!g) return;
    if (!redo)
    {
        // No position is recorded: the added zone is expected to be the last again once later
        // edits have been undone.
        if (Zone* last = g->zones.GetLast()) last->Discard();
        return;
    }
    const u16 count = record.Read<u16>();
    // The count is in 16-bit characters, so the record must still hold twice that many bytes.
    if (!record.CanHold(count, 2)) return;
    const Strova::Array<wchar_t> path = Strova::Data::Detail::TakeText16(record, count);
    Zone::Create(*g, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(path)));
}

void BeginRemoveZone(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    GroupImpl* g = FindGroup(c, arguments);
    // The zone is encoded whole before the removal, while it can still be found at its position.
    if (ZoneImpl* z = g ? FindZone(*g, arguments) : nullptr) z->Encode(out);
}

void UndoRemoveZone(ComponentImpl& c, Decoder& record, bool redo)
{
    GroupImpl* g = FindGroup(c, record);
    if (!g) return;
    if (redo)
    {
        if (ZoneImpl* z = FindZone(*g, record)) z->Discard();
        return;
    }
    const u16 position = record.Read<u16>();
    if (record.HasFailed()) return;
    // The decoded zone joins the group first and is then moved to the position it was removed
    // from.
    if (Zone* z = Zone::Decode(*g, record)) z->SetIndex(position);
    c.UpdateMap(*c.access);
}

void EncodeEditZone(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    GroupImpl* g = FindGroup(c, arguments);
    if (ZoneImpl* z = g ? FindZone(*g, arguments) : nullptr) z->Store(out);
}

void UndoEditZone(ComponentImpl& c, Decoder& record, bool redo)
{
    GroupImpl* g = FindGroup(c, record);
    ZoneImpl* z = g ? FindZone(*g, record) : nullptr;
    if (!z) return;
    // The record holds the state before and then the state after. The first Restore also moves the
    // decoder on to the second state, which a redo applies over the first.
    z->Restore(record);
    if (redo) z->Restore(record);
}

// ---- groups ----

void EndAddGroup(ComponentImpl&, Decoder&, Encoder& out) { out.Append(u8(1)); }

void UndoAddGroup(ComponentImpl& c, Decoder& record, bool redo)
{
    // Passes over the single byte EndAddGroup wrote, which carries no information.
    record.Skip(1);
    if (!redo)
    {
        auto* last = static_cast<GroupImpl*>(c.groups.GetLast());
        if (!last) return;
        // The identifier goes back to the counter, so a redo takes the same one.
        c.nextGroupId = last->id;
        last->Park();
        return;
    }
    // Takes the counter's value and then advances it. If group 4 was added, undo sets the counter
    // back to 4, and redo builds group 4 and leaves the counter at 5.
    new (*Strova::Detail::kStandardAllocator) GroupImpl(c, c.nextGroupId);
    ++c.nextGroupId;
}

void BeginRemoveGroup(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    GroupImpl* g = FindGroup(c, arguments);
    if (!g) return;
    // UndoRemoveGroup reads this same sequence: position, components, zone count, zones.
    out.Append(PositionOf(c, *g));
    WriteComponents(*g, out);
    // The zones too: the components alone would bring the group back empty.
    out.Append(static_cast<u16>(g->zones.GetCount()));
    for (const Zone& z : g->zones)
        z.Encode(out);
}

void UndoRemoveGroup(ComponentImpl& c, Decoder& record, bool redo)
{
    if (redo)
    {
        if (GroupImpl* g = FindGroup(c, record)) g->Park();
        return;
    }
    const u16 id = record.Read<u16>();
    const u16 position = record.Read<u16>();
    if (record.HasFailed()) return;
    // Identifiers must stay unique, so a group already present under this one ends the undo.
    for (const Group& g : c.groups)
        if (g.id == id) return;
    auto* g = new (*Strova::Detail::kStandardAllocator) GroupImpl(c, id);
    g->MoveTo(position);
    ReadComponents(*g, record);
    const u16 zones = record.Read<u16>();
    // Stops at the first zone that does not decode and keeps those already restored.
    for (u32 i = 0; i < zones && !record.HasFailed(); ++i)
        if (!Zone::Decode(*g, record)) break;
    OrderGroupComponents(c);
    c.Notify();
    c.UpdateMap(*c.access);
}

void EncodeSetGroupIndex(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    if (GroupImpl* g = FindGroup(c, arguments)) out.Append(PositionOf(c, *g));
}

void UndoSetGroupIndex(ComponentImpl& c, Decoder& record, bool redo)
{
    GroupImpl* g = FindGroup(c, record);
    if (!g) return;
    const u16 position = Pick<u16>(record, redo);
    // Checked before the move, so a record that is too short leaves the order as it is.
    if (record.HasFailed()) return;
    g->MoveTo(position);
    OrderGroupComponents(c);
    c.Notify();
    c.UpdateMap(*c.access);
}

void EncodeRestoreGroup(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    GroupImpl* g = FindGroup(c, arguments);
    if (!g) return;
    // The block's size is known only once it is written, so four bytes are reserved and filled in
    // afterwards. Starting at 10 and ending at 74, the count is 74 - 10 - 4 = 60. It lets a redo
    // step over the first block without decoding it.
    const u32 at = out.GetSize();
    out.Append(u32(0));
    WriteComponents(*g, out);
    const u32 count = out.GetSize() - at - 4;
    // The data pointer is fetched after the last append, so growth of the buffer cannot leave it
    // stale.
    std::memcpy(out.GetOutput().GetData() + at, &count, 4);
}

void UndoRestoreGroup(ComponentImpl& c, Decoder& record, bool redo)
{
    GroupImpl* g = FindGroup(c, record);
    if (!g) return;
    // A redo passes over the block from before, length first, to reach the one from after.
    if (redo && !record.Skip(record.Read<u32>())) return;
    const u32 count = record.Read<u32>();
    const u8* block = record.Take(count);
    if (!block) return;
    // A decoder of its own confines the components to this block.
    Decoder inner(block, count);
    ReadComponents(*g, inner);
}
} // namespace

// Setters and edits list one encoder twice, which yields the before and after pair their undo
// expects. Removals record only beforehand, while the target exists, and additions only
// afterwards.
const std::array<std::pair<Strova::Key, TransactionHandler>, 10>& UndoHandlerTable()
{
    static const std::array<std::pair<Strova::Key, TransactionHandler>, 10> table = {{
        {kSetSessionFlags, {&EncodeSetSesssionFlags, &EncodeSetSesssionFlags, &UndoSetSessionFlags}},
        {kSetNumOutput, {&EncodeSetNumOutput, &EncodeSetNumOutput, &UndoSetNumOutput}},
        {kSetPolyphony, {&EncodeSetPolyphony, &EncodeSetPolyphony, &UndoSetPolyphony}},
        {kAddZone, {&EncodeNull, &EndAddZone, &UndoAddZone}},
        {Strova::Key("RemoveZone"), {&BeginRemoveZone, &EncodeNull, &UndoRemoveZone}},
        {Strova::Key("EditZone"), {&EncodeEditZone, &EncodeEditZone, &UndoEditZone}},
        {Strova::Key("AddGroup"), {&EncodeNull, &EndAddGroup, &UndoAddGroup}},
        {kRemoveGroup, {&BeginRemoveGroup, &EncodeNull, &UndoRemoveGroup}},
        {kSetGroupIndex, {&EncodeSetGroupIndex, &EncodeSetGroupIndex, &UndoSetGroupIndex}},
        {kRestoreGroup, {&EncodeRestoreGroup, &EncodeRestoreGroup, &UndoRestoreGroup}},
    }};
    return table;
}
} // namespace SamplerV3
