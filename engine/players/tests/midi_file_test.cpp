/*
 * Checks PackMidiFile and UnpackMidiFile byte by byte and against the Python library mido. Header
 * and AddTrack build files by hand, broken ones included, Unpack reads them, and Flat turns a
 * sequence into plain pairs for one comparison. Words given to the writer carry the message length
 * in their top byte, while words from the reader have 0 there, so for a note the two differ by
 * 0x03000000.
 */
#include "engine/players/midi_file.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using Strova::u32;
using Strova::u8;
using Tessaline::MidiSequence;

namespace
{
using Bytes = std::vector<u8>;

Bytes Pack(u32 ppq, const MidiSequence& sequence)
{
    Strova::Array<u8> file = Tessaline::PackMidiFile(ppq, sequence);
    return Bytes(file.begin(), file.end());
}

Strova::Array<MidiSequence> Unpack(const Bytes& file, u32 ppq)
{
    return Tessaline::UnpackMidiFile(Strova::ArrayViewOfType<const unsigned char>(file.data(), u32(file.size())), ppq);
}

// (tick, word) pairs of a sequence in order.
std::vector<std::pair<u32, u32>> Flat(const MidiSequence& sequence)
{
    std::vector<std::pair<u32, u32>> out;
    for (const auto& item : sequence)
        for (u32 word : item.value)
            out.emplace_back(item.key, word);
    return out;
}

// Format 1, with both numbers high byte first as MIDI files store them: 384 becomes 1, 128. The
// track count is only a claim; AddTrack does not adjust it.
Bytes Header(u32 tracks, u32 division)
{
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, u8(tracks >> 8), u8(tracks), u8(division >> 8), u8(division)};
}

void AddTrack(Bytes& file, const Bytes& data)
{
    // The length is that of the data alone, without the eight bytes of tag and length before it.
    const u32 n = u32(data.size());
    file.insert(file.end(), {'M', 'T', 'r', 'k', u8(n >> 24), u8(n >> 16), u8(n >> 8), u8(n)});
    file.insert(file.end(), data.begin(), data.end());
}

std::string Python(const std::string& script, const std::string& argument)
{
    // A failed script shows its error text, and the test goes on with whatever the script printed.
    Testing::PythonRun run = Testing::RunPython(script, {}, {argument});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// NoteOn(60, 100) is 0x90 + 0x3C00 + 0x640000 = 0x643C90. Channels count from 0 here, so channel 9
// gives status 0x99.
constexpr u32 NoteOn(u32 note, u32 velocity, u32 channel = 0) { return 0x90 + channel + note * 256 + velocity * 65536; }
} // namespace

TEST(MidiFile, WriterLayout)
{
    // An empty sequence still makes a full file: format 0, one track, division 1 * 256 + 128 =
    // 384, and four bytes of track data with just the end mark.
    EXPECT_EQ(Pack(384, MidiSequence()), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 128, 'M', 'T', 'r', 'k',
                                                0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00}));

    MidiSequence sequence;
    sequence.Retrieve(0).Push(0x03000000u + NoteOn(60, 100));
    sequence.Retrieve(0).Push(0x03000000u + NoteOn(64, 100));
    sequence.Retrieve(50); // a tick without events writes nothing
    sequence.Retrieve(96).Push(0x03000080u + 60 * 256);
    sequence.Retrieve(296).Push(0x020000C0u + 5 * 256);
    const Bytes file = Pack(96, sequence);
    // The track data starts at byte 22, after 14 bytes of header chunk and 8 of track tag and
    // length.
    const Bytes track(file.begin() + 22, file.end());
    // Delta times are written in groups of seven bits: 96 is 0x60, and 296 - 96 = 200 is 1 * 128 +
    // 72, so 0x81 0x48. The second note repeats its status byte, and the program change has one
    // data byte.
    EXPECT_EQ(track, (Bytes{0x00, 0x90, 60, 100, 0x00, 0x90, 64, 100, 0x60, 0x80, 60, 0, 0x81, 0x48, 0xC0, 5, 0x00,
                            0xFF, 0x2F, 0x00}));
    // Byte 21 is the lowest of the four length bytes, enough for a track of 20 bytes.
    EXPECT_EQ(file[21], track.size());
}

TEST(MidiFile, ReaderRescalesRunningStatusAndMetaEvents)
{
    // 96 per quarter: a note at 48, then a tempo meta event, then running-status data.
    Bytes file = Header(1, 96);
    AddTrack(file, {0x30, 0x90, 60, 100, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x10, 62, 90, 0x00, 0xFF, 0x2F, 0x00});
    auto result = Unpack(file, 384);
    ASSERT_EQ(result.GetSize(), 1u);
    // Times scale by 384 / 96 = 4: 48 becomes 192, and 48 + 16 = 64 becomes 256. The data 62, 90
    // after the meta event has no status byte of its own and still counts as a note-on.
    EXPECT_EQ(Flat(result[0]), (std::vector<std::pair<u32, u32>>{{192, NoteOn(60, 100)}, {256, NoteOn(62, 90)}}));

    // 384 read at 100: tick 1 truncates to 0.
    Bytes fine = Header(1, 384);
    AddTrack(fine, {0x01, 0x90, 60, 100});
    auto truncated = Unpack(fine, 100);
    ASSERT_EQ(truncated.GetSize(), 1u);
    // 1 * 100 / 384 is about 0.26. The track has no end mark either, and its note is read all the
    // same.
    EXPECT_EQ(truncated[0].GetKey(0), 0u);
}

TEST(MidiFile, ReaderSplitsByTrackThenChannelAndSkipsZeroBytes)
{
    Bytes file = Header(3, 96); // claims three tracks, holds two
    // Track 1: channel 1 (status 0x90) with a 0x00 where the running-status data byte would stand.
    AddTrack(file, {0x00, 0x90, 60, 100, 0x00, 0x00, 0x00, 61, 80});
    // Track 2: channel 10, then channel 1, then a program change.
    AddTrack(file, {0x00, 0x99, 36, 127, 0x00, 0x90, 40, 1, 0x00, 0xC0, 7});
    // Tracks come first, then channels by number within a track: the second track begins with
    // status 0x99, yet its 0x90 and 0xC0 events form the earlier sequence. The third track,
    // claimed but not held, adds nothing.
    auto result = Unpack(file, 96);
    ASSERT_EQ(result.GetSize(), 3u);
    EXPECT_EQ(Flat(result[0]), (std::vector<std::pair<u32, u32>>{{0, NoteOn(60, 100)}, {0, NoteOn(61, 80)}}));
    EXPECT_EQ(Flat(result[1]), (std::vector<std::pair<u32, u32>>{{0, NoteOn(40, 1)}, {0, 0xC0u + 7 * 256}}));
    EXPECT_EQ(Flat(result[2]), (std::vector<std::pair<u32, u32>>{{0, NoteOn(36, 127, 9)}}));
}

TEST(MidiFile, ReaderStopsAndKeepsWhatItRead)
{
    struct Case
    {
        const char* name;
        Bytes file;
        size_t sequences;
    };
    Bytes sysex = Header(1, 96);
    AddTrack(sysex, {0x00, 0x90, 60, 100, 0x00, 0xF0, 0x7F, 0x01, 0xF7}); // its length reaches past the data
    Bytes foreign = Header(2, 96);
    AddTrack(foreign, {0x00, 0x90, 60, 100});
    foreign.insert(foreign.end(), {'X', 'T', 'r', 'k', 0, 0, 0, 0});
    Bytes overlong = Header(1, 96);
    AddTrack(overlong, {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x7F, 'a'}); // meta reaches past the data
    overlong[21] = 0xFF;                                                   // and so does the chunk
    Bytes cut = Header(1, 96);
    // The second note lacks its velocity byte, so it is dropped and the first one stays.
    AddTrack(cut, {0x00, 0x90, 60, 100, 0x00, 0x90, 61});
    const Case cases[] = {
        {"system exclusive past the data", sysex, 1},
        {"a chunk that is not a track", foreign, 1},
        {"lengths past the data", overlong, 1},
        {"a message cut short", cut, 1},
        {"no header", Bytes{'M', 'T', 'h', 'x', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 0, 0}, 0},
        {"division 0", Header(1, 0), 0},
        {"zero tracks", Header(0, 96), 0},
        {"too short", Bytes{'M', 'T', 'h', 'd'}, 0},
    };
    for (const Case& c : cases)
    {
        auto result = Unpack(c.file, 96);
        ASSERT_EQ(result.GetSize(), c.sequences) << c.name;
        // A refused file gives an empty array, so there is no first sequence to look at. The
        // others keep just the one note before the fault.
        if (c.sequences)
        {
            EXPECT_EQ(Flat(result[0]).size(), 1u) << c.name;
        }
    }
}

TEST(MidiFile, ReaderPassesOverSystemExclusive)
{
    // The 5 after F0 is the number of bytes that follow, the closing F7 included. A reader has to
    // step over them by that count before it looks for the next delta time.
    const Bytes gmOn = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes notes = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};
    struct Case
    {
        const char* name;
        Bytes file;
        u32 second; // the word at tick 96
    };
    Bytes single = Header(1, 96);
    Bytes track = gmOn;
    track.insert(track.end(), notes.begin(), notes.end());
    AddTrack(single, track);
    // A tempo track starting with the reset, then the notes' track.
    Bytes tracks = Header(2, 96);
    Bytes tempo = gmOn;
    // This track holds no channel messages, so it gives no sequence and the result has one, not
    // two.
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
    AddTrack(tracks, tempo);
    AddTrack(tracks, notes);
    // A message split in packets between the notes; their deltas count and running status goes on.
    Bytes packets = Header(1, 96);
    // 16 + 32 + 48 = 96 ticks, so skipped packets must still move time on. The last pair 60, 0
    // uses the status 0x90 from the start, and the reader hands on the note-on with velocity 0
    // without making it a note-off.
    AddTrack(packets, {0x00, 0x90, 60, 100, 0x10, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x20, 0xF7, 0x02, 0x01, 0xF7, 0x30, 60,
                       0, 0x00, 0xFF, 0x2F, 0x00});
    const Case cases[] = {
        {"a reset at the start of one track", single, 0x80u + 60 * 256},
        {"a reset in the tempo track", tracks, 0x80u + 60 * 256},
        {"packets between notes", packets, NoteOn(60, 0)},
    };
    for (const Case& c : cases)
    {
        auto result = Unpack(c.file, 96);
        ASSERT_EQ(result.GetSize(), 1u) << c.name;
        EXPECT_EQ(Flat(result[0]), (std::vector<std::pair<u32, u32>>{{0, NoteOn(60, 100)}, {96, c.second}})) << c.name;
    }
}

TEST(MidiFile, ReaderTakesTheWholeTrackCount)
{
    // Each track one note on its own key; the file may hold fewer tracks than it claims.
    auto make = [](u32 claimed, u32 held) {
        Bytes file = Header(claimed, 96);
        for (u32 t = 0; t < held; ++t)
            AddTrack(file, {0x00, u8(0x90 + t % 16), u8(t % 128), 100});
        return file;
    };
    // The count takes two bytes: 256 has the low byte 0 and 257 the low byte 1, so a reader using
    // that byte alone would find no track or one. As each track uses a single channel, there are
    // as many sequences as tracks.
    const std::tuple<u32, u32, u32> cases[] = {{255, 255, 255}, {256, 256, 256}, {257, 257, 257}, {512, 300, 300}};
    for (const auto& [claimed, held, read] : cases)
    {
        auto result = Unpack(make(claimed, held), 96);
        ASSERT_EQ(result.GetSize(), read) << claimed;
        const u32 last = read - 1;
        // With 300 tracks held, the last is number 299: key 299 % 128 = 43 on channel 299 % 16 =
        // 11.
        EXPECT_EQ(Flat(result.GetLast()), (std::vector<std::pair<u32, u32>>{{0, NoteOn(last % 128, 100, last % 16)}}))
            << claimed;
    }
}

TEST(MidiFile, WriterBridgesGapsLongerThanADeltaTime)
{
    struct Case
    {
        u32 gap;
        Bytes written; // between the first note and the second
    };
    // A delta time holds at most 28 bits, 0x0FFFFFFF. 0x10000000 is split into that much and 1,
    // with an empty text event (FF 01 00) to carry the first part; 0x30000000 takes three such
    // steps and a rest of 3.
    const Case cases[] = {
        {0x0FFFFFE0, {0xFF, 0xFF, 0xFF, 0x60}},
        {0x10000000, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0x01}},
        {0x30000000, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                      0x7F, 0xFF, 0x01, 0x00, 0x03}},
    };
    for (const Case& c : cases)
    {
        MidiSequence sequence;
        sequence.Retrieve(0).Push(0x03000000u + NoteOn(60, 100));
        sequence.Retrieve(c.gap).Push(0x03000080u + 60 * 256);
        const Bytes file = Pack(1, sequence);
        Bytes expected = {0x00, 0x90, 60, 100};
        expected.insert(expected.end(), c.written.begin(), c.written.end());
        expected.insert(expected.end(), {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
        EXPECT_EQ(Bytes(file.begin() + 22, file.end()), expected) << c.gap;
        // Read back at the same resolution, the note ends where it did (ticks a float holds exactly).
        auto result = Unpack(file, 1);
        ASSERT_EQ(result.GetSize(), 1u) << c.gap;
        EXPECT_EQ(Flat(result[0]).back(), std::make_pair(c.gap, 0x80u + 60 * 256))
            << c.gap;
    }
}

TEST(MidiFile, RoundTripKeepsEventsAtTheirTicks)
{
    MidiSequence sequence;
    sequence.Retrieve(0).Push(0x03000000u + NoteOn(60, 127));
    sequence.Retrieve(200).Push(0x03000080u + 60 * 256);
    sequence.Retrieve(200).Push(0x03000000u + NoteOn(62, 1, 3));
    sequence.Retrieve(100000).Push(0x03000080u + 62 * 256 + 3);
    auto result = Unpack(Pack(384, sequence), 384);
    // Channels 0 and 3 part into two sequences, though both have an event at tick 200. Ticks stay
    // absolute: the second sequence still starts at 200, not at 0.
    ASSERT_EQ(result.GetSize(), 2u);
    EXPECT_EQ(Flat(result[0]), (std::vector<std::pair<u32, u32>>{{0, NoteOn(60, 127)}, {200, 0x80u + 60 * 256}}));
    EXPECT_EQ(Flat(result[1]),
              (std::vector<std::pair<u32, u32>>{{200, NoteOn(62, 1, 3)}, {100000, 0x83u + 62 * 256}}));
}

TEST(MidiFile, AgreesWithMido)
{
    if (!Testing::ExpectPythonModule("mido", "python3-mido")) return;
    Testing::TempFolder folder;
    // mido writes two tracks at 96 per beat, each after a system-exclusive reset; we read them at 384.
    const std::string made = folder / "made.mid";
    Python(R"(
import sys, mido
f = mido.MidiFile(ticks_per_beat=96)
for channel, base in ((0, 60), (9, 36)):
    t = mido.MidiTrack()
    f.tracks.append(t)
    t.append(mido.Message('sysex', data=[0x7E, 0x7F, 0x09, 0x01]))  # GM System On
    for i, v in enumerate((1, 9, 13, 18, 64, 127)):
        t.append(mido.Message('note_on', channel=channel, note=base + i, velocity=v, time=0 if i == 0 else 24))
        t.append(mido.Message('note_off', channel=channel, note=base + i, velocity=0, time=24))
f.save(sys.argv[1])
)",
           made);
    auto result = Unpack(Testing::ReadWholeFile(made), 384);
    // One sequence for each track, since each uses one channel; the system-exclusive message
    // leaves nothing in them, as the count of 12 events shows.
    ASSERT_EQ(result.GetSize(), 2u);
    const u32 velocities[] = {1, 9, 13, 18, 64, 127};
    for (u32 track = 0; track < 2; ++track)
    {
        auto events = Flat(result[track]);
        ASSERT_EQ(events.size(), 12u);
        for (u32 i = 0; i < 6; ++i)
        {
            const u32 channel = track ? 9 : 0;
            const u32 note = (track ? 36 : 60) + i;
            // In the file notes start every 48 ticks and last 24, which at four times the
            // resolution gives 192 and 96: the third note runs from 384 to 480.
            EXPECT_EQ(events[2 * i], std::make_pair(i * 192, NoteOn(note, velocities[i], channel)));
            EXPECT_EQ(events[2 * i + 1], std::make_pair(i * 192 + 96, 0x80 + channel + note * 256));
        }
    }

    // mido reads what we write.
    MidiSequence sequence;
    sequence.Retrieve(0).Push(0x03000000u + NoteOn(60, 100));
    sequence.Retrieve(384).Push(0x03000080u + 60 * 256);
    const Bytes file = Pack(384, sequence);
    const std::string written = folder / "written.mid";
    Testing::WriteWholeFile(written, file.data(), file.size());
    // Format 0, 384 ticks per beat, one track. mido gives times as the distance from the event
    // before, and the end mark has neither note nor velocity, hence the two blanks at its end.
    EXPECT_EQ(Python(R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print(f.type, f.ticks_per_beat, len(f.tracks))
for m in f.tracks[0]:
    print(m.type, m.time, getattr(m, 'note', ''), getattr(m, 'velocity', ''))
)",
                     written),
              "0 384 1\nnote_on 0 60 100\nnote_off 384 60 0\nend_of_track 0  \n");
}
