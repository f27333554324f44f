#include "event_player_support.h"
#include "testing/allocation_guard.h"
#include "zove/ext_in.h"
#include "zove/script_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace PlayerTest;
using Strova::u16;
using Strova::u32;
using Zove::ControlEvent;

namespace
{
void SetNotes(EventPlayer& player, u32 index, u32 length, const std::vector<EventPlayer::Event>& notes)
{
    EventPlayer::Pattern pattern;
    pattern.SetLength(length);
    for (const auto& note : notes)
        pattern.AddEvent(note);
    player.SetPattern(index, std::move(pattern));
}

// Each release comes after the trigger of its identifier, and every trigger is released.
void ExpectPairs(const std::vector<ControlEvent>& events, const char* what)
{
    std::map<u16, u32> open;
    for (const auto& e : events)
    {
        if (e.type == Zove::kEventNoteOn || e.type == Zove::kEventNull)
            open[e.noteId] = e.time;
        else if (e.type == Zove::kEventNoteOff)
        {
            auto found = open.find(e.noteId);
            ASSERT_NE(found, open.end()) << what << ": release of " << e.noteId << " before its trigger";
            EXPECT_GE(e.time, found->second) << what;
            open.erase(found);
        }
    }
    EXPECT_TRUE(open.empty()) << what;
}
} // namespace

TEST(EventPlayerPlayback, FollowsTheClockModuloThePattern)
{
    Rig rig;
    SetNotes(*rig.player, 0, 1536, {Note(60, 64, 2, 0.5f), Note(61, 64, 1), Note(62, 65, 1)});
    rig.Run(256, {Rig::Clock(10, 1600)});
    EXPECT_EQ(EventPlayer::Private::GetSamplesPerTick(*rig.player), 57u);
    EXPECT_EQ(rig.player->GetPlayPosition(), 64u);
    ASSERT_EQ(rig.events.size(), 4u);
    EXPECT_EQ(rig.events[0].type, Zove::kEventNoteOn);
    EXPECT_EQ(rig.events[0].number, 60);
    EXPECT_EQ(rig.events[0].time, 10);
    EXPECT_FLOAT_EQ(rig.events[0].value, 0.5f);
    EXPECT_NE(rig.events[0].noteId, rig.events[1].noteId);
    // Notes count down from the start of the block (the countdown at their clock event takes
    // the time before it): the one-tick note ends at 57, the two-tick one at 114.
    EXPECT_EQ(rig.events[2].type, Zove::kEventNoteOff);
    EXPECT_EQ(rig.events[2].noteId, rig.events[1].noteId);
    EXPECT_EQ(rig.events[2].time, 57);
    EXPECT_EQ(rig.events[3].noteId, rig.events[0].noteId);
    EXPECT_EQ(rig.events[3].time, 114);
}

TEST(EventPlayerPlayback, SongModeTakesThePatternFromTheClock)
{
    Rig rig;
    rig.player->AddPattern();
    SetNotes(*rig.player, 0, 1536, {Note(40, 0, 1)});
    SetNotes(*rig.player, 1, 1536, {Note(50, 0, 1)});
    rig.player->EnableSongMode(true);
    rig.Refresh();
    rig.Run(64, {Rig::Clock(0, 3u << 24)});
    EXPECT_EQ(rig.player->GetPlayingPattern(), 1u);
    ASSERT_FALSE(rig.events.empty());
    EXPECT_EQ(rig.events[0].number, 50);
}

TEST(EventPlayerPlayback, PlayOffSendsNullTriggersAndStillReleases)
{
    Rig rig;
    SetNotes(*rig.player, 0, 1536, {Note(60, 0, 1)});
    rig.player->Play(false);
    rig.Run(128, {Rig::Clock(0, 0)});
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.events[0].type, Zove::kEventNull);
    EXPECT_EQ(rig.events[1].type, Zove::kEventNoteOff);
}

// The view's play button switches "Play": a note sounding when it goes off is still released,
// the passes played while off give null triggers, and switched on again each note of each pass
// comes as a note-on followed by its release.
TEST(EventPlayerPlayback, PlaySwitchedOffAndOnAcrossPassesKeepsNotesPaired)
{
    constexpr u32 kGap = 57, kTicksPerBlock = 9, kLength = 1536;
    Rig rig;
    SetNotes(*rig.player, 0, kLength, {Note(56, 0, 96), Note(61, 768, 96)});
    std::map<u16, u32> open; // identifier -> sample of its trigger
    u32 counts[3][3] = {}; // pass -> note-ons, null triggers, releases
    for (u32 block = 0; block * kTicksPerBlock < 3 * kLength; ++block)
    {
        const u32 first = block * kTicksPerBlock;
        // Off while the second note of the first pass sounds, on again just before the third pass.
        if (first == 801) rig.player->Play(false);
        if (first == 3060) rig.player->Play(true);
        std::vector<Zove::ClockEvent> clocks;
        for (u32 t = 0; t < kTicksPerBlock; ++t)
            clocks.push_back(Rig::Clock(static_cast<u16>(t * kGap), first + t));
        rig.Run(kTicksPerBlock * kGap, clocks);
        for (const auto& e : rig.events)
        {
            const u32 at = first * kGap + e.time;
            const u32 pass = at / (kLength * kGap);
            ASSERT_LT(pass, 3u);
            if (e.type == Zove::kEventNoteOn || e.type == Zove::kEventNull)
            {
                ++counts[pass][e.type == Zove::kEventNoteOn ? 0 : 1];
                open[e.noteId] = at;
            }
            else if (e.type == Zove::kEventNoteOff)
            {
                ++counts[pass][2];
                auto found = open.find(e.noteId);
                ASSERT_NE(found, open.end()) << "release of " << e.noteId << " without its trigger";
                // Its 96 ticks, less the tick before its clock when that is not the block's first.
                EXPECT_GE(at - found->second, 95 * kGap);
                EXPECT_LE(at - found->second, 96 * kGap);
                open.erase(found);
            }
        }
    }
    EXPECT_TRUE(open.empty());
    const u32 expected[3][3] = {{2, 0, 2}, {0, 2, 2}, {2, 0, 2}};
    for (u32 pass = 0; pass < 3; ++pass)
        for (u32 kind = 0; kind < 3; ++kind)
            EXPECT_EQ(counts[pass][kind], expected[pass][kind]) << "pass " << pass << " kind " << kind;
}

TEST(EventPlayerPlayback, ReleasesNeverPrecedeTheirTriggers)
{
    // Tick gaps of 57 and 58 samples, notes of 0, 1 and 2 ticks on every tick.
    for (u16 gap : {u16(57), u16(58)})
    {
        Rig rig;
        std::vector<EventPlayer::Event> notes;
        for (u32 t = 0; t < 8; ++t)
            notes.push_back(Note(static_cast<Strova::u8>(60 + t), t, t % 3));
        SetNotes(*rig.player, 0, 1536, notes);
        std::vector<ControlEvent> all;
        u32 tick = 0;
        for (int block = 0; block < 4; ++block)
        {
            std::vector<Zove::ClockEvent> clocks;
            for (u16 at = 0; at + gap <= 256 && tick < 8; at = static_cast<u16>(at + gap))
                clocks.push_back(Rig::Clock(at, tick++));
            rig.Run(256, clocks);
            for (auto& e : rig.events)
                all.push_back(e);
        }
        ExpectPairs(all, gap == 57 ? "57" : "58");
    }

    // At 57 samples a tick a one-tick note from the second clock of a block ends at its trigger.
    Rig rig;
    SetNotes(*rig.player, 0, 1536, {Note(60, 1, 1), Note(61, 1, 2)});
    rig.Run(256, {Rig::Clock(0, 0), Rig::Clock(57, 1), Rig::Clock(114, 2)});
    ASSERT_EQ(rig.events.size(), 4u);
    EXPECT_EQ(rig.events[2].noteId, rig.events[0].noteId);
    EXPECT_EQ(rig.events[2].time, 57);
    EXPECT_EQ(rig.events[3].time, 114);
}

// A note's length in samples follows the rate and resolution of the moment, not those of the
// tempo's last change: a host switching 44.1 to 96 kHz at the same tempo keeps a one-beat note a
// beat long. Cases: (variable, value, samples per tick after).
TEST(EventPlayerPlayback, SamplesPerTickFollowRateAndResolutionChangesAtTheSameTempo)
{
    struct Case
    {
        Strova::Key key;
        DSP::Integral32 value;
        u32 samplesPerTick;
    };
    const Case cases[] = {
        {Zove::kSampleRate, DSP::Integral32(96000.0f), 125u}, // 96000 / (2 x 384)
        {Zove::kSampleRate, DSP::Integral32(22050.0f), 28u},
        {Zove::kPPQ, DSP::Integral32(96u), 229u}, // 44100 / (2 x 96)
    };
    for (const Case& c : cases)
    {
        Rig rig;
        SetNotes(*rig.player, 0, 1536, {Note(60, 1, 2)});
        rig.Run(64, {Rig::Clock(0, 0)});
        ASSERT_EQ(EventPlayer::Private::GetSamplesPerTick(*rig.player), 57u);
        rig.player->OnSetVariable(c.key, c.value);
        rig.Run(512, {Rig::Clock(0, 1)});
        EXPECT_EQ(EventPlayer::Private::GetSamplesPerTick(*rig.player), c.samplesPerTick) << c.samplesPerTick;
        ASSERT_EQ(rig.events.size(), 2u) << c.samplesPerTick;
        EXPECT_EQ(rig.events[1].type, Zove::kEventNoteOff);
        EXPECT_EQ(rig.events[1].time, 2 * c.samplesPerTick);
    }
}

TEST(EventPlayerPlayback, ManyHangingNotesReleaseTheOldestWithoutAllocating)
{
    Rig rig;
    std::vector<EventPlayer::Event> notes;
    for (u32 i = 0; i < 40; ++i)
        notes.push_back(Note(static_cast<Strova::u8>(i), 0, 1000));
    SetNotes(*rig.player, 0, 1536, notes);
    rig.Run(256, {Rig::Clock(0, 0)}); // the streams grow to their size once
    rig.Run(256, {Rig::Clock(0, 1536)});
    EXPECT_EQ(EventPlayer::Private::GetHangingCount(*rig.player), 32u);
    u32 releases = 0;
    for (const auto& e : rig.events)
        releases += e.type == Zove::kEventNoteOff;
    EXPECT_EQ(releases, 40u) << "the 32 of the first block and 8 of this one";
    rig.Run(256, {Rig::Clock(0, 3072)});
    EXPECT_EQ(rig.allocations, 0u);
}

TEST(EventPlayerPlayback, KeyboardNotesTakeFreshIdentifiersOnce)
{
    Rig rig;
    Zove::Detail::g_packetid = 100;
    rig.player->PlayNote(60, 0.5f);
    rig.player->PlayNote(64, 0.5f);
    rig.player->ReleaseNote(60);
    rig.Refresh(); // live events pending
    rig.Run(64, {});
    ASSERT_EQ(rig.events.size(), 3u);
    EXPECT_EQ(rig.events[0].noteId, 101);
    EXPECT_EQ(rig.events[1].noteId, 102);
    EXPECT_EQ(rig.events[2].noteId, 101);
    // New process data reads on from where the module got to.
    rig.player->EnableEventsThru(true);
    rig.Refresh();
    rig.Run(64, {});
    EXPECT_TRUE(rig.events.empty());
    rig.player->ReleaseNote(64);
    rig.Run(64, {});
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].noteId, 102);
}

TEST(EventPlayerRecording, RecordsNotesIntoTheCurrentPattern)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    p.StartRecording();
    rig.Refresh();
    // Input notes: one held from 3000 to 3100, one from 100 for 5000 ticks.
    rig.Run(64, {Rig::Clock(0, 3000)}, {ControlEvent(Zove::kEventNoteOn, 1, 7, 60, 0.75f)});
    EXPECT_EQ(rig.events.size(), 1u) << "recording passes the input through";
    rig.Run(64, {Rig::Clock(0, 3100)}, {ControlEvent(Zove::kEventNoteOff, 1, 7, 60, 0.0f)});
    rig.Run(64, {Rig::Clock(0, 100)}, {ControlEvent(Zove::kEventNoteOn, 1, 8, 62, 1.0f)});
    rig.Run(64, {Rig::Clock(0, 5100)}, {ControlEvent(Zove::kEventNoteOff, 1, 8, 62, 0.0f)});
    EventPlayer::Component::OnClock(&p);
    const auto& events = p.GetPattern(0).events;
    ASSERT_EQ(events.GetSize(), 2u);
    EXPECT_EQ(events.GetValue(0).time, 100u);
    EXPECT_EQ(events.GetValue(0).length, 1536u);
    EXPECT_EQ(events.GetValue(1).time, 1464u);
    EXPECT_EQ(events.GetValue(1).length, 100u);
    EXPECT_FLOAT_EQ(events.GetValue(1).value, 0.75f);
    // One undoable step.
    rig.patch.network->Undo();
    EXPECT_TRUE(p.GetPattern(0).events.Empty());
}

TEST(EventPlayerRecording, OverlappingKeyboardNotesAreBothRecorded)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    p.StartRecording();
    p.PlayNote(60, 1.0f);
    rig.Refresh();
    rig.Run(64, {Rig::Clock(0, 10)});
    p.PlayNote(64, 1.0f);
    rig.Run(64, {Rig::Clock(0, 20)});
    p.ReleaseNote(60);
    rig.Run(64, {Rig::Clock(0, 30)});
    p.ReleaseNote(64);
    rig.Run(64, {Rig::Clock(0, 50)});
    EventPlayer::Component::OnClock(&p);
    const auto& events = p.GetPattern(0).events;
    // Live notes are stamped with the clock position the block starts at.
    ASSERT_EQ(events.GetSize(), 2u);
    EXPECT_EQ(events.GetValue(0).note, 60);
    EXPECT_EQ(events.GetValue(0).time, 0u);
    EXPECT_EQ(events.GetValue(0).length, 20u);
    EXPECT_EQ(events.GetValue(1).note, 64);
    EXPECT_EQ(events.GetValue(1).time, 10u);
    EXPECT_EQ(events.GetValue(1).length, 20u);
    // Every queued note was delivered: the live step goes at the next recompile.
    EXPECT_EQ(p.GetComponent().flags & EventPlayer::Component::kLivePending, 0);
}

// As the program runs it: the UI clock ticks between blocks and every change of the flags
// (a queued key sets the live flag, its delivery clears it, events thru) recompiles the
// player, so a note is held across several refreshes before its release arrives.
TEST(EventPlayerRecording, NotesHeldAcrossRefreshesAreRecorded)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    p.StartRecording();
    rig.Refresh();
    auto step = [&](u32 tick, const std::vector<ControlEvent>& input = {})
    {
        rig.Refresh();
        rig.Run(64, {Rig::Clock(0, tick)}, input);
        EventPlayer::Component::OnClock(&p);
    };
    // A keyboard note from tick 10 to 40, the live flag set and cleared around each key.
    p.PlayNote(60, 1.0f);
    step(10);
    step(20);
    p.ReleaseNote(60);
    step(40);
    step(50);
    // An input note from 100 to 300 with events thru switched on in between.
    step(100, {ControlEvent(Zove::kEventNoteOn, 1, 9, 67, 0.5f)});
    p.EnableEventsThru(true);
    step(200);
    step(300, {ControlEvent(Zove::kEventNoteOff, 1, 9, 67, 0.0f)});
    const auto& events = p.GetPattern(0).events;
    ASSERT_EQ(events.GetSize(), 2u);
    EXPECT_EQ(events.GetValue(0).note, 60);
    EXPECT_EQ(events.GetValue(0).time, 0u) << "stamped with the clock position its block starts at";
    EXPECT_EQ(events.GetValue(0).length, 20u);
    EXPECT_EQ(events.GetValue(1).note, 67);
    EXPECT_EQ(events.GetValue(1).time, 100u);
    EXPECT_EQ(events.GetValue(1).length, 200u);
    EXPECT_FLOAT_EQ(events.GetValue(1).value, 0.5f);
}

// The player after the external input that follows a host looping a quarter beat from beat 1,
// its blocks running past the loop's end: each note of a pattern as long as the loop sounds once
// a pass, where the host is at its step.
TEST(EventPlayerPlayback, FollowsAHostLoopThroughTheExternalInputPlayingEachNoteOncePerPass)
{
    constexpr double kSamplesPerTick = 44100.0 / (2.0 * 384.0);
    constexpr u32 kLength = 96, kStart = 384;
    const u32 steps[] = {0, 1, 2, 3, 10, 50, 95};
    for (const u32 frames : {512u, 300u})
    {
        SCOPED_TRACE(frames);
        Rig rig;
        std::vector<EventPlayer::Event> notes;
        for (const u32 step : steps)
            notes.push_back(Note(static_cast<Strova::u8>(40 + step % 80), step, 1));
        SetNotes(*rig.player, 0, kLength, notes);
        rig.Refresh();

        Zove::Detail::g_applicationType = 1;
        Strova::Reference<Zove::ExtIn, false> in(new (EngineTest::Heap()) Zove::ExtIn(*rig.patch.network));
        in->OnSetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        in->OnSetVariable(Zove::kPPQ, DSP::Integral32(384u));
        in->EnableExternalSync(true);
        in->ForceActive(true);
        const auto& clockStream = static_cast<const Zove::EventStream&>(in->GetEventPin(0).GetStream());

        double host = kStart; // ticks
        std::multimap<u32, double> heard; // note -> where (in the host's ticks) it sounded
        const u32 blocks = static_cast<u32>(3.5 * kLength * kSamplesPerTick / frames);
        for (u32 block = 0; block < blocks; ++block)
        {
            Strova::System::AudioPlugin::EventBuffer buffer;
            buffer.playing = 1;
            buffer.tempo = 2.0;
            buffer.position = host / 384.0;
            in->SetHostEvents(buffer);
            rig.patch.network->Refresh();
            rig.patch.network->Process(frames);
            std::vector<Zove::ClockEvent> clocks;
            for (u32 i = 0; i < clockStream.GetCount(); ++i)
                if (clockStream.Get(i).type == Zove::kEventClock) clocks.push_back(clockStream.GetAs<Zove::ClockEvent>(i));
            rig.Run(frames, clocks);
            for (const auto& e : rig.events)
            {
                if (e.type != Zove::kEventNoteOn) continue;
                // Where the host's loop stood at that frame.
                double at = host + e.time / kSamplesPerTick;
                while (at >= kStart + kLength)
                    at -= kLength;
                heard.emplace(e.number, at);
            }
            host += frames / kSamplesPerTick;
            while (host >= kStart + kLength)
                host -= kLength;
        }
        Zove::Detail::g_applicationType = 0;
        for (const u32 step : steps)
        {
            SCOPED_TRACE(step);
            // The passes that reached the step in the frames played.
            long passes = 0;
            while ((passes * kLength + step) * kSamplesPerTick < blocks * frames)
                ++passes;
            const auto [first, last] = heard.equal_range(40 + step % 80);
            EXPECT_EQ(std::distance(first, last), passes);
            for (auto it = first; it != last; ++it)
                EXPECT_NEAR(std::remainder(it->second - (kStart + step), kLength), 0.0, 1.0 / kSamplesPerTick + 1e-9)
                    << it->second;
        }
    }
}
