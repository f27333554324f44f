/*
 * Drives the control-event path of the sampler core: commands posted to a ring drain into an event
 * stream, and dispatched events update key, pedal and controller state and call the current note
 * map. Most tests skip the ring and send events straight into `Events` through a rig, then read
 * back the calls its map recorded. The last test splits the ring between two threads, posting and
 * flushing on one and draining on the other.
 */
#include "sampler/tests/support.h"
#include "testing/allocation_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace SamplerV2Test
{
namespace
{
using Call = Testing::FakeSlicerEngine::Call;
using FakeMap = Testing::FakeSlicerEngine::Map;
using Zove::ControlEvent;

// The third argument is the note id, which tells two presses of one key apart. Group events use
// the same position for the group id.
ControlEvent On(u16 key, float velocity, u16 id = 1) { return ControlEvent(Zove::kEventNoteOn, 0, id, key, velocity); }
ControlEvent Off(u16 key) { return ControlEvent(Zove::kEventNoteOff, 0, 0, key, 0.0f); }
ControlEvent Cc(u16 number, float value) { return ControlEvent(Zove::kEventController, 0, 0, number, value); }

struct Rig
{
    Rig()
    {
        for (u32 i = 0; i < 5; ++i)
            Sampler::Group::Create(*engine.engine);
        map = new (*Strova::Detail::kStandardAllocator) FakeMap();
        for (Sampler::Group* g : {&engine.GroupAt(0), &engine.GroupAt(5)})
            map->groups.Push(g);
        events.SetCurrentMap(*map);
    }
    void Send(const Zove::Event& e) { events.Dispatch(e); }
    EngineRig<> engine;
    Strova::Reference<FakeMap, false> map;
    Sampler::Events events;
};
} // namespace

TEST(SamplerV2Events, CommandBytesAndPostsBeyondTheRingWaitInOrder)
{
    Sampler::CommandRing ring;
    ring.Post(ControlEvent(Zove::kEventNoteOn, 0, 0xFFFF - 60, 60, 0.8f));
    // Little-endian layout: note id 0xFFFF - 60 is 0xFFC3, stored as c3 ff; key 60 is 3c 00; 0.8f
    // is 0x3F4CCCCD, stored as cd cc 4c 3f.
    const u8 expected[12] = {0x0c, 0x02, 0x00, 0x00, 0xc3, 0xff, 0x3c, 0x00, 0xcd, 0xcc, 0x4c, 0x3f};
    EXPECT_EQ(std::memcmp(&ring.GetEntry(0), expected, 12), 0);

    for (u16 i = 1; i < 12; ++i)
        ring.Post(ControlEvent(Zove::kEventNoteOn, 0, 0, i, 1.0f));
    EXPECT_EQ(ring.GetUnread(), 8u);
    EXPECT_EQ(ring.GetWaiting(), 4u);

    Zove::EventStream stream;
    // The ring is full until this drain, so the flush has to follow it. The stream is not cleared
    // in between, and the batches of eight and four add up to twelve.
    ring.Drain(stream);
    ring.Flush(); // the refresh moves the waiting ones in
    ring.Drain(stream);
    ASSERT_EQ(stream.GetCount(), 12u);
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(stream.GetAs<ControlEvent>(i).number, i == 0 ? 60u : i);
    EXPECT_EQ(ring.GetWaiting(), 0u);
}

TEST(SamplerV2Events, KeysReachTheMapThatStartedThem)
{
    struct Case
    {
        const char* name;
        std::vector<ControlEvent> events;
        std::vector<Call> calls;
    };
    // A pedal value of 0.5 counts as up, so that release passes at once. Pressing a key that still
    // sounds, held or only sustained, first ends the old note, hence a NoteOff between two
    // NoteOns.
    const Case cases[] = {
        {"retrigger chokes", {On(60, 0.5f, 7), On(60, 0.7f, 8)}, {Call::NoteOn, Call::NoteOff, Call::NoteOn}},
        {"pedal holds until up", {Cc(64, 1), On(60, 0.5f), Off(60), Cc(64, 0)}, {Call::NoteOn, Call::NoteOff}},
        {"pedal 0.5 is up", {Cc(64, 0.5f), On(60, 0.5f), Off(60)}, {Call::NoteOn, Call::NoteOff}},
        {"velocity 0 still releases", {On(60, 0.0f), Off(60)}, {Call::NoteOn, Call::NoteOff}},
        {"velocity 0 retrigger chokes", {On(60, 0.0f), On(60, 0.0f)}, {Call::NoteOn, Call::NoteOff, Call::NoteOn}},
        {"sustained key retriggered", {On(60, 0.5f), Cc(64, 1), Off(60), On(60, 0.5f)},
         {Call::NoteOn, Call::NoteOff, Call::NoteOn}},
        {"release of an unheld key", {Off(61)}, {}},
        {"velocity 0 under the pedal", {Cc(64, 1), On(60, 0.0f), Off(60), Cc(64, 0)}, {Call::NoteOn, Call::NoteOff}},
        {"held through pedal up", {Cc(64, 1), On(60, 0.5f), Cc(64, 0)}, {Call::NoteOn}},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        for (const ControlEvent& e : c.events)
            rig.Send(e);
        ASSERT_EQ(rig.map->count, c.calls.size()) << c.name;
        for (u32 i = 0; i < c.calls.size(); ++i)
            EXPECT_EQ(rig.map->records[i].call, c.calls[i]) << c.name << " " << i;
        // Wherever there are two or more calls, the second is the NoteOff for key 60. A list
        // ending in NoteOn means a retrigger, whose NoteOff carries a choke event instead of a
        // plain release. New cases must keep this shape.
        if (c.calls.size() >= 2)
        {
            const ControlEvent& off = rig.map->records[1].event;
            EXPECT_EQ(off.type, c.calls.back() == Call::NoteOn ? Zove::kEventChoke : Zove::kEventNoteOff) << c.name;
            EXPECT_EQ(off.number, 60) << c.name;
        }
    }
    Rig rig;
    rig.Send(On(60, 0.5f, 7));
    rig.Send(On(60, 0.5f, 8));
    // The choke carries id 7, the note being ended, not id 8 of the press that caused it.
    EXPECT_EQ(rig.map->records[1].event.noteId, 7);
    EXPECT_TRUE(rig.events.keyboard.IsHeld(60));
    EXPECT_FLOAT_EQ(rig.events.keyboard.GetVelocity(60), 0.5f);
}

TEST(SamplerV2Events, ReleasesGoToTheOlderMapAfterANewOne)
{
    Rig rig;
    rig.Send(On(60, 0.5f));
    // Mode 1 lets this map receive the clock event below; the rig's own map has mode 0 and would
    // get none.
    Strova::Reference<FakeMap, false> newer(new (*Strova::Detail::kStandardAllocator) FakeMap(1));
    rig.events.SetCurrentMap(*newer);
    rig.Send(Off(60));
    EXPECT_EQ(rig.map->count, 2u);
    EXPECT_EQ(newer->count, 0u);
    EXPECT_EQ(rig.events.GetKeyMap(60), nullptr);
    // The newer map wants clock events.
    rig.Send(Zove::ClockEvent(3, 120.0f, 96));
    ASSERT_EQ(newer->count, 1u);
    EXPECT_EQ(newer->records[0].clock.tick, 96u);
    EXPECT_EQ(rig.events.tempo, 120.0f);
}

TEST(SamplerV2Events, ControllersGroupsAndIgnoredKinds)
{
    Rig rig;
    rig.Send(Cc(0, -1.0f));
    rig.Send(Cc(128, 0.25f));
    rig.Send(Cc(7, 0.9f));
    EXPECT_EQ(rig.events.controllers[0], -1.0f);
    EXPECT_EQ(rig.events.controllers[2], 0.25f);
    EXPECT_EQ(rig.events.controllers[1], 0.0f);
    EXPECT_EQ(rig.events.controllers[3], 0.0f);
    rig.Send(ControlEvent(12, 0, 0, 60, 1.0f));
    rig.Send(ControlEvent(200, 0, 0, 60, 1.0f));
    rig.Send(Zove::ClockEvent(0, 140.0f, 1)); // this map wants no clock
    EXPECT_EQ(rig.map->count, 0u);
    EXPECT_EQ(rig.events.clockPosition, 1u);

    rig.Send(ControlEvent(Sampler::kEventGroupTrigger, 0, 5, 0, 1.0f));
    rig.Send(ControlEvent(Sampler::kEventGroupTrigger, 0, 9, 0, 1.0f)); // not in the map
    rig.Send(ControlEvent(Sampler::kEventGroupRelease, 0, 9, 0, 0.0f));
    // The first release takes group 5 out of `playedGroups`, so the repeat finds nothing and only
    // two calls are recorded.
    rig.Send(ControlEvent(Sampler::kEventGroupRelease, 0, 5, 0, 0.0f));
    rig.Send(ControlEvent(Sampler::kEventGroupRelease, 0, 5, 0, 0.0f));
    ASSERT_EQ(rig.map->count, 2u);
    EXPECT_EQ(rig.map->records[0].call, Call::TriggerGroup);
    EXPECT_EQ(rig.map->records[1].call, Call::ReleaseGroup);
    EXPECT_EQ(rig.map->records[1].group, 5);
    EXPECT_EQ(rig.events.playedGroups.GetSize(), 0u);
}

TEST(SamplerV2Events, HandlersAllocateNothing)
{
    Rig rig;
    rig.Send(ControlEvent(Sampler::kEventGroupTrigger, 0, 5, 0, 1.0f)); // the table's first entry
    Testing::AllocationGuard guard;
    for (u16 k = 0; k < 128; ++k)
    {
        // Press, choke and second press make three map calls per key, 384 in all. The map keeps 64
        // records and merely counts the rest, so recording does not allocate either.
        rig.Send(On(k, 0.5f));
        rig.Send(Cc(64, 1.0f));
        rig.Send(Off(k));
        rig.Send(On(k, 0.5f));
        rig.Send(Cc(64, 0.0f));
        rig.Send(Cc(1, 0.5f));
    }
    rig.Send(ControlEvent(Sampler::kEventGroupTrigger, 0, 5, 0, 1.0f)); // an id the table holds
    rig.Send(ControlEvent(Sampler::kEventPanic, 0, 0, 0, 0.0f));
    EXPECT_EQ(guard.GetCount(), 0u);
}
} // namespace SamplerV2Test

namespace SamplerV2Test
{
TEST(SamplerV2EventsConcurrent, RingDeliversEveryPostInOrderAcrossThreads)
{
    Sampler::CommandRing ring;
    constexpr u32 kPosts = 3000;
    std::atomic<bool> done{false};
    std::vector<u32> seen;
    std::thread audio(
        [&]
        {
            Zove::EventStream stream;
            while (true)
            {
                // Acquire pairs with the release store below: once the flag reads true, every post
                // has moved from the waiting list to the ring, so an empty ring after this drain
                // means nothing is left.
                const bool last = done.load(std::memory_order_acquire);
                stream.OnClear();
                ring.Drain(stream);
                for (u32 i = 0; i < stream.GetCount(); ++i)
                    seen.push_back(stream.GetAs<Zove::ControlEvent>(i).number);
                if (last && ring.GetUnread() == 0) break;
            }
        });
    for (u32 i = 0; i < kPosts; ++i)
        ring.Post(Zove::ControlEvent(Zove::kEventNoteOn, 0, 0, static_cast<u16>(i), 1.0f));
    // Entries can move only as the audio thread makes room, so this repeats until none wait.
    // Setting `done` sooner could let the reader stop early.
    while (ring.GetWaiting() != 0)
        ring.Flush();
    done.store(true, std::memory_order_release);
    // Joining makes `seen` readable without a lock. The fatal asserts come afterwards because
    // returning with a joinable thread would terminate the process.
    audio.join();
    ASSERT_EQ(seen.size(), kPosts);
    for (u32 i = 0; i < kPosts; ++i)
        ASSERT_EQ(seen[i], i);
}
} // namespace SamplerV2Test
