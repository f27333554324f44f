// The event player's MIDI export: the exact file of one note, and the same file as two readers
// of Standard MIDI files see it.
#include "app/module_views/event_player/pattern_rules.h"
#include "engine/players/tests/event_player_support.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <vector>

namespace ModuleViewsTest
{
namespace
{
using Strova::u8;
using Tessaline::EventPlayerRules::ExportMidiFile;

// Puts a single note, key 60 with a length of 96 ticks and velocity 0.75, at `time` in pattern 0
// and returns the exported bytes as a vector that gtest can compare and print.
std::vector<u8> ExportOne(PlayerTest::Rig& rig, Strova::u32 time)
{
    Tessaline::Engine::EventPlayer::Pattern pattern;
    pattern.AddEvent(PlayerTest::Note(60, time, 96, 0.75f));
    rig.player->SetPattern(0, std::move(pattern));
    const auto bytes = ExportMidiFile(*rig.player, 384);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

TEST(EventPlayerMidiExport, OneNoteFile)
{
    PlayerTest::Rig rig;
    const std::vector<u8> file = ExportOne(rig, 0);
    // The division 0x01 0x80 is 384. The track length 0x0C counts three events of four bytes, each
    // starting with its delta time. Velocity 0.75 x 127 = 95.25 is stored as 95 (0x5F).
    EXPECT_EQ(file, (std::vector<u8>{0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0x80, 0x4D, 0x54, 0x72,
                                     0x6B, 0, 0, 0, 0x0C, 0x00, 0x90, 0x3C, 0x5F, 0x60, 0x80, 0x3C, 0x00, 0x00,
                                     0xFF, 0x2F, 0x00}));
    // A delta of 128 or more takes several bytes, seven bits each, high bit set on all but the
    // last: 384 = 3 x 128 + 0 gives 0x83 0x00. It follows the 14-byte header and 8-byte track
    // header, hence index 22.
    const std::vector<u8> later = ExportOne(rig, 384);
    ASSERT_GT(later.size(), 24u);
    EXPECT_EQ(later[22], 0x83);
    EXPECT_EQ(later[23], 0x00);
}

TEST(EventPlayerMidiExport, ReadersAgree)
{
    if (!Testing::ExpectPythonModule("mido", "python3-mido")) return;
    if (!Testing::ExpectTool("midicsv", "midicsv")) return;
    PlayerTest::Rig rig;
    const std::vector<u8> file = ExportOne(rig, 0);
    Testing::TempFolder folder;
    const std::string path = folder.Native("one.mid");
    Testing::WriteWholeFile(path, file.data(), file.size());

    // mido's track times are deltas, so 96 is the note's length.
    const std::string mido = Testing::PythonOutput(R"(
import sys, mido
f = mido.MidiFile(sys.stdin.readline().strip())
print(f.type, f.ticks_per_beat, len(f.tracks))
for m in f.tracks[0]:
    if m.type in ('note_on', 'note_off'):
        print(m.type, m.note, m.velocity, m.time)
)",
                                                   path + "\n");
    EXPECT_EQ(mido, "0 384 1\nnote_on 60 95 0\nnote_off 60 0 96\n");

    std::string csv;
    ASSERT_EQ(Testing::RunTool("midicsv " + path, &csv), 0);
    // midicsv prints absolute ticks, so the end of track, at delta 0, also shows 96.
    EXPECT_NE(csv.find("0, 0, Header, 0, 1, 384"), std::string::npos) << csv;
    EXPECT_NE(csv.find("1, 0, Note_on_c, 0, 60, 95"), std::string::npos) << csv;
    EXPECT_NE(csv.find("1, 96, Note_off_c, 0, 60, 0"), std::string::npos) << csv;
    EXPECT_NE(csv.find("1, 96, End_track"), std::string::npos) << csv;
}
} // namespace
} // namespace ModuleViewsTest
