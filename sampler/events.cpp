/*
 * Carries commands from the main thread to the audio thread and turns events into calls on the
 * note map. Commands pass through a ring of atomic indices, with a main-thread queue behind it for
 * overflow. Dispatch picks a handler by event type; the handlers update the keyboard state and
 * remember which map started each key or group, so that a release reaches that map even after the
 * current one has changed. SetCurrentMap must run before clock, note-on or group trigger events,
 * because their handlers use the current map.
 */
#include "sampler/events.h"

#include "sampler/group.h"

#include <algorithm>

namespace Sampler
{
// ---- command ring ----

void CommandRing::Post(const Zove::ControlEvent& command)
{
    // Older waiting posts move in first, and a new one enters the ring directly only if none are
    // left, so commands keep their order.
    Flush();
    if (GetWaiting() == 0 && GetUnread() < kSize)
    {
        const u32 write = m_write.load(std::memory_order_relaxed);
        m_entries[write % kSize] = command;
        // The release store publishes the entry written just above; the reader's acquire load of
        // the index then sees it whole. Both indices run on without being reduced: with write 10
        // and read 4, six entries are unread and the next goes into slot 10 % 8 = 2.
        m_write.store(write + 1, std::memory_order_release);
        return;
    }
    // No entry is free: an unread command is never overwritten; this one waits its turn.
    m_waiting.Push(command);
}

void CommandRing::Flush()
{
    while (GetWaiting() != 0 && GetUnread() < kSize)
    {
        const u32 write = m_write.load(std::memory_order_relaxed);
        m_entries[write % kSize] = m_waiting[m_waitingHead++];
        m_write.store(write + 1, std::memory_order_release);
    }
    // Taken posts stay in the array behind the head until the last one is gone, which saves
    // shifting the rest at each step.
    if (m_waitingHead == m_waiting.GetSize())
    {
        m_waiting.Clear();
        m_waitingHead = 0;
    }
}

void CommandRing::DropWaiting(u32 n)
{
    m_waitingHead += std::min(n, GetWaiting());
    if (m_waitingHead == m_waiting.GetSize())
    {
        m_waiting.Clear();
        m_waitingHead = 0;
    }
}

void CommandRing::Drain(Zove::EventStream& stream)
{
    // The count is read once, so a command posted during the loop waits for the next drain.
    // Entries are marked read only after they are copied, as marking lets the main thread reuse
    // them.
    const u32 unread = GetUnread();
    for (u32 i = 0; i < unread; ++i)
        stream.Insert(GetUnreadAt(i));
    MarkRead(unread);
}

// ---- handlers ----

void Events::SetCurrentMap(Map& map)
{
    currentMap = &map;
    handlers[Zove::kEventClock] = (map.mode & 1) ? &OnEventClock<true> : &OnEventClock<false>;
}

void Events::SendOff(u32 key, const Zove::ControlEvent& event)
{
    Strova::Reference<Map, false>& owner = keyMaps[key];
    if (owner.IsNull()) return;
    Strova::Reference<Map, false> map;
    // The swap empties the key's slot before the call, so a second off for the same key does
    // nothing, and the local reference keeps the map alive until OnNoteOff returns.
    map.Swap(owner);
    map->OnNoteOff(map->GetGroups(), event);
}

template <bool kWantsClock> void Events::OnEventClock(Events& events, const Zove::Event& event)
{
    const auto& clock = static_cast<const Zove::ClockEvent&>(event);
    // The tempo hook runs only on a change and before clockPosition moves, so it still sees the
    // previous position.
    if (clock.tempo != events.tempo)
    {
        events.tempo = clock.tempo;
        events.OnTempoChangedRT();
    }
    events.clockPosition = clock.tick;
    if constexpr (kWantsClock)
    {
        Map& map = *events.currentMap;
        map.OnClock(map.GetGroups(), clock);
    }
}

template <> void Events::OnEventTrigger<false>(Events& events, const Zove::Event& event)
{
    const auto& note = static_cast<const Zove::ControlEvent&>(event);
    Keyboard& keys = events.keyboard;
    const u32 k = note.number & 127;
    // The held bit, not the velocity, says the key still sounds: a trigger may carry 0.
    if (keys.IsHeld(k) || keys.IsSustained(k))
    {
        // The choke carries the id of the earlier trigger, so it must be sent before triggerIds
        // and keyMaps are overwritten below.
        const Zove::ControlEvent choke(Zove::kEventChoke, note.time, events.triggerIds[k], static_cast<u16>(k), 0.0f);
        events.SendOff(k, choke);
    }
    Keyboard::Put(keys.held, k, true);
    keys.velocity[k].store(note.value, std::memory_order_relaxed);
    keys.Advance();
    // A key struck while the pedal is down is sustained from the start; otherwise any old sustain
    // bit is cleared.
    Keyboard::Put(keys.sustained, k, keys.IsPedalDown());
    events.triggerIds[k] = note.noteId;
    events.keyMaps[k] = events.currentMap;
    Map& map = *events.currentMap;
    map.OnNoteOn(map.GetGroups(), note);
}

template <> void Events::OnEventRelease<false>(Events& events, const Zove::Event& event)
{
    const auto& note = static_cast<const Zove::ControlEvent&>(event);
    Keyboard& keys = events.keyboard;
    const u32 k = note.number & 127;
    // Read before the held bit is cleared: a release for a key that is not held sends nothing.
    // With the pedal down the off is left to the pedal's lift, and the key keeps its map until
    // then.
    const bool sounding = keys.IsHeld(k);
    Keyboard::Put(keys.held, k, false);
    keys.velocity[k].store(0.0f, std::memory_order_relaxed);
    keys.Advance();
    if (!keys.IsPedalDown() && sounding)
    {
        const Zove::ControlEvent off(note.type, note.time, events.triggerIds[k], static_cast<u16>(k), 0.0f);
        events.SendOff(k, off);
    }
}

void Events::OnEventController(Events& events, const Zove::Event& event)
{
    const auto& control = static_cast<const Zove::ControlEvent&>(event);
    // Controllers 0 and 1 keep their number as index, 128 goes to index 2, and 64 is the pedal
    // handled below.
    switch (control.number)
    {
    case 0:
    case 1: events.controllers[control.number] = control.value; return;
    case 128: events.controllers[2] = control.value; return;
    case 64: break;
    default: return;
    }
    Keyboard& keys = events.keyboard;
    const bool down = control.value > 0.5f;
    // Only a crossing of 0.5 counts: 0.7 followed by 0.9 changes nothing, and exactly 0.5 is up.
    if (down == keys.IsPedalDown()) return;
    keys.pedal.store(down ? 1 : 0, std::memory_order_relaxed);
    if (down)
    {
        for (u32 w = 0; w < 2; ++w)
            keys.sustained[w].store(keys.held[w].load(std::memory_order_relaxed), std::memory_order_relaxed);
        return;
    }
    for (u32 w = 0; w < 2; ++w)
    {
        u64 bits = keys.sustained[w].load(std::memory_order_relaxed);
        while (bits)
        {
            // Bit 3 of word 1 is key 1 * 64 + 3 = 67. The next line clears the lowest set bit, so
            // the loop runs once per sustained key.
            const u32 k = w * 64 + static_cast<u32>(__builtin_ctzll(bits));
            bits &= bits - 1;
            // A key still held keeps sounding after the pedal lifts; its own release will send the
            // off.
            if (keys.IsHeld(k)) continue;
            const Zove::ControlEvent off(Zove::kEventNoteOff, control.time, events.triggerIds[k], static_cast<u16>(k),
                                         0.0f);
            events.SendOff(k, off);
        }
        keys.sustained[w].store(0, std::memory_order_relaxed);
    }
}

template <> void Events::OnEventTrigger<true>(Events& events, const Zove::Event& event)
{
    const auto& trigger = static_cast<const Zove::ControlEvent&>(event);
    const u16 id = trigger.noteId;
    Map& map = *events.currentMap;
    for (Group* group : map.groups)
    {
        if (GetGroupId(*group) != id) continue;
        // Only ids the map holds get an entry: the table's room is made at refresh for them.
        PlayedGroup* entry = events.playedGroups.SearchValue(id);
        if (!entry) entry = &events.playedGroups.Insert(id, PlayedGroup{});
        map.OnTriggerGroup(*group, trigger);
        entry->map = events.currentMap;
        entry->group = group;
        return;
    }
}

template <> void Events::OnEventRelease<true>(Events& events, const Zove::Event& event)
{
    const auto& release = static_cast<const Zove::ControlEvent&>(event);
    const Strova::s32 at = events.playedGroups.Search(release.noteId);
    if (at < 0) return;
    // The entry is moved out and removed before the call, so the local reference alone keeps the
    // map alive through OnReleaseGroup, and a repeated release finds nothing.
    PlayedGroup played = std::move(events.playedGroups.GetValue(static_cast<u32>(at)));
    events.playedGroups.Remove(static_cast<u32>(at), 1);
    if (!played.map.IsNull() && played.group) played.map->OnReleaseGroup(*played.group, release);
}

void Events::OnEventPanic(Events& events, const Zove::Event&) { events.ChokeVoicesRT(); }

Events::Events()
{
    // Dispatch checks only the range of the type, so every slot needs a callable handler. The
    // clock slot stays on the null handler until SetCurrentMap chooses one.
    for (Handler& h : handlers)
        h = &OnEventNull;
    handlers[Zove::kEventNoteOn] = &OnEventTrigger<false>;
    handlers[Zove::kEventNoteOff] = &OnEventRelease<false>;
    handlers[Zove::kEventController] = &OnEventController;
    handlers[kEventAutomation] = &OnEventAutomation;
    handlers[kEventGroupTrigger] = &OnEventTrigger<true>;
    handlers[kEventGroupRelease] = &OnEventRelease<true>;
    handlers[kEventPanic] = &OnEventPanic;
    playedGroups.Reserve(2);
}

Events::~Events() = default;

template void Events::OnEventClock<false>(Events&, const Zove::Event&);
template void Events::OnEventClock<true>(Events&, const Zove::Event&);
} // namespace Sampler
