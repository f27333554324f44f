/*
 * Turns a player's stored patterns and live events into timed note events, and brings recorded
 * notes back into a pattern. OnRefresh picks one of sixteen routines by the component's flags and
 * pairs it with its process data. OnProcess then runs for each audio block: it drains the live
 * ring, follows the clock events, triggers the notes at each position and counts down those still
 * sounding. While recording it also fills a second ring, which OnClock empties into the current
 * pattern. The two rings carry free-running counters, so a reader that has fallen behind can tell
 * how much it has lost.
 */
#include "strova/system/base/atomic.h"
#include "engine/players/event_player.h"
#include "engine/players/event_player_private.h"
#include "quib/clock.h"
#include "zove/event_stream.h"
#include "zove/script_events.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace Tessaline::Engine
{
using namespace PlayerDetail;

namespace
{

// With Play off note-ons go out as null events, which receivers ignore; releases still go.
constexpr u8 kTriggerType[2] = {Zove::kEventNull, Zove::kEventNoteOn};

// A fresh 15-bit identifier from the counter every note producer shares.
u16 NextNoteId() { return Zove::Detail::NewPacketID(); }

// The player keeps its process data under this one address, a RecordingData included, so whoever
// looks it up must test the kind before casting to the derived type.
Strova::Address ProcessDataAddress()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<EventPlayer::ProcessData>(), Strova::Key(""));
}

Strova::Address ClockAddress()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Quib::Clock>(), Strova::Key(""));
}

// Called from OnProcess as the one writer of the recording ring, with OnClock as its reader. It
// does not wait for the reader: when sixteen events are outstanding the next one overwrites the
// oldest.
void Record(EventPlayer::ProcessData& data, u32 position, const Zove::Event& event)
{
    // The cast holds because OnRefresh supplies a RecordingData whenever it sets a routine for
    // flags with kRecording.
    auto& recording = static_cast<EventPlayer::RecordingData&>(data);
    const u32 w = Strova::System::AtomicLoad(recording.written, Strova::System::kRelaxed);
    // The counter runs on without being reset and its low four bits pick the slot, so count 17
    // goes to slot 1.
    EventPlayer::RecordingData::Slot& slot = recording.slots[w & 15];
    slot.position = position;
    // Reset first, because a shorter event fills just part of the slot and the rest would still be
    // the previous event's bytes.
    slot.event = Zove::ControlEvent();
    std::memcpy(static_cast<void*>(&slot.event), &event, event.length < 12 ? event.length : 12);
    // Release order makes the slot's contents visible before the new count; stored earlier, the
    // count could lead OnClock to a half-written slot.
    Strova::System::AtomicStore(recording.written, w + 1, Strova::System::kRelease);
}

// The index is read as four bits, one for each template argument: entry 5 has bits 1 and 4 set and
// is the routine with kLive and kThru.
template <u32... I> constexpr std::array<iComponent::ProcessFunction, 16> MakeTable(std::integer_sequence<u32, I...>)
{
    return {&EventPlayer::Private::OnProcess<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0>...};
}
} // namespace

iComponent::ProcessFunction EventPlayer::Private::GetRoutine(u8 flags)
{
    static constexpr std::array<iComponent::ProcessFunction, 16> kFunctions =
        MakeTable(std::make_integer_sequence<u32, 16>());
    // Further flag bits may be set beside the four that choose, so they are masked off: 0x13 gives
    // entry 3.
    return kFunctions[flags & 15];
}

// Handles one block in a fixed order: live events, then the incoming stream with its clocks, then
// the countdown over the rest of the block. The template arguments remove the branches a given set
// of flags does not need.
template <bool kLive, bool kRecording, bool kThru, bool kSong>
void EventPlayer::Private::OnProcess(iComponent::ProcessInfo& info)
{
    auto& player = static_cast<EventPlayer&>(*static_cast<Zove::Module*>(info.module));
    auto& data = *static_cast<ProcessData*>(info.processor);
    const auto& in = static_cast<const Zove::EventStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::EventStream&>(*info.outputs[0]);
    // One read serves the whole block, so the count, the index and the pattern taken below all
    // belong to the same list.
    DSP::ReferenceMT<PatternList>::Read list(player.m_list);
    // Cleared before the early return below, so that an empty list gives an empty stream and not
    // the last block's events.
    out.OnClear();

    if constexpr (kLive)
    {
        LiveRing& ring = *data.live;
        const u32 written = Strova::System::AtomicLoad(ring.written, Strova::System::kAcquire);
        // With written at 40 and read at 20, the check below moves read to 24 and the four oldest
        // events are lost. The unsigned difference stays right when the counters wrap.
        u32 read = player.m_liveRead;
        // Slots more than a ring behind were overwritten.
        if (written - read > 16) read = written - 16;
        while (read != written)
        {
            // A copy, since the identifier is filled in below and the slot itself is left as it
            // was queued.
            Zove::ControlEvent event = ring.slots[read & 15].event;
            ++read;
            // Keyboard notes come without an identifier: each note-on takes a fresh one, and
            // the release of its key the same.
            if (event.noteId == 0)
            {
                const u32 key = event.number & 127;
                // Pressing a key again replaces its stored identifier, so the next release without
                // one names the newer note.
                if (event.type == Zove::kEventNoteOn)
                    player.m_liveIds[key] = event.noteId = NextNoteId();
                else if (event.type == Zove::kEventNoteOff || event.type == Zove::kEventChoke)
                    event.noteId = player.m_liveIds[key];
            }
            out.Insert(event);
            // The live ring is drained before this block's clocks are read, so the event is
            // recorded at the position of the last clock of an earlier block.
            if constexpr (kRecording) Record(data, player.m_clockPosition, event);
        }
        // OnClock compares this count with the ring's written count to learn that the queued
        // events have gone out.
        Strova::System::AtomicStore(player.m_liveRead, read, Strova::System::kRelease);
    }

    // Reduced to 0 or 1 because it indexes both kTriggerType and m_playPositions.
    const u32 play = Strova::System::AtomicLoad(player.m_play->bits, Strova::System::kRelaxed) != 0 ? 1 : 0;
    const auto& patterns = list->GetValue();
    const u32 count = patterns.GetSize();
    // Returning here keeps the modulo below from dividing by zero; live events have already been
    // passed on.
    if (count == 0) return;
    u32 index = kSong ? (player.m_clockPosition >> 24) % count : Strova::System::AtomicLoad(player.m_current, Strova::System::kRelaxed) % count;
    Strova::System::AtomicStore(player.m_playingPattern, static_cast<u8>(index), Strova::System::kRelaxed);
    const Pattern* pattern = patterns[index].Get();

    // Notes whose remaining samples run out within delta are released; a note started at this
    // clock event (from index fresh on) is never released before its own trigger.
    auto countDown = [&](u32 delta, u32 base, u32 fresh, u32 floor)
    {
        // Walks backwards, so removing a note shifts only those already dealt with. With 100
        // samples left, a span of 64 leaves 36, and the next span of 64 releases the note 36
        // samples after its base.
        for (u32 i = player.m_hangingCount; i-- > 0;)
        {
            HangingNote& note = player.m_hanging[i];
            if (note.remaining >= delta)
            {
                // A note with exactly delta left stays with 0 and is released at the very start of
                // the next span that is not empty.
                note.remaining -= delta;
                continue;
            }
            u32 time = base + note.remaining;
            if (i >= fresh && time < floor) time = floor;
            out.Insert(Zove::ControlEvent(Zove::kEventNoteOff, static_cast<u16>(time), note.id, note.key, 0.0f));
            // The gap is closed by shifting rather than by moving the last note in, which keeps
            // the oldest at index 0, where the full-array case below looks for it.
            for (u32 j = i + 1; j < player.m_hangingCount; ++j)
                player.m_hanging[j - 1] = player.m_hanging[j];
            --player.m_hangingCount;
        }
    };

    // The offset in this block up to which the sounding notes have been counted down.
    u32 last = 0;
    for (u32 e = 0; e < in.GetCount(); ++e)
    {
        const Zove::Event& event = in.Get(e);
        // The length is tested before the cast below, so an event marked as a clock but too short
        // for one is treated like any other event.
        if (event.type != Zove::kEventClock || event.length < sizeof(Zove::ClockEvent))
        {
            if constexpr (kRecording || kThru) out.Insert(event);
            if constexpr (kRecording) Record(data, player.m_clockPosition, event);
            continue;
        }
        const auto& clock = static_cast<const Zove::ClockEvent&>(event);
        const u32 offset = clock.time;
        const float tempo = clock.tempo;
        // A tempo that is not positive and finite would divide by zero: the last one holds. A
        // new sample rate or resolution at the same tempo (a host switching rates) also counts.
        const float rate = player.m_sampleRate, resolution = player.m_tickResolution;
        if ((tempo != player.m_clockTempo || rate != player.m_clockRate || resolution != player.m_clockResolution) &&
            tempo > 0.0f && std::isfinite(tempo))
        {
            player.m_clockTempo = tempo;
            player.m_clockRate = rate;
            player.m_clockResolution = resolution;
            // A rate of 48000, a tempo of 2 and a resolution of 384 give 62.5, stored as 62. The
            // result is range-checked before the conversion, which is undefined for a value that
            // does not fit.
            const double spt = double(rate) / (double(tempo) * double(resolution));
            player.m_samplesPerTick = spt >= 0.0 && spt < 4294967295.0 ? static_cast<u32>(spt) : 0xFFFFFFFFu;
        }
        // The top 8 bits number the pattern in song mode and the low 24 bits are the position:
        // 0x02000180 means pattern 2, position 384.
        const u32 word = clock.tick;
        if constexpr (kSong)
        {
            index = (word >> 24) % count;
            Strova::System::AtomicStore(player.m_playingPattern, static_cast<u8>(index), Strova::System::kRelaxed);
            pattern = patterns[index].Get();
        }
        player.m_clockPosition = word & 0xFFFFFF;
        // Wraps the running position into the pattern, whose length must be at least 1.
        const u32 position = player.m_clockPosition % pattern->length;
        Strova::System::AtomicStore(player.m_playPositions[play], position, Strova::System::kRelaxed);
        out.Insert(clock);

        const u32 fresh = player.m_hangingCount;
        const auto& events = pattern->events;
        // Several events can share one time, so the loop runs on while the key equals the
        // position.
        for (u32 p = events.LowerBound(position); p < events.GetSize() && events.GetKey(p) == position; ++p)
        {
            const Event& note = events.GetValue(p);
            // The note and its later release carry the same identifier, kept in m_hanging until
            // then. The note is entered there with Play off as well.
            const u16 id = NextNoteId();
            out.Insert(Zove::ControlEvent(kTriggerType[play], static_cast<u16>(offset), id, note.note, note.value));
            if (player.m_hangingCount == kMaxHanging)
            {
                // Full: the oldest note ends now rather than the array growing here.
                const HangingNote& oldest = player.m_hanging[0];
                // Goes out before the shift below, because oldest refers to slot 0, which the
                // shift overwrites.
                out.Insert(Zove::ControlEvent(Zove::kEventNoteOff, static_cast<u16>(offset), oldest.id, oldest.key, 0.0f));
                for (u32 j = 1; j < kMaxHanging; ++j)
                    player.m_hanging[j - 1] = player.m_hanging[j];
                --player.m_hangingCount;
            }
            // Multiplied in 64 bits and capped: 62 samples per tick and a length of 96 give 5952,
            // while a product too large for 32 bits becomes the largest count.
            const Strova::u64 samples = Strova::u64(player.m_samplesPerTick) * note.length;
            player.m_hanging[player.m_hangingCount++] =
                HangingNote{id, note.note, samples < 0xFFFFFFFFull ? static_cast<u32>(samples) : 0xFFFFFFFFu};
        }
        // Covers the span from the previous clock to this one. The subtraction is unsigned, so
        // clocks must come in order of time.
        countDown(offset - last, last, fresh < player.m_hangingCount ? fresh : player.m_hangingCount, offset);
        last = offset;
    }
    // The remainder of the block after its last clock. Passing the full count as fresh means that
    // no note has its release moved to the floor, and a span of 0 releases nothing.
    countDown(info.frames > last ? info.frames - last : 0, last, player.m_hangingCount, last);
}

// Sets process and processor as a pair, because the recording routines cast the data to
// RecordingData. With unchanged flags both are left as the caller passed them.
void EventPlayer::Component::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor)
{
    if (flags == seen) return;
    seen = flags;
    EventPlayer& player = Owner();
    if (flags & kRecording)
    {
        // Still recording: the notes held and the events not yet taken stay with the same
        // data and clock. A fresh pair at every change (each key of the editor's keyboard sets
        // and clears the live flag) would drop every note held across it.
        Strova::Object* current = nullptr;
        player.OnQueryObject(ProcessDataAddress(), current);
        Strova::Object* running = nullptr;
        player.OnQueryObject(ClockAddress(), running);
        if (current && running && current->IsKindOf(RecordingData::kObjectType))
        {
            processor = current;
            process = Private::GetRoutine(flags);
            return;
        }
        Strova::Reference<Strova::Object> data(new (Heap()) RecordingData(player.m_live));
        // Kept on the player so that OnClock and a later refresh find the same object the audio
        // routine writes to.
        player.OnStoreObject(ProcessDataAddress(), Strova::Reference<Strova::Object>(data));
        processor = data;
        auto* clock = new (Heap()) Quib::Clock();
        // The player's store holds the clock from here on; the plain pointer serves just to start
        // it.
        player.OnStoreObject(ClockAddress(), Strova::Reference<Strova::Object>(clock));
        clock->Start_(&player, &OnClock);
    }
    else
    {
        // Replaces the recording data, so a note whose release has not been taken by now does not
        // reach the pattern.
        Strova::Reference<Strova::Object> data(new (Heap()) ProcessData(player.m_live));
        player.OnStoreObject(ProcessDataAddress(), Strova::Reference<Strova::Object>(data));
        processor = data;
        player.OnRemoveObject(ClockAddress());
    }
    process = Private::GetRoutine(flags);
}

// Takes the finished notes out of the recording ring and writes them to the current pattern, then
// drops the pending live flag once the audio side has caught up.
void EventPlayer::Component::OnClock(void* context)
{
    EventPlayer& player = *static_cast<EventPlayer*>(context);
    Strova::Object* found = nullptr;
    player.OnQueryObject(ProcessDataAddress(), found);
    if (!found) return;
    Component& component = *player.m_component;
    if (found->IsKindOf(RecordingData::kObjectType))
    {
        auto& recording = static_cast<RecordingData&>(*found);
        const u32 written = Strova::System::AtomicLoad(recording.written, Strova::System::kAcquire);
        // Slots more than sixteen behind have been overwritten: with read at 3 and written at 30,
        // reading goes on from 14.
        if (written - recording.read > 16) recording.read = written - 16;
        const u32 count = player.GetNumPattern();
        const u32 index = player.GetCurrent() % count;
        Pattern* work = nullptr;
        Pattern working;
        while (recording.read != written)
        {
            const RecordingData::Slot slot = recording.slots[recording.read & 15];
            ++recording.read;
            const u16 id = slot.event.noteId;
            if (slot.event.type == Zove::kEventNoteOn)
            {
                // A note-on waits here under its identifier until its release gives the length;
                // the same identifier again replaces the entry.
                recording.held.Retrieve(id) = RecordingData::Held::Item(id, slot.position, slot.event).value;
                continue;
            }
            if (slot.event.type != Zove::kEventNoteOff && slot.event.type != Zove::kEventChoke) continue;
            const Strova::s32 at = recording.held.Search(id);
            // A release whose note-on was not recorded, such as that of a key already down when
            // recording began, is passed over.
            if (at < 0) continue;
            if (!work)
            {
                // The pattern is copied at the first finished note, so a call that completes none
                // makes no edit.
                working = Pattern(player.GetPattern(index));
                work = &working;
            }
            const auto& held = recording.held.GetValue(static_cast<u32>(at));
            const u32 start = Strova::Get<0>(held);
            const Zove::ControlEvent& on = Strova::Get<1>(held);
            Event event;
            event.note = static_cast<u8>(on.number);
            event.time = start % work->length;
            // Start 400 and release 450 in a pattern of 384 give time 16 and length 50. A longer
            // span is cut to the pattern's length.
            const u32 span = slot.position - start;
            event.length = span < work->length ? span : work->length;
            event.value = on.value;
            work->AddEvent(event);
            recording.held.Remove(static_cast<u32>(at));
        }
        if (work)
        {
            // All notes finished in this call go into one transaction and so form a single edit.
            Zove::Transaction edit(player, Strova::ArrayViewOfType<const wchar_t>(L"Record Event"));
            player.SetPattern(index, std::move(working));
        }
    }
    if ((component.flags & kLivePending) &&
        Private::GetLiveRead(player) == Strova::System::AtomicLoad(player.m_live.written, Strova::System::kAcquire))
    {
        // This changes the flags, which OnRefresh compares with those it last saw before it picks
        // a routine again.
        component.flags &= ~kLivePending;
        player.MarkRecompile();
        Zove::Module::Notify(player, 0);
    }
}
} // namespace Tessaline::Engine
