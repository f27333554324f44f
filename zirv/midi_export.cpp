#include "zirv/midi_export.h"

#include <cmath>

namespace Zirv
{
namespace
{
// Ticks are u32 keys: a slice before the trim or a grid past 32 bits is held at the ends.
u32 Tick(double ticks)
{
    const double t = std::trunc(ticks);
    if (!(t > 0.0)) return 0;
    if (t >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<u32>(t);
}

void Add(MidiEvents& events, u32 tick, u32 event) { events.Retrieve(tick).Push(event); }
} // namespace

void ExportMidi(ArrayViewOfType<const MidiSlice> slices, s32 trimStart, s32 trimLength, double totalTicks,
                MidiEvents& events)
{
    const double trim = double(trimLength > 0 ? trimLength : 1);
    for (u32 i = 0; i < slices.size; ++i)
    {
        const MidiSlice& slice = slices[i];
        if (slice.note > 127) continue;
        const u8 key = static_cast<u8>(slice.note);
        const double from = double(slice.start) - double(trimStart);
        Add(events, Tick(from * totalTicks / trim), MidiEvent(0x90, key, 127));
        const bool last = i + 1 == slices.size;
        Add(events, last ? Tick(totalTicks) : Tick((from + double(slice.length) - 1.0) * totalTicks / trim), MidiEvent(0x80, key, 0));
    }
}
} // namespace Zirv
