/*
 * Writes undo records for edits to the component and plays them back in either direction. A
 * transaction calls its begin handler while the old state still stands and its end handler once
 * the new state is in place; the undo handler later reads the arguments, where it needs them, and
 * then what those two wrote. Zones are named by list position and groups by id, so records fit the
 * model only when they are undone newest first and redone in the original order. Most handlers
 * check a record before they change the model, and a step that does not fit is logged and dropped.
 */
#include "sampler/undo.h"

#include "sampler/chunk.h"
#include "sampler/component.h"
#include "strova/data/codec.h"

#include <cstring>

namespace Sampler
{
namespace
{
using Decoder = Strova::Data::Decoder;
using Encoder = Strova::Data::Encoder;
using Strova::Detail::Heap;
// A history out of step with the model names what is not there: such a step does nothing.
void Skipped()
{
    Log(Strova::MakeView(L"An undo step names a zone or group that is not there, or is cut short; it was skipped."));
}

// A group snapshot: its bus, then four framed component chunks.
bool WholeSnapshot(Decoder decoder)
{
    // The decoder is a copy, so this dry run leaves the caller's read position at the start of the
    // snapshot.
    decoder.Skip(1);
    for (u32 i = 0; i < 4 && !decoder.HasFailed(); ++i)
    {
        // A frame is a four-byte size, two more bytes and the payload; the size counts the payload
        // alone. Four empty chunks and the bus byte therefore take 25 bytes.
        const u32 size = decoder.Read<u32>();
        decoder.Skip(2);
        decoder.Skip(size);
    }
    return !decoder.HasFailed();
}

bool WholeZone(Decoder decoder) { return SkipZoneRecord(decoder, false); }

// A record holds the value before, then the value after.
template <class T> T Pick(Decoder& record, bool redo)
{
    // Both values are read whichever one is wanted, so the record moves past the pair and a
    // missing second value also fails an undo.
    const T before = record.Read<T>();
    const T after = record.Read<T>();
    return redo ? after : before;
}

void EncodeNull(ComponentImpl&, Decoder&, Encoder&) {}

void EncodeSetSesssionFlags(ComponentImpl& c, Decoder&, Encoder& out) { out.Append(c.sessionFlags); }
void UndoSetSessionFlags(ComponentImpl& c, Decoder& record, bool redo)
{
    // The value goes into a local first, so a record that is cut short leaves the flags as they
    // were.
    const u32 flags = Pick<u32>(record, redo);
    if (!record.HasFailed()) c.sessionFlags = flags;
}

void EncodeSetNumOutput(ComponentImpl& c, Decoder&, Encoder& out) { out.Append(c.outputs); }
void UndoSetNumOutput(ComponentImpl& c, Decoder& record, bool redo)
{
    const u8 n = Pick<u8>(record, redo);
    if (!record.HasFailed()) c.SetNumOutput(n);
}

// Stored as two bytes because the undo handler reads u16 values; the two widths must change
// together.
void EncodeSetPolyphony(ComponentImpl& c, Decoder&, Encoder& out) { out.Append(static_cast<u16>(c.polyphony)); }
void UndoSetPolyphony(ComponentImpl& c, Decoder& record, bool redo)
{
    const u16 n = Pick<u16>(record, redo);
    if (!record.HasFailed()) c.SetPolyphony(n);
}

// Walks from the head of the list, position 0 being the first zone. A position past the end, or an
// empty list, gives null.
Zone* ZoneAt(ComponentImpl& c, u32 position)
{
    Zone* z = c.zones.GetFirst();
    for (u32 i = 0; z && i < position; ++i)
        z = z->GetNext();
    return z;
}

GroupImpl* GroupOf(ComponentImpl& c, Decoder& arguments)
{
    // The id is consumed even when no group carries it, so a caller can go on to read the values
    // that follow.
    const u16 id = arguments.Read<u16>();
    return arguments.HasFailed() ? nullptr : c.FindGroup(id);
}

// Gives 0xFFFF for a group that is not linked in the component's list, which is the same value the
// failed walk ends with.
u16 PositionOf(const ComponentImpl& c, const Group& group)
{
    if (group.GetList() != &c.groups) return 0xFFFF;
    u16 i = 0;
    for (const Group& g : c.groups)
    {
        if (&g == &group) return i;
        ++i;
    }
    return 0xFFFF;
}

void WritePath(const Strova::Array<wchar_t>& path, Encoder& out)
{
    Strova::Data::Encode(out, path);
}

// ---- zones ----

void EndAddZone(ComponentImpl& c, Decoder&, Encoder& out)
{
    // Relies on the added zone being the last in the list. Its sample path is all that a redo
    // needs to build it again.
    if (const Zone* last = c.zones.GetLast()) WritePath(last->ref.GetSample().GetName(), out);
}

void UndoAddZone(ComponentImpl& c, Decoder& record, bool redo)
{
    // Undo reads nothing from the record: the zone to take away is whichever is last, which holds
    // only if later edits were undone before.
    if (!redo)
    {
        if (Zone* last = c.zones.GetLast())
            last->Leave();
        else
            Skipped();
        return;
    }
    const u16 count = record.Read<u16>();
    // The text has two bytes per character, so a count of 20 needs 40 bytes left. Checking first
    // keeps a damaged count from driving the read below.
    if (!record.CanHold(count, 2)) return Skipped();
    const Strova::Array<wchar_t> path = Strova::Data::Detail::TakeText16(record, count);
    new (Heap()) Zone(c, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(path)));
}

void BeginRemoveZone(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    const u16 position = arguments.Read<u16>();
    // Has to run before the removal, while the position still leads to the zone; the end handler
    // for this record writes nothing.
    if (const Zone* z = arguments.HasFailed() ? nullptr : ZoneAt(c, position)) EncodeZone(*z, out);
}

void UndoRemoveZone(ComponentImpl& c, Decoder& record, bool redo)
{
    const u16 position = record.Read<u16>();
    if (record.HasFailed()) return Skipped();
    if (redo)
    {
        if (Zone* z = ZoneAt(c, position))
            z->Leave();
        else
            Skipped();
        return;
    }
    // Checked on a copy before decoding, so a cut-short record does not leave a half-read zone in
    // the model.
    if (!WholeZone(record)) return Skipped();
    if (Zone* z = DecodeZone(c, record)) z->SetIndex(position);
    c.UpdateMap(*c.access);
}

void EncodeEditZone(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    const u16 position = arguments.Read<u16>();
    const Zone* z = arguments.HasFailed() ? nullptr : ZoneAt(c, position);
    const u32 at = out.GetSize();
    // Reserves the size, which is known only after the zone is written. A zone that is not found
    // leaves a size of 0, so the record keeps its layout.
    out.Append(u32(0));
    if (z) EncodeZone(*z, out);
    const u32 size = out.GetSize() - at - 4;
    // Patched by offset, since appending may have moved the buffer. With the size field at 6 and
    // 200 bytes of zone, the output ends at 210, and 210 - 6 - 4 gives 200.
    std::memcpy(out.GetOutput().GetData() + at, &size, 4);
}

void UndoEditZone(ComponentImpl& c, Decoder& record, bool redo)
{
    const u16 position = record.Read<u16>();
    const u32 beforeSize = record.Read<u32>();
    // Both blocks are taken in either direction, because the second one can be found only by
    // passing the first, and both must be whole before the zone is touched.
    const u8* before = record.Take(beforeSize);
    const u32 afterSize = record.Read<u32>();
    const u8* after = record.Take(afterSize);
    Zone* replaced = record.HasFailed() ? nullptr : ZoneAt(c, position);
    if (!before || !after || !replaced) return Skipped();
    Decoder block(redo ? after : before, redo ? afterSize : beforeSize);
    if (!WholeZone(block)) return Skipped();
    // The zone is replaced, not patched: the stored record comes back as a new zone.
    replaced->Leave();
    // Puts the new zone at the old position, as other records name zones by position.
    if (Zone* z = DecodeZone(c, block)) z->SetIndex(position);
    c.UpdateMap(*c.access);
}

// ---- groups ----

void EndAddGroup(ComponentImpl&, Decoder&, Encoder& out) { out.Append(u8(1)); }

void UndoAddGroup(ComponentImpl& c, Decoder& record, bool redo)
{
    // The end handler's single byte carries no state; the group id comes from the counter instead.
    record.Skip(1);
    if (!redo)
    {
        auto* last = static_cast<GroupImpl*>(c.groups.GetLast());
        if (!last) return Skipped();
        last->Park();
        // Stepping the counter back lets a redo give out the same id. Adding group 5 leaves the
        // counter at 6; undo returns it to 5, and redo creates 5 and moves on to 6.
        --c.groupIdCounter;
        return;
    }
    // An id already in use means that the counter and the list no longer agree; stopping here
    // keeps ids unique.
    if (c.FindGroup(c.groupIdCounter)) return Skipped();
    new (Heap()) GroupImpl(c, c.groupIdCounter);
    ++c.groupIdCounter;
}

void BeginRemoveGroup(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    GroupImpl* g = GroupOf(c, arguments);
    if (!g) return;
    // The position goes before the snapshot because the undo handler reads them in that order,
    // after the id from the arguments.
    out.Append(PositionOf(c, *g));
    g->Stream(out);
}

void UndoRemoveGroup(ComponentImpl& c, Decoder& record, bool redo)
{
    const u16 id = record.Read<u16>();
    if (record.HasFailed()) return Skipped();
    if (redo)
    {
        if (GroupImpl* g = c.FindGroup(id))
            g->Park();
        else
            Skipped();
        return;
    }
    const u16 position = record.Read<u16>();
    // Everything is checked before the group is created: the position is present, the id is free
    // and all four chunks are whole.
    if (record.HasFailed() || c.FindGroup(id) || !WholeSnapshot(record)) return Skipped();
    auto* g = new (Heap()) GroupImpl(c, id);
    g->MoveTo(position);
    g->Unstream(record);
    c.SendGroupsTop();
}

void EncodeSetGroupIndex(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    if (GroupImpl* g = GroupOf(c, arguments)) out.Append(PositionOf(c, *g));
}

void UndoSetGroupIndex(ComponentImpl& c, Decoder& record, bool redo)
{
    GroupImpl* g = GroupOf(c, record);
    // Read before the group is tested, so one check covers both a missing group and a short
    // record.
    const u16 position = Pick<u16>(record, redo);
    if (!g || record.HasFailed()) return Skipped();
    g->MoveTo(position);
    c.SendGroupsTop();
    c.UpdateMap(*c.access);
}

void EncodeSetGroupOutput(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    if (GroupImpl* g = GroupOf(c, arguments)) out.Append(g->output);
}

void UndoSetGroupOutput(ComponentImpl& c, Decoder& record, bool redo)
{
    GroupImpl* g = GroupOf(c, record);
    const u8 bus = Pick<u8>(record, redo);
    // The stored byte, whatever it is: the prepare step keeps it inside the streams.
    if (!g || record.HasFailed()) return Skipped();
    g->output = bus;
}

// Writes a sized block like the zone edit does, so that a redo can step over the first snapshot
// without parsing it. A missing group gives size 0.
void EncodeRestoreGroup(ComponentImpl& c, Decoder& arguments, Encoder& out)
{
    GroupImpl* g = GroupOf(c, arguments);
    const u32 at = out.GetSize();
    out.Append(u32(0));
    if (g) g->Stream(out);
    const u32 size = out.GetSize() - at - 4;
    std::memcpy(out.GetOutput().GetData() + at, &size, 4);
}

void UndoRestoreGroup(ComponentImpl& c, Decoder& record, bool redo)
{
    GroupImpl* g = GroupOf(c, record);
    if (!g) return Skipped();
    // Redo passes the block from before the edit and uses the next one. With blocks of 120 and 150
    // bytes it skips 4 + 120 bytes and then reads the size 150.
    if (redo && !record.Skip(record.Read<u32>())) return Skipped();
    const u32 size = record.Read<u32>();
    const u8* block = record.Take(size);
    // The snapshot is loaded into the live group, so an empty or incomplete block has to be turned
    // away before loading starts.
    if (!block || size == 0 || !WholeSnapshot(Decoder(block, size))) return Skipped();
    Decoder inner(block, size);
    g->Unstream(inner);
}
} // namespace

// Each entry gives begin, end and undo. Where begin and end are the same function, the record
// holds equal forms of the value before and after; where one is the null encoder, only one side
// has something to save. A change to an encoder must be matched in its undo function.
const std::array<std::pair<Strova::Key, TransactionHandler>, 11>& UndoHandlerTable()
{
    static const std::array<std::pair<Strova::Key, TransactionHandler>, 11> table = {{
        {"SetSessionFlags", {&EncodeSetSesssionFlags, &EncodeSetSesssionFlags, &UndoSetSessionFlags}},
        {"SetNumOutput", {&EncodeSetNumOutput, &EncodeSetNumOutput, &UndoSetNumOutput}},
        {"SetPolyphony", {&EncodeSetPolyphony, &EncodeSetPolyphony, &UndoSetPolyphony}},
        {kAddZone, {&EncodeNull, &EndAddZone, &UndoAddZone}},
        {kRemoveZone, {&BeginRemoveZone, &EncodeNull, &UndoRemoveZone}},
        {kEditZone, {&EncodeEditZone, &EncodeEditZone, &UndoEditZone}},
        {kAddGroup, {&EncodeNull, &EndAddGroup, &UndoAddGroup}},
        {kRemoveGroup, {&BeginRemoveGroup, &EncodeNull, &UndoRemoveGroup}},
        {kSetGroupIndex, {&EncodeSetGroupIndex, &EncodeSetGroupIndex, &UndoSetGroupIndex}},
        {kSetGroupOutput, {&EncodeSetGroupOutput, &EncodeSetGroupOutput, &UndoSetGroupOutput}},
        {kRestoreGroup, {&EncodeRestoreGroup, &EncodeRestoreGroup, &UndoRestoreGroup}},
    }};
    return table;
}

// ---- the component's hooks ----

namespace
{
// Takes the four-byte key off the front, leaving the decoder at the arguments for the handler. A
// short input or a key without a handler gives null, and the hooks below then do nothing and log
// nothing.
const TransactionHandler* Find(const ComponentImpl& c, Decoder& decoder)
{
    const u32 key = decoder.Read<u32>();
    return decoder.HasFailed() ? nullptr : c.global->undoHandlers.SearchValue(Strova::Key(key));
}
} // namespace

void ComponentImpl::OnBeginTransaction(Decoder& arguments, Encoder& undo)
{
    if (const TransactionHandler* h = Find(*this, arguments)) h->begin(*this, arguments, undo);
}

void ComponentImpl::OnEndTransaction(Decoder& arguments, Encoder& redo)
{
    if (const TransactionHandler* h = Find(*this, arguments)) h->end(*this, arguments, redo);
}

void ComponentImpl::OnUndo(Decoder& record, bool redo)
{
    if (const TransactionHandler* h = Find(*this, record)) h->undo(*this, record, redo);
}
} // namespace Sampler
