/*
 * Captures module states as compressed, labelled snapshots and restores them, with undo, MIDI
 * recall and support for older stored layouts. The static MakeSnapshot and Recall do the encoding
 * and decoding; SnapshotsImpl keeps the list and wraps each list edit in a record. A record's
 * arguments begin with an operation key, OnBeginTransaction appends the old values, and OnUndo
 * reads both back in that order, so the three must change together. Whether the module counts as
 * modified follows from comparing the history position with the stored clean position.
 */
#include "engine/groups/snapshots.h"

#include "engine/groups/group.h"
#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/core/signal.h"
#include "strova/data/checksum.h"
#include "strova/data/codec.h"
#include "strova/data/compression.h"
#include "strova/data/legacy.h"
#include "zove/ext_in.h"
#include "zove/preset.h"
#include "zove/network.h"
#include "zove/transaction.h"

#include <optional>

namespace Tessaline::Engine
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Snapshot = Snapshots::Snapshot;
using LegacyText = Strova::Data::Legacy<WText>;

const Strova::ObjectClass Snapshots::kObjectType(&Zove::Component::kObjectType, &Strova::RunTimeTypeIndex<Snapshots>::value,
                                                 "Snapshots", Strova::Key(Strova::u32(0xFFFFFFFFu)));

namespace
{
using Strova::Detail::Heap;
constexpr Strova::Key kEmpty{""};
// Bytes a stored snapshot takes at least: label count, state size, checksum, sample count.
constexpr u32 kStoredMinimum = 2 + 4 + 4 + 4;
// An old-style text is counted as at least 6 bytes and the state's size as 4. Layouts with samples
// add 4 more for the sample count.
constexpr u32 kLegacyMinimum = 6 + 4;

struct ContextScope
{
    // The scope is built from the member, so value has to stay declared before it. States are
    // encoded and decoded under context 3, and OnEncode writes no list above 2, which keeps
    // snapshots from containing the snapshot list itself.
    explicit ContextScope(unsigned int v) : value(v), scope(value) {}
    unsigned int value;
    Strova::Detail::ScopeOf<unsigned int> scope;
};

Strova::Address MarkerAddress() { return Strova::Address(Strova::ObjectOf<u32>::GetTypeIndex(), Snapshots::kChecksumMarker); }

bool IsGroup(const Zove::Module& module) { return module.IsKindOf(Group::kObjectType); }

void ReadLegacyText(Strova::Data::Decoder& decoder, WText& text)
{
    LegacyText legacy;
    Strova::Data::Decode(decoder, legacy);
    text = std::move(static_cast<WText&>(legacy));
}

// A state from the chunks before version 3 lacks the state version: it becomes version 0.
void ToStateVersion0(Snapshot& snapshot)
{
    // Unpacks the state, puts a 16-bit zero in front and packs it again: 100 plain bytes become
    // 102. Snapshots::Recall reads that number first to choose its decoding path.
    Strova::Array<u8> plain;
    Strova::Data::Decompress(*Strova::Data::kLZO, snapshot.state.GetView(), plain);
    Strova::Array<u8> versioned;
    Strova::Data::Encoder encoder(versioned);
    encoder.Append(u16(0));
    encoder.Append(plain.GetData(), plain.GetSize());
    snapshot.state = Strova::Data::Compress(*Strova::Data::kLZO, versioned.GetView());
}

WText Relocated(const Zove::Module::Relocation& map, const WText& path)
{
    if (const WText* to = map.SearchValue(path)) return *to;
    return path;
}

class SnapshotsImpl final : public Snapshots
{
public:
    SnapshotsImpl(Zove::Core::Access& access) : Snapshots(access, kClassID, kPersistent), m_access(&access)
    {
        m_class = &kObjectType;
        // The creating edit's record is still to come: the module starts unmodified.
        clean = s32(History().GetPosition()) + 1;
        // Nothing recompiles a group after an edit, so the flag follows the history itself.
        history.emplace(History().GetChanged(), [this] { OnHistoryChanged(); });
    }
    ~SnapshotsImpl() override
    {
        // Both callbacks capture this object, so they are disconnected before any member is
        // destroyed.
        history.reset();
        listener.reset();
    }

    Zove::Network& History() const { return GetModule().GetTopNetwork(); }
    Module& Owner() const { return static_cast<Module&>(GetModule()); }

    void OnReset() override
    {
        current = -1;
        modified = false;
        snapshots.Clear();
        // The flags stay, and say whether program changes recall: a new component listens
        // from the start, as it would once its project was read back.
        Listen(flags != 0);
    }

    void OnDecode(u16 version, Strova::Data::Decoder& body, bool session) override;
    u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

    void EnableProgramChange(bool on) override
    {
        // Replaces bit 0 and leaves the other bits as they were.
        flags = u8((flags & ~1u) | (on ? 1u : 0u));
        Listen(on);
    }
    bool ProgramChangeEnabled() const override { return flags & 1; }
    void Add(Snapshot&& snapshot) override;
    void Set(u32 index, Snapshot&& snapshot) override;
    void Remove(u16 index) override;
    void Reorder(u16 from, u16 to) override;
    void Recall(u16 index) override;
    Strova::ArrayViewOfType<const Snapshot> Get() const override { return snapshots.GetView(); }
    CurrentIdx GetCurrentIdx() const override { return CurrentIdx(current, modified); }
    void CollectSamples(Paths& paths) const override
    {
        for (const Snapshot& snapshot : snapshots)
            for (const auto& item : snapshot.samples)
                paths.Retrieve(item.key);
    }
    void RelocateSamples(const Zove::Module::Relocation& map) override;
    void OnRefresh(ProcessFunction&, Strova::Reference<Strova::Object>&) override { TrackModified(); }

    void TrackModified()
    {
        // Because positions are compared, undoing back to the clean position makes the module
        // unmodified again. Listeners are notified only when the answer changes.
        const bool now = clean != s32(History().GetPosition());
        if (now == modified) return;
        modified = now;
        Notify();
    }
    void OnHistoryChanged()
    {
        // A cleared history leaves the module as it was: the clean position starts again
        // from here, or stays out of reach while the module differs.
        if (History().GetNumItem() == 0)
        {
            const s32 at = s32(History().GetPosition());
            // The complement of a position from 0 up is negative, so it matches none: at position
            // 5, ~5 is -6.
            clean = modified ? ~at : at;
            return;
        }
        TrackModified();
    }

    void Listen(bool on)
    {
        // Dropping the old listener first keeps a repeated call from leaving two attached. If the
        // network has no external input module, program changes are not listened to.
        listener.reset();
        if (!on) return;
        Zove::Module* in = Zove::RetrieveModule(History());
        if (!in || !in->IsKindOf(Zove::ExtIn::kObjectType)) return;
        listener.emplace();
        *listener = [this](unsigned int message) { OnMidiMsg(message, *this); };
        static_cast<Zove::ExtIn*>(in)->AttachMidiListener(*listener);
    }
    // Takes the checksum marker off the owner; true when it names this checksum.
    bool TakeMarker(u32 checksum)
    {
        // The marker holds the checksum of the state last captured from this owner. A match means
        // that the snapshot being added or stored is that capture, so the module is already in its
        // state. A marker that does not match is removed as well.
        Strova::Object* found = nullptr;
        Owner().OnQueryObject(MarkerAddress(), found);
        if (!found) return false;
        const bool match = static_cast<Strova::ObjectOf<u32>*>(found)->GetValue() == checksum;
        Owner().OnRemoveObject(MarkerAddress());
        return match;
    }
    void MakeCurrent(s32 index)
    {
        current = index;
        modified = false;
        // Called while the edit's record is still open, so the clean position is the one the
        // history reaches when the record is added.
        clean = s32(History().GetPosition()) + 1;
    }
    Snapshot Capture(const WText& label)
    {
        // Redo takes the state afresh from the owner, because the record's arguments hold no
        // state, just the label and, for a store, the index. The new marker is dropped at once:
        // OnUndo makes the entry current without consulting it.
        Snapshot made = MakeSnapshot(Owner());
        Strova::Object* found = nullptr;
        Owner().OnQueryObject(MarkerAddress(), found);
        if (found) Owner().OnRemoveObject(MarkerAddress());
        made.label = label;
        return made;
    }
    void Move(u32 from, u32 to)
    {
        // The target index counts after the removal. Moving 0 to 2 in A, B, C, D first leaves B,
        // C, D and then gives B, C, A, D, so the entry ends at index 2 and swapping the arguments
        // reverses the move. The copy is needed because Remove destroys the original.
        Snapshot copy = snapshots[from];
        snapshots.Remove(from);
        snapshots.Insert(to, std::move(copy));
    }

    Zove::Core::Access* m_access;
    u8 flags = 1;
    Strova::Array<Snapshot> snapshots;
    // The history position at which the module matches its clean state, or a negative value when
    // no position does.
    s32 clean = 0;
    s32 current = -1;
    bool modified = false;
    std::optional<Strova::SignalListener<unsigned int>> listener;
    std::optional<Strova::SignalListener<>> history;
    bool recalling = false;
};

Strova::Array<u8> Arguments(Strova::Key key, auto&&... fields)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    // The key comes first and the fields follow in the order given. OnBeginTransaction and OnUndo
    // read the same bytes by position.
    encoder.Append(key.value);
    (Strova::Data::Encode(encoder, fields), ...);
    return bytes;
}

void ReadStored(Strova::Data::Decoder& body, Strova::Array<Snapshot>& list, u32 count)
{
    // Checked before the list is resized, so a damaged count cannot cause a huge allocation: 1000
    // entries need at least 14000 bytes.
    if (!body.CanHold(count, kStoredMinimum)) return;
    list.SetSize(count);
    for (u32 i = 0; i < count && !body.HasFailed(); ++i)
        list[i].Decode(body);
}

template <bool kSamples> void ReadLegacySnapshots(Strova::Data::Decoder& body, Strova::Array<Snapshot>& list, u32 count)
{
    // Each entry needs at least 10 bytes, or 14 in the layout that lists samples.
    if (!body.CanHold(count, kLegacyMinimum + (kSamples ? 4 : 0))) return;
    list.SetSize(count);
    for (u32 i = 0; i < count && !body.HasFailed(); ++i)
    {
        Snapshot& snapshot = list[i];
        ReadLegacyText(body, snapshot.label);
        Strova::Data::Decode(body, snapshot.state);
        // These layouts store no checksum, so it is set to 0.
        snapshot.checksum = 0;
        snapshot.samples = Snapshots::Paths();
        if constexpr (kSamples)
        {
            const u32 samples = body.Read<u32>();
            if (!body.CanHold(samples, 6)) break;
            for (u32 s = 0; s < samples && !body.HasFailed(); ++s)
            {
                WText path;
                ReadLegacyText(body, path);
                snapshot.samples.Retrieve(path);
            }
        }
        ToStateVersion0(snapshot);
    }
}

void SnapshotsImpl::OnDecode(u16 version, Strova::Data::Decoder& body, bool session)
{
    if (version == 3)
    {
        // Mirrors OnEncode, which writes an empty body above context 2. The list in memory then
        // stays as it is, and just the clean position, flags and listener are refreshed below.
        if (GetChunkContext() <= 2)
        {
            current = body.Read<s32>();
            Strova::Data::Decode(body, modified);
            flags = body.Read<u8>();
            ReadStored(body, snapshots, body.Read<u16>());
        }
    }
    else
    {
        // The low 16 bits choose the layout. 2 has the current snapshot form with older states, 1
        // the legacy form with samples, 0xFFFF holds nothing to read, and other values are read as
        // the legacy form without samples.
        const u32 layout = body.Read<u32>() & 0xFFFF;
        if (layout == 2)
        {
            current = body.Read<s32>();
            Strova::Data::Decode(body, modified);
            flags = body.Read<u8>();
            const u32 count = body.Read<u32>() & 0xFFFF;
            ReadStored(body, snapshots, count);
            // Only what this body brought is older than the state version.
            for (Snapshot& snapshot : snapshots)
                ToStateVersion0(snapshot);
        }
        else if (layout != 0xFFFF)
        {
            // Here the flags come before the modified flag; in layout 2 and version 3 they come
            // after it.
            current = body.Read<s32>();
            flags = body.Read<u8>();
            Strova::Data::Decode(body, modified);
            const u32 count = body.Read<u16>();
            if (layout == 1)
                ReadLegacySnapshots<true>(body, snapshots, count);
            else
            {
                ReadLegacySnapshots<false>(body, snapshots, count);
                // The layout without samples gets program change recall switched on, whatever its
                // stored flags say.
                flags |= 1;
            }
        }
    }
    // At position 4 the clean position is 4 for a session and 5 otherwise. If the module was
    // stored as modified, the complement below (~5 is -6) keeps it so until a new clean position
    // is set.
    clean = s32(History().GetPosition()) + (session ? 0 : 1);
    if (modified) clean = ~clean;
    // Bit 1 is dropped on reading.
    flags &= u8(~2u);
    Listen(flags != 0);
}

u16 SnapshotsImpl::OnEncode(Strova::Data::Encoder& encoder) const
{
    // A body is not written above context 2, but the version is still returned so that OnDecode
    // takes the matching branch.
    if (GetChunkContext() > 2) return 3;
    encoder.Append(current);
    Strova::Data::Encode(encoder, modified);
    encoder.Append(flags);
    encoder.Append(u16(snapshots.GetSize()));
    for (const Snapshot& snapshot : snapshots)
        snapshot.Encode(encoder);
    return 3;
}

void SnapshotsImpl::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo)
{
    // Runs when a record opens, before the edit changes anything, so the values appended here are
    // the old ones. Their order is what OnUndo reads after the arguments.
    const u32 key = arguments.Read<u32>();
    if (key == kAdd.value || key == kReorder.value)
    {
        undo.Append(current);
        undo.Append(clean);
    }
    else if (key == kStore.value)
    {
        // An index outside the list still writes an empty snapshot, which keeps the record's
        // layout the same.
        const u16 index = arguments.Read<u16>();
        undo.Append(current);
        undo.Append(clean);
        (index < snapshots.GetSize() ? snapshots[index] : Snapshot()).Encode(undo);
    }
    else if (key == kRemove.value)
    {
        const u16 index = arguments.Read<u16>();
        // No clean position is saved here, because a removal does not change it; OnUndo
        // accordingly reads just the current index.
        undo.Append(current);
        (index < snapshots.GetSize() ? snapshots[index] : Snapshot()).Encode(undo);
    }
    else if (key == kRecall.value)
    {
        undo.Append(current);
        undo.Append(clean);
        // Recalling replaces the contents of the whole module, so undo needs all of it and not
        // just this component's fields.
        Owner().Encode(undo);
    }
}

// With position and clean both at 8, the reorder's record moves the position to 9 and the
// increment makes clean 9 as well.
void SnapshotsImpl::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder&)
{
    // A reorder leaves the module as it was: it must not read as modified.
    if (arguments.Read<u32>() == kReorder.value) ++clean;
}

void SnapshotsImpl::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    // Each branch reads its arguments first and then the saved values, in both directions. Undo
    // stops after putting the old values back; redo goes on and repeats the edit.
    const u32 key = record.Read<u32>();
    if (key == kAdd.value)
    {
        WText label;
        Strova::Data::Decode(record, label);
        current = record.Read<s32>();
        clean = record.Read<s32>();
        if (!redo)
        {
            // An added snapshot sits at the end, so undoing the edit takes off the last entry.
            if (!snapshots.Empty()) snapshots.Remove(snapshots.GetSize() - 1);
            return;
        }
        snapshots.Push(Capture(label));
        MakeCurrent(s32(snapshots.GetSize() - 1));
    }
    else if (key == kStore.value)
    {
        const u16 index = record.Read<u16>();
        WText label;
        Strova::Data::Decode(record, label);
        current = record.Read<s32>();
        clean = record.Read<s32>();
        if (index >= snapshots.GetSize()) return;
        if (!redo)
        {
            snapshots[index].Decode(record);
            return;
        }
        snapshots[index] = Capture(label);
        MakeCurrent(index);
    }
    else if (key == kRemove.value)
    {
        const u16 index = record.Read<u16>();
        current = record.Read<s32>();
        if (!redo)
        {
            // An index equal to the size is valid here. If entry 2 of three was removed, two
            // remain and it has to return at index 2.
            if (index > snapshots.GetSize()) return;
            snapshots.Insert(index, Snapshot());
            snapshots[index].Decode(record);
            return;
        }
        if (index >= snapshots.GetSize()) return;
        snapshots.Remove(index);
        current = -1;
        modified = false;
    }
    else if (key == kReorder.value)
    {
        const u16 from = record.Read<u16>();
        const u16 to = record.Read<u16>();
        current = record.Read<s32>();
        clean = record.Read<s32>();
        if (from >= snapshots.GetSize() || to >= snapshots.GetSize()) return;
        if (!redo)
        {
            // The swapped indices are the exact reverse of Move(from, to).
            Move(to, from);
            return;
        }
        Move(from, to);
        current = to;
        // Redo moves the history one step without changing the module, so the clean position moves
        // along, as it does in OnEndTransaction.
        ++clean;
    }
    else if (key == kRecall.value)
    {
        const u16 index = record.Read<u16>();
        const s32 before = record.Read<s32>();
        const s32 position = record.Read<s32>();
        if (!redo)
        {
            // The owner's decode reads this component too: what the record says wins.
            Owner().Decode(record);
            current = before;
            clean = position;
            return;
        }
        current = before;
        clean = position;
        Recall(index);
        clean = s32(History().GetPosition()) + 1;
    }
}

void SnapshotsImpl::Add(Snapshot&& snapshot)
{
    // A full list ignores the new snapshot before a record is opened, so no edit appears in the
    // history.
    if (snapshots.GetSize() >= kMaxSnapshots) return;
    const Strova::Array<u8> arguments = Arguments(kAdd, snapshot.label);
    Zove::Component::Record record(*this, L"Add Snapshot", arguments.GetView());
    // Label and checksum are both read before the move below, which leaves the source without
    // dependable contents.
    const u32 checksum = snapshot.checksum;
    snapshots.Push(std::move(snapshot));
    // Adding is itself one history step. A module that was clean at 5 is clean at 6 afterwards,
    // and one that was modified stays modified.
    ++clean;
    if (TakeMarker(checksum)) MakeCurrent(s32(snapshots.GetSize() - 1));
}

void SnapshotsImpl::Set(u32 index, Snapshot&& snapshot)
{
    if (index >= snapshots.GetSize()) return;
    const Strova::Array<u8> arguments = Arguments(kStore, u16(index), snapshot.label);
    Zove::Component::Record record(*this, L"Set Snapshot", arguments.GetView());
    const u32 checksum = snapshot.checksum;
    // The previous snapshot leaves through the caller's object, which holds it after the call.
    std::swap(snapshots[index], snapshot);
    ++clean;
    if (TakeMarker(checksum)) MakeCurrent(s32(index));
}

void SnapshotsImpl::Remove(u16 index)
{
    if (index >= snapshots.GetSize()) return;
    const Strova::Array<u8> arguments = Arguments(kRemove, index);
    Zove::Component::Record record(*this, L"Remove Snapshot", arguments.GetView());
    // Later entries move down by one. After any removal no snapshot is current, even if a
    // different one was removed.
    snapshots.Remove(index);
    current = -1;
    modified = false;
}

void SnapshotsImpl::Reorder(u16 from, u16 to)
{
    if (from >= snapshots.GetSize() || to >= snapshots.GetSize()) return;
    const Strova::Array<u8> arguments = Arguments(kReorder, from, to);
    Zove::Component::Record record(*this, L"Reorder Snapshot", arguments.GetView());
    Move(from, to);
    current = to;
}

void SnapshotsImpl::Recall(u16 index)
{
    if (index >= snapshots.GetSize())
    {
        // Program changes arrive here unchecked, so asking for a snapshot that does not exist is
        // an ordinary case: it is reported and changes nothing.
        WText message(L"Could not recall snapshot #");
        message.Push(Strova::ToWString(u32(index), 3).GetView());
        History().PostMessage(message.GetView());
        return;
    }
    recalling = true;
    WText label(L"Recall ");
    label.Push(snapshots[index].label.GetView());
    const Strova::Array<u8> arguments = Arguments(kRecall, index);
    {
        Zove::Component::Record record(*this, label.GetView(), arguments.GetView());
        current = index;
        modified = false;
        // Decoding the owner also reaches this component, so the state is taken from a copy that
        // does not depend on the list.
        const Snapshot copy = snapshots[index];
        Snapshots::Recall(copy, Owner());
        // Set after the decode, which may have changed the clean position and the flag, and still
        // inside the record, as MakeCurrent counts on one more history step.
        MakeCurrent(index);
    }
    recalling = false;
}

void SnapshotsImpl::RelocateSamples(const Zove::Module::Relocation& map)
{
    if (map.Empty()) return;
    Zove::Network& network = History();
    // The paths inside a state are relocated in a twin of the group, out of the tree and out
    // of the undo history; the owner's own record of the relocation keeps the old states.
    Strova::Reference<Zove::Internal::NetworkTransaction, false> quiet(&network.AquireNullTransaction());
    // Raised for the whole loop and lowered at the end. The loop skips entries with continue; a
    // return in between would leave the suppression in place.
    ++quiet->suppression;
    for (Snapshot& snapshot : snapshots)
    {
        // Paths the map does not mention are kept. The list is updated even for snapshots whose
        // state is skipped further down.
        Paths moved;
        for (const auto& item : snapshot.samples)
            moved.Retrieve(Relocated(map, item.key));
        snapshot.samples = std::move(moved);

        if (!IsGroup(Owner())) continue;
        Strova::Array<u8> plain;
        // The first two bytes are the state version, low byte first. Older or unreadable states
        // keep their bytes and checksum.
        if (!Strova::Data::Decompress(*Strova::Data::kLZO, snapshot.state.GetView(), plain) || plain.GetSize() < 2 ||
            plain[0] != kStateVersion || plain[1] != 0)
            continue;
        Strova::Reference<Group, false> twin(new (Heap()) Group(network, 0, 0, 0, 0, Owner().GetClass()));
        {
            ContextScope scope(3);
            Strova::Data::Decoder decoder(plain.GetData() + 2, plain.GetSize() - 2);
            // A state the twin cannot decode is left as it was, so nothing half-read is written
            // back.
            if (!twin->Decode(decoder)) continue;
        }
        twin->OnRelocateResources(map);
        Strova::Array<u8> again;
        Strova::Data::Encoder encoder(again);
        encoder.Append(kStateVersion);
        {
            ContextScope scope(3);
            twin->Encode(encoder);
        }
        snapshot.state = Strova::Data::Compress(*Strova::Data::kLZO, again.GetView());
        // The checksum covers the compressed bytes, as in MakeSnapshot, and has to be renewed
        // whenever they change.
        snapshot.checksum = Strova::Data::CalculateChecksum32(snapshot.state.GetView());
    }
    --quiet->suppression;
}
} // namespace

// ---- one snapshot ----

void Snapshot::Encode(Strova::Data::Encoder& encoder) const
{
    // Decode reads the same order. Adding a field here also changes kStoredMinimum and the undo
    // records, which store snapshots in this form.
    Strova::Data::Encode(encoder, label);
    Strova::Data::Encode(encoder, state);
    encoder.Append(checksum);
    encoder.Append(samples.GetSize());
    for (const auto& item : samples)
        Strova::Data::Encode(encoder, item.key);
}

void Snapshot::Decode(Strova::Data::Decoder& decoder)
{
    Strova::Data::Decode(decoder, label);
    Strova::Data::Decode(decoder, state);
    checksum = decoder.Read<u32>();
    samples = Paths();
    const u32 count = decoder.Read<u32>();
    // Every path takes at least 2 bytes for its length. A count the data cannot hold leaves the
    // sample list empty.
    if (!decoder.CanHold(count, 2)) return;
    for (u32 i = 0; i < count && !decoder.HasFailed(); ++i)
    {
        WText path;
        Strova::Data::Decode(decoder, path);
        samples.Retrieve(path);
    }
}

// ---- static operations ----

Snapshots* Snapshots::Create(Zove::Core::Access& access) { return new (Heap()) SnapshotsImpl(access); }

Snapshot Snapshots::MakeSnapshot(Module& module)
{
    // Makes sure the module has its snapshot component before the state is encoded; Recall does
    // the same before decoding.
    module.EnableComponent2(kClassID, kEmpty);
    Strova::Array<u8> plain;
    Strova::Data::Encoder encoder(plain);
    encoder.Append(kStateVersion);
    {
        ContextScope scope(3);
        module.Encode(encoder);
    }
    Snapshot made;
    made.state = Strova::Data::Compress(*Strova::Data::kLZO, plain.GetView());
    made.checksum = Strova::Data::CalculateChecksum32(made.state.GetView());
    auto* marker = new (Heap()) Strova::ObjectOf<u32>();
    marker->GetValue() = made.checksum;
    // The marker stays on the module until Add, Set or a redo takes it off. It records which state
    // was captured last.
    module.OnStoreObject(MarkerAddress(), Strova::Reference<Strova::Object>(marker));
    Zove::Module::Resources resources;
    // A group's samples are gathered from its direct children rather than by asking the group
    // itself; another module is asked directly.
    if (IsGroup(module))
    {
        for (const Zove::Core::Module* c = module.GetFirst(); c; c = c->GetNext())
            if (c->IsKindOf(Zove::Module::kObjectType)) static_cast<const Zove::Module*>(c)->CollectResources(resources);
    }
    else
        module.CollectResources(resources);
    for (const auto& item : resources)
        made.samples.Retrieve(item.key);
    return made;
}

void Snapshots::Recall(const Snapshot& snapshot, Module& module)
{
    module.EnableComponent2(kClassID, kEmpty);
    Strova::Array<u8> plain;
    Strova::Data::Decompress(*Strova::Data::kLZO, snapshot.state.GetView(), plain);
    // Holds what BeginRecycle returns until the function ends, so it outlives the decoding below.
    Strova::Reference<Strova::Object> recycler;
    if (IsGroup(module)) recycler = static_cast<Group&>(module).BeginRecycle().Get();
    const WText fileName = module.GetFileName();
    Strova::Data::Decoder decoder(plain.GetView());
    const u16 version = decoder.Read<u16>();
    // An empty or unreadable state fails on the version read, and an unknown version matches no
    // branch. In both cases nothing is decoded into the module.
    if (!decoder.HasFailed())
    {
        if (version == 2)
        {
            ContextScope scope(3);
            module.Decode(decoder);
        }
        else if (version == 1)
        {
            Zove::Core::Access& access = module.GetOwnAccess();
            Zove::Component* standard = module.GetComponents().GetFirst();
            Zove::Component* own = nullptr;
            for (Zove::Component& c : module.GetComponents())
                if (c.IsKindOf(Snapshots::kObjectType))
                {
                    own = &c;
                    break;
                }
            // The references keep both components alive while they are detached from the module.
            Strova::Reference<Strova::Object> holdStandard(standard), holdOwn(own);
            if (standard) standard->Detach(access);
            // A snapshot component that is also the first one has already been detached above,
            // hence the comparison.
            if (own && own != standard) own->Detach(access);
            {
                ContextScope scope(3);
                module.Decode(decoder);
            }
            Zove::Component* first = module.GetComponents().GetFirst();
            // Puts the components back at the two ends: the former first one in front of what the
            // decode left, the snapshot component behind it. With no components left, they are
            // simply attached.
            if (standard)
            {
                if (first)
                    standard->InsertBefore(access, *first);
                else
                    standard->Attach(access);
            }
            Zove::Component* last = module.GetComponents().GetLast();
            if (own && own != standard)
            {
                if (last)
                    own->InsertAfter(access, *last);
                else
                    own->Attach(access);
            }
        }
        else if (version == 0)
        {
            Zove::Detail::MonolithScope monolith(module.GetTopNetwork().GetFileSystem(), module.GetFileName().GetView(),
                                                 module.IsMonolith());
            ContextScope scope(3);
            Zove::Component* second = nullptr;
            u32 i = 0;
            // A version 0 state holds data for two components, one after the other: the module's
            // second component, then the macros. Both read from the same decoder, so their order
            // cannot change.
            for (Zove::Component& c : module.GetComponents())
                if (i++ == 1)
                {
                    second = &c;
                    break;
                }
            if (second) Module::LegacyDecodeComponent(*second, decoder, true);
            if (Zove::Component* macros = module.EnableComponent2(Group::kMacros, kEmpty))
                Module::LegacyDecodeComponent(*macros, decoder, true);
        }
    }
    // The file name is the module's, not the snapshot's.
    const_cast<WText&>(module.GetFileName()) = fileName;
}

Strova::Array<u8> Snapshots::ExtractChunk(const Snapshot& snapshot)
{
    Strova::Array<u8> plain;
    if (!Strova::Data::Decompress(*Strova::Data::kLZO, snapshot.state.GetView(), plain) || plain.GetSize() < 2)
        return {};
    // Just version 2 states are handed out, without their two version bytes: 102 plain bytes give
    // a chunk of 100. Other versions and unreadable states give an empty result.
    if (plain[0] != 2 || plain[1] != 0) return {};
    return Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(plain.GetData() + 2, plain.GetSize() - 2));
}

void Snapshots::OnMidiMsg(u32 message, Snapshots& snapshots)
{
    // The status is in the low byte and its channel bits are masked off, so program changes on
    // every channel count. Message 0x07C5 has status 0xC5 and program 7, and recalls index 7.
    if ((message & 0xF0) == 0xC0) snapshots.Recall(u16((message >> 8) & 0x7F));
}

// Borrows the access of the module that owns the library's null parameter block. The instance is
// dereferenced without a test, so it must exist first; BindVesk checks this.
SnapshotsWrapper::SnapshotsWrapper()
    : Snapshots(Strova::Detail::NullInstance<Zove::Param::Allocation>::instance->owner->GetModule().GetOwnAccess(),
                kClassID, kTransient)
{
    m_class = &kObjectType;
}
} // namespace Tessaline::Engine
