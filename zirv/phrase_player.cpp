/*
 * Turns a slice map into a table of zones keyed by tick and plays it from clock events. The
 * constructor fills the table, and a clock looks up one tick and starts the zone found there. The
 * loop player takes that tick from the event. The phrase player reads it through the pointer
 * current, which Jump aims at a note slot and Stop at a marker. Held slots form a list, newest
 * first, and their positions advance on the clock, so a released key can hand over to an older
 * one.
 */
#include "zirv/phrase_player.h"

#include "strova/system/base/atomic.h"
#include "zove/ext_in.h"
#include "zove/script_events.h"

#include <algorithm>
#include <cmath>

namespace Zirv
{
template <bool kPhrase, bool kRing, bool kLoops>
EngineImpl::Player<kPhrase, kRing, kLoops>::Player(EngineImpl& owner, const SliceMap& slices)
    : AbstractMap(owner, kPhrase ? 3 : 1)
{
    std::fill(std::begin(keyTable), std::end(keyTable), -1);
    for (u32 k = 0; k < 128; ++k)
        notes[k].key = k;
    lastGroup = owner.GetComponent().groups.GetFirst();
    double ticks = owner.GetNumBeats() * kTicksPerBeat;
    // A NaN would pass through the clamp below, so it is made 0 here and the loop then gets its
    // minimum of one tick, which keeps every later modulo by loopTicks defined.
    if (!std::isfinite(ticks) || ticks < 0.0) ticks = 0.0;
    const double trimLength = std::max<s32>(slices.trimLength, 1);
    // A loop cut less than a frame short of a whole tick (a file a frame short of its beats at
    // its tempo) takes that tick: one tick fewer and the loop drifts from the host every turn.
    loopTicks = static_cast<u32>(std::clamp(WholeWithinAFrame(ticks, trimLength), 1.0, 4294967295.0));
    for (const auto& item : slices.slices)
    {
        const Slice& slice = item.value;
        if (!(slice.flags & kSliceEnabled)) continue;
        // With 4 beats (1536 ticks) over a trim of 88200 frames, a slice 22050 frames in lands on
        // tick 384.
        const double offset = double(slice.start) - double(slices.trimStart) + double(slice.shift);
        // A tick before the trim start keeps its 32-bit pattern and is never reached.
        const double tick = std::trunc(std::clamp(offset * ticks / trimLength, -2147483648.0, 4294967295.0));
        // A negative double has no defined conversion to u32, so it goes through s32; the clamp
        // above keeps both casts in range.
        const u32 pattern = tick < 0.0 ? static_cast<u32>(static_cast<s32>(tick)) : static_cast<u32>(tick);
        phrase.Insert(pattern, CreateZone(slice));
    }
    if (!slices.slices.Empty()) lastGroup = slices.slices.GetValue(0).group.Get();
    if constexpr (!kPhrase && kLoops)
        if (auto* in = static_cast<Zove::ExtIn*>(Zove::RetrieveModule(owner.GetTopNetwork())))
        {
            hostPlaying = &in->playing;
            // Starting from the real state lets the first OnBlock notice a stop that came after
            // construction.
            wasPlaying = Strova::System::AtomicLoad(in->playing, Strova::System::kRelaxed);
        }
    // This runs once phrase is complete, because the table holds indices into it that a later
    // insert could shift. A disabled slice has no zone, so its key gets -1 and acts as a key
    // without a slice. If slices share a note, the last one visited decides.
    if constexpr (kPhrase)
        for (const auto& item : slices.slices)
        {
            const Slice& slice = item.value;
            if (slice.note > 127) continue;
            s32 found = -1;
            for (u32 i = 0; i < phrase.GetSize(); ++i)
                if (phrase.GetValue(i)->group.GetObject() == slice.group.GetObject()) found = static_cast<s32>(i);
            keyTable[slice.note] = found;
        }
}

template <bool kPhrase, bool kRing, bool kLoops> void EngineImpl::Player<kPhrase, kRing, kLoops>::ChokeLast()
{
    if (lastGroup) static_cast<Sampler::GroupImpl*>(lastGroup)->ChokeVoices(engine.Access());
}

// The old group must be choked before lastGroup is replaced, or the new slice's group would be
// choked and the old one left sounding.
template <bool kPhrase, bool kRing, bool kLoops> void EngineImpl::Player<kPhrase, kRing, kLoops>::Start(Zone& zone)
{
    if constexpr (kLoops)
        engine.GetComponent().ChokeVoicesRT();
    else
        ChokeLast();
    lastGroup = zone.group.Get();
    const u16 id = Zove::Detail::NewPacketID();
    StartSlice(zone, kPhrase ? static_cast<u16>(id | 0x8000) : id, velocity, false);
}

// Held notes stay linked and keep counting; only the pointer and the flag change, so OnClock
// starts nothing more.
template <bool kPhrase, bool kRing, bool kLoops> void EngineImpl::Player<kPhrase, kRing, kLoops>::Stop()
{
    current = &stoppedMarker;
    stopped = kNone;
}

template <bool kPhrase, bool kRing, bool kLoops>
bool EngineImpl::Player<kPhrase, kRing, kLoops>::StopWithoutSlice(s32 entry)
{
    if (entry >= 0) return false;
    Stop();
    if (!kRing) ChokeLast();
    engine.SetLastPlayedRt(nullptr);
    return true;
}

template <bool kPhrase, bool kRing, bool kLoops> bool EngineImpl::Player<kPhrase, kRing, kLoops>::Near(u32 tick) const
{
    // No clock has been followed yet: everything is far.
    if (comparisonPosition == kNone) return false;
    // The running position counts on past the loop: it is compared within the loop.
    const u32 position = comparisonPosition % loopTicks;
    // The distance is taken both ways round the loop: with 1536 ticks, tick 0 and position 1500
    // are 36 apart, not 1500, so no jump is made. A tick outside the loop skips the wrap, as
    // loopTicks - d could fall below zero.
    u32 d = tick > position ? tick - position : position - tick;
    if (tick < loopTicks) d = std::min(d, loopTicks - d);
    return d < kJumpDistance;
}

// Keeps a pointer to the position, not its value, so the argument must live in a note slot; the
// slot has to be linked as well, or OnClock would not advance it.
template <bool kPhrase, bool kRing, bool kLoops>
void EngineImpl::Player<kPhrase, kRing, kLoops>::Jump(const u32& position, Group& group)
{
    current = &position;
    stopped = 0;
    pendingJump = 1;
    engine.SetLastPlayedRt(&group);
}

// The note must not be in the list already, or its links would form a ring; callers unlink first.
template <bool kPhrase, bool kRing, bool kLoops> void EngineImpl::Player<kPhrase, kRing, kLoops>::Link(Note& note)
{
    note.prev = nullptr;
    note.next = heldHead;
    if (heldHead) heldHead->prev = &note;
    heldHead = &note;
    note.linked = true;
    ++heldCount;
}

// Does nothing for a note that is not linked, so handlers may call it without checking.
template <bool kPhrase, bool kRing, bool kLoops> void EngineImpl::Player<kPhrase, kRing, kLoops>::Unlink(Note& note)
{
    if (!note.linked) return;
    if (note.prev)
        note.prev->next = note.next;
    else
        heldHead = note.next;
    if (note.next) note.next->prev = note.prev;
    note.prev = note.next = nullptr;
    note.linked = false;
    --heldCount;
}

template <bool kPhrase, bool kRing, bool kLoops> void EngineImpl::Player<kPhrase, kRing, kLoops>::UnlinkAll()
{
    while (heldHead)
        Unlink(*heldHead);
}

template <bool kPhrase, bool kRing, bool kLoops>
void EngineImpl::Player<kPhrase, kRing, kLoops>::OnClock(Sampler::GroupList, const Zove::ClockEvent& event)
{
    if constexpr (!kPhrase)
    {
        const s32 i = phrase.Search(event.tick % loopTicks);
        if (i >= 0) Start(*phrase.GetValue(static_cast<u32>(i)));
    }
    else
    {
        // The lookup comes before the positions advance, so the slice a key jumped to sounds on
        // the very next clock.
        if (!stopped)
        {
            const s32 i = phrase.Search(*current % loopTicks);
            if (i >= 0) Start(*phrase.GetValue(static_cast<u32>(i)));
        }
        // The first clock after a jump leaves the comparison position as it was. Once stopped, a
        // clock copies the marker's all ones here, and Near then finds every tick far.
        if (pendingJump == 0) comparisonPosition = *current;
        pendingJump = 0;
        // All held notes move, not just the followed one. If A has run 100 ticks from 0 when B
        // takes over for 50, A resumes at 150.
        for (Note* note = heldHead; note; note = note->next)
            ++note->position;
    }
}

template <bool kPhrase, bool kRing, bool kLoops> void EngineImpl::Player<kPhrase, kRing, kLoops>::OnBlock()
{
    if constexpr (!kPhrase && kLoops)
    {
        if (!hostPlaying) return;
        const u32 playing = Strova::System::AtomicLoad(*hostPlaying, Strova::System::kRelaxed);
        if (wasPlaying && !playing) engine.GetComponent().ChokeVoicesRT();
        wasPlaying = playing;
    }
}

template <bool kPhrase, bool kRing, bool kLoops>
void EngineImpl::Player<kPhrase, kRing, kLoops>::OnNoteOn(Sampler::GroupList, const Zove::ControlEvent& event)
{
    if constexpr (kPhrase)
    {
        const u32 k = event.number & 0x7F;
        Note& slot = notes[k];
        slot.key = k;
        slot.level = event.value;
        Unlink(slot);
        Link(slot);
        // Set before the early returns, so even a key that does not jump changes the level of the
        // slices that follow.
        velocity = event.value;
        const s32 entry = keyTable[k];
        if (StopWithoutSlice(entry)) return;
        const u32 tick = phrase.GetKey(static_cast<u32>(entry));
        if (Near(tick)) return;
        slot.position = tick;
        Jump(slot.position, *phrase.GetValue(static_cast<u32>(entry))->group);
    }
}

template <bool kPhrase, bool kRing, bool kLoops>
void EngineImpl::Player<kPhrase, kRing, kLoops>::OnNoteOff(Sampler::GroupList, const Zove::ControlEvent& event)
{
    if constexpr (kPhrase)
    {
        const u32 k = event.number & 0x7F;
        for (Note* note = heldHead; note; note = note->next)
            if (note->key == k)
            {
                Unlink(*note);
                break;
            }
        // With the last key gone the sounding slice is choked whatever kRing says; ringing on
        // applies to keys without a slice.
        if (!heldHead)
        {
            Stop();
            ChokeLast();
            return;
        }
        // The audition slot names the key it stands for.
        const u32 key = heldHead->key & 0x7F;
        Note& h = notes[key];
        h.key = key;
        if (heldHead != &h)
        {
            Unlink(h);
            Link(h);
        }
        velocity = h.level;
        const s32 entry = keyTable[key];
        if (StopWithoutSlice(entry)) return;
        // Nearness is judged by the key's slice, but the jump goes to the position the note has
        // counted to since.
        if (Near(phrase.GetKey(static_cast<u32>(entry)))) return;
        Jump(h.position, *phrase.GetValue(static_cast<u32>(entry))->group);
    }
}

template <bool kPhrase, bool kRing, bool kLoops>
void EngineImpl::Player<kPhrase, kRing, kLoops>::OnTriggerGroup(Group& group, const Zove::ControlEvent&)
{
    if constexpr (kPhrase)
    {
        for (u32 i = 0; i < phrase.GetSize(); ++i)
        {
            if (phrase.GetValue(i)->group.GetObject() != &group) continue;
            const u32 tick = phrase.GetKey(i);
            if (Near(tick)) return;
            Note& slot = notes[kAuditionSlot];
            slot.position = tick;
            // Held keys are dropped so that the audition alone drives the phrase, and the slot may
            // itself still be linked from an earlier audition.
            UnlinkAll();
            Link(slot);
            Jump(slot.position, group);
            return;
        }
    }
}

template <bool kPhrase, bool kRing, bool kLoops>
void EngineImpl::Player<kPhrase, kRing, kLoops>::OnReleaseGroup(Group&, const Zove::ControlEvent&)
{
    if constexpr (kPhrase)
    {
        Stop();
        ChokeLast();
        UnlinkAll();
    }
}

// The bodies live in this source file, so other units can link only the combinations named here.
// kRing matters only to key handling, which the loop player ignores, hence no pair with it set.
template class EngineImpl::Player<false, false, false>;
template class EngineImpl::Player<false, false, true>;
template class EngineImpl::Player<true, false, false>;
template class EngineImpl::Player<true, false, true>;
template class EngineImpl::Player<true, true, false>;
template class EngineImpl::Player<true, true, true>;
} // namespace Zirv
