/*
 * Turns the host's block of MIDI, transport and audio into the streams of the module's output
 * pins, and runs the tick clock from one of three sources: its own count, the host's position or
 * MIDI clock bytes. Main-thread calls change settings and mark a recompile; OnConnect then
 * snapshots the pins into a Data object and picks one of 32 specialised routines. OnPrepare runs
 * for the first block and puts that routine in its own place. Two rings with counters carry
 * transport states and MIDI words back to the main thread, where OnClock notifies the listeners.
 */
#include "strova/system/base/atomic.h"
#include "zove/ext_in.h"

#include "strova/core/library.h"
#include "strova/system/base/thread.h"
#include "strova/system/osx/osx_app.h"
#include "zove/core_network.h"
#include "zove/host_channels.h"
#include "zove/script_events.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace Zove
{
using Strova::u16;
using Strova::u32;
using Strova::u8;
using HostEvent = Strova::System::AudioPlugin::Event;

namespace Detail
{
// Read when OnConnect picks the routine: with external sync on, nonzero follows the host's
// position and zero follows MIDI clock bytes. A later change has no effect until the next compile.
u32 g_applicationType = 0;
} // namespace Detail

const Strova::ObjectClass ExtIn::kObjectType(&Module::kObjectType, &Strova::RunTimeTypeIndex<ExtIn>::value, "Zove::ExtIn",
                                             Strova::Key("Zove::ExtIn"));

namespace
{
using Strova::Detail::Heap;
// Also used on samples per tick and on products of tempo and rate, since NaN, infinity, zero and
// negative values would all stall or break the tick loop.
bool IsTempo(double value) { return std::isfinite(value) && value > 0.0; }
// How far, in ticks, a host position may lie from a tick and still be on it.
constexpr double kOnTick = 1e-6;
// How far, in ticks, a playing host may drift from the clock's count (a tempo ramp followed one
// block tempo at a time) before a new position is taken as a jump (a locate, a loop).
constexpr double kDriftTicks = 8.0;
// The main thread's last word on where the own clock stands, for the audio thread to take:
// the tick in the low half.
constexpr Strova::u64 kPositionRequested = 1ull << 63;
// Both flags lie above the 32 bits of the tick, so a request for tick 0 still differs from the
// plain 0 that means no request.
constexpr Strova::u64 kRestartRequested = 1ull << 62;

// As long as no main thread has been recorded, any thread counts as the main one.
bool OnMainThread()
{
    return Strova::kMainThreadID == nullptr || Strova::System::GetThreadID() == Strova::kMainThreadID;
}
} // namespace

// The audio-thread side, and what compilation hands it.
class ExtIn::Private
{
public:
    // A copy of the pin settings made by OnConnect for one compile. Later edits of the pins leave
    // the running block's filters alone until the next compile delivers a new Data.
    class Data : public Strova::Object
    {
    public:
        Strova::Array<u32> filters;
        // Has one slot per event pin, so gathering the matching streams in a block needs no
        // allocation.
        Strova::Array<EventStream*> scratch;
        u32 audioPins = 0;
        Strova::Reference<Estimator, false> estimator;
    };

    // The streams one event goes to.
    struct Destinations
    {
        // Borrowed, not owned. With filters on it points at the scratch array, which the next
        // lookup of destinations overwrites, so a Destinations must be used up before another is
        // made.
        EventStream** streams;
        u32 count;
        void Insert(const Event& event) const
        {
            for (u32 i = 0; i < count; ++i)
                streams[i]->Insert(event);
        }
    };
    using Converter = void (*)(ExtIn& module, const HostEvent& event, u32 channel, const Destinations& to);

    static constexpr float kRcp127 = 1.0f / 127.0f;

    static u32 Port(const HostEvent& e) { return e.GetIndex(); }
    // The MIDI bytes sit in the upper word, status lowest. A note-on for channel index 1, key 60,
    // velocity 100 reads 0x643C91 after the shift by 32: status 0x91, then 0x3C, then 0x64.
    static u8 Status(const HostEvent& e) { return static_cast<u8>(e.bits >> 32); }
    static u8 Data1(const HostEvent& e) { return static_cast<u8>(e.bits >> 40) & 0x7F; }
    static u8 Data2(const HostEvent& e) { return static_cast<u8>(e.bits >> 48) & 0x7F; }
    static u16 Time(const HostEvent& e) { return static_cast<u16>(e.GetOffset()); }
    // Port 1, channel 2, key 60 gives 0x0001023C, so equal keys on different channels or ports are
    // held as separate notes.
    static u32 NoteKey(const HostEvent& e, u32 channel) { return Port(e) << 16 | channel << 8 | Data1(e); }

    static void ProcessNull(ExtIn&, const HostEvent&, u32, const Destinations&) {}

    static void Trigger(ExtIn& m, const HostEvent& e, const Destinations& to, u32 channel, u8 note, u8 velocity)
    {
        const u32 key = Port(e) << 16 | channel << 8 | note;
        // A key that is already down keeps its first id and sends nothing, so one release is
        // enough to end it.
        if (m.heldNotes.Search(key) >= 0) return;
        // Growing would allocate here: a strike past every key of a port's channels is refused.
        if (m.heldNotes.GetSize() >= kHeldNotesCapacity) return;
        // The set top bit keeps ids within 0x8000 to 0xFFFF, never the 0 that controller and
        // program events carry.
        const u16 id = static_cast<u16>(Detail::NewPacketID() | 0x8000);
        m.heldNotes.Insert(key, id);
        to.Insert(ControlEvent(kEventNoteOn, Time(e), id, note, velocity * kRcp127));
    }

    static void Release(ExtIn& m, const HostEvent& e, u32 channel, const Destinations& to)
    {
        const Strova::s32 found = m.heldNotes.Search(NoteKey(e, channel));
        // A release without a held note sends nothing. This covers strikes that Trigger refused
        // and notes already ended by controller 123.
        if (found < 0) return;
        // The id must be read before Remove, which takes the entry away and leaves the index
        // pointing at something else.
        const u16 id = m.heldNotes.GetValue(static_cast<u32>(found));
        m.heldNotes.Remove(static_cast<u32>(found));
        to.Insert(ControlEvent(kEventNoteOff, Time(e), id, Data1(e), 0.0f));
    }

    template <bool kOn> static void ProcessNote(ExtIn& m, const HostEvent& e, u32 channel, const Destinations& to)
    {
        // MIDI lets a note-on with velocity 0 stand for a note-off, so 0x90 60 0 takes the release
        // path.
        if (kOn && Data2(e) != 0)
            Trigger(m, e, to, channel, Data1(e), Data2(e));
        else
            Release(m, e, channel, to);
    }

    static void ProcessPolyphonicAfterTouch(ExtIn& m, const HostEvent& e, u32 channel, const Destinations& to)
    {
        const Strova::s32 found = m.heldNotes.Search(NoteKey(e, channel));
        if (found < 0) return;
        to.Insert(ControlEvent(kEventNoteAftertouch, Time(e), m.heldNotes.GetValue(static_cast<u32>(found)), Data1(e),
                               Data2(e) * kRcp127));
    }

    static void ProcessControlChange(ExtIn& m, const HostEvent& e, u32 channel, const Destinations& to)
    {
        const u8 number = Data1(e);
        // Controller 0 is where pitch bend travels.
        if (number == 0) return;
        // Controller 123 is MIDI's all notes off: it becomes one note-off for each held key of
        // this port and channel, and is not passed on as a controller.
        if (number != 123)
        {
            to.Insert(ControlEvent(kEventController, Time(e), 0, number, Data2(e) * kRcp127));
            return;
        }
        const u32 prefix = Port(e) << 16 | channel << 8;
        // Runs from the end so that removing entry i cannot shift an entry that is still to be
        // visited.
        for (u32 i = m.heldNotes.GetSize(); i-- > 0;)
        {
            const u32 key = m.heldNotes.GetKey(i);
            // Masks off the key number, leaving port and channel to compare.
            if ((key & 0xFFFFFF00u) != prefix) continue;
            to.Insert(ControlEvent(kEventNoteOff, Time(e), m.heldNotes.GetValue(i), static_cast<u16>(key & 0xFF), 0.0f));
            m.heldNotes.Remove(i);
        }
    }

    static void ProcessProgramChange(ExtIn&, const HostEvent& e, u32, const Destinations& to)
    {
        to.Insert(ControlEvent(kEventProgramChange, Time(e), 0, Data1(e), 0.0f));
    }

    static void ProcessChannelAftertouch(ExtIn&, const HostEvent& e, u32, const Destinations& to)
    {
        // Channel pressure travels as controller 128, one above the 7-bit range, so it cannot be
        // mistaken for a controller the host sent.
        to.Insert(ControlEvent(kEventController, Time(e), 0, 128, Data1(e) * kRcp127));
    }

    // Two 7-bit halves, low first; the centre 0x2000 reads as 0.
    static void ProcessPitchBend(ExtIn&, const HostEvent& e, u32, const Destinations& to)
    {
        // The ends are uneven: 0 gives -1.0, while the largest value, 16383, gives 8191 / 8192,
        // just short of 1.0.
        const u32 v = u32(Data1(e)) | u32(Data2(e)) << 7;
        to.Insert(ControlEvent(kEventController, Time(e), 0, 0, static_cast<float>(Strova::s32(v) - 8192) * (1.0f / 8192.0f)));
    }

    // Indexed by the upper four bits of the status byte. Values below 8 are not status bytes, and
    // row 15 holds system messages; MidiClock reads the clock bytes among them on its own pass.
    static constexpr Converter kMidiToEvent[16] = {
        &ProcessNull,          &ProcessNull,          &ProcessNull,          &ProcessNull,
        &ProcessNull,          &ProcessNull,          &ProcessNull,          &ProcessNull,
        &ProcessNote<false>,   &ProcessNote<true>,    &ProcessPolyphonicAfterTouch, &ProcessControlChange,
        &ProcessProgramChange, &ProcessChannelAftertouch, &ProcessPitchBend, &ProcessNull,
    };

    static void RecalculateTempo(ExtIn& m)
    {
        if (!(m.tempo > 0.0f)) return;
        // Tempo is in beats per second. At 48000 Hz, 96 ticks per beat and tempo 2, a tick lasts
        // 48000 / 96 / 2 = 250 samples.
        const double spt = m.sampleRate * m.beatsPerTick / m.tempo;
        if (!IsTempo(spt)) return;
        // The part of a tick still to go keeps its share of the tick at the new rate.
        if (IsTempo(m.samplesPerTick)) m.tickPhase *= spt / m.samplesPerTick;
        m.samplesPerTick = spt;
        m.Publish();
    }

    struct Clock
    {
        EventStream** streams;
        u32 count;
        EventStream* fallback;
        void Emit(const ClockEvent& event) const
        {
            // Clock records go to each event pin whatever its filter, since ticks belong to no
            // port or channel.
            for (u32 i = 0; i < count; ++i)
                streams[i]->Insert(event);
            if (fallback) fallback->Insert(event);
        }
    };

    static void EmitTicks(ExtIn& m, u32 frames, const Clock& clock, u32& position, double& phase)
    {
        // A step that is not positive would never leave the block.
        if (!(m.samplesPerTick > 0.0) || !std::isfinite(m.samplesPerTick)) return;
        const double step = TickStep(m.samplesPerTick);
        // The phase is the distance in samples from the block's start to the next tick. With phase
        // 100, step 250 and 512 frames, ticks fall at 100 and 350 and the phase ends at 600; the
        // caller takes off the 512, leaving 88 for the next block.
        while (phase < frames)
        {
            clock.Emit(ClockEvent(static_cast<u16>(phase), m.tempo, position));
            m.lastTick = position++;
            phase += step;
        }
    }

    // The main thread moves the own clock while a block may be running: the block's own advance,
    // stored after, would undo it, so the block takes the last request once it has stored.
    static void TakePositionRequest(ExtIn& m, u32 from, double phase)
    {
        using namespace Strova::System;
        // Taking and clearing in one exchange applies a request at most once, and one that arrives
        // just afterwards waits for the next block.
        const Strova::u64 request = AtomicExchange(m.positionRequest, Strova::u64(0), kAcquire);
        if ((request & kPositionRequested) == 0) return;
        const u32 tick = static_cast<u32>(request);
        // A restart stores the tick and the phase separately, so a block can begin with the new
        // tick and the old phase. That is why the test below also looks at the phase.
        const bool restart = (request & kRestartRequested) != 0;
        // The block began where the request put the clock: its advance stands.
        if (from == tick && (!restart || phase == 0.0)) return;
        AtomicStore(m.songPosition, tick, kRelaxed);
        // Without a restart the phase the block just stored is kept: the tick number jumps, but
        // the spacing of the ticks goes on undisturbed.
        if (restart) AtomicStore(m.tickPhase, 0.0, kRelaxed);
    }

    static void OwnClock(ExtIn& m, u32 frames, const Clock& clock)
    {
        using namespace Strova::System;
        // The block works on local copies and stores them once at the end. The starting values are
        // kept so that TakePositionRequest can tell whether this block already began from the
        // requested place.
        const u32 from = AtomicLoad(m.songPosition, kRelaxed);
        const double start = AtomicLoad(m.tickPhase, kRelaxed);
        u32 position = from;
        double phase = start;
        EmitTicks(m, frames, clock, position, phase);
        // Without a usable rate EmitTicks returned at once, and subtracting anyway would drive the
        // phase further below zero with each block.
        if (std::isfinite(m.samplesPerTick) && m.samplesPerTick > 0.0) phase -= frames;
        AtomicStore(m.songPosition, position, kRelaxed);
        AtomicStore(m.tickPhase, phase, kRelaxed);
        TakePositionRequest(m, from, start);
    }

    static void SetPlaying(ExtIn& m, bool play)
    {
        // Repeating the current state publishes nothing, so listeners hear only real starts and
        // stops.
        if (u32(play) == m.playing) return;
        m.playing = play;
        const double spt = m.sampleRate * m.beatsPerTick / m.tempo;
        // A tempo of 0 makes the quotient infinite or NaN; the previous rate then stays.
        if (IsTempo(spt)) m.samplesPerTick = spt;
        m.Publish();
    }

    static void FeedEstimator(ExtIn& m, Estimator& estimator, u32 clocks, u32 frames)
    {
        DSP::MovingAverage<double>& average = estimator.GetValue();
        // A clock with no earlier one in sight (the first, or one in the block of a start)
        // measures nothing.
        auto feed = [&](u32 interval)
        {
            if (interval == 0) return;
            average.Add(interval);
            if (m.estimatorFill < average.GetSize()) ++m.estimatorFill;
        };
        // The first interval counts whole blocks since the one that held the previous clock.
        // Further clocks in this block share its length evenly: two clocks in 512 frames add one
        // interval of 256. The average smooths out this coarse timing.
        feed(m.samplesSinceMidiClock);
        for (u32 i = 1; i < clocks; ++i)
            feed(frames / clocks);
        m.samplesSinceMidiClock = 0;
        if (m.estimatorFill == 0) return;
        // The mean over the intervals seen so far, not over a ring still holding zeros.
        const double mean = average.GetSum() / m.estimatorFill;
        // MIDI sends 24 clocks per beat, so beats per minute are 60 * rate / (24 * mean), which is
        // 2.5 * rate / mean. At 48000 Hz a mean of 1000 samples gives 120. Rounding to whole
        // numbers keeps small jitter from changing the tempo.
        double bpm = std::nearbyint(2.5 * m.sampleRate / mean);
        // Written as a negated comparison so that NaN enters the branch too; it becomes 360, while
        // a slow reading becomes 40.
        if (!(bpm >= 40.0)) bpm = std::isnan(bpm) ? 360.0 : 40.0;
        if (bpm > 360.0) bpm = 360.0;
        const float next = static_cast<float>(bpm / 60.0);
        if (next == m.tempo) return;
        m.tempo = next;
        m.samplesPerTick = m.sampleRate * m.beatsPerTick / (bpm / 60.0);
        m.Publish();
    }

    static void ProcessClock(ExtIn& m, u32 frames, const Clock& clock)
    {
        u16 last = 0;
        // Plays the ticks that the received clocks have earned, one rate step apart. When none are
        // owed the clock waits, so it cannot run ahead of its sender.
        while (m.tickPhase < frames && m.pendingTicks != 0)
        {
            last = static_cast<u16>(m.tickPhase);
            clock.Emit(ClockEvent(last, m.tempo, m.songPosition));
            m.lastTick = m.songPosition++;
            m.tickPhase += m.samplesPerTick;
            --m.pendingTicks;
        }
        // Ticks that did not fit are sent at the time of the last one, or at 0 if none fitted.
        // Nothing owed is carried over, so the song position keeps up with the clocks received.
        for (; m.pendingTicks != 0; --m.pendingTicks)
            clock.Emit(ClockEvent(last, m.tempo, m.songPosition++));
        // If the owed ticks ran out early, the phase is below the block length and would turn
        // negative; it is held at 0, so the next tick may sound at the start of a block.
        m.tickPhase = std::fmax(0.0, m.tickPhase - frames);
    }

    static void MidiClock(ExtIn& m, const Data& data, u32 frames, const Clock& clock)
    {
        u32 clocks = 0;
        for (u32 i = 0; i < m.hostEventCount; ++i)
        {
            const HostEvent& e = m.hostEvents[i];
            // From 0xF8 up are MIDI's single-byte real-time messages; their low three bits give 0
            // for clock, 2 for start, 3 for continue and 4 for stop.
            if (e.GetKind() != HostEvent::kMidi || Status(e) < 0xF8) continue;
            switch (Status(e) & 7)
            {
            case 0:
                // After a stop the factor is 0, so clocks that keep coming still feed the tempo
                // estimate but earn no ticks.
                m.pendingTicks += m.ticksPerMidiClock;
                ++clocks;
                break;
            // Start differs from continue only in returning to tick 0.
            case 2:
                m.songPosition = 0;
                [[fallthrough]];
            case 3:
                m.tickPhase = 0;
                // With 96 ticks per beat each MIDI clock is worth 4 ticks.
                m.ticksPerMidiClock = m.ticksPerBeat / 24;
                // Drops ticks earned by clocks that came earlier in this block, before the start.
                m.pendingTicks = 0;
                m.samplesSinceMidiClock = 0;
                SetPlaying(m, true);
                break;
            case 4:
                m.ticksPerMidiClock = 0;
                SetPlaying(m, false);
                break;
            default:
                break;
            }
        }
        // Must come before the block's frames are added, because the estimator measures up to the
        // start of this block. It also sets the rate that ProcessClock uses to place the ticks.
        if (clocks != 0 && !data.estimator.IsNull()) FeedEstimator(m, *data.estimator, clocks, frames);
        m.samplesSinceMidiClock += frames;
        ProcessClock(m, frames, clock);
    }

    static void HostClock(ExtIn& m, u32 frames, const Clock& clock)
    {
        const bool hostPlays = m.hostPlaying != 0;
        // A host tempo that is not a tempo keeps the last good one.
        const bool valid = IsTempo(m.hostTempo) && IsTempo(m.beatsPerTick * m.sampleRate / m.hostTempo);
        const float hostTempo = valid ? static_cast<float>(m.hostTempo) : m.tempo;
        // Where the clock stood when the host stopped says nothing of where it starts again.
        const bool starting = hostPlays && m.playing == 0;
        if (hostTempo != m.tempo || u32(hostPlays) != m.playing)
        {
            m.tempo = hostTempo;
            m.playing = hostPlays;
            if (valid)
            {
                const double spt = m.beatsPerTick * m.sampleRate / m.hostTempo;
                // The part of a tick still to go was counted at the old tempo: it lasts as long
                // in beats at the new one, or every later tick sounds off the host's beat.
                if (!starting && IsTempo(m.samplesPerTick)) m.tickPhase *= spt / m.samplesPerTick;
                m.samplesPerTick = spt;
            }
            m.Publish();
        }
        if (!hostPlays)
        {
            m.lastTick = 0xFFFFFFFFu;
            return;
        }
        if (!IsTempo(m.samplesPerTick)) return;
        // A count-in runs before beat 0: the position stays negative, so the first tick waits for
        // beat 0 instead of tick 0 sounding again at the start of every block until then.
        const double position = std::isfinite(m.hostPosition) ? m.hostPosition : m.expectedBeat;
        const double d = m.expectedBeat - position;
        // The clock runs freely while the host's position stays within one tick of the expected
        // beat. At 96 ticks per beat that is about 0.0104 beats: expecting 4.000 and hearing 4.005
        // changes nothing. A position that is not finite was replaced by the expected one, so it
        // does not force a new alignment.
        if (starting || !(-m.beatsPerTick <= d && d < m.beatsPerTick))
        {
            // The first tick of the block is the first one at or after the host's position: a
            // tick numbered below it would sound a tick late, and after a loop's wrap it would
            // repeat the tick that the block before already played past the loop's end. A
            // position a hair off a tick (as beats in a double give) is on that tick.
            const double t = m.ticksPerBeatReal * position;
            const double nearest = std::nearbyint(t);
            const double first = std::fmax(0.0, std::fabs(t - nearest) < kOnTick ? nearest : std::ceil(t));
            const double next = m.songPosition;
            m.expectedBeat = position;
            // With 250 samples per tick, t = 96.96 and the next tick 100, the first due tick is
            // 97. The clock is 3 ahead, so tick 100 waits (100 - 96.96) * 250 = 760 samples.
            if (!starting && first < next && next - first <= kDriftTicks)
            {
                // The clock ran ahead of a host that slowed down within the last blocks: the
                // next tick waits for the host to reach it instead of sounding again.
                m.tickPhase = (next - t) * m.samplesPerTick;
            }
            else
            {
                // Fallen behind a host that sped up: the ticks it has passed sound now, late,
                // rather than never (their notes and slices would be lost).
                if (!starting && first > next && first - next <= kDriftTicks)
                    while (m.songPosition < first)
                    {
                        clock.Emit(ClockEvent(0, m.tempo, m.songPosition));
                        m.lastTick = m.songPosition++;
                    }
                // The limit is tested before the cast, as converting a double beyond the range of
                // u32 is undefined.
                m.songPosition = first < 4294967295.0 ? static_cast<u32>(first) : 0xFFFFFFFFu;
                // For t = 96.96 tick 97 comes 0.04 * 250 = 10 samples into the block. In a
                // count-in at t = -96 tick 0 is 24000 samples away, so this block stays silent if
                // it is shorter.
                m.tickPhase = first > t ? (first - t) * m.samplesPerTick : 0.0;
            }
        }
        EmitTicks(m, frames, clock, m.songPosition, m.tickPhase);
        m.tickPhase -= frames;
        // Predicts the host's position at the next block: 512 frames at 250 samples per tick and
        // 96 ticks per beat add about 0.0213 beats.
        m.expectedBeat += m.beatsPerTick * frames / m.samplesPerTick;
    }

    // The flags are fixed at compile time, so each of the 32 versions holds only the branches it
    // needs. The clock runs before the notes are converted: streams keep arrival order at equal
    // times, so a tick comes before a host event at the same sample.
    template <bool kPlaying, bool kExternal, bool kPlugin, bool kListeners, bool kFilters>
    static void OnProcess(unsigned int frames, Core::Module::TProcessInfo<false>& info)
    {
        ExtIn& m = static_cast<ExtIn&>(*info.module);
        Data& data = static_cast<Data&>(*info.processData);
        // The outputs start with the event pins, one per filter; the audio pins follow from this
        // index on.
        const u32 pins = data.filters.GetSize();
        EventStream** streams = reinterpret_cast<EventStream**>(info.outputs);
        for (u32 i = 0; i < pins; ++i)
            streams[i]->OnClear();
        EventStream* fallback = static_cast<EventStream*>(m.defaultEvents.Get());
        if (m.defaultEvents.IsNull()) fallback = nullptr;
        if (fallback) fallback->OnClear();

        const Clock clock{streams, pins, fallback};
        if constexpr (kExternal && kPlugin)
            HostClock(m, frames, clock);
        else if constexpr (kExternal)
            MidiClock(m, data, frames, clock);
        else if constexpr (kPlaying)
            OwnClock(m, frames, clock);
        // Without the own clock running, the main thread's setters already hold.
        if constexpr (kExternal || !kPlaying)
            Strova::System::AtomicStore(m.positionRequest, Strova::u64(0), Strova::System::kRelaxed);

        auto destinations = [&]([[maybe_unused]] u32 port, [[maybe_unused]] u32 channel)
        {
            if constexpr (kFilters)
            {
                // Ports from 16 up have no bit: only pins taking every port hear them.
                const u32 pattern = (1u << channel) << 16 | (port < 16 ? 1u << port : 0xFFFFu);
                // A pin matches when its filter holds both the channel bit in the upper half and
                // the port bit in the lower. Port 1 with channel 2 asks for 0x00040002, which a
                // filter of 0x0004FFFF contains.
                u32 n = 0;
                for (u32 p = 0; p < pins; ++p)
                    if ((data.filters[p] & pattern) == pattern) data.scratch[n++] = streams[p];
                return Destinations{data.scratch.GetData(), n};
            }
            return Destinations{streams, pins};
        };

        // The voices of these notes were cut: the keys are free to strike again.
        if (m.releaseHeld)
        {
            m.releaseHeld = false;
            for (u32 i = m.heldNotes.GetSize(); i-- > 0;)
            {
                const u32 key = m.heldNotes.GetKey(i);
                const u16 note = static_cast<u16>(key & 0xFF);
                // Each note-off is routed by the note's own port and channel. It leaves at time 0
                // and before this block's MIDI is read, so a strike of the same key in this block
                // starts a new note.
                destinations(key >> 16, (key >> 8) & 0xFF)
                    .Insert(ControlEvent(kEventNoteOff, 0, m.heldNotes.GetValue(i), note, 0.0f));
                m.heldNotes.Remove(i);
            }
        }

        for (u32 i = 0; i < m.hostEventCount; ++i)
        {
            const HostEvent& e = m.hostEvents[i];
            if (e.GetKind() != HostEvent::kMidi) continue;
            const u32 channel = Status(e) & 15;
            kMidiToEvent[Status(e) >> 4](m, e, channel, destinations(Port(e), channel));
            if constexpr (kListeners)
            {
                // The word is stored before the counter is raised with release order, so a reader
                // that acquires the counter also sees the word.
                const u32 at = Strova::System::AtomicLoad(m.midiCounter, Strova::System::kRelaxed);
                Strova::System::AtomicStore(m.midiRing[at & 31], static_cast<u32>(e.bits >> 32), Strova::System::kRelaxed);
                Strova::System::AtomicFetchAdd(m.midiCounter, 1u, Strova::System::kRelease);
            }
        }

        for (u32 k = 0; k < data.audioPins && pins + k < info.numOutputs; ++k)
        {
            auto& stereo = static_cast<StereoStream&>(*info.outputs[pins + k]);
            // The copy stops at the shorter of the block and the stream's own buffer.
            const u32 n = frames < stereo.frames ? frames : stereo.frames;
            const float* left = 2 * k < m.inputChannels.GetSize() ? m.inputChannels[2 * k] : nullptr;
            const float* right = 2 * k + 1 < m.inputChannels.GetSize() ? m.inputChannels[2 * k + 1] : nullptr;
            if (n == 0) continue;
            // Audio pin k takes input channels 2k and 2k + 1. If either is absent, both sides are
            // zeroed, so no samples of an earlier block remain.
            if (left && right)
            {
                std::memcpy(stereo.left, left, n * sizeof(float));
                std::memcpy(stereo.right, right, n * sizeof(float));
            }
            else
            {
                std::memset(stereo.left, 0, n * sizeof(float));
                std::memset(stereo.right, 0, n * sizeof(float));
            }
        }
    }

    template <std::size_t... I> static constexpr std::array<ProcessFunction, sizeof...(I)> MakeTable(std::index_sequence<I...>)
    {
        // The bits of the index are, from the lowest, playing, external, plug-in, listeners and
        // filters. Entry 6 is therefore external plus plug-in and runs HostClock. OnConnect builds
        // its mask in the same order, and the two must change together.
        return {&OnProcess<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0, (I & 16) != 0>...};
    }
    static const std::array<ProcessFunction, 32> kRoutines;

    static void OnPrepare(unsigned int frames, Core::Module::TProcessInfo<false>& info)
    {
        ExtIn& m = static_cast<ExtIn&>(*info.module);
        // Skips words recorded before this compile took effect, so a new listener does not receive
        // old MIDI.
        Strova::System::AtomicStore(m.midiRead, Strova::System::AtomicLoad(m.midiCounter, Strova::System::kAcquire), Strova::System::kRelease);
        // Replaces itself in the process information, so later blocks go straight to the routine.
        info.processFunction = m.routine;
        m.routine(frames, info);
    }

    template <bool kTransport, bool kMidi> static void OnClock(void* user)
    {
        ExtIn& m = *static_cast<ExtIn*>(user);
        const bool transport = kTransport && m.transportSignal.GetFirst() != nullptr;
        const bool midi = kMidi && m.midiSignal.GetFirst() != nullptr;
        if (!transport && !midi)
        {
            // The listeners this callback was chosen for have gone; the compile asked for here
            // lets OnConnect drop the callback or choose another.
            m.MarkRecompile();
            return;
        }
        if constexpr (kTransport)
        {
            const u32 counter = Strova::System::AtomicLoad(m.transportCounter, Strova::System::kAcquire);
            if (m.transportRead != counter)
            {
                // Only the newest state is delivered; those published between two calls are passed
                // over. Publish writes the slot and then raises the counter, so at counter 5 the
                // latest state is in slot 4 & 3 = 0.
                const TransportState state = m.transportRing[(counter - 1) & 3];
                m.transportRead = counter;
                m.transportSignal.Notify(state.playing != 0, state.tempo);
            }
        }
        if constexpr (kMidi)
        {
            const u32 counter = Strova::System::AtomicLoad(m.midiCounter, Strova::System::kAcquire);
            u32 read = Strova::System::AtomicLoad(m.midiRead, Strova::System::kAcquire);
            while (read != counter)
            {
                const u32 word = Strova::System::AtomicLoad(m.midiRing[read & 31], Strova::System::kRelaxed);
                // The word is counted as read before the listener is called, so a call that leads
                // back here does not deliver it twice.
                Strova::System::AtomicStore(m.midiRead, ++read, Strova::System::kRelease);
                m.midiSignal.Notify(static_cast<unsigned int>(word));
            }
        }
    }

    // Bit 0 of the index stands for transport listeners and bit 1 for MIDI listeners, as OnConnect
    // composes it.
    static constexpr Strova::System::Common::Callback::Function kClocks[4] = {
        &OnClock<false, false>, &OnClock<true, false>, &OnClock<false, true>, &OnClock<true, true>};
};

const std::array<Core::Module::ProcessFunction, 32> ExtIn::Private::kRoutines =
    ExtIn::Private::MakeTable(std::make_index_sequence<32>());

ExtIn::ExtIn(Core::Network& network) : Module(network, Strova::Key("ExtIn"))
{
    m_class = &kObjectType;
    // Together with the size check in Trigger, this keeps inserting held notes on the audio thread
    // from allocating.
    heldNotes.Reserve(kHeldNotesCapacity);
    // Needs EventStream to be registered with the network beforehand; otherwise there is no
    // default stream and the ticks go to the pins alone.
    if (Core::StreamClass* entry = network.FindStreamClass(EventStream::kObjectType)) defaultEvents = entry->defaultStream.Get();
    EventPin first;
    first.pin = new (Heap()) PinOf<EventStream>(GetOwnAccess(), false);
    eventPins.Push(first);
    routine = Private::kRoutines[0];
    MarkRecompile();
}

// The clock callback holds a bare pointer to this module, so its listener is let go before any
// member is destroyed.
ExtIn::~ExtIn() { clockListener = &Strova::Detail::gNullObject; }

void ExtIn::RequestRecompile() { MarkRecompile(); }

void ExtIn::Publish()
{
    // The slot is filled first and the counter raised with release order after it, which is what
    // OnClock relies on when it reads the newest slot.
    const u32 at = Strova::System::AtomicLoad(transportCounter, Strova::System::kRelaxed);
    transportRing[at & 3] = TransportState{playing, tempo};
    Strova::System::AtomicFetchAdd(transportCounter, 1u, Strova::System::kRelease);
}

void ExtIn::EnableExternalSync(bool enable)
{
    externalSync = enable;
    Publish();
    // Which clock runs is part of the chosen routine, so the old source stays in use until the
    // recompile.
    RequestRecompile();
}

PinOf<EventStream>& ExtIn::AddEventPin()
{
    EventPin added;
    added.pin = new (Heap()) PinOf<EventStream>(GetOwnAccess(), false);
    eventPins.Push(added);
    for (u32 i = eventPins.GetSize(); i-- > 0;)
        eventPins[i].pin->SetIndex(GetOwnAccess(), 0);
    RequestRecompile();
    return *added.pin;
}

void ExtIn::RemoveEventPin()
{
    // All pins may be removed, the first included; the clock then reaches only the default stream,
    // if there is one.
    if (eventPins.Empty()) return;
    Core::Pin* pin = eventPins.GetLast().pin;
    eventPins.Remove(eventPins.GetSize() - 1);
    pin->Disconnect(GetOwnAccess());
    pin->Leave();
    MarkReparse();
    RequestRecompile();
}

void ExtIn::SetEventPinFilter(u32 index, bool byPort, u8 port, bool byChannel, u8 channel)
{
    if (index >= eventPins.GetSize()) return;
    EventPin& pin = eventPins[index];
    // The & 31 keeps the shift defined for any argument. Port 3 gives 0x0008; without a port
    // filter all 16 bits are set.
    pin.portMask = byPort ? static_cast<u16>(1u << (port & 31)) : u16(0xFFFF);
    pin.channelMask = byChannel ? static_cast<u16>(1u << (channel & 31)) : u16(0xFFFF);
    RequestRecompile();
}

void ExtIn::Play(bool play)
{
    // Under external sync the audio thread sets the playing state from the host or from MIDI, so
    // this call is ignored.
    if (externalSync) return;
    Private::SetPlaying(*this, play);
    // The own clock is compiled into the routine only while playing, so it starts and stops with
    // the recompile.
    RequestRecompile();
}

void ExtIn::SetBPS(double bps)
{
    if (externalSync || !IsTempo(bps) || static_cast<float>(bps) == tempo) return;
    const double spt = sampleRate * beatsPerTick / bps;
    // A finite double can still become 0 or infinity as a float, so the narrowed value is tested
    // as well. Nothing is stored until every test has passed.
    if (!IsTempo(spt) || !IsTempo(static_cast<float>(bps))) return;
    tempo = static_cast<float>(bps);
    samplesPerTick = spt;
    Publish();
}

void ExtIn::Restart()
{
    if (externalSync) return;
    using namespace Strova::System;
    // The direct stores are enough while the own clock is not running; the request after them
    // serves a block that is already under way and would store its own advance over them.
    AtomicStore(songPosition, 0u, kRelaxed);
    AtomicStore(tickPhase, 0.0, kRelaxed);
    AtomicStore(positionRequest, kPositionRequested | kRestartRequested, kRelease);
}

void ExtIn::SetSongPosition(u32 tick)
{
    if (externalSync) return;
    using namespace Strova::System;
    AtomicStore(songPosition, tick, kRelaxed);
    // Leaves out the restart flag, so the phase within the current tick is kept.
    AtomicStore(positionRequest, kPositionRequested | tick, kRelease);
}

void ExtIn::SetIO(Core::Access&, u32 channels)
{
    // Remembered so that a change of buffer size can set up the same number of channels again.
    m_channels = channels;
    Detail::SetHostChannels(*this, audioPins, false, channels, inputChannels, silence.GetData());
}

void ExtIn::AttachTransportListener(Strova::SignalListener<bool, float>& listener)
{
    listener.Connect(transportSignal);
    listener.SetIndex(0);
    // The recompile is what installs the clock callback and selects a routine that records MIDI;
    // until then the listener hears nothing.
    RequestRecompile();
}

void ExtIn::AttachMidiListener(Strova::SignalListener<unsigned int>& listener)
{
    listener.Connect(midiSignal);
    listener.SetIndex(0);
    RequestRecompile();
}

void ExtIn::SetHostEvents(const Strova::System::AudioPlugin::EventBuffer& buffer)
{
    hostPlaying = buffer.playing;
    hostTempo = buffer.tempo;
    hostPosition = buffer.position;
    // The events are not copied, so the host's buffer must stay valid until the block has been
    // processed.
    hostEvents = buffer.events;
    hostEventCount = buffer.events ? buffer.count : 0;
}

void ExtIn::SetInputChannel(u32 index, const float* samples)
{
    // A null pointer is replaced by the silence buffer, so the channel still has samples to copy.
    // An index past the channels is ignored.
    if (index < inputChannels.GetSize()) inputChannels[index] = samples ? samples : silence.GetData();
}

void ExtIn::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    if (key == kSampleRate)
    {
        // Compared before the new rate is stored. The notes are released by the next block on the
        // audio thread, which is where their events are sent.
        if (value.AsFloat() != sampleRate && heldNotes.GetSize() != 0) releaseHeld = true;
        sampleRate = value.AsFloat();
        Private::RecalculateTempo(*this);
    }
    else if (key == kPPQ)
    {
        ticksPerBeat = value.AsUnsigned();
        ticksPerBeatReal = ticksPerBeat;
        // Zero ticks per beat make this infinite; RecalculateTempo then refuses the result and
        // keeps the previous rate.
        beatsPerTick = 1.0 / ticksPerBeatReal;
        Private::RecalculateTempo(*this);
    }
    else if (key == kBufferSize)
    {
        silence.SetSize(0);
        silence.SetSize(value.AsUnsigned());
        // Resizing can move the silence buffer while input channels still point into it, so they
        // are set up again.
        SetIO(GetOwnAccess(), m_channels);
    }
}

void ExtIn::OnConnect(Strova::Flags<u8>, TProcessInfo<true>& info)
{
    const bool transport = transportSignal.GetFirst() != nullptr;
    const bool midi = midiSignal.GetFirst() != nullptr;
    bool listening = false;
    // The callback is created only on the main thread; a compile elsewhere runs without listeners.
    if (OnMainThread() && (transport || midi))
    {
        clockListener = Strova::System::CreateListener(Strova::System::kNotificationClock, this,
                                                       Private::kClocks[(transport ? 1 : 0) | (midi ? 2 : 0)])
                            .Get();
        listening = true;
    }
    else
        clockListener = &Strova::Detail::gNullObject;

    auto* data = new (Heap()) Private::Data();
    data->filters.SetSize(eventPins.GetSize());
    data->scratch.SetSize(eventPins.GetSize());
    u32 all = 0xFFFFFFFFu;
    for (u32 i = 0; i < eventPins.GetSize(); ++i)
    {
        data->filters[i] = eventPins[i].GetFilter();
        // Stays all ones only if no pin narrows its filter. One pin limited to channel 0 leaves
        // 0x0001FFFF and turns the filtering routine on; otherwise events go to all pins without a
        // test.
        all &= data->filters[i];
    }
    data->audioPins = audioPins.GetSize();
    if (externalSync)
    {
        // Kept across recompiles, so the measured intervals survive an edit of the patch. The fill
        // count returns to 0 only together with a new ring.
        if (estimator.IsNull())
        {
            estimator = new (Heap()) Estimator(kEstimatorSize);
            estimatorFill = 0;
        }
        data->estimator = estimator;
    }
    const u32 mask = (playing ? 1u : 0u) | (externalSync ? 2u : 0u) | (Detail::g_applicationType != 0 ? 4u : 0u) |
                     (listening ? 8u : 0u) | (all != 0xFFFFFFFFu ? 16u : 0u);
    routine = Private::kRoutines[mask];
    info.processData = data;
    // OnPrepare goes in first, and it reads the routine stored above when the first block runs.
    info.processFunction = &Private::OnPrepare;
}
} // namespace Zove
