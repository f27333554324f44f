/*
 * Checks how an EventPlayer edits, saves, loads, imports and exports its patterns. Helpers turn
 * player state into plain vectors and build chunk bytes by hand, so expected values can be written
 * as literals and compared in one step. Tests that need a whole player make their own Rig, so no
 * state passes between them; those about a single pattern use a bare EventPlayer::Pattern. The
 * chunk tests at the end feed hand-made bytes through Decode and look at what the player made of
 * them.
 */
#include "event_player_support.h"
#include "quib/interface_slot.h"
#include "testing/allocation_guard.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <string>
#include <vector>

using namespace PlayerTest;
using Strova::u32;
using Strova::u8;
using Tessaline::MidiSequence;

namespace
{
// OnEncode has to return 1, the same number Decode hands to OnDecode; if one changes, the other
// must follow.
std::vector<u8> Encode(const EventPlayer& player)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    EXPECT_EQ(player.GetComponent().OnEncode(encoder), 1);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

void Decode(EventPlayer& player, const std::vector<u8>& bytes)
{
    Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    player.GetComponent().OnDecode(1, decoder, false);
}

// Lowest byte first: 768 (0x300) becomes 0, 3, 0, 0.
void Append32(std::vector<u8>& bytes, u32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(u8(value >> (8 * i)));
}

// One pattern record: name, length and (time, note, length) events.
void AppendPattern(std::vector<u8>& bytes, const std::wstring& name, u32 length,
                   const std::vector<EventPlayer::Event>& events)
{
    // The count is in 16-bit units and leaves out the closing zero unit written after the name, so
    // an empty name still takes six bytes: four for the count, two for the zero.
    Append32(bytes, u32(name.size()));
    for (wchar_t c : name)
        bytes.insert(bytes.end(), {u8(c), u8(c >> 8)});
    bytes.insert(bytes.end(), {0, 0});
    Append32(bytes, length);
    Append32(bytes, u32(events.size()));
    for (const auto& e : events)
    {
        // An event takes 20 bytes: its time as the key, then the first 16 bytes of the Event as
        // they lie in memory. Changing the order or size of Event's fields therefore changes what
        // the chunk tests feed in.
        Append32(bytes, e.time);
        const u8* raw = reinterpret_cast<const u8*>(&e);
        bytes.insert(bytes.end(), raw, raw + 16);
    }
}

std::vector<std::pair<u32, u8>> Notes(const EventPlayer::Pattern& pattern)
{
    // Takes the time from the item's key and not from the event, so it shows the order the pattern
    // stores.
    std::vector<std::pair<u32, u8>> out;
    for (const auto& item : pattern.events)
        out.emplace_back(item.key, item.value.note);
    return out;
}

MidiSequence Sequence(const std::vector<std::pair<u32, u32>>& words)
{
    MidiSequence sequence;
    // Words with the same tick land in one entry, in the order given; a note-on and note-off at
    // one tick depend on that.
    for (const auto& [tick, word] : words)
        sequence.Retrieve(tick).Push(word);
    return sequence;
}
} // namespace

// A pattern name beyond the basic plane: its UTF-16 units with the drum as a pair, read back whole;
// a lone surrogate of an older file reads as itself.
TEST(EventPlayer, PatternNamesKeepCharactersBeyondTheBasicPlane)
{
    struct Case
    {
        const wchar_t* name;
        std::vector<u8> head; // unit count and units
    };
    // U+1F941 less 0x10000 is 0xF941; its upper ten bits 0x3E and lower ten bits 0x141 give the
    // units D83E and DD41, written low byte first. With the k that makes a count of 3, and the
    // final two zeros are the closing unit.
    const Case cases[] = {
        {L"\U0001F941k", {3, 0, 0, 0, 0x3E, 0xD8, 0x41, 0xDD, 'k', 0, 0, 0}},
        {L"\xDD41k", {2, 0, 0, 0, 0x41, 0xDD, 'k', 0, 0, 0}},
    };
    for (const Case& k : cases)
    {
        EventPlayer::Pattern pattern;
        pattern.name = Strova::Array<wchar_t>(k.name);
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        pattern.Encode(encoder);
        // The range taken below would run past the end of a shorter result, so this check has to
        // stop the test.
        ASSERT_GE(bytes.GetSize(), k.head.size());
        EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + k.head.size()), k.head);
        EventPlayer::Pattern read;
        Strova::Data::Decoder decoder(bytes.GetView());
        read.Decode(decoder);
        EXPECT_FALSE(decoder.HasFailed());
        EXPECT_EQ(std::wstring(read.name.GetData(), read.name.GetSize()), k.name);
    }
}

TEST(EventPlayer, NewModuleAndPatternList)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    // A new player already has one pattern: 1536 ticks are four beats of 384, and a grid of 96 is
    // a quarter of a beat.
    EXPECT_EQ(p.GetNumPattern(), 1u);
    EXPECT_EQ(p.GetPattern(0).length, 1536u);
    EXPECT_TRUE(p.GetPattern(0).events.Empty());
    EXPECT_EQ(p.GetCurrent(), 0u);
    EXPECT_EQ(p.GetGrid(), 96);
    EXPECT_TRUE(p.IsPlaying());
    Tessaline::ModuleCategory category = 0;
    p.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Tessaline::ModuleCategoryTag>::value, Strova::Key()), &category);
    EXPECT_EQ(category, 1) << "an event generator, whatever the pins say";
    EXPECT_EQ(Quib::FindInterface<Tessaline::Engine::iPatterns>(p), &p);

    for (int i = 0; i < 300; ++i)
        p.AddPattern();
    // One pattern plus 300 more would be 301, but the list stops at 255.
    EXPECT_EQ(p.GetNumPattern(), 255u);
    while (p.GetNumPattern() > 3)
        p.RemovePattern(0);
    p.SetCurrent(1000);
    // An index past the end is brought down to the last pattern, here index 2 of three patterns.
    EXPECT_EQ(p.GetCurrent(), 2u);
    p.RemovePattern(2); // removing the current last pattern selects the new last
    EXPECT_EQ(p.GetCurrent(), 1u);
    p.RemovePattern(0); // the index stays, so the selection moves on
    EXPECT_EQ(p.GetCurrent(), 0u);
    p.RemovePattern(0);
    // The only pattern left cannot be removed.
    EXPECT_EQ(p.GetNumPattern(), 1u);

    EventPlayer::Pattern pattern;
    pattern.AddEvent(Note(60, 0, 10, 0.5f));
    pattern.AddEvent(Note(62, 0, 10));
    pattern.AddEvent(Note(60, 0, 20, 0.25f)); // replaces the first
    ASSERT_EQ(pattern.events.GetSize(), 2u);
    // The replacement does not take the old place but goes behind the others of its time: 60, 62
    // and again 60 leave 62, 60, with the later length 20.
    EXPECT_EQ(Notes(pattern), (std::vector<std::pair<u32, u8>>{{0, 62}, {0, 60}}));
    EXPECT_EQ(pattern.events.GetValue(1).length, 20u);
    // A pattern lasts at least one tick, so 0 is raised to 1.
    pattern.SetLength(0);
    EXPECT_EQ(pattern.length, 1u);
}

namespace
{
// The order AddEvent keeps, made from its rule on a plain list: at the new event's time the
// first event of its kind and note goes, and the new one follows the others of that time.
void ModelAdd(std::vector<EventPlayer::Event>& model, const EventPlayer::Event& e)
{
    // With notes 60 and 62 stored at tick 48, adding another 60 at 48 erases the first entry and
    // leaves 62, 60.
    auto at = std::lower_bound(model.begin(), model.end(), e.time,
                               [](const EventPlayer::Event& a, u32 t) { return a.time < t; });
    for (auto it = at; it != model.end() && it->time == e.time; ++it)
        if (it->kind == e.kind && it->note == e.note)
        {
            model.erase(it);
            // The erase has made the iterator invalid, so the loop must end here; the rule leaves
            // at most one match anyway.
            break;
        }
    // Searched afresh instead of going on from the iterator above, which the erase may have made
    // invalid.
    auto after = std::upper_bound(model.begin(), model.end(), e.time,
                                  [](u32 t, const EventPlayer::Event& a) { return t < a.time; });
    model.insert(after, e);
}

// Plain tuples, so that one comparison covers the listed fields and a mismatch prints their
// values.
std::vector<std::tuple<u32, u8, u8, u32, float>> Rows(const std::vector<EventPlayer::Event>& events)
{
    std::vector<std::tuple<u32, u8, u8, u32, float>> rows;
    for (const auto& e : events)
        rows.emplace_back(e.time, e.kind, e.note, e.length, e.value);
    return rows;
}

std::vector<EventPlayer::Event> Events(const EventPlayer::Pattern& pattern)
{
    std::vector<EventPlayer::Event> events;
    for (const auto& item : pattern.events)
    {
        // The time is stored twice, as the item's key and inside the event; the two must not drift
        // apart.
        EXPECT_EQ(item.key, item.value.time);
        events.push_back(item.value);
    }
    return events;
}
} // namespace

// Few times, kinds and notes, so that events meet at a time and replace each other, also
// within one batch; lengths and values tell the survivor from the one it replaced.
TEST(EventPlayer, EventsAddedOneByOneOrTogetherFollowTheSameRule)
{
    // With a fixed seed mt19937 gives the same numbers on each run, so a failing round can be
    // repeated.
    std::mt19937 random(20270104);
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<EventPlayer::Event> model;
        // Both patterns and the model live through three batches, so later batches also meet
        // events already stored.
        EventPlayer::Pattern single, together;
        for (int batch = 0; batch < 3; ++batch)
        {
            // Zero to 39 events, so an empty batch can occur too.
            std::vector<EventPlayer::Event> added(random() % 40);
            for (auto& e : added)
            {
                // Twelve times, two kinds and three notes give 72 distinct places, so a batch of
                // up to 39 events often hits one of them twice.
                e.time = random() % 12 * 48;
                e.kind = static_cast<u8>(random() % 2);
                e.note = static_cast<u8>(60 + random() % 3);
                e.length = random() % 1000 + 1;
                e.value = static_cast<float>(random() % 128) / 127.0f;
                ModelAdd(model, e);
                single.AddEvent(e);
            }
            // The whole batch at once, after the model and the other pattern got it event by
            // event. A later event of the batch has to win over an earlier one in the same place.
            together.AddEvents({added.data(), u32(added.size())});
            ASSERT_EQ(Rows(Events(single)), Rows(model));
            ASSERT_EQ(Rows(Events(together)), Rows(model));
        }
    }
}

// An event added before the end of a long pattern takes one new item; the later ones stay
// where they are instead of each being made again.
TEST(EventPlayer, AnEventAddedIntoALongPatternLeavesTheOthersInPlace)
{
    EventPlayer::Pattern pattern;
    for (u32 i = 0; i < 4000; ++i)
        pattern.AddEvent(Note(60, 10 * i, 5));
    // Room made beforehand keeps a growing array out of the count. 3998 of the 4000 notes lie
    // after tick 10, so making them again would show at once.
    pattern.events.Reserve(4100);
    std::uint64_t allocations = 0;
    {
        Testing::AllocationGuard guard;
        pattern.AddEvent(Note(61, 10, 5));
        pattern.AddEvent(Note(62, 10, 5));
        allocations = guard.GetCount();
    }
    EXPECT_EQ(allocations, 2u);
    ASSERT_EQ(pattern.events.GetSize(), 4002u);
    EXPECT_EQ(Notes(pattern)[1], (std::pair<u32, u8>{10, 60}));
    EXPECT_EQ(Notes(pattern)[2], (std::pair<u32, u8>{10, 61}));
    EXPECT_EQ(Notes(pattern)[3], (std::pair<u32, u8>{10, 62}));
    EXPECT_EQ(Notes(pattern)[4], (std::pair<u32, u8>{20, 60}));
}

TEST(EventPlayer, EditsUndoAsOneStep)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    Zove::Network& network = *rig.patch.network;
    {
        // The inner scope ends record before Undo runs; the changed pattern and the added one then
        // go, and later come back, with a single call.
        auto record = p.CreateTransaction(Strova::Array<wchar_t>(L"Draw"));
        // A copy is edited and handed to SetPattern; the player's own pattern is not touched in
        // between.
        EventPlayer::Pattern pattern(p.GetPattern(0));
        pattern.AddEvent(Note(60, 96, 96));
        p.SetPattern(0, std::move(pattern));
        p.AddPattern();
    }
    EXPECT_EQ(p.GetNumPattern(), 2u);
    network.Undo();
    EXPECT_EQ(p.GetNumPattern(), 1u);
    EXPECT_TRUE(p.GetPattern(0).events.Empty());
    network.Redo();
    EXPECT_EQ(p.GetNumPattern(), 2u);
    EXPECT_EQ(p.GetPattern(0).events.GetSize(), 1u);
}

TEST(EventPlayer, ImportLengthsAndNotes)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    // The length is the last event's tick rounded up to whole bars of 1536: 1535 and 1536 fit one
    // bar, 1537 needs two.
    struct Case
    {
        u32 last;
        u32 length;
    } cases[] = {{1535, 1536}, {1536, 1536}, {1537, 3072}};
    for (const Case& c : cases)
    {
        // A word holds the status in its lowest byte, then key and velocity: 0x90 | 60 << 8 | 100
        // << 16 is a note-on of key 60 with velocity 100.
        p.ImportMidiSequence(Sequence({{0, 0x90 | 60 << 8 | 100 << 16}, {c.last, 0x80 | 60 << 8}}));
        EXPECT_EQ(p.GetPattern(0).length, c.length) << c.last;
    }
    // An empty sequence still leaves a pattern of one bar, not one of length 0.
    p.ImportMidiSequence(MidiSequence());
    EXPECT_EQ(p.GetPattern(0).length, 1536u);
    EXPECT_EQ(p.GetGrid(), 96);
    EXPECT_EQ(Strova::Get<0>(p.GetSignature()), 4);

    // A second note-on of a key replaces the first; a note-off at its own tick adds nothing;
    // velocity 0 ends a note; other messages and channels do not matter.
    p.ImportMidiSequence(Sequence({{0, 0x90 | 60 << 8 | 50 << 16},
                                   {10, 0x93 | 60 << 8 | 127 << 16},
                                   {20, 0x80 | 60 << 8},
                                   {30, 0x90 | 62 << 8 | 64 << 16},
                                   {30, 0x80 | 62 << 8},
                                   {40, 0x91 | 64 << 8 | 64 << 16},
                                   {40, 0xB0 | 7 << 8 | 1 << 16},
                                   {50, 0x90 | 64 << 8},
                                   {60, 0x90 | 65 << 8 | 1 << 16}}));
    // Key 60 starts anew at 10 and ends at 20, giving length 10 and value 127 / 127 = 1. Key 62
    // would have length 0 and vanishes. Key 64 runs from 40 to 50, ended by velocity 0 on another
    // channel than it began on. Key 65 gets no end and is left out, so two notes remain.
    const auto& pattern = p.GetPattern(0);
    ASSERT_EQ(pattern.events.GetSize(), 2u);
    EXPECT_EQ(pattern.events.GetValue(0).time, 10u);
    EXPECT_EQ(pattern.events.GetValue(0).length, 10u);
    EXPECT_FLOAT_EQ(pattern.events.GetValue(0).value, 1.0f);
    EXPECT_EQ(pattern.events.GetValue(1).note, 64);
    EXPECT_EQ(pattern.events.GetValue(1).length, 10u);
}

TEST(EventPlayer, ExportWordsAndVelocitiesRoundTrip)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    EventPlayer::Pattern pattern;
    pattern.AddEvent(Note(60, 0, 96, 1.0f));
    p.SetPattern(0, std::move(pattern));
    MidiSequence words = p.ExportMidiSequence();
    ASSERT_EQ(words.GetSize(), 2u);
    EXPECT_EQ(words.GetKey(0), 0u);
    // Read from the lowest byte: status 0x90, key 0x3C (60), velocity 0x7F (1.0 * 127), and on top
    // 3, the number of bytes in the message.
    EXPECT_EQ(words.GetValue(0)[0], 0x037F3C90u);
    EXPECT_EQ(words.GetKey(1), 96u);
    EXPECT_EQ(words.GetValue(1)[0], 0x03003C80u);

    // Every velocity an import makes comes back from the export as it was.
    std::vector<std::pair<u32, u32>> in;
    // Velocity 0 is left out because it ends a note. Each velocity sits on the key of the same
    // number, so an exported word can be checked on its own: its two data bytes must agree.
    for (u32 v = 1; v < 128; ++v)
    {
        in.emplace_back(v * 10, 0x90 | v << 8 | v << 16);
        in.emplace_back(v * 10 + 5, 0x80 | v << 8);
    }
    p.ImportMidiSequence(Sequence(in));
    u32 checked = 0;
    for (const auto& item : p.ExportMidiSequence())
        for (u32 word : item.value)
            if ((word & 0xF0) == 0x90)
            {
                EXPECT_EQ((word >> 16) & 0xFF, (word >> 8) & 0xFF);
                ++checked;
            }
    // Without this count, an export that lost notes would pass.
    EXPECT_EQ(checked, 127u);
}

// A note whose end lies past the last tick ends on the last tick, after its start, also in the file.
TEST(EventPlayer, ExportedNotesEndNoEarlierThanTheyStart)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    // 0xFFFFFF00 + 0xFF still fits in 32 bits. Adding 0x100 would wrap to 0, and 0x80000000 +
    // 0xFFFFFFFF to 0x7FFFFFFF, both before the start, so the end is held at 0xFFFFFFFF. In the
    // last case start and end share that tick.
    const struct
    {
        u32 time, length, off;
    } cases[] = {
        {0, 96, 96},
        {0xFFFFFF00u, 0xFFu, 0xFFFFFFFFu},
        {0xFFFFFF00u, 0x100u, 0xFFFFFFFFu},
        {0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        EventPlayer::Pattern pattern;
        pattern.SetLength(0xFFFFFFFFu);
        pattern.AddEvent(Note(60, c.time, c.length));
        p.SetPattern(0, std::move(pattern));
        const MidiSequence words = p.ExportMidiSequence();
        std::vector<std::pair<u32, u32>> flat;
        for (const auto& item : words)
            for (u32 word : item.value)
                flat.emplace_back(item.key, word & 0xF0);
        // The order matters where both words have the same tick: with the note-off first, nothing
        // would end the note.
        EXPECT_EQ(flat, (std::vector<std::pair<u32, u32>>{{c.time, 0x90}, {c.off, 0x80}}));

        // After the way through a file, the kinds and their order are compared, not the ticks.
        const Strova::Array<u8> file = Tessaline::PackMidiFile(384, words);
        const Strova::Array<MidiSequence> back = Tessaline::UnpackMidiFile(file.GetView(), 384);
        ASSERT_EQ(back.GetSize(), 1u);
        std::vector<u32> kinds;
        for (const auto& item : back[0])
            for (u32 word : item.value)
                kinds.push_back(word & 0xF0);
        EXPECT_EQ(kinds, (std::vector<u32>{0x90, 0x80}));
    }
}

TEST(EventPlayer, ImportsMidoFiles)
{
    // Without the Python module there is no file to read, so the test ends here.
    if (!Testing::ExpectPythonModule("mido", "python3-mido")) return;
    Testing::TempFolder folder;
    Rig rig;
    EventPlayer& p = *rig.player;
    Strova::Array<wchar_t> message;
    folder.Write("notes.txt", "");
    EXPECT_FALSE(p.OnImport(folder.Wide("notes.txt").GetView(), message));

    // In each track the notes last 12 ticks with gaps of 12, so they start at 0, 24, 48 and 72.
    const Testing::PythonRun run = Testing::RunPython(R"(
import sys, mido
f = mido.MidiFile(ticks_per_beat=96)
for channel, base in ((0, 60), (1, 72)):
    t = mido.MidiTrack()
    f.tracks.append(t)
    for i, v in enumerate((9, 13, 18, 100)):
        t.append(mido.Message('note_on', channel=channel, note=base + i, velocity=v, time=0 if i == 0 else 12))
        t.append(mido.Message('note_off', channel=channel, note=base + i, time=12))
f.save(sys.argv[1])
)",
                                                      {}, std::vector<std::string>{folder.Native("two.mid")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(p.OnImport(folder.Wide("two.mid").GetView(), message));
    // The last track comes in, its times four times as long at 384 per beat.
    const auto& pattern = p.GetPattern(0);
    // Four notes and not eight: those of the track based on key 60 are not mixed in.
    ASSERT_EQ(pattern.events.GetSize(), 4u);
    const u32 velocities[] = {9, 13, 18, 100};
    for (u32 i = 0; i < 4; ++i)
    {
        const auto& e = pattern.events.GetValue(i);
        EXPECT_EQ(e.note, 72 + i);
        EXPECT_EQ(e.time, i * 96);
        EXPECT_EQ(e.length, 48u);
        // The value is a float fraction of 127, so it is rounded; a plain cast could cut 13 down
        // to 12.
        EXPECT_EQ(std::lround(e.value * 127), velocities[i]);
    }
}

TEST(EventPlayer, RefusesMidiFilesItCannotRead)
{
    auto Text = [](const Strova::Array<wchar_t>& text) { return std::wstring(text.begin(), text.end()); };
    Testing::TempFolder folder;
    Rig rig;
    EventPlayer& p = *rig.player;
    Zove::Network& network = *rig.patch.network;
    // A file it reads: one note, in the module's file name.
    MidiSequence sequence;
    sequence.Retrieve(0).Push(0x03000090u | 60 << 8 | 100 << 16);
    sequence.Retrieve(96).Push(0x03000080u | 60 << 8);
    const Strova::Array<u8> good = Tessaline::PackMidiFile(384, sequence);
    folder.Write("good.mid", std::string(good.begin(), good.end()));
    ASSERT_TRUE(p.Open(folder.Wide("good.mid").GetView()));
    // A second pattern and a nonzero edit count give a failed load something to disturb, which the
    // checks below would notice.
    p.AddPattern();
    const u32 edits = p.GetEditCount();
    ASSERT_GT(edits, 0u);
    // Drains the messages queued so far, or the first check below would read one of them.
    while (!network.GetNextMessage().Empty()) {}

    // The lengths are spelled out because the bytes contain zeros, at which a plain literal would
    // end. The second case is a header with division 0, the third stops inside the header.
    const std::pair<const char*, std::string> cases[] = {
        {"text.mid", "not a midi file"},
        {"division.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\0MTrk", 18)},
        {"short.mid", std::string("MThd\0\0\0\6\0\0", 10)},
    };
    Strova::Array<wchar_t> message;
    for (const auto& [name, bytes] : cases)
    {
        folder.Write(name, bytes);
        // Both ways in are tried on the same file before the player's state is compared.
        EXPECT_FALSE(p.OnImport(folder.Wide(name).GetView(), message)) << name;
        EXPECT_FALSE(p.Open(folder.Wide(name).GetView())) << name;
        EXPECT_EQ(Text(p.GetFileName()), Text(folder.Wide("good.mid"))) << name;
        EXPECT_EQ(p.GetEditCount(), edits) << name;
        EXPECT_EQ(p.GetNumPattern(), 2u) << name;
        EXPECT_EQ(p.GetPattern(0).events.GetSize(), 1u) << name;
        // One message is read per case; a second one for the same file would turn up under the
        // next name and fail there.
        EXPECT_EQ(Text(network.GetNextMessage()),
                  L"Could not open " + std::wstring(name, name + std::strlen(name)) + L" [Unknown fileformat]")
            << name;
    }
    // A file that does not exist is refused as well, but with no text in message.
    EXPECT_FALSE(p.OnImport(folder.Wide("missing.mid").GetView(), message));
    EXPECT_TRUE(message.Empty());
}

TEST(EventPlayerChunk, WritesAndReadsBothLayouts)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    p.GetComponent().OnReset();
    // In order: layout 1, current index 0, grid 96 in two bytes, signature 4 and 4, flags 0 and
    // the pattern count 1 in four bytes; then the pattern with name count 0, the closing zero
    // unit, length 0x0600 = 1536 and event count 0. Together 25 bytes.
    EXPECT_EQ(Encode(p), (std::vector<u8>{1, 0, 96, 0, 4, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0, 0, 0, 0, 0, 0}));

    EventPlayer::Pattern pattern;
    pattern.name = Strova::Array<wchar_t>(L"Intro");
    pattern.AddEvent(Note(60, 5, 3, 0.5f));
    p.SetPattern(0, std::move(pattern));
    p.AddPattern();
    p.SetCurrent(1);
    p.EnableEventsThru(true);
    p.EnableSongMode(true);
    p.StartRecording(7);
    const std::vector<u8> bytes = Encode(p);
    // Events-thru and song mode set one bit each; the recording started above adds none.
    EXPECT_EQ(bytes[6], 3);
    // The pattern starts at byte 11, after seven header bytes and the four-byte count; its name
    // takes 4 + 5 * 2 + 2 = 16 bytes.
    const std::vector<u8> name(bytes.begin() + 11, bytes.begin() + 11 + 16);
    EXPECT_EQ(name, (std::vector<u8>{5, 0, 0, 0, 'I', 0, 'n', 0, 't', 0, 'r', 0, 'o', 0, 0, 0}));

    Rig other;
    Decode(*other.player, bytes);
    // Equal bytes from a second encoding show that decoding lost nothing of what is stored.
    EXPECT_EQ(Encode(*other.player), bytes);
    EXPECT_TRUE(other.player->EventsThruEnabled());
    EXPECT_TRUE(other.player->SongModeEnabled());
    EXPECT_FALSE(other.player->IsRecording());
    EXPECT_EQ(other.player->GetCurrent(), 1u);

    // Signature 0/4 reads as 4/4; events out of order come back sorted, equal times in order.
    std::vector<u8> body{1, 1, 48, 0, 0, 4, 2};
    Append32(body, 2);
    AppendPattern(body, L"", 768, {Note(1, 50, 1), Note(2, 10, 1), Note(3, 10, 1)});
    AppendPattern(body, L"", 768, {});
    // The body also holds current index 1 and flags 2, which leaves song mode on; the older layout
    // further down must not touch either.
    Decode(*other.player, body);
    EXPECT_EQ(Strova::Get<0>(other.player->GetSignature()), 4);
    EXPECT_EQ(other.player->GetGrid(), 48);
    EXPECT_EQ(Notes(other.player->GetPattern(0)), (std::vector<std::pair<u32, u8>>{{10, 2}, {10, 3}, {50, 1}}));

    // The older layout: grid 96, 4/4, the current index and modes untouched.
    other.player->SetGrid(7);
    // The first byte 0 marks the older layout, where the pattern count follows at byte 4. The grid
    // was set to 7 before, so the 96 expected below can only come from this decoding.
    std::vector<u8> older{0, 9, 9, 9};
    Append32(older, 2);
    AppendPattern(older, L"A", 96, {});
    AppendPattern(older, L"B", 192, {});
    Decode(*other.player, older);
    EXPECT_EQ(other.player->GetNumPattern(), 2u);
    EXPECT_EQ(other.player->GetGrid(), 96);
    EXPECT_EQ(Strova::Get<1>(other.player->GetSignature()), 4);
    EXPECT_EQ(other.player->GetPattern(1).length, 192u);
    EXPECT_EQ(other.player->GetCurrent(), 1u);
    EXPECT_TRUE(other.player->SongModeEnabled());
}

TEST(EventPlayerChunk, ImpossibleValuesAreBroughtIntoRange)
{
    Rig rig;
    EventPlayer& p = *rig.player;
    struct Case
    {
        const char* name;
        std::vector<u8> body;
        u32 patterns;
    };
    // Index 7 and grid 0 with no pattern at all: the player has to supply a pattern and bring both
    // numbers into range.
    std::vector<u8> none{1, 7, 0, 0, 4, 4, 0};
    Append32(none, 0);
    std::vector<u8> zeroLength{1, 9, 0, 0, 4, 4, 0};
    Append32(zeroLength, 1);
    AppendPattern(zeroLength, L"", 0, {Note(60, 0, 1)});
    // Claims 200 patterns but holds one; reading must stop at the end of the body and not fill up
    // the rest.
    std::vector<u8> shortBody{1, 0, 96, 0, 4, 4, 0};
    Append32(shortBody, 200);
    AppendPattern(shortBody, L"", 96, {});
    const Case cases[] = {{"no patterns", none, 1}, {"length 0", zeroLength, 1}, {"count past the body", shortBody, 1}};
    for (const Case& c : cases)
    {
        // One player takes the three bodies in turn, so each has to replace what the one before
        // left.
        Decode(p, c.body);
        ASSERT_EQ(p.GetNumPattern(), c.patterns) << c.name;
        EXPECT_GE(p.GetPattern(0).length, 1u) << c.name;
        EXPECT_GE(p.GetGrid(), 1) << c.name;
        EXPECT_LT(p.GetCurrent(), p.GetNumPattern()) << c.name;
    }
    // The routine plays what such a chunk left.
    rig.Run(64, {Rig::Clock(0, 0)});
    // The last body's only pattern has no events, and Run leaves clock events out, so the list
    // stays empty.
    EXPECT_EQ(rig.events.size(), 0u);
}
