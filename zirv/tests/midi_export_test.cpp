/*
 * Turns slices into note-on and note-off messages through ExportMidi and compares the whole
 * result, ticks and message order together, with a written-out list. Events flattens the
 * exporter's keyed list into plain vectors for that comparison.
 */
#include "zirv/midi_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Zirv::MidiEvent;
using Zirv::MidiSlice;

std::vector<std::pair<u32, std::vector<u32>>> Events(const Zirv::MidiEvents& events)
{
    std::vector<std::pair<u32, std::vector<u32>>> out;
    for (const auto& item : events)
        out.emplace_back(item.key, std::vector<u32>(item.value.begin(), item.value.end()));
    return out;
}

TEST(MidiExport, OneSliceOnKey36LastsTheWholeGrid)
{
    // The slice starts on frame 1000, where the grid starts too, so its note-on falls on tick 0.
    const MidiSlice slices[] = {{1000, 44100, 36}};
    Zirv::MidiEvents events;
    Zirv::ExportMidi(slices, 1000, 44100, 384.0 * 4, events);
    // The status byte sits lowest, then key 0x24 = 36, then velocity 0x7F = 127.
    EXPECT_EQ(MidiEvent(0x90, 36, 127), 0x037F2490u);
    EXPECT_EQ(MidiEvent(0x80, 36, 0), 0x03002480u);
    using List = std::vector<std::pair<u32, std::vector<u32>>>;
    EXPECT_EQ(Events(events), (List{{0, {0x037F2490u}}, {1536, {0x03002480u}}}));
}

TEST(MidiExport, NotesEndOnTheirLastFrameAndKeylessSlicesAreLeftOut)
{
    // 4 beats of 96 ticks over 400 frames: a frame is 0.96 ticks.
    const MidiSlice slices[] = {{0, 100, 60}, {100, 100, 0xFFFF}, {200, 50, 128}, {250, 150, 61}, {300, 100, 62}};
    Zirv::MidiEvents events;
    Zirv::ExportMidi(slices, 0, 400, 384.0, events);
    using List = std::vector<std::pair<u32, std::vector<u32>>>;
    // Keys 0xFFFF and 128 lie past 127 and give no events. Key 60 ends at 99 x 0.96 = 95.04, so
    // tick 95, and key 61 at 399 x 0.96 = 383.04, so tick 383. The last slice's note-off comes at
    // 384, the full grid.
    EXPECT_EQ(Events(events), (List{{0, {MidiEvent(0x90, 60, 127)}},
                                    {95, {MidiEvent(0x80, 60, 0)}},
                                    {240, {MidiEvent(0x90, 61, 127)}},
                                    {288, {MidiEvent(0x90, 62, 127)}},
                                    {383, {MidiEvent(0x80, 61, 0)}},
                                    {384, {MidiEvent(0x80, 62, 0)}}}));
}

TEST(MidiExport, EventsOfOneTickKeepTheirOrder)
{
    // Two slices of one frame each on a grid too coarse to part them.
    const MidiSlice slices[] = {{0, 1, 40}, {1, 1, 41}, {2, 1000, 42}};
    Zirv::MidiEvents events;
    Zirv::ExportMidi(slices, 0, 1000, 1.0, events);
    using List = std::vector<std::pair<u32, std::vector<u32>>>;
    // A frame is 0.001 ticks here. If the messages sharing tick 0 were reordered, a note-off could
    // come before its own note-on and leave the note hanging.
    EXPECT_EQ(Events(events), (List{{0,
                                     {MidiEvent(0x90, 40, 127), MidiEvent(0x80, 40, 0), MidiEvent(0x90, 41, 127),
                                      MidiEvent(0x80, 41, 0), MidiEvent(0x90, 42, 127)}},
                                    {1, {MidiEvent(0x80, 42, 0)}}}));
}
} // namespace
