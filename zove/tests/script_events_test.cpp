/*
 * Drives script events through ZoveVM::Insert into an event stream and reads them back, either as
 * raw records or through OpBegin and OpNext. Insert also updates the keyboard state, which decides
 * whether a note-off or choke has a note to act on. Note ids come from the global g_packetid, so
 * tests that expect exact ids set it first. Events handed out by OpNext live in a ring of 128 that
 * is reused, which limits how long a held one keeps its contents.
 */
#include "zove/script_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace
{
// One stream with its keyboard state and a 64-sample block. The access data points at this
// object's own keys, so a copied Script would still refer to the keys of its source.
struct Script
{
    Strova::Reference<Zove::EventStream, false> stream{new (*Strova::Detail::kStandardAllocator) Zove::EventStream()};
    Zove::KeyboardState<Strova::u16> keys;
    ZoveVM::AccessData access{nullptr, &keys, 64};

    void Send(Strova::u8 type, Strova::s32 position, Strova::s32 index, float value = 0.5f)
    {
        ZoveVM::Event event;
        event.type = type;
        event.position = position;
        event.ivalue = index;
        event.fvalue = value;
        ZoveVM::Insert(*stream, access, event);
    }
    // "type@time:id/index" for each record in delivery order.
    std::string Records() const
    {
        // Reads each record as a ControlEvent, so call it only while the stream holds records of
        // that kind. Each entry ends in a space, and so do the expected strings.
        std::string out;
        for (Strova::u32 i = 0; i < stream->GetCount(); ++i)
        {
            const auto& e = stream->GetAs<Zove::ControlEvent>(i);
            out += std::to_string(e.type) + "@" + std::to_string(e.time) + ":" + std::to_string(e.noteId) + "/" +
                   std::to_string(e.number) + " ";
        }
        return out;
    }
};
} // namespace

TEST(ScriptEvents, ASecondTriggerChokesTheHeldNoteFirst)
{
    Script script;
    // The counter is raised before it is returned, so the first note gets id 11 and the second 12.
    Zove::Detail::g_packetid = 10;
    script.Send(Zove::kEventNoteOn, 5, 60);
    script.Send(Zove::kEventNoteOn, 9, 60);
    // The choke carries the old id 11 but the time of the new trigger, 9, and stands before the
    // note-on that replaces it.
    EXPECT_EQ(script.Records(), "2@5:11/60 5@9:11/60 2@9:12/60 ");
    EXPECT_TRUE(script.keys.IsHeld(60));
    EXPECT_EQ(script.keys.values[60], 12);
    // Two note-ons give two changes; the choke between them adds none.
    EXPECT_EQ(script.keys.changes, 2u);
    // Only the low seven bits of the index pick the key: 188 becomes 60.
    script.Send(Zove::kEventNoteOff, 10, 60 + 128);
    EXPECT_FALSE(script.keys.IsHeld(60));
    EXPECT_EQ(script.keys.values[60], 0);
}

TEST(ScriptEvents, EventsThatCannotBeDeliveredAreDropped)
{
    Script script;
    const struct
    {
        // In turn: a note-off and a choke with no key held, a note-on at the block's length (63 is
        // the last valid position), two types that are not accepted, and a negative position.
        Strova::u8 type;
        Strova::s32 position;
    } dropped[] = {{Zove::kEventNoteOff, 0}, {Zove::kEventChoke, 0}, {Zove::kEventNoteOn, 64}, {0, 0}, {8, 0}, {2, -1}};
    for (const auto& d : dropped)
        script.Send(d.type, d.position, 40);
    EXPECT_EQ(script.stream->GetCount(), 0u);
    EXPECT_EQ(script.keys.changes, 0u);
}

TEST(ScriptEvents, AllNotesOffChokesLowestKeyFirstOnce)
{
    Script script;
    Zove::Detail::g_packetid = 0;
    script.Send(Zove::kEventNoteOn, 3, 64);
    script.Send(Zove::kEventNoteOn, 4, 60);
    // Clearing the stream leaves the keys held, so the records below are the chokes alone.
    script.stream->OnClear();
    ZoveVM::AllNotesOff(*script.stream, script.access);
    // Key order decides, not trigger order: 60 was pressed second and has id 2, yet it is choked
    // before 64.
    EXPECT_EQ(script.Records(), "5@0:2/60 5@0:1/64 ");
    // The first call released the keys, so the second finds nothing held and the count stays at 2.
    ZoveVM::AllNotesOff(*script.stream, script.access);
    EXPECT_EQ(script.stream->GetCount(), 2u);
    EXPECT_EQ(script.keys.values[64], 1) << "stored ids stay";
}

TEST(ScriptEvents, NoteIdsWrapBelowBitFifteen)
{
    Zove::Detail::g_packetid = 32766;
    EXPECT_EQ(Zove::Detail::NewPacketID(), 32767);
    EXPECT_EQ(Zove::Detail::NewPacketID(), 0);
}

TEST(ScriptEvents, IterationGivesBackWhatWasInserted)
{
    Script script;
    Strova::Reference<ZoveVM::Event, false> out;
    auto empty = ZoveVM::OpBegin(*script.stream);
    EXPECT_EQ(ZoveVM::OpNext(*empty, out), 0);

    // Sent first but placed later in the block: the stream orders by position, so the controller
    // at 2 gets index 0 and the clock index 1.
    script.Send(Zove::kEventClock, 7, -5, 2.5f);
    script.Send(Zove::kEventController, 2, 7 + 128, 0.25f);
    const auto& clock = script.stream->GetAs<Zove::ClockEvent>(1);
    EXPECT_EQ(clock.key, 5381u);
    auto it = ZoveVM::OpBegin(*script.stream);
    ASSERT_EQ(ZoveVM::OpNext(*it, out), 1);
    EXPECT_EQ(out->type, Zove::kEventController);
    EXPECT_EQ(out->ivalue, 7);
    EXPECT_EQ(out->fvalue, 0.25f);
    // Inserting while walking is safe: the walk stays within what the stream held.
    for (int i = 0; i < 100; ++i)
        script.Send(Zove::kEventController, 9, i);
    // Marks the ring slot that the next OpNext will fill. The walk began with two records, so it
    // still ends after the clock although the stream now holds 102.
    ZoveVM::Event::g_events[ZoveVM::Event::g_eventidx & 127].packetid = 1234;
    ASSERT_EQ(ZoveVM::OpNext(*it, out), 1);
    EXPECT_EQ(out->type, Zove::kEventClock);
    EXPECT_EQ(out->position, 7);
    EXPECT_EQ(out->fvalue, 2.5f);
    EXPECT_EQ(out->ivalue, -5);
    EXPECT_EQ(out->packetid, 1234) << "a clock leaves the note id as it was";
    EXPECT_EQ(ZoveVM::OpNext(*it, out), 0);
    script.stream->OnClear();
    EXPECT_EQ(ZoveVM::OpNext(*it, out), 0);
}

// Two instances' script processors walk their events on two audio threads at once: each reads
// back its own events, and an event it holds keeps its contents however many the other takes.
TEST(ScriptEvents, ConcurrentWalksOnTwoThreadsReadTheirOwnEvents)
{
    // Each thread has its own stream, value and result flag. A slot shared between the threads
    // would show up as the other thread's value.
    auto walk = [](float value, bool& same)
    {
        Script script;
        for (Strova::s32 i = 0; i < 40; ++i)
            script.Send(Zove::kEventController, i, i, value);
        Strova::Reference<ZoveVM::Event, false> held, out;
        auto first = ZoveVM::OpBegin(*script.stream);
        ZoveVM::OpNext(*first, held);
        for (int round = 0; round < 100; ++round)
        {
            auto it = ZoveVM::OpBegin(*script.stream);
            for (Strova::s32 i = 0; ZoveVM::OpNext(*it, out); ++i)
                same = same && out->ivalue == i && out->position == i && out->fvalue == value;
            // The full walk took 40 events and these take 87 more, 127 in all, so the ring of 128
            // has not yet come back to the held slot.
            for (Strova::s32 i = 0; i < 87; ++i)
                ZoveVM::OpNext(*ZoveVM::OpBegin(*script.stream), out);
            same = same && held->position == 0 && held->fvalue == value;
            // What it holds is taken again only after 127 more of its own.
            ZoveVM::OpNext(*ZoveVM::OpBegin(*script.stream), held);
        }
    };
    bool mine = true, theirs = true;
    std::thread other(walk, 0.75f, std::ref(theirs));
    walk(0.25f, mine);
    // The flags are plain bools, so they may be read only after the other thread has finished.
    other.join();
    EXPECT_TRUE(mine);
    EXPECT_TRUE(theirs);
}

TEST(ScriptEvents, StreamsAnswerOutsideTheirRangeWithAnEmptyStream)
{
    Zove::EventStream a;
    Zove::Core::Stream* list[1] = {&a};
    ZoveVM::Streams streams;
    streams.streams = list;
    streams.count = 1;
    EXPECT_EQ(&streams.OpGet(0), &a);
    // Indexes on both sides of the range, 1 and -1, give a stream that can be read as usual and
    // has no events, so callers need no null check.
    EXPECT_EQ(static_cast<Zove::EventStream&>(streams.OpGet(1)).GetCount(), 0u);
    EXPECT_EQ(static_cast<Zove::EventStream&>(streams.OpGet(-1)).GetCount(), 0u);
    ZoveVM::ProcessData data;
    EXPECT_EQ(data.inputs->GetSize(), 0);
    EXPECT_EQ(ZoveVM::GetID(a), static_cast<Strova::s32>(a.GetUID()));
}
