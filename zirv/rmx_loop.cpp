/*
 * Reads one loop element of a parsed property sheet into an RmxLoop and works out how far its
 * slices must shift to match their steps. ReadRmxLoopName and ReadRmxLoopLayout fill separate
 * fields and can run in either order; both return null or a failure text, and on failure may leave
 * the loop partly filled. RmxShift then takes a slice and the tick count from the layout, together
 * with the trim in frames.
 */
#include "zirv/rmx_loop.h"

#include "strova/core/convert.h"
#include "strova/core/key.h"
#include "strova/data/hex.h"
#include "strova/file/key_map.h"

#include <cmath>
#include <cstring>

namespace Zirv
{
namespace
{
using File::PropertySheet::Format;
using File::PropertySheet::TextObject;

ArrayViewOfType<const char> Attribute(const Data::Dynamic& element, Key key)
{
    const TextObject* text = Format::FindText(element, key);
    return text ? text->GetValue().GetView() : ArrayViewOfType<const char>();
}

s32 Integer(const Data::Dynamic& element, Key key) { return ToInt(Attribute(element, key)); }

Key TagKey(const Data::Dynamic& element)
{
    const TextObject* text = Format::FindText(element, Key("type"));
    return text ? Key(std::string_view(text->GetValue().GetView())) : Key(0u);
}

// Entries are sorted by type index first and key second, so the nested records form one unbroken
// run. It starts at the lowest key of their type and ends at the lowest key of the next type.
u32 ChildBegin(const Data::Dynamic& element)
{
    return element.GetEntries().LowerBound(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key(0u)));
}

u32 ChildEnd(const Data::Dynamic& element)
{
    return element.GetEntries().LowerBound(Address(Data::Detail::TypeIndexOf<Data::Dynamic>() + 1, Key(0u)));
}

// Refuses an empty name, ".", "..", and any name holding a separator or a null character; "..a"
// passes.
bool IsPlainPart(const Array<wchar_t>& name)
{
    const u32 n = name.GetSize();
    if (n == 0) return false;
    if (name[0] == L'.' && (n == 1 || (n == 2 && name[1] == L'.'))) return false;
    for (wchar_t c : name)
        if (c == L'/' || c == L'\\' || c == 0) return false;
    return true;
}
} // namespace

u32 CountChildElements(const Data::Dynamic& element) { return ChildEnd(element) - ChildBegin(element); }

// The index must be below CountChildElements; it is not checked.
const Data::Dynamic& GetChildElement(const Data::Dynamic& element, u32 index)
{
    return static_cast<const Data::Dynamic&>(*element.GetEntries().GetValue(ChildBegin(element) + index).GetObject());
}

const char* ReadRmxLoopName(const Data::Dynamic& element, RmxLoop& loop)
{
    DecodeUTF8(Attribute(element, Key("NAME")), loop.name);
    loop.start = Integer(element, Key("START"));
    loop.stop = Integer(element, Key("STOP"));
    return IsPlainPart(loop.name) ? nullptr : "Parse Error ('name')";
}

const char* ReadRmxLoopLayout(const Data::Dynamic& element, RmxLoop& loop)
{
    loop.slices.Clear();
    const Data::Dynamic* sequence = nullptr;
    for (u32 i = 0, n = CountChildElements(element); i < n; ++i)
    {
        const Data::Dynamic& child = GetChildElement(element, i);
        const Key tag = TagKey(child);
        if (tag == Key("SLICESEQ"))
        {
            Array<u8> tempo = Data::HexToBytes(Attribute(child, Key("TEMPO")));
            if (tempo.GetSize() == 4)
            {
                // The tempo is a float stored highest byte first: 42 F0 00 00 gives 120 beats a
                // minute, so 2 a second.
                const u32 bits = u32(tempo[0]) << 24 | u32(tempo[1]) << 16 | u32(tempo[2]) << 8 | u32(tempo[3]);
                float bpm;
                std::memcpy(&bpm, &bits, 4);
                loop.hasTempo = true;
                loop.beatsPerSecond = bpm * 0.016666668f;
            }
            sequence = &child;
        }
        else if (tag == Key("SLICE"))
            loop.slices.Push(RmxSlice{Integer(child, Key("BEGIN")), 0, 0});
    }
    if (loop.slices.Empty()) return "Parse Error ('positions')";
    if (!sequence) return "Parse Error ('psequence')";
    loop.ppq = Integer(*sequence, Key("TICKSPERQUARTER"));
    if (loop.ppq == 0) return "Parse Error ('ppq')";

    u32 steps = 0;
    for (u32 i = 0, n = CountChildElements(*sequence); i < n; ++i)
    {
        const Data::Dynamic& step = GetChildElement(*sequence, i);
        if (TagKey(step) != Key("SLICESEQSTEP")) continue;
        // As unsigned, a negative index becomes huge, and the one bound check below rejects it
        // too.
        const u32 index = static_cast<u32>(Integer(step, Key("SLICEINDEX")));
        if (index >= loop.slices.GetSize()) continue;
        loop.slices[index].stepBegin = Integer(step, Key("BEGIN"));
        loop.slices[index].stepEnd = Integer(step, Key("END"));
        ++steps;
    }
    if (steps != loop.slices.GetSize()) return "Parse Error ('nstep == positions.GetSize()')";

    // Widened before subtracting, as the span of two 32-bit values may not fit in 32 bits. Steps
    // from 0 to 1535 make 1536 ticks, 4 beats at 384 a quarter.
    loop.ticks = s64(loop.slices.GetLast().stepEnd) - s64(loop.slices[0].stepBegin) + 1;
    loop.beats = float(loop.ticks) / float(loop.ppq);
    // A span that ends before it begins is no more a length than an empty one.
    if (!(loop.beats > 0.0f) || !std::isfinite(loop.beats)) return "Parse Error ('nbeats')";
    return nullptr;
}

s32 RmxShift(const RmxSlice& slice, s64 ticks, s32 trimStart, s32 trimLength)
{
    const double length = double(trimLength);
    // A step at tick 384 of 1536 belongs at frame 22050 of an 88200-frame trim; a slice starting
    // 22000 frames in gets a shift of 50.
    const double shift =
        (double(slice.stepBegin) * (1.0 / double(ticks)) - (double(slice.start) - double(trimStart)) * (1.0 / length)) *
        length;
    // Zero ticks or a zero trim length end up here as infinity or NaN and give no shift.
    if (!std::isfinite(shift)) return 0;
    const double rounded = std::nearbyint(shift);
    if (rounded >= 2147483647.0) return 2147483647;
    if (rounded <= -2147483648.0) return -2147483647 - 1;
    return static_cast<s32>(rounded);
}
} // namespace Zirv
