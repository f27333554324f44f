/*
 * Keeps the group and zone selection of one sampler engine and turns editor gestures into edits on
 * the selected zones. The zone list is ordered and its last entry is the focus, so moving an entry
 * to the end refocuses it. Each clock tick first repairs the selection after engine changes and
 * then, with auto focus on, follows the newest voice. A drag calls BeginTransaction, then setters
 * that work from the snapshots taken there, then EndTransaction or CancelTransaction. Encode and
 * Decode carry the selection as group identifiers and list positions, never as pointers.
 */
#include "app/orisca/interface.h"

#include "orisca/group_edit.h"
#include "strova/system/base/atomic.h"
#include "strova/core/the.h"
#include "strova/glx/desktop.h"
#include "zove/transaction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OriscaX
{
using SamplerV3::Group;
using SamplerV3::Zone;

namespace
{
// The desktop's storage exists before the desktop does: the clock is joined only once it lives.
bool DesktopLives()
{
    using Statics = Strova::Detail::TheStatics<Strova::Detail::The<Strova::RAZ::Core::Desktop>>;
    // Acquire order keeps later uses of the desktop from being moved ahead of this check.
    return Statics::st_initalised.load(std::memory_order_acquire);
}

// For the voice fields that the audio thread may change while the main thread reads them.
template <class T> T LoadAcquire(const T& value) { return Strova::System::AtomicLoad(value, Strova::System::kAcquire); }

// The zero-based place of the group in the engine's list, or all ones when it is not there; Encode
// turns the latter into -1.
u32 GroupPosition(const SamplerV3::Component& component, const Group* group)
{
    u32 at = 0;
    for (const Group* g = component.groups.GetFirst(); g; g = g->GetNext(), ++at)
        if (g == group) return at;
    return ~0u;
}

// Decode walks the same list by this number, so it counts every zone in the list, held or not.
u32 ZonePosition(const Zone& zone)
{
    u32 at = 0;
    for (const Zone* z = zone.group.zones.GetFirst(); z; z = z->GetNext(), ++at)
        if (z == &zone) return at;
    return ~0u;
}

// A zone of a group waiting for the audio thread to let it go (an open or a removal) is gone
// already: it still sits in its group's list, but nothing may show or edit it.
bool IsHeld(const Zone& zone) { return zone.GetList() != nullptr && !zone.group.IsPendingDeletion(); }
} // namespace

void Interface::ZoneState::Set(Zone& z)
{
    // Each packed word carries four bytes, lowest first. A range of 0x7F003C30 unpacks to key low
    // 48, key width 60, velocity low 0 and velocity width 127.
    zone = &z;
    const u32 range = GetKeyVelRange(z);
    keyLow = int(range & 0xFF);
    keyWidth = int(range >> 8 & 0xFF);
    velocityLow = int(range >> 16 & 0xFF);
    velocityWidth = int(range >> 24 & 0xFF);
    const u32 fade = GetKeyVelFade(z);
    for (int i = 0; i < 4; ++i)
        fades[i] = int(fade >> (8 * i) & 0xFF);
    rootKey = GetRootKey(z);
    loop = z.GetLoop();
}

// The last seen count starts one behind the engine's, so the first Refresh does its full pass even
// when nothing was edited in between.
Interface::Interface(Engine& engine)
    : SamplerV3::Selection(engine),
      m_engine(engine),
      m_voiceManager(engine.GetComponent().GetVoiceManager()),
      m_counted(engine.GetComponent()),
      m_lastSeenCount(engine.GetComponent().GetChangeCount() - 1),
      m_clock()
{
    // Gives the clock listener its handler before the listener joins the desktop's clock.
    EnableAutoFocus(true);
    if (DesktopLives()) Strova::RAZ::Core::desktop->ConnectOnClock(m_clock);
    // The first selection's batches retain and release the interface; a new heap interface
    // that nobody holds yet would be freed by their last release, so it counts as held here.
    Strova::Detail::Allocator* allocator = IsOnHeap() ? GetAllocator() : nullptr;
    if (allocator) SetOnStack();
    if (Group* first = GetSamplerComponent().groups.GetFirst()) SelectGroup(*first, false);
    if (allocator) SetOnHeap(*allocator);
    // The focus this selection starts from: groups an open replaces before the first refresh
    // (an editor made during the open) count as a refocus like any later one.
    if (const Group* focus = dynamic_cast<const Group*>(GetFocus())) m_seenFocusID = Strova::s32(focus->id);
}

Interface::~Interface()
{
    // The open records close first, while the zones they were begun on are still referenced. The
    // clock handler captures this, so it has to leave before the object is gone.
    ReleaseSnapshots();
    m_zones.Clear();
    if (m_clock.IsConnected()) m_clock.Leave();
}

// ---- group selection ----

void Interface::SelectGroup(Group& group, bool add)
{
    if (add)
    {
        // Adding a group leaves the zone selection as it is; only the replacing path below
        // rebuilds it.
        Select(group);
        return;
    }
    // One batch spans both lists, because between SelectNone and the last push the groups and
    // zones do not match.
    BulkAction batch(*this);
    SelectNone();
    SetFocus(group);
    m_zones.Clear();
    // The zone pushed last becomes the focus, so here it is the group's last zone. An empty group
    // leaves no zone focus.
    for (Zone* z = group.zones.GetFirst(); z; z = z->GetNext())
        m_zones.Push(ZoneRef(z));
    Notify(kZonesChanged);
}

void Interface::DeselectGroup(Group& group)
{
    // The last selected group stays selected.
    if (GetSize() <= 1) return;
    BulkAction batch(*this);
    // Walking backwards keeps a removal from shifting entries that are still to be checked.
    for (u32 i = m_zones.GetSize(); i-- > 0;)
        if (&m_zones[i]->group == &group) m_zones.Remove(i);
    Deselect(group);
}

// ---- zone selection ----

void Interface::SelectAllZones()
{
    // Takes the zones of every group, selected or not, without touching the group selection. The
    // focus falls on the last zone of the last group that has one.
    m_zones.Clear();
    for (Group* g = GetSamplerComponent().groups.GetFirst(); g; g = g->GetNext())
        for (Zone* z = g->zones.GetFirst(); z; z = z->GetNext())
            m_zones.Push(ZoneRef(z));
    Notify(kZonesChanged);
}

void Interface::DeselectAllZones()
{
    // Only zones are dropped; the groups and their focus stay.
    m_zones.Clear();
    Notify(kZonesChanged);
}

void Interface::SelectZone(Zone& zone, bool add)
{
    // This reference keeps the zone alive while its entry is taken out of the list and pushed
    // again.
    ZoneRef hold(&zone);
    BulkAction batch(*this);
    // The zone focus is about to move, which the group selection alone would not show: the group
    // may stay the same.
    if (m_zones.GetSize() == 0 || GetZoneFocus() != &zone) batch.ForceNotification();
    if (add)
    {
        if (!IsSelected(zone.group)) Select(zone.group);
        // An entry already present is taken out so that the push below moves it to the end instead
        // of doubling it. With A, B, C selected, adding A gives B, C, A.
        for (u32 i = 0; i < m_zones.GetSize(); ++i)
            if (m_zones[i].Get() == &zone)
            {
                m_zones.Remove(i);
                break;
            }
    }
    else
    {
        SelectNone();
        m_zones.Clear();
    }
    // Comes after SelectNone, which would otherwise drop the group again.
    SetFocus(zone.group);
    m_zones.Push(hold);
    Notify(kZonesChanged);
}

void Interface::DeselectZone(Zone& zone)
{
    // A zone that is not selected causes no notification. Taking out the last entry makes the one
    // before it the focus, and the zone's group stays selected.
    for (u32 i = 0; i < m_zones.GetSize(); ++i)
        if (m_zones[i].Get() == &zone)
        {
            BulkAction batch(*this);
            batch.ForceNotification();
            m_zones.Remove(i);
            Notify(kZonesChanged);
            return;
        }
}

bool Interface::Selected(const Zone& zone) const
{
    for (const ZoneRef& z : m_zones)
        if (z.Get() == &zone) return true;
    return false;
}

// ---- auto focus ----

void Interface::EnableAutoFocus(bool on)
{
    // The mode is built into the handler, so a tick has no flag to test. With auto focus off, the
    // tick still runs Refresh.
    m_autoFocus = on;
    if (on)
        m_clock = [this](float seconds) { OnClock<true>(seconds); };
    else
        m_clock = [this](float seconds) { OnClock<false>(seconds); };
}

template <bool kAuto> void Interface::OnClock(float)
{
    // The repair goes first, so that AutoFocus searches and reorders a list whose entries are
    // current.
    Refresh();
    if constexpr (kAuto) AutoFocus();
}
// The template's body is in this source file, so both forms are instantiated here for callers that
// see only the declaration.
template void Interface::OnClock<true>(float);
template void Interface::OnClock<false>(float);

void Interface::Refresh()
{
    // This comparison is all that a tick costs here while the engine is unchanged.
    const u32 count = m_counted.GetChangeCount();
    if (count == m_lastSeenCount) return;
    // Stored before the repair, so a change counted during the repair is looked at on the next
    // tick.
    m_lastSeenCount = count;
    BulkAction batch(*this);
    // The focus group gone (an open replaced the groups): the first group with its first zone
    // alone, as at a reset, not every zone of it.
    if (!GetFocus())
        if (Group* first = GetSamplerComponent().groups.GetFirst())
        {
            SelectGroup(*first, false);
            if (Zone* zone = first->zones.GetFirst()) SelectZone(*zone, false);
        }
    // Identifiers are never given twice, so a new focus group shows even at an old address.
    const Group* focus = dynamic_cast<const Group*>(GetFocus());
    const Strova::s32 focusID = focus ? Strova::s32(focus->id) : -1;
    // Refocused because the last focus group went (an open replaced the groups), not by an edit.
    bool refocused = focusID != m_seenFocusID && m_seenFocusID != kNotRefreshed;
    // If the earlier focus group is still in the list and not waiting for deletion, the focus was
    // merely moved. Going from group 7 to group 9 counts as a refocus only when no live group 7 is
    // left.
    for (const Group* g = GetSamplerComponent().groups.GetFirst(); g && refocused; g = g->GetNext())
        if (!g->IsPendingDeletion() && Strova::s32(g->id) == m_seenFocusID) refocused = false;
    m_seenFocusID = focusID;
    bool rebound = false;
    // Backwards, since entries without a replacement are removed on the way.
    for (u32 i = m_zones.GetSize(); i-- > 0;)
    {
        if (IsHeld(*m_zones[i])) continue;
        rebound = true;
        // The replacement is searched by tid through all groups, so a zone that came back in
        // another group is found too. It takes the old entry's place, which keeps the order and
        // therefore the focus.
        const u16 tid = m_zones[i]->tid;
        Zone* found = nullptr;
        for (Group* g = GetSamplerComponent().groups.GetFirst(); g && !found; g = g->GetNext())
            for (Zone* z = g->zones.GetFirst(); z; z = z->GetNext())
                if (z->tid == tid && IsHeld(*z))
                {
                    found = z;
                    break;
                }
        if (found)
            m_zones[i] = found;
        else
            m_zones.Remove(i);
    }
    // And no zone left: the new focus group's first zone is focused, as at a reset, so the
    // displays show a zone.
    if (refocused && focus && m_zones.Empty())
        if (Zone* zone = focus->zones.GetFirst())
        {
            SelectZone(*zone, false);
            rebound = true;
        }
    // Sent only if an entry was replaced or dropped, or a zone was newly focused just above.
    if (rebound) Notify(kZonesRebound);
}

bool Interface::ReadNewestVoice(const Zone*& zone) const
{
    const SamplerV3::VoiceManager& vm = m_voiceManager;
    const u32 polyphony = vm.ringSize;
    // Guards the modulo against zero and the index against a ring shorter than the polyphony.
    if (polyphony == 0 || vm.ring.GetSize() < polyphony) return false;
    const u32 counter = LoadAcquire(vm.startCounter);
    // The counter stands one past the newest start. With a polyphony of 8, counter 11 gives slot 2
    // and counter 0 gives slot 7; adding the polyphony before taking one off keeps the unsigned
    // value from wrapping.
    const u32 slot = (counter % polyphony + polyphony - 1) % polyphony;
    const SamplerV3::VoiceRef* voice = LoadAcquire(vm.ring[slot]);
    const auto* block = voice ? static_cast<const SamplerV3::VoiceBlock*>(LoadAcquire(voice->block)) : nullptr;
    if (!block) return false;
    // The mask keeps the lane within 0 to 3.
    const u32 lane = LoadAcquire(voice->lane) & 3;
    // A negative value marks the lane as in use; zero or above means there is no voice to follow.
    if (LoadAcquire(block->laneBusy[lane]) >= 0) return false;
    // May be null or out of date, so callers pass it to IsLiveZone before following it.
    zone = LoadAcquire(block->laneZone[lane]);
    return true;
}

bool Interface::IsLiveZone(const Zone* zone) const
{
    if (!zone) return false;
    for (const Group* g = GetSamplerComponent().groups.GetFirst(); g; g = g->GetNext())
        for (const Zone* z = g->zones.GetFirst(); z; z = z->GetNext())
            if (z == zone) return true;
    return false;
}

void Interface::AutoFocus()
{
    const Zone* played = nullptr;
    if (!ReadNewestVoice(played)) return;
    // Acts only when the played zone changes, so a selection made by hand stays while the same
    // zone keeps sounding.
    if (played == m_lastFocused) return;
    // Remembered before the liveness check, so a pointer that fails it is searched for once and
    // not on every tick.
    m_lastFocused = played;
    if (!IsLiveZone(played)) return;
    Zone& zone = const_cast<Zone&>(*played);
    // With its group already selected, the played zone moves to the end and the other selected
    // zones stay. If it was not among them, it replaces them all, while the group selection is
    // kept.
    if (IsSelected(zone.group))
    {
        ZoneRef hold(&zone);
        BulkAction batch(*this);
        batch.ForceNotification();
        Select(zone.group);
        bool found = false;
        for (u32 i = 0; i < m_zones.GetSize(); ++i)
            if (m_zones[i].Get() == &zone)
            {
                m_zones.Remove(i);
                found = true;
                break;
            }
        if (!found) m_zones.Clear();
        m_zones.Push(hold);
        Notify(kZonesChanged);
        return;
    }
    SelectZone(zone, false);
}

// ---- the stored selection ----

void Interface::Encode(Strova::Data::Encoder& encoder) const
{
    // The layout is one flag byte, the focus group's position in 16 bits, the entries' length in
    // bytes, their count in 16 bits, then four bytes per zone.
    encoder.Append(u8(m_autoFocus ? 1 : 0));
    const Group* focus = GetFocusGroup();
    const u32 at = focus ? GroupPosition(GetSamplerComponent(), focus) : ~0u;
    encoder.Append(Strova::s16(at == ~0u ? -1 : Strova::s16(at)));
    const u32 header = encoder.GetSize();
    // Placeholders for length and count, filled in after the loop because zones no longer held are
    // left out.
    encoder.Append(u32(0));
    encoder.Append(u16(0));
    u16 count = 0;
    for (const ZoneRef& z : m_zones)
    {
        if (!IsHeld(*z)) continue;
        // The group identifier fills the low half and the zone's position the high half: the third
        // zone of group 5 becomes 0x00020005.
        encoder.Append(u32(z->group.id) | ZonePosition(*z) << 16);
        ++count;
    }
    const u32 length = 4u * count;
    // Fetched only after the last append, since growing the output may move its bytes. The copies
    // also cope with a header that is not aligned. Three zones give length 12 and count 3.
    u8* bytes = encoder.GetOutput().GetData() + header;
    std::memcpy(bytes, &length, 4);
    std::memcpy(bytes + 4, &count, 2);
}

void Interface::Decode(Strova::Data::Decoder& decoder, bool restoreAutoFocus)
{
    // Read even when it is not applied, so that the cursor reaches the next field.
    const u8 flag = decoder.Read<u8>();
    if (restoreAutoFocus) EnableAutoFocus((flag & 1) != 0);
    BulkAction batch(*this);
    SelectNone();
    const u16 focus = decoder.Read<u16>();
    SamplerV3::Component& component = GetSamplerComponent();
    // The first group is the fallback when the stored position is negative, which shows as bit 15,
    // or lies past the end of the list.
    Group* target = component.groups.GetFirst();
    if (!(focus & 0x8000) && focus < component.groups.GetCount())
        for (u32 i = 0; i < focus; ++i)
            target = target->GetNext();
    if (target) SetFocus(*target);
    m_zones.Clear();
    // The record may come from a saved patch: the entries read stay inside the block and the
    // bytes, and a block reaching past the end ends the record there.
    const u8* blockStart = decoder.GetCursor();
    const u32 length = decoder.Read<u32>();
    const u16 count = decoder.Read<u16>();
    // The smallest limit wins: a count of 3 with a length of 8 and 40 bytes left reads two
    // entries.
    const u32 entries = std::min({u32(count), length / 4, decoder.GetRemaining() / 4});
    for (u32 i = 0; i < entries; ++i)
    {
        // The group is found by identifier, not by position. An entry whose group or zone position
        // does not exist is skipped, its four bytes already consumed.
        const u32 entry = decoder.Read<u32>();
        Group* g = component.groups.GetFirst();
        while (g && g->id != (entry & 0xFFFF))
            g = g->GetNext();
        if (!g) continue;
        const u32 position = entry >> 16;
        if (position >= g->zones.GetCount()) continue;
        Zone* z = g->zones.GetFirst();
        for (u32 k = 0; k < position; ++k)
            z = z->GetNext();
        m_zones.Push(ZoneRef(z));
    }
    // Moves to the end of the block even if fewer entries were read. For length 12 with two
    // entries read, 14 of 18 bytes are consumed and 4 are skipped. The 64-bit sums keep a huge
    // length from wrapping.
    const Strova::u64 consumed = Strova::u64(decoder.GetCursor() - blockStart);
    const Strova::u64 blockEnd = 6u + Strova::u64(length);
    if (blockEnd > consumed) decoder.Skip(u32(std::min<Strova::u64>(blockEnd - consumed, decoder.GetRemaining())));
    Notify(kAllFlags);
}

// ---- zone transactions ----

void Interface::ReleaseSnapshots()
{
    // The newest record first, so each zone's edit closes before the one opened before it.
    while (m_snapshots.GetSize())
        m_snapshots.Remove(m_snapshots.GetSize() - 1);
}

// Passes the member list itself; the other overload recognises it by its address and then skips
// the check for removed zones.
bool Interface::BeginTransaction(const Strova::Array<wchar_t>& name) { return BeginTransaction(name, m_zones); }

bool Interface::BeginTransaction(const Strova::Array<wchar_t>& name, const Strova::Array<ZoneRef>& zones)
{
    Strova::Reference<Zove::Internal::NetworkTransaction, false> transaction(
        &m_engine.GetTopNetwork().AquireTransaction(name.GetView()));
    // Records left from an earlier transaction close here with their edits kept, so the snapshots
    // never mix two transactions.
    ReleaseSnapshots();
    const bool given = &zones != &m_zones;
    // The loop runs on a copy, so a change of the selection during it does no harm.
    const Strova::Array<ZoneRef> held(zones);
    for (const ZoneRef& z : held)
    {
        // Given zones removed since are left out.
        if (given && !IsHeld(*z)) continue;
        Snapshot snapshot;
        // The values taken here are the base of every relative edit until the transaction ends,
        // and the stored bytes are what a cancel restores.
        snapshot.record = z->Begin();
        snapshot.state.Set(*z);
        Strova::Data::Encoder encoder(snapshot.stored);
        z->Store(encoder);
        m_snapshots.Push(std::move(snapshot));
    }
    // False means that no zone was opened. InTransaction then stays false, and the plain setters
    // work on the selection.
    return m_snapshots.GetSize() != 0;
}

void Interface::EndTransaction() { ReleaseSnapshots(); }

void Interface::CancelTransaction()
{
    // Dropping the collected records alone would keep the edits with no step to undo them:
    // each zone gets its state of the start back first.
    for (Snapshot& s : m_snapshots)
    {
        // Goes to the zone of the snapshot, which need not be selected any more.
        Strova::Data::Decoder decoder(s.stored.GetView());
        s.state.zone->Restore(decoder);
    }
    Strova::Reference<Zove::Internal::NetworkTransaction, false> transaction(
        &m_engine.GetTopNetwork().AquireTransaction(Strova::ArrayViewOfType<const wchar_t>()));
    // Cancelled while the zones' records are still open; they close afterwards.
    transaction->Cancel();
    ReleaseSnapshots();
}

// ---- structural edits ----

Group& Interface::AddGroup(Zove::Transaction&)
{
    // The new group takes the focus, while the zone selection is not changed here.
    Group& group = Group::Create(GetSamplerComponent());
    SetFocus(group);
    return group;
}

void Interface::Discard(Zove::Transaction&, Group& group)
{
    // The group is cleared in either case, but it goes away itself only if another one remains, so
    // the engine keeps at least one group.
    Clear(group);
    if (GetSamplerComponent().groups.GetCount() >= 2) group.Discard(true);
}

Zone& Interface::AddZone(Zove::Transaction& transaction, Group& group, const DSP::Sample& sample, u8 lowKey,
                         u8 keyWidth, u8 rootKey)
{
    // The engine's stored state, the editor's selection among it, is taken as its record
    // closes: held open until the new zone is selected, so that a redo brings it back selected.
    Zove::Module::Transaction whole(m_engine, Strova::ArrayViewOfType<const wchar_t>(L"Add Zone"));
    BulkAction batch(*this);
    m_zones.Clear();
    // Qualified, because the unqualified name would find this member. The new zone ends up as the
    // only selected one, in the focused group.
    Zone& zone = OriscaX::AddZone(transaction, group, const_cast<DSP::Sample&>(sample));
    SetKeyRange(zone, rootKey, lowKey, keyWidth);
    SetFocus(group);
    m_zones.Push(ZoneRef(&zone));
    Notify(kZonesChanged);
    return zone;
}

void Interface::ClearSelection(Zove::Transaction&, bool removeEmptyGroups)
{
    BulkAction batch(*this);
    // The copy keeps the zones referenced after the selection is emptied, while they are discarded
    // one by one.
    const Strova::Array<ZoneRef> zones(m_zones);
    m_zones.Clear();
    for (const ZoneRef& z : zones)
        z->Discard();
    SamplerV3::Component& component = GetSamplerComponent();
    if (removeEmptyGroups)
    {
        // Empty groups are gathered first, since discarding one during the walk would change the
        // list being walked.
        Strova::Array<Group*> empty;
        for (Group* g = component.groups.GetFirst(); g; g = g->GetNext())
            if (g->zones.GetCount() == 0) empty.Push(g);
        for (Group* g : empty)
            g->Discard(true);
    }
    // With no group left, a fresh one is created and focused, because the selection needs a group.
    if (!component.groups.GetFirst()) SetFocus(Group::Create(component));
    Notify(kZonesChanged);
}

// ---- named group edits ----

void Interface::SetOutput(unsigned output)
{
    Strova::Array<wchar_t> name(Strova::MakeView(L"Set Output "));
    name.Push(SamplerV3::GetOutputLabel(output));
    Zove::Transaction transaction(m_engine, name.GetView());
    for (Group* g : SamplerV3::GetSelectedGroups(*this))
        g->SetOutput(u8(output));
}

void Interface::SetVoiceGroup(bool second, u16 value)
{
    Zove::Transaction transaction(m_engine, Strova::MakeView(L"Set Voice Group"));
    for (Group* g : SamplerV3::GetSelectedGroups(*this))
    {
        // The low half holds the first voice group and the high half the second. Only the chosen
        // half is replaced, group by group: 0x00020001 with second set and value 5 becomes 1 and
        // 5.
        const u32 pair = GetVoiceGroups(*g);
        u16 first = u16(pair & 0xFFFF), other = u16(pair >> 16);
        (second ? other : first) = value;
        SetVoiceGroups(*g, first, other);
    }
}

void Interface::SetGroup(Group& target)
{
    Zove::Transaction transaction(m_engine, Strova::MakeView(L"Reassign Group"));
    if (!target.IsPendingDeletion())
    {
        // Each zone moves by being written out, read into the target and discarded in its old
        // place, so the target receives new objects. Once the old ones are no longer held, Refresh
        // looks for replacements with the same tid.
        const Strova::Array<ZoneRef> zones(m_zones);
        for (const ZoneRef& z : zones)
        {
            Strova::Array<u8> bytes;
            Strova::Data::Encoder encoder(bytes);
            z->Encode(encoder);
            Strova::Data::Decoder decoder(bytes.GetView());
            Zone::Decode(target, decoder);
            z->Discard();
        }
    }
    SetFocus(target);
}

// ---- setters on the selected zones ----

// An open transaction's zones are the ones its records were opened on, even when the
// selection moved meanwhile (a played note focusing another zone).
template <class F> void Interface::ForEachZone(F&& edit)
{
    if (InTransaction())
    {
        // ForEachSnapshot sends the notification itself, hence the return.
        ForEachSnapshot([&edit](Zone& z, const ZoneState&) { edit(z); });
        return;
    }
    const Strova::Array<ZoneRef> zones(m_zones);
    for (const ZoneRef& z : zones)
        edit(*z);
    Notify(kZonesChanged);
}

template <class F> void Interface::ForEachSnapshot(F&& edit)
{
    // Without an open transaction there are no snapshots, and no zone is edited.
    for (Snapshot& s : m_snapshots)
        edit(*s.state.zone, s.state);
    Notify(kZonesChanged);
}

void Interface::SetRoot(int key)
{
    ForEachZone([key](Zone& z) { SetRootKey(z, key); });
}

void Interface::SetPitch(float semitones)
{
    // The range is three octaves either way.
    const float value = std::clamp(semitones, -36.0f, 36.0f);
    ForEachZone([value](Zone& z) { OriscaX::SetFloatProperty(z, kZonePitch, value); });
}

void Interface::SetFloatProperty(Strova::Key key, float value)
{
    ForEachZone([key, value](Zone& z) { OriscaX::SetFloatProperty(z, key, value); });
}

// 0 dB gives an amplitude of 1, and -12.04 dB gives about 0.25.
void Interface::SetGain(float decibels)
{
    // 1 / 6.0205281: the decibels of one doubling.
    const float amplitude = std::exp2(decibels * 0.16609839f);
    ForEachZone([amplitude](Zone& z) { OriscaX::SetFloatProperty(z, kZoneAmp, amplitude); });
}

void Interface::SetPan(float pan)
{
    const float value = std::clamp(pan, -1.0f, 1.0f);
    ForEachZone([value](Zone& z) { OriscaX::SetFloatProperty(z, kZonePan, value); });
}

// ---- edits relative to the snapshot ----

void Interface::EnableLoop(bool on)
{
    // A loop of at most one frame counts as not set up yet and gets the middle half of the trim: a
    // trim from 1000 with length 8000 gives a loop from 3000 with length 4000.
    ForEachSnapshot([on](Zone& z, const ZoneState&) {
        if (z.GetLoop().length <= 1)
        {
            const SamplerV3::FrameRange trim = z.GetTrim();
            z.SetLoop({Strova::s32(float(trim.start) + float(trim.length) * 0.25f), Strova::s32(float(trim.length) * 0.5f)});
        }
        z.EnableLoop(on);
    });
}

void Interface::SetLoopMode(bool flip, bool release)
{
    ForEachSnapshot([flip, release](Zone& z, const ZoneState&) { z.SetLoopMode(flip, release); });
}

void Interface::SetZoneStart(int value, bool velocity)
{
    // The far end stays put and at least one step remains. For keys from 48 with width 12, the end
    // is 60: value 55 gives low 55 and width 5, value 80 gives low 59 and width 1.
    const int v = std::clamp(value, 0, 127);
    ForEachSnapshot([v, velocity](Zone& z, const ZoneState& s) {
        const int low = velocity ? s.velocityLow : s.keyLow;
        const int end = low + (velocity ? s.velocityWidth : s.keyWidth);
        const int newLow = v < end ? v : end - 1;
        if (velocity)
            SetKeyVelRange(z, s.keyLow, s.keyWidth, newLow, end - newLow);
        else
            SetKeyVelRange(z, newLow, end - newLow, s.velocityLow, s.velocityWidth);
    });
}

void Interface::SetZoneEnd(int value, bool velocity)
{
    // The value is the last key or velocity included. From low 48, value 59 gives width 12, and
    // value 40 gives width 1.
    const int v = std::clamp(value, 0, 127);
    ForEachSnapshot([v, velocity](Zone& z, const ZoneState& s) {
        const int low = velocity ? s.velocityLow : s.keyLow;
        const int width = v < low ? 1 : v + 1 - low;
        if (velocity)
            SetKeyVelRange(z, s.keyLow, s.keyWidth, low, width);
        else
            SetKeyVelRange(z, low, width, s.velocityLow, s.velocityWidth);
    });
}

void Interface::IncRegion(int dKeyLow, int dKeyWidth, int dVelocityLow, int dVelocityWidth, int dRoot)
{
    // The differences count from the start of the drag, not from the last call: a drag that
    // reports 2 and then 3 ends 3 away. No limits are applied here.
    ForEachSnapshot([=](Zone& z, const ZoneState& s) {
        SetRootKey(z, s.rootKey + dRoot);
        SetKeyVelRange(z, s.keyLow + dKeyLow, s.keyWidth + dKeyWidth, s.velocityLow + dVelocityLow,
                       s.velocityWidth + dVelocityWidth);
    });
}

void Interface::SetZoneFade(int value, unsigned index)
{
    // Starts from the zone's present fades, so the other three bytes keep earlier edits. Index 2
    // with value 9 turns 0x04030201 into 0x04090201; an index of 4 or more changes no byte.
    ForEachSnapshot([value, index](Zone& z, const ZoneState&) {
        u32 word = GetKeyVelFade(z);
        if (index < 4) word = (word & ~(0xFFu << (8 * index))) | (u32(value) & 0xFF) << (8 * index);
        SetKeyVelFade(z, int(word & 0xFF), int(word >> 8 & 0xFF), int(word >> 16 & 0xFF), int(word >> 24));
    });
}

void Interface::IncFade(int d0, int d1, int d2, int d3)
{
    // Unlike SetZoneFade, this adds to the fades of the snapshot, so repeated calls do not pile
    // up.
    ForEachSnapshot([=](Zone& z, const ZoneState& s) {
        SetKeyVelFade(z, s.fades[0] + d0, s.fades[1] + d1, s.fades[2] + d2, s.fades[3] + d3);
    });
}

void Interface::SetTrim(bool loop, int start, int length)
{
    ForEachSnapshot([=](Zone& z, const ZoneState& s) {
        if (loop)
        {
            z.SetLoop({start, length});
            return;
        }
        // The trim goes first, so that the loop is applied against the new bounds.
        z.SetTrim({start, length});
        // A loop squeezed by a narrower trim comes back when the drag widens it again.
        z.SetLoop(s.loop);
    });
}

void Interface::SetFade(float value, bool loopCrossfade)
{
    ForEachSnapshot([=](Zone& z, const ZoneState&) {
        if (loopCrossfade)
            z.SetLoopXFade(value);
        else
            z.SetFadeOut(value);
    });
}
} // namespace OriscaX
