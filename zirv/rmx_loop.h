#pragma once
#include "strova/core/array.h"
#include "strova/data/dynamic.h"

namespace Zirv
{
using namespace Strova;

// One slice of a loop of a Stylus RMX suite: its first frame in the loop's audio and the
// ticks of the step that plays it.
struct RmxSlice
{
    s32 start = 0;
    s32 stepBegin = 0;
    s32 stepEnd = 0;
};

// What the batch import takes from one loop element of a suite's "data.xml" (any tag). Pure
// reading: nothing here touches files or an engine.
struct RmxLoop
{
    Array<wchar_t> name;
    s32 start = 0;
    s32 stop = 0;
    // The last step sequence whose "TEMPO" held 4 bytes gives the tempo.
    bool hasTempo = false;
    float beatsPerSecond = 0.0f;
    Array<RmxSlice> slices;
    s32 ppq = 0;
    // Ticks from the first step's begin to the last step's end, inclusive.
    s64 ticks = 0;
    float beats = 0.0f;
};

// "NAME", "START" and "STOP". Null when the name can name a folder below the suite, else the
// failure text: the name becomes a folder and a patch file of the output, so it must stay one
// plain path part.
const char* ReadRmxLoopName(const Data::Dynamic& element, RmxLoop& loop);
// The slices, the step sequence and the beats; null, or the failure text.
const char* ReadRmxLoopLayout(const Data::Dynamic& element, RmxLoop& loop);

// The phrase shift of a slice in frames: where its step begins within the loop's ticks less
// where the slice starts within the trim, as a share of the trim; ties round to even, and the
// result is held inside 32 bits.
s32 RmxShift(const RmxSlice& slice, s64 ticks, s32 trimStart, s32 trimLength);

// The child elements of an element in document order.
u32 CountChildElements(const Data::Dynamic& element);
const Data::Dynamic& GetChildElement(const Data::Dynamic& element, u32 index);
} // namespace Zirv
