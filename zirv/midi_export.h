#pragma once
#include "strova/core/array.h"
#include "strova/core/sequence.h"

namespace Zirv
{
using namespace Strova;

// What the export needs of one slice, in start order.
struct MidiSlice
{
    s32 start = 0;
    s32 length = 0;
    // Above 127 (0xFFFF: no key) the slice is left out.
    u16 note = 0xFFFF;
};

// Events by tick; events of one tick keep their order. Each event is status, key, velocity
// and 3, lowest byte first.
using MidiEvents = Sequence<u32, Array<u32>>;

inline constexpr u32 MidiEvent(u8 status, u8 key, u8 velocity)
{
    return u32(status) | u32(key) << 8 | u32(velocity) << 16 | 3u << 24;
}

// The slices as notes on a grid of totalTicks over the trim: each note lasts to its slice's
// last frame, the last slice's to the end of the grid.
void ExportMidi(ArrayViewOfType<const MidiSlice> slices, s32 trimStart, s32 trimLength, double totalTicks,
                MidiEvents& events);
} // namespace Zirv
