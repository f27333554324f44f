#include "module_support.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/base/atomic.h"
#include "support.h"
#include "testing/allocation_guard.h"
#include "testing/patience.h"
#include "zove/ext_in.h"
#include "zove/script_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>
#include <vector>

using namespace ZoveTest;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using HostEvent = Strova::System::AudioPlugin::Event;

namespace
{
HostEvent Midi(u32 offset, u8 status, u8 d1 = 0, u8 d2 = 0, u32 port = 0)
{
    return HostEvent::Midi(offset, port, status, d1, d2);
}

// An external input at 44.1 kHz feeding a sink that is always processed.
struct InRig
{
    explicit InRig(u32 pins = 1)
    {
        Zove::Network& network = *patch.network;
        network.SetVariable(Zove::kSampleRate, 44100.0f);
        network.SetVariable(Zove::kBufferSize, 512u);
        in = new (*Strova::Detail::kStandardAllocator) Zove::ExtIn(network);
        sink = MakeNode(network);
        for (u32 i = 1; i < pins; ++i)
            in->AddEventPin();
        for (u32 i = 0; i < pins; ++i)
            in->GetEventPin(i).AddDestination(in->GetOwnAccess(), sink->AddInput(false));
        sink->ForceActive(true);
        network.Refresh();
    }
    ~InRig() { Zove::Detail::g_applicationType = 0; }

    void Run(std::vector<HostEvent> events, u32 frames = 512)
    {
        patch.network->Refresh();
        Strova::System::AudioPlugin::EventBuffer buffer = host;
        buffer.events = events.data();
        buffer.count = static_cast<u32>(events.size());
        in->SetHostEvents(buffer);
        patch.network->Process(frames);
    }
    const Zove::EventStream& Out(u32 pin = 0) const
    {
        return static_cast<const Zove::EventStream&>(in->GetEventPin(pin).GetStream());
    }
    std::vector<Zove::ControlEvent> Controls(u32 pin = 0) const
    {
        std::vector<Zove::ControlEvent> out;
        for (u32 i = 0; i < Out(pin).GetCount(); ++i)
            if (Out(pin).Get(i).type != Zove::kEventClock) out.push_back(Out(pin).GetAs<Zove::ControlEvent>(i));
        return out;
    }
    std::vector<Zove::ClockEvent> Clocks(u32 pin = 0) const
    {
        std::vector<Zove::ClockEvent> out;
        for (u32 i = 0; i < Out(pin).GetCount(); ++i)
            if (Out(pin).Get(i).type == Zove::kEventClock) out.push_back(Out(pin).GetAs<Zove::ClockEvent>(i));
        return out;
    }

    Patch patch;
    Strova::Reference<Zove::ExtIn, false> in;
    Strova::Reference<Node, false> sink;
    Strova::System::AudioPlugin::EventBuffer host;
};

void Tick() { Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify(); }
} // namespace

TEST(ExtIn, StartsWithOneAllPassPinAndNoAudio)
{
    InRig rig;
    Zove::ExtIn& in = *rig.in;
    EXPECT_EQ(in.GetNumEventPin(), 1u);
    EXPECT_EQ(in.GetNumAudioPin(), 0u);
    EXPECT_EQ(in.tempo, 2.0f);
    EXPECT_EQ(in.ticksPerBeat, 384u);
    EXPECT_EQ(in.lastTick, 0xFFFFFFFFu);
    EXPECT_EQ(in.eventPins[0].GetFilter(), 0xFFFFFFFFu);
    // 44100 Hz at 2 beats per second and 384 ticks per beat.
    EXPECT_EQ(in.samplesPerTick, 57.421875);

    in.SetIO(in.GetOwnAccess(), 5);
    EXPECT_EQ(in.GetNumAudioPin(), 2u);
    ASSERT_EQ(in.inputChannels.GetSize(), 4u);
    for (const float* channel : in.inputChannels)
        EXPECT_EQ(channel, in.silence.GetData());
    in.SetIO(in.GetOwnAccess(), 0);
    EXPECT_EQ(in.GetNumAudioPin(), 0u);

    const u32 published = in.transportCounter;
    in.Play(true);
    in.Play(true);
    EXPECT_EQ(in.transportCounter, published + 1);
    in.EnableExternalSync(true);
    in.SetBPS(3.0);
    in.Restart();
    in.Play(false);
    EXPECT_EQ(in.tempo, 2.0f);
    EXPECT_TRUE(in.playing);
}

TEST(ExtIn, IsFoundInItsNetworkByItsClass)
{
    InRig rig;
    EXPECT_EQ(Zove::RetrieveModule(*rig.patch.network), nullptr);
    Device& group = rig.patch.AddDevice();
    rig.in->Attach(group.GetOwnAccess());
    EXPECT_EQ(Zove::RetrieveModule(*rig.patch.network), rig.in.Get());
    EXPECT_EQ(rig.in->OnGetClassID(), Strova::Key("ExtIn"));
}

TEST(ExtIn, RefusesTemposThatAreNotPositiveAndFinite)
{
    const double bad[] = {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (double tempo : bad)
    {
        InRig rig;
        rig.in->SetBPS(1.5);
        const double spt = rig.in->samplesPerTick;
        rig.in->SetBPS(tempo);
        EXPECT_EQ(rig.in->tempo, 1.5f) << tempo;
        EXPECT_EQ(rig.in->samplesPerTick, spt) << tempo;
        // A sample rate of 0 would make a tick of no length.
        rig.patch.network->SetVariable(Zove::kSampleRate, 0.0f);
        EXPECT_EQ(rig.in->samplesPerTick, spt);
        rig.in->Play(true);
        rig.Run({});
        EXPECT_EQ(rig.Clocks().size(), 7u);

        // The host's transport under sync in a plug-in: a bad tempo keeps the last good one.
        Zove::Detail::g_applicationType = 1;
        rig.in->EnableExternalSync(true);
        rig.host.playing = 1;
        rig.host.tempo = tempo;
        rig.host.position = 4.0;
        rig.Run({});
        EXPECT_EQ(rig.in->tempo, 1.5f) << tempo;
        EXPECT_EQ(rig.Clocks().size(), 7u) << tempo;
    }
}

TEST(ExtIn, OwnTransportTicksThroughTheBlock)
{
    InRig rig;
    rig.in->Play(true);
    rig.Run({});
    const auto clocks = rig.Clocks();
    ASSERT_EQ(clocks.size(), 9u);
    for (u32 i = 0; i < 9; ++i)
    {
        EXPECT_EQ(clocks[i].time, static_cast<u16>(57.421875 * i));
        EXPECT_EQ(clocks[i].tick, i);
        EXPECT_EQ(clocks[i].tempo, 2.0f);
    }
    EXPECT_EQ(rig.in->tickPhase, 4.796875);
    // Modules without a connection hear the clock through the default stream.
    const auto& fallback = static_cast<const Zove::EventStream&>(
        *rig.patch.network->FindStreamClass(Zove::EventStream::kObjectType)->defaultStream);
    EXPECT_EQ(fallback.GetCount(), 9u);
    rig.in->Play(false);
    rig.Run({});
    EXPECT_TRUE(rig.Clocks().empty());
}

// The transport view's restart and the ruler's song position come from the main thread while
// blocks run: each holds by the end of the block it meets, not undone by that block's advance.
TEST(ExtIn, ConcurrentRestartsAndSongPositionsDuringBlocksAreNeverLost)
{
    using Strova::System::AtomicLoad;
    using Strova::System::kRelaxed;
    InRig rig;
    rig.in->Play(true);
    rig.patch.network->Refresh();
    // 512 frames at 57.42 frames a tick.
    constexpr u32 kTicksPerBlock = 9;
    std::atomic<bool> stop{false};
    std::atomic<u32> blocks{0};
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                rig.patch.network->Process(512);
                blocks.fetch_add(1);
            }
        });
    for (u32 i = 0; i < 300; ++i)
    {
        const bool restart = (i & 1) != 0;
        const u32 from = restart ? 0 : 1000000 + 1000 * i;
        restart ? rig.in->Restart() : rig.in->SetSongPosition(from);
        const u32 seen = blocks.load();
        if (!Testing::StepUntil(std::this_thread::yield, [&] { return blocks.load() >= seen + 2; }))
        {
            ADD_FAILURE() << "the blocks stopped";
            break;
        }
        const u32 at = AtomicLoad(rig.in->songPosition, kRelaxed);
        const u32 since = blocks.load() - seen;
        if (at < from || at > from + kTicksPerBlock * (since + 1))
        {
            ADD_FAILURE() << (restart ? "restart " : "position ") << i << " lost: at tick " << at << ", wanted " << from;
            break;
        }
    }
    stop = true;
    audio.join();
}

TEST(ExtIn, MidiBecomesNoteAndControlEvents)
{
    InRig rig;
    Zove::Detail::g_packetid = 0x7FFE;
    rig.Run({Midi(1, 0x90, 60, 127), Midi(2, 0x90, 60, 100), Midi(3, 0x91, 60, 64), Midi(4, 0xA0, 60, 127),
             Midi(5, 0x90, 61, 0), Midi(6, 0x80, 60, 0), Midi(7, 0x90, 62, 1), Midi(8, 0x90, 62, 0)});
    auto events = rig.Controls();
    ASSERT_EQ(events.size(), 6u);
    struct Expected
    {
        u8 type;
        u16 time, id, number;
        float value;
    } expected[] = {
        {Zove::kEventNoteOn, 1, 0xFFFF, 60, 127 * (1.0f / 127)},
        {Zove::kEventNoteOn, 3, 0x8000, 60, 64 * (1.0f / 127)},
        {Zove::kEventNoteAftertouch, 4, 0xFFFF, 60, 127 * (1.0f / 127)},
        {Zove::kEventNoteOff, 6, 0xFFFF, 60, 0.0f},
        {Zove::kEventNoteOn, 7, 0x8001, 62, 1.0f / 127},
        // Velocity 0 is a note off, for the held key only.
        {Zove::kEventNoteOff, 8, 0x8001, 62, 0.0f},
    };
    for (u32 i = 0; i < 6; ++i)
    {
        EXPECT_EQ(events[i].length, 12);
        EXPECT_EQ(events[i].type, expected[i].type) << i;
        EXPECT_EQ(events[i].time, expected[i].time) << i;
        EXPECT_EQ(events[i].noteId, expected[i].id) << i;
        EXPECT_EQ(events[i].number, expected[i].number) << i;
        EXPECT_EQ(events[i].value, expected[i].value) << i;
    }

    rig.Run({Midi(0, 0x90, 40, 9), Midi(0, 0x92, 41, 9), Midi(0, 0x92, 42, 9, 1), Midi(1, 0xB0, 0, 5),
             Midi(2, 0xB2, 123, 0), Midi(3, 0xB0, 7, 127), Midi(4, 0xC0, 5, 0), Midi(5, 0xD0, 127, 0)});
    events = rig.Controls();
    ASSERT_EQ(events.size(), 7u);
    // Controller 0 is dropped; all-notes-off releases channel 2 of port 0 only.
    EXPECT_EQ(events[3].type, Zove::kEventNoteOff);
    EXPECT_EQ(events[3].number, 41);
    EXPECT_EQ(events[4].type, Zove::kEventController);
    EXPECT_EQ(events[4].number, 7);
    EXPECT_EQ(events[4].value, 1.0f);
    EXPECT_EQ(events[5].type, Zove::kEventProgramChange);
    EXPECT_EQ(events[5].number, 5);
    EXPECT_EQ(events[6].number, 128);
    EXPECT_EQ(events[6].value, 1.0f);
    // Still held: 60 on channel 1, 40 on channel 0, and 42 on channel 2 of port 1.
    EXPECT_EQ(rig.in->heldNotes.GetSize(), 3u);
    EXPECT_GE(rig.in->heldNotes.Search(1u << 16 | 2u << 8 | 42u), 0);
}

// Two plug-in instances in one host, each playing notes on its own audio thread: the note ids
// come from one counter, and no two notes sounding at once may share one.
TEST(ExtIn, ConcurrentNotesOnTwoAudioThreadsTakeDistinctIds)
{
    InRig a, b;
    auto play = [](InRig& rig, std::vector<u16>& ids)
    {
        for (u8 block = 0; block < 200; ++block)
        {
            std::vector<HostEvent> notes;
            for (u8 k = 0; k < 8; ++k)
                notes.push_back(Midi(k, 0x90, u8(40 + k), 100));
            for (u8 k = 0; k < 8; ++k)
                notes.push_back(Midi(16 + k, 0x80, u8(40 + k)));
            rig.Run(notes);
            for (const Zove::ControlEvent& e : rig.Controls())
                if (e.type == Zove::kEventNoteOn) ids.push_back(e.noteId);
        }
    };
    std::vector<u16> mine, theirs;
    std::thread other(play, std::ref(b), std::ref(theirs));
    play(a, mine);
    other.join();
    ASSERT_EQ(mine.size() + theirs.size(), 3200u);
    mine.insert(mine.end(), theirs.begin(), theirs.end());
    std::sort(mine.begin(), mine.end());
    EXPECT_EQ(std::adjacent_find(mine.begin(), mine.end()), mine.end());
}

TEST(ExtIn, PitchBendIsReadAsFourteenBits)
{
    InRig rig;
    rig.Run({Midi(0, 0xE0, 0x00, 0x00), Midi(1, 0xE0, 0x00, 0x40), Midi(2, 0xE0, 0x7F, 0x7F), Midi(3, 0xE0, 0x01, 0x40)});
    const auto events = rig.Controls();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].value, -1.0f);
    EXPECT_EQ(events[1].value, 0.0f);
    EXPECT_EQ(events[2].value, 8191.0f / 8192.0f);
    EXPECT_EQ(events[3].value, 1.0f / 8192.0f);
    for (const auto& e : events)
        EXPECT_EQ(e.number, 0);
}

TEST(ExtIn, FiltersPassByPortAndChannel)
{
    InRig rig(3);
    rig.in->SetEventPinFilter(1, false, 0, true, 0);
    rig.in->SetEventPinFilter(2, true, 0, false, 0);
    rig.in->Play(true);
    rig.Run({Midi(0, 0xB1, 7, 1), Midi(1, 0xB0, 8, 1), Midi(2, 0xB0, 9, 1, 16), Midi(3, 0xB0, 10, 1, 17)});
    auto numbers = [&](u32 pin)
    {
        std::vector<u16> n;
        for (const auto& e : rig.Controls(pin))
            n.push_back(e.number);
        return n;
    };
    EXPECT_EQ(numbers(0), (std::vector<u16>{7, 8, 9, 10}));
    // Channel 0 of any port; ports from 16 up belong to no port filter.
    EXPECT_EQ(numbers(1), (std::vector<u16>{8, 9, 10}));
    EXPECT_EQ(numbers(2), (std::vector<u16>{7, 8}));
    EXPECT_EQ(rig.Clocks(1).size(), 9u);

    for (u32 i = 1; i < 3; ++i)
        rig.in->SetEventPinFilter(i, false, 0, false, 0);
    rig.Run({Midi(0, 0xB1, 7, 1)});
    EXPECT_EQ(numbers(2), (std::vector<u16>{7}));
}

// A change of rate cuts what sounds downstream: the next block releases every held note where
// its port and channel lead, before that block's own events, so a key struck again starts anew.
// The rate sent again unchanged releases nothing.
TEST(ExtIn, ARateChangeReleasesTheHeldNotesWhereTheyWent)
{
    InRig rig(3);
    rig.in->SetEventPinFilter(1, false, 0, true, 0);
    rig.in->SetEventPinFilter(2, true, 0, false, 0);
    Zove::Detail::g_packetid = 0x10;
    rig.Run({Midi(0, 0x90, 60, 100), Midi(0, 0x91, 61, 100)});
    auto notes = [&](u32 pin)
    {
        std::vector<std::tuple<u8, u16, u16, u16>> out;
        for (const auto& e : rig.Controls(pin))
            out.emplace_back(e.type, e.time, e.noteId, e.number);
        return out;
    };
    const u16 first = rig.Controls(0)[0].noteId, second = rig.Controls(0)[1].noteId;

    rig.patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
    rig.Run({Midi(3, 0x90, 60, 100)});
    EXPECT_TRUE(rig.Controls(0).empty()) << "the same rate: still held, the strike dropped";

    rig.patch.network->SetVariable(Zove::kSampleRate, 48000.0f);
    rig.Run({Midi(3, 0x90, 60, 100)});
    ASSERT_EQ(rig.Controls(0).size(), 3u);
    const u16 again = rig.Controls(0).back().noteId;
    using N = std::tuple<u8, u16, u16, u16>;
    const N off60{Zove::kEventNoteOff, 0, first, 60}, off61{Zove::kEventNoteOff, 0, second, 61};
    const N on60{Zove::kEventNoteOn, 3, again, 60};
    EXPECT_EQ(notes(0), (std::vector<N>{off61, off60, on60}));
    EXPECT_EQ(notes(1), (std::vector<N>{off60, on60})) << "channel 0 only";
    EXPECT_EQ(notes(2), (std::vector<N>{off61, off60, on60})) << "port 0 only";
    EXPECT_NE(again, first);
    EXPECT_EQ(rig.in->heldNotes.GetSize(), 1u);

    rig.Run({});
    EXPECT_TRUE(rig.Controls(0).empty()) << "released once";
}

// Sixteen channels of chords, or a pedal over many keys, hold far more notes than one hand:
// holding them takes no memory in the block, and every one ends with the id it began with.
// Past every key of every channel a strike is refused, and so is its end.
TEST(ExtIn, ManyHeldNotesTakeNoMemoryInTheBlockAndAllRelease)
{
    InRig rig;
    std::vector<HostEvent> warm, on, off;
    for (u32 i = 0; i < 128; ++i)
    {
        const u8 channel = static_cast<u8>(i % 16), key = static_cast<u8>(40 + i / 16);
        warm.push_back(Midi(i, static_cast<u8>(0xB0 | channel), 7, 100));
        on.push_back(Midi(i, static_cast<u8>(0x90 | channel), key, 100));
        off.push_back(Midi(i, static_cast<u8>(0x80 | channel), key, 0));
    }
    // The output stream has met a block this full already.
    rig.Run(warm);
    ASSERT_EQ(rig.Controls().size(), 128u);
    rig.patch.network->Refresh();
    Strova::System::AudioPlugin::EventBuffer buffer = rig.host;
    buffer.events = on.data();
    buffer.count = static_cast<u32>(on.size());
    {
        Testing::AllocationGuard guard;
        rig.in->SetHostEvents(buffer);
        rig.patch.network->Process(512);
        EXPECT_EQ(guard.GetCount(), 0u);
    }
    const auto struck = rig.Controls();
    ASSERT_EQ(struck.size(), 128u);
    rig.Run(off);
    const auto ended = rig.Controls();
    ASSERT_EQ(ended.size(), 128u);
    for (u32 i = 0; i < 128; ++i)
    {
        EXPECT_EQ(struck[i].type, Zove::kEventNoteOn) << i;
        EXPECT_EQ(ended[i].type, Zove::kEventNoteOff) << i;
        EXPECT_EQ(ended[i].noteId, struck[i].noteId) << i;
        EXPECT_EQ(ended[i].number, struck[i].number) << i;
    }
    EXPECT_EQ(rig.in->heldNotes.GetSize(), 0u);

    // Every key of every channel of port 0, then one more on port 1.
    std::vector<HostEvent> all;
    for (u32 channel = 0; channel < 16; ++channel)
        for (u32 key = 0; key < 128; ++key)
            all.push_back(Midi(0, static_cast<u8>(0x90 | channel), static_cast<u8>(key), 1));
    rig.Run(all);
    ASSERT_EQ(rig.Controls().size(), 2048u);
    rig.Run({Midi(0, 0x90, 60, 100, 1)});
    EXPECT_TRUE(rig.Controls().empty()) << "no room: the strike is refused";
    rig.Run({Midi(0, 0x80, 60, 0, 1), Midi(1, 0x85, 9, 0)});
    const auto last = rig.Controls();
    ASSERT_EQ(last.size(), 1u) << "the refused note has no end to send";
    EXPECT_EQ(last[0].number, 9);
    rig.Run({Midi(0, 0x90, 60, 100, 1)});
    EXPECT_EQ(rig.Controls().size(), 1u) << "a released key makes room";
}

TEST(ExtIn, MidiClockOwesTicksAndEstimatesTheTempoFromTheFirstClock)
{
    InRig rig;
    rig.in->EnableExternalSync(true);
    // 125 beats per minute: a clock every 882 samples, two blocks of 441.
    rig.Run({Midi(0, 0xF8)}, 441);
    EXPECT_TRUE(rig.Clocks().empty());
    rig.Run({Midi(0, 0xFA)}, 441);
    EXPECT_TRUE(rig.in->playing);
    rig.Run({}, 441);
    for (u32 clock = 0; clock < 10; ++clock)
    {
        rig.Run({Midi(0, 0xF8)}, 441);
        EXPECT_EQ(rig.in->tempo, static_cast<float>(125.0 / 60.0)) << clock;
        rig.Run({}, 441);
    }
    // Sixteen ticks per clock at 384 per beat, spread over the clock's two blocks.
    EXPECT_EQ(rig.in->songPosition, 160u);
    rig.Run({Midi(0, 0xFC)}, 441);
    EXPECT_FALSE(rig.in->playing);
}

// At 44.1 kHz and 2 beats a second, 384 ticks a beat: a tick every 57.421875 frames, exact in
// binary, so each clock's time can be checked against where its tick lies.
constexpr double kSamplesPerTick = 44100.0 / (2.0 * 384.0);

void HostPlays(InRig& rig)
{
    Zove::Detail::g_applicationType = 1;
    rig.in->EnableExternalSync(true);
    rig.host.playing = 1;
    rig.host.tempo = 2.0;
}

TEST(ExtIn, HostTransportResynchronisesOnAJumpToTheTickAtOrAfterThePosition)
{
    struct Case
    {
        double ticks; // the host's position
        u32 first;    // the first tick the block sounds
    };
    const Case cases[] = {
        {10.25, 11}, {10.0, 10}, {10.999, 11}, {0.5, 1}, {1000.75, 1001},
        // Not exact in binary: a hair either side of the tick is on it.
        {11.0 + 1e-9, 11}, {11.0 - 1e-9, 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ticks);
        InRig rig;
        HostPlays(rig);
        rig.host.position = c.ticks / 384.0;
        rig.Run({});
        const auto clocks = rig.Clocks();
        ASSERT_FALSE(clocks.empty());
        EXPECT_EQ(clocks[0].tick, c.first);
        // Every tick sounds where it lies after the host's position, none before it.
        u32 misplaced = 0;
        for (u32 i = 0; i < clocks.size(); ++i)
        {
            const double at = std::fmax(0.0, (clocks[i].tick - c.ticks) * kSamplesPerTick);
            if (clocks[i].tick != c.first + i || std::fabs(clocks[i].time - std::floor(at)) > 1.0) ++misplaced;
        }
        EXPECT_EQ(misplaced, 0u);
        EXPECT_GE((c.first + clocks.size() - c.ticks) * kSamplesPerTick, 512.0 - 1e-6) << "a tick was left out";
    }
    InRig rig;
    HostPlays(rig);
    rig.Run({});
    rig.host.playing = 0;
    rig.Run({});
    EXPECT_TRUE(rig.Clocks().empty());
    EXPECT_EQ(rig.in->lastTick, 0xFFFFFFFFu);
}

// A host's count-in plays from before beat 0 (a negative position): no tick sounds before the
// song starts, tick 0 sounds once, where beat 0 falls, and the ticks run on from it.
TEST(ExtIn, AHostCountInFromBeforeBeatZeroStartsTheTicksOnceAtBeatZero)
{
    for (const double start : {-1.0, -0.37, -1e-9})
    {
        SCOPED_TRACE(start);
        InRig rig;
        HostPlays(rig);
        double beat = start;
        u32 misplaced = 0, next = 0;
        for (u32 block = 0; block < 60; ++block) // 1.39 beats
        {
            rig.host.position = beat;
            rig.Run({});
            for (const auto& clock : rig.Clocks())
            {
                const double at = (clock.tick - beat * 384.0) * kSamplesPerTick;
                if (clock.tick != next++ || std::fabs(clock.time - std::floor(at)) > 1.0) ++misplaced;
            }
            beat += 512.0 * 2.0 / 44100.0;
        }
        EXPECT_EQ(misplaced, 0u);
        EXPECT_GT(next, 24u);
    }
}

// A host changing tempo, or sample rate, while it plays: each tick still sounds where the host's
// beat puts it, also after the change (the part of a tick left at the old tempo or rate takes
// the new one's time).
TEST(ExtIn, HostTempoAndRateChangesKeepEveryTickOnTheHostsBeat)
{
    struct Case
    {
        double bps, laterBps, laterRate;
    };
    const Case cases[] = {
        {0.5, 4.0, 44100.0}, {4.0, 0.5, 44100.0}, {2.0, 2.0 * 121.0 / 120.0, 44100.0}, {2.0, 0.05, 44100.0},
        {2.0, 2.0, 96000.0}, {0.5, 0.5, 22050.0}, {2.0, 3.0, 48000.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bps << " -> " << c.laterBps << " at " << c.laterRate);
        InRig rig;
        HostPlays(rig);
        double beat = 0.3 / 384.0; // off a tick, so the phase at the change is not whole
        u32 misplaced = 0, next = 1;
        for (u32 block = 0; block < 12; ++block)
        {
            const bool later = block >= 5;
            const double bps = later ? c.laterBps : c.bps, rate = later ? c.laterRate : 44100.0;
            if (block == 5 && rate != 44100.0) rig.patch.network->SetVariable(Zove::kSampleRate, float(rate));
            rig.host.tempo = bps;
            rig.host.position = beat;
            rig.Run({});
            const double samplesPerTick = rate / (bps * 384.0);
            for (const auto& clock : rig.Clocks())
            {
                const double at = (clock.tick - beat * 384.0) * samplesPerTick;
                if (clock.tick != next++ || std::fabs(clock.time - std::floor(at)) > 1.0) ++misplaced;
            }
            beat += 512.0 * bps / rate;
        }
        EXPECT_EQ(misplaced, 0u);
        EXPECT_GT(next, 10u);
    }
}

// A host whose tempo ramps (as a tempo map's ramp plays) tells each block's tempo at its start:
// counted on at that tempo, the clock drifts from the host's beat until a block resynchronises
// it. A drift of a tick must neither drop the ticks the host has passed (their notes and
// slices would be lost) nor play again those it has not reached (they would sound twice).
// Cases: (beats a second at beat 0, at beat 16, block frames).
TEST(ExtIn, AHostTempoRampPlaysEveryTickOnceNearItsBeat)
{
    struct Case
    {
        double from, to;
        u32 frames;
    } cases[] = {{2.0, 3.0, 512}, {2.0, 8.0, 512}, {2.0, 1.0, 512}, {4.0, 0.5, 256}, {1.0, 6.0, 2048}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " beats a second, blocks of " << c.frames);
        InRig rig;
        rig.patch.network->SetVariable(Zove::kBufferSize, c.frames);
        HostPlays(rig);
        auto bpsAt = [&](double beat) { return c.from + (c.to - c.from) * std::min(beat, 16.0) / 16.0; };
        double beat = 0.3 / 384.0;
        u32 next = 1, wrong = 0, far = 0;
        while (beat < 16.0)
        {
            // The host's beat at each frame of the block, its ramp followed frame by frame.
            std::vector<double> frameBeat(c.frames + 1);
            frameBeat[0] = beat;
            for (u32 f = 0; f < c.frames; ++f)
                frameBeat[f + 1] = frameBeat[f] + bpsAt(frameBeat[f]) / 44100.0;
            rig.host.tempo = bpsAt(beat);
            rig.host.position = beat;
            rig.Run({}, c.frames);
            for (const auto& clock : rig.Clocks())
            {
                if (clock.tick != next) ++wrong;
                next = clock.tick + 1;
                // Within two ticks' length of the frame where the host reaches it: a block's
                // tempo holds for the block, and the clock keeps its phase within a tick.
                const double t = clock.tick / 384.0;
                const auto at = std::lower_bound(frameBeat.begin(), frameBeat.end(), t) - frameBeat.begin();
                const double length = 44100.0 / (384.0 * bpsAt(t));
                if (std::fabs(double(clock.time) - double(at)) > 2.0 * length) ++far;
            }
            beat = frameBeat[c.frames];
        }
        EXPECT_EQ(wrong, 0u) << "ticks dropped or played again";
        EXPECT_EQ(far, 0u) << "ticks more than two ticks off the host's beat";
        EXPECT_GT(next, 16u * 384u);
    }
}

// A host loop that wraps inside a block: the block plays on past the loop's end, and the next
// starts where the host is after the wrap. A player that reads ticks modulo a pattern as long
// as the loop must hear each step of it once per pass, in order.
TEST(ExtIn, AHostLoopWrappingInsideABlockPlaysEachTickOnce)
{
    constexpr double kStart = 384.0, kLength = 96.0; // one beat in, a quarter beat long
    for (const u32 frames : {512u, 300u, 1000u, 64u})
    {
        SCOPED_TRACE(frames);
        InRig rig;
        HostPlays(rig);
        double host = kStart; // in ticks
        std::vector<u32> steps;
        // Three passes of the loop and a little more.
        const u32 blocks = static_cast<u32>(3.5 * kLength * kSamplesPerTick / frames) + 1;
        for (u32 block = 0; block < blocks; ++block)
        {
            rig.host.position = host / 384.0;
            rig.Run({}, frames);
            for (const auto& clock : rig.Clocks())
                steps.push_back(clock.tick % u32(kLength));
            host += frames / kSamplesPerTick;
            while (host >= kStart + kLength)
                host -= kLength;
        }
        ASSERT_GT(steps.size(), 3 * kLength);
        for (u32 i = 1; i < steps.size(); ++i)
            ASSERT_EQ(steps[i], (steps[i - 1] + 1) % u32(kLength)) << "at clock " << i;
    }
}

// A tick every frame at most: a tempo far beyond any a user sets (or a host tempo as wild)
// would otherwise put billions of clocks into one block.
TEST(ExtIn, NoTempoTicksMoreThanOnceAFrame)
{
    for (const bool host : {false, true})
    {
        SCOPED_TRACE(host ? "host transport" : "own transport");
        InRig rig;
        if (host)
        {
            Zove::Detail::g_applicationType = 1;
            rig.in->EnableExternalSync(true);
            rig.host.playing = 1;
            rig.host.tempo = 1e30;
        }
        else
        {
            rig.in->SetBPS(1e30);
            rig.in->Play(true);
        }
        rig.Run({}, 300);
        auto clocks = rig.Clocks();
        ASSERT_EQ(clocks.size(), 300u);
        for (u32 i = 0; i < 300; ++i)
            ASSERT_EQ(clocks[i].time, i);
        if (host) continue;
        for (u32 i = 0; i < 300; ++i)
            ASSERT_EQ(clocks[i].tick, i);
        rig.Run({}, 200);
        clocks = rig.Clocks();
        ASSERT_EQ(clocks.size(), 200u);
        EXPECT_EQ(clocks[0].time, 0u);
        EXPECT_EQ(clocks[0].tick, 300u);
    }
}

TEST(ExtIn, TheListenerClockDeliversTheNewestStateAndEveryMidiWord)
{
    InRig rig;
    std::vector<std::pair<bool, float>> states;
    std::vector<u32> words;
    Strova::SignalListener<bool, float> transport;
    transport = [&](bool playing, float tempo) { states.push_back({playing, tempo}); };
    Strova::SignalListener<unsigned int> midi;
    midi = [&](unsigned int word) { words.push_back(word); };
    rig.in->AttachTransportListener(transport);
    rig.in->AttachMidiListener(midi);
    rig.Run({Midi(0, 0x90, 60, 100)});
    rig.in->SetBPS(3.0);
    rig.in->SetBPS(2.5);
    rig.Run({Midi(3, 0xB0, 1, 2), Midi(4, 0x80, 60, 0)});
    Tick();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].second, 2.5f);
    EXPECT_EQ(words, (std::vector<u32>{0x00643C90u, 0x000201B0u, 0x00003C80u}));
    // Words recorded before a compilation are not delivered.
    rig.Run({Midi(0, 0xC0, 1, 0)});
    rig.in->Play(true);
    rig.Run({Midi(0, 0xC0, 2, 0)});
    words.clear();
    Tick();
    EXPECT_EQ(words, (std::vector<u32>{0x000002C0u}));
}
