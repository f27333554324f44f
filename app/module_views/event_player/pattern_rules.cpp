/*
 * Turns ticks into beats, bars, grid values and texts, edits single events and packs the editor's
 * records to bytes. Most of it is free functions that keep nothing between calls. The edit
 * functions change the event they are given and clamp or wrap the result into range. Encoders and
 * decoders come in pairs that share fixed offsets, and the decoders check the size before they
 * read. The signature values do hold state: a new meter or unit rescales the step count, so the
 * pattern keeps its bars or its ticks as nearly as whole steps allow.
 */
#include "app/module_views/event_player/pattern_rules.h"

#include "engine/players/midi_file.h"
#include "strova/core/convert.h"
#include "strova/core/tuple.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaline::EventPlayerRules
{
using Strova::s64;
using Strova::u32;
using Strova::u64;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
// Whole-note factor by grid kind (straight, triplet).
constexpr float kWholeFactor[2] = {1.0f, 2.0f / 3.0f};

void Append(WText& text, WView more) { text.Push(more); }

u32 Numerator(Signature signature)
{
    const u32 n = Strova::Get<0>(signature);
    return n ? n : 1u;
}

// Counts the parts between slashes but stores three at the most, so "3/4/5/6" returns 4 without
// writing past the array. Callers test for exactly 2; empty text counts as one part.
u32 SplitParts(WView text, WView (&parts)[3])
{
    u32 count = 0, from = 0;
    // Runs one past the last character, so that the end of the text closes the final part as a
    // slash would.
    for (u32 i = 0; i <= text.size; ++i)
    {
        if (i < text.size && text[i] != L'/') continue;
        if (count < 3) parts[count] = text.Sub(from, i - from);
        ++count;
        from = i + 1;
    }
    return count;
}

WView Trim(WView text)
{
    u32 from = 0, to = text.size;
    while (from < to && static_cast<u32>(text[from]) <= 32) ++from;
    while (to > from && static_cast<u32>(text[to - 1]) <= 32) --to;
    return text.Sub(from, to - from);
}

// Copied with memcpy because records sit at unaligned offsets: the clipboard's start at byte 1.
// Neither function checks bounds, so callers size the array first.
template <class T> void Put(Bytes& bytes, u32 offset, const T& value) { std::memcpy(bytes.GetData() + offset, &value, sizeof(T)); }
template <class T> T Get(Strova::ArrayViewOfType<const u8> bytes, u32 offset)
{
    T value;
    std::memcpy(&value, bytes.data + offset, sizeof(T));
    return value;
}

// The player keeps 16 bits of grid.
constexpr u32 kMaxGrid = 0xFFFFu;
} // namespace

u32 TicksPerBeat(u32 ppq, Signature signature)
{
    const u32 denominator = Strova::Get<1>(signature);
    // A denominator of 0 is no note value; it counts as a quarter.
    if (denominator == 0) return ppq;
    // Kept apart because denominator / 4 is 0 here. With 384 ticks per quarter, a denominator of 2
    // gives 768; one of 8 takes the line below and gives 384 / 2 = 192.
    if (denominator < 4) return ppq * 4u / denominator;
    return ppq / (denominator / 4u);
}

u32 TicksPerBar(u32 ppq, Signature signature) { return TicksPerBeat(ppq, signature) * Numerator(signature); }

u32 QuarterBar(u32 ppq, Signature signature) { return TicksPerBar(ppq, signature) / 4u; }

// In 4/4 at 384, position 1920 is 1.25 bars and 5 beats in: bar 1 + 1 = 2, beat 5 % 4 + 1 = 2, so
// "2:2".
WText MakeBeatDisplay(float position, u32 ppq, Signature signature)
{
    const u32 beat = std::max(TicksPerBeat(ppq, signature), 1u);
    const u32 numerator = Numerator(signature);
    const u32 bar = static_cast<u32>(position / static_cast<float>(beat * numerator)) + 1u;
    const u32 beatNumber = static_cast<u32>(position / static_cast<float>(beat)) % numerator + 1u;
    WText text = Strova::ToWString(bar);
    Append(text, L":");
    Append(text, Strova::ToWString(beatNumber).GetView());
    return text;
}

// Tries 1, 1/2, 1/4 and so on until the fraction falls to 0 ticks. At 384, grid 96 matches at 1536
// / 16; grid 128 is a triplet and matches at 1536 / 8 * 2/3, giving "1/8 T".
GridDescription GetGridDescription(u32 ppq, u32 grid)
{
    const bool triplet = IsTriplet(grid);
    const float factor = kWholeFactor[triplet ? 1 : 0];
    for (u32 e = 1;; e *= 2)
    {
        const u32 f = static_cast<u32>(static_cast<float>((4u * ppq) / e) * factor);
        if (f == 0) break;
        if (f == grid)
        {
            WText text(WView(L"1/"));
            Append(text, Strova::ToWString(e).GetView());
            if (triplet) Append(text, L" T");
            return {std::move(text), triplet};
        }
    }
    return {WText(WView(L"[User]")), triplet};
}

WText MakeLengthText(u32 length, u32 ticksPerBar)
{
    ticksPerBar = std::max(ticksPerBar, 1u);
    WText text = length % ticksPerBar == 0
                     ? Strova::ToWString(length / ticksPerBar)
                     : Strova::ToWString(static_cast<float>(length) / static_cast<float>(ticksPerBar), 1);
    Append(text, L" bars");
    return text;
}

// The current grid decides the kind: at 384, grid 96 gives 1536 down to 48, grid 64 gives 1024
// down to 32.
Strova::Array<u32> GridMenuValues(u32 ppq, u32 grid)
{
    const u32 base = static_cast<u32>(static_cast<float>(4u * ppq) * kWholeFactor[IsTriplet(grid) ? 1 : 0]);
    Strova::Array<u32> values;
    for (u32 n = 1; n <= 32; n *= 2)
        values.Push(base / n);
    return values;
}

// 96 becomes 64 and 64 becomes 96 again.
u32 ToggleTriplet(u32 grid)
{
    const float factor = IsTriplet(grid) ? 1.5f : 2.0f / 3.0f;
    const u32 toggled = static_cast<u32>(static_cast<float>(grid) * factor);
    // A grid past what the player keeps would wrap to an unrelated one.
    return toggled <= kMaxGrid ? toggled : grid;
}

// At 384 a straight grid stays within 48 to 1536 and a triplet within 32 to 1024, so a step at the
// limit changes nothing.
u32 StepGrid(u32 ppq, u32 grid, bool coarser)
{
    const u32 next = static_cast<u32>(static_cast<float>(grid) * (coarser ? 2.0f : 0.5f));
    if (IsTriplet(grid))
        return std::clamp(next, static_cast<u32>(static_cast<float>(ppq / 8u) * (2.0f / 3.0f)), 8u * ppq / 3u);
    return std::clamp(next, ppq / 8u, 4u * ppq);
}

u32 LengthOfItem(u32 k, u32 ppq, Signature signature) { return (1u << k) * TicksPerBar(ppq, signature); }

// With a quarter of 384, a click at 1000 while the song is at 500 gives 768 + 116 = 884.
u32 RulerSongPosition(u32 clicked, u32 songPosition, u32 ppq)
{
    ppq = std::max(ppq, 1u);
    return clicked - clicked % ppq + songPosition % ppq;
}

Strova::Array<u32> ZoomLevels(u32 smallest, float maximum)
{
    Strova::Array<u32> levels;
    smallest = std::max(smallest, 1u);
    // Counts in 64 bits so that doubling can't wrap and loop forever. From 384 to 2000 the levels
    // are 384, 768, 1536, 2000; the maximum is pushed in any case, so the list is never empty.
    for (u64 level = smallest; static_cast<float>(level) < maximum; level *= 2)
        levels.Push(static_cast<u32>(level));
    levels.Push(static_cast<u32>(maximum));
    return levels;
}

// Clamps rather than wraps at both ends; the sum is made in 64 bits because time + dx can leave
// the u32 range either way.
void Move(Event& event, int dx, int dy)
{
    event.note = static_cast<u8>(std::clamp(static_cast<int>(event.note) + dy, 0, 127));
    event.time = static_cast<u32>(std::clamp<s64>(static_cast<s64>(event.time) + dx, 0, 0xFFFFFFFFll));
}

// The end stays put while the start moves. Time 100, length 50, dx 40 and a minimum of 24: the end
// is 150, the length would be 10 and becomes 24, so the start lands on 126.
void ResizeStart(Event& event, int dx, int minimumLength)
{
    const s64 end = static_cast<s64>(event.time) + event.length;
    const s64 start = std::max<s64>(0, static_cast<s64>(event.time) + dx);
    const s64 length = std::max<s64>(end - start, minimumLength);
    // The start never passes tick 0: an event shorter than the minimum keeps its end.
    if (length > end)
    {
        event.time = 0;
        event.length = static_cast<u32>(end);
        return;
    }
    event.length = static_cast<u32>(length);
    event.time = static_cast<u32>(end - length);
}

void ResizeEnd(Event& event, int dx, int minimumLength)
{
    const s64 length = std::max<s64>(static_cast<s64>(event.length) + dx, minimumLength);
    event.length = static_cast<u32>(std::min<s64>(length, 0xFFFFFFFFll));
}

namespace
{
// Single precision holds every tick below 2^24; past that a float tick is a multiple of 2, 4 and
// up to 256, so targets would leave the grid, and near 2^32 wrap to 0. Those ticks are worked
// out in double precision, and a step past the tick range gives way to the step below it.
u32 QuantiseTicks(u32 ticks, float grid, bool divide, bool half, float least)
{
    if (u64(ticks) + static_cast<u64>(grid) < (1u << 24))
    {
        const float value = static_cast<float>(ticks);
        // The two forms can round differently in the last bit, which decides the step for a value
        // near a midpoint.
        const float quotient = divide ? value / grid : value * (1.0f / grid);
        // Under the default rounding mode ties go to the even step: with grid 96, 48 goes to 0 and
        // 144 to 192.
        const float target = std::max(std::nearbyint(quotient) * grid, least);
        return static_cast<u32>(half ? (target - value) * 0.5f + value : target);
    }
    const double value = ticks, step = grid;
    double target = std::max(std::nearbyint(value / step) * step, static_cast<double>(least));
    if (target > 4294967295.0) target -= step;
    return static_cast<u32>(half ? (target - value) * 0.5 + value : target);
}
} // namespace

// Half goes midway to the target: with grid 96, time 100 becomes 98. A length's target is at least
// one grid, so 30 aims at 96, not 0, and half gives 63.
void Quantise(Event& event, float grid, bool startOnly, bool half)
{
    event.time = QuantiseTicks(event.time, grid, startOnly, half, 0.0f);
    if (startOnly) return;
    event.length = QuantiseTicks(event.length, grid, false, half, grid);
}

// Time wraps round the pattern while the note stops at 0 or 127. Time 0 nudged by -24 in 1536
// ticks leaves a remainder of -24, which the added length turns into 1512.
void Nudge(Event& event, int dx, int dy, u32 patternLength)
{
    const s64 length = std::max(patternLength, 1u);
    s64 time = (static_cast<s64>(event.time) + dx) % length;
    if (time < 0) time += length;
    event.time = static_cast<u32>(time);
    const int note = static_cast<int>(static_cast<float>(event.note) + static_cast<float>(dy));
    event.note = static_cast<u8>(std::clamp(note, 0, 127));
}

// Time 1, length 2, note 3 give 0x0000000100020300. The 32-bit shift drops the length's upper
// half, so events that differ only there, or in velocity, share a key and are selected together.
u64 SelectionKey(const Event& event)
{
    return static_cast<u64>(event.time) << 32 | static_cast<u32>(event.length << 16) | static_cast<u32>(event.note) << 8;
}

Bytes EncodeSelection(const SelectionSet& keys)
{
    Bytes bytes(4 + 8 * static_cast<u32>(keys.size()));
    Put(bytes, 0, static_cast<u32>(keys.size()));
    u32 offset = 4;
    for (u64 key : keys)
    {
        Put(bytes, offset, key);
        offset += 8;
    }
    return bytes;
}

SelectionSet DecodeSelection(Strova::ArrayViewOfType<const u8> bytes)
{
    SelectionSet keys;
    if (bytes.size < 4) return keys;
    // The subtraction can't wrap after the size check above, and the smaller count keeps the reads
    // inside the bytes.
    const u32 count = std::min(Get<u32>(bytes, 0), (bytes.size - 4) / 8);
    for (u32 i = 0; i < count; ++i)
        keys.insert(Get<u64>(bytes, 4 + 8 * i));
    return keys;
}

// The fixed stride of 16 holds as long as Event is 16 bytes and can be copied bytewise; three
// events take 49 bytes.
Bytes EncodeClipboard(u8 kind, Strova::ArrayViewOfType<const Event> events)
{
    Bytes bytes(1 + 16 * events.size);
    bytes[0] = kind;
    for (u32 i = 0; i < events.size; ++i)
        Put(bytes, 1 + 16 * i, events[i]);
    return bytes;
}

std::optional<ClipboardEntry> DecodeClipboard(Strova::ArrayViewOfType<const u8> bytes)
{
    if (bytes.size == 0) return std::nullopt;
    ClipboardEntry entry;
    entry.kind = bytes[0];
    // Offset never passes the size, so the unsigned difference can't wrap. A partial record at the
    // end is dropped: 40 bytes give two events and leave 7 bytes unread.
    for (u32 offset = 1; bytes.size - offset >= 16; offset += 16)
        entry.events.Push(Get<Event>(bytes, offset));
    return entry;
}

// Nine 4-byte fields and one flag byte make the 37 bytes. DecodeViewState reads the same offsets,
// so a change here must be made there too.
Bytes EncodeViewState(const ViewState& state)
{
    Bytes bytes(kViewStateSize);
    Put(bytes, 0, state.laneShown);
    Put(bytes, 4, state.laneHeight);
    Put(bytes, 8, state.contentWidth);
    Put(bytes, 12, state.contentHeight);
    Put(bytes, 16, state.offsetX);
    Put(bytes, 20, state.offsetY);
    Put(bytes, 24, state.rangeWidth);
    Put(bytes, 28, state.rangeHeight);
    Put(bytes, 32, state.newEventLength);
    bytes[36] = state.snap ? 1 : 0;
    return bytes;
}

std::optional<ViewState> DecodeViewState(Strova::ArrayViewOfType<const u8> bytes)
{
    if (bytes.size < kViewStateSize) return std::nullopt;
    ViewState state;
    state.laneShown = Get<u32>(bytes, 0);
    state.laneHeight = Get<float>(bytes, 4);
    state.contentWidth = Get<float>(bytes, 8);
    state.contentHeight = Get<float>(bytes, 12);
    state.offsetX = Get<float>(bytes, 16);
    state.offsetY = Get<float>(bytes, 20);
    state.rangeWidth = Get<float>(bytes, 24);
    state.rangeHeight = Get<float>(bytes, 28);
    state.newEventLength = Get<u32>(bytes, 32);
    state.snap = (bytes[36] & 1) != 0;
    return state;
}

Bytes ExportMidiFile(const Engine::EventPlayer& player, u32 ppq)
{
    return PackMidiFile(ppq ? ppq : kDefaultPPQ, player.ExportMidiSequence());
}

namespace
{
// The player keeps a 32-bit pattern length (grid × steps).
u32 MostSteps(u32 grid) { return std::max(0xFFFFFFFFu / std::max(grid, 1u), 1u); }

// Truncates to whole steps, from 1 up to the most whose ticks fit in 32 bits. The limit is
// compared in double because as a float it could round up past itself.
u32 FitSteps(float steps, u32 grid)
{
    const u32 most = MostSteps(grid);
    // Compared before the cast: a float out of range (or not a number) has no u32.
    if (!(steps >= 1.0f)) return 1u;
    if (!(static_cast<double>(steps) < static_cast<double>(most))) return most;
    return static_cast<u32>(steps);
}
} // namespace

// Keeps the number of bars: 16 steps of 96 in 4/4 become 16 * 1152 / 1536 = 12 in 3/4. Text that
// is not two parts from 1 to 8 leaves the meter alone.
void SignatureValues::CommitMeter(WView text)
{
    WView parts[3];
    const u32 oldBar = TicksPerBar(ppq, signature);
    if (SplitParts(text, parts) == 2)
    {
        const Strova::s32 n = Strova::ToInt(parts[0]), d = Strova::ToInt(parts[1]);
        if (n >= 1 && n <= 8 && d >= 1 && d <= 8) signature = Signature(static_cast<u8>(n), static_cast<u8>(d));
    }
    const u32 newBar = TicksPerBar(ppq, signature);
    steps = FitSteps(static_cast<float>(steps) * static_cast<float>(newBar) / static_cast<float>(oldBar), grid);
}

// Keeps the length in ticks: "1/8 T" gives 1536 / 8 * 2/3 = 128, so 16 steps of 96 become 12. A
// result of 0 or above 16 bits leaves the grid as it was.
void SignatureValues::CommitUnit(WView text)
{
    WView trimmed = Trim(text);
    if (trimmed.Empty()) return;
    const bool triplet = trimmed[trimmed.size - 1] == L'T' || trimmed[trimmed.size - 1] == L't';
    if (triplet) trimmed = trimmed.Sub(0, trimmed.size - 1);
    WView parts[3];
    const u32 oldGrid = grid;
    if (SplitParts(trimmed, parts) == 2)
    {
        const Strova::s32 n = Strova::ToInt(parts[0]), m = Strova::ToInt(parts[1]);
        // Negative parts would wrap to enormous grids.
        if (n > 0 && m > 0)
        {
            Strova::u64 next = Strova::u64(n) * (4u * ppq / static_cast<u32>(m));
            if (triplet) next = 2u * next / 3u;
            if (next && next <= kMaxGrid) grid = static_cast<u32>(next);
        }
    }
    steps = FitSteps(static_cast<float>(steps) * static_cast<float>(oldGrid) / static_cast<float>(grid), grid);
}

void SignatureValues::CommitSteps(WView text)
{
    steps = std::min(static_cast<u32>(std::max(Strova::ToInt(text), 1)), MostSteps(grid));
}

WText SignatureValues::MeterText() const
{
    WText text = Strova::ToWString(static_cast<u32>(Strova::Get<0>(signature)));
    Append(text, L" / ");
    Append(text, Strova::ToWString(static_cast<u32>(Strova::Get<1>(signature))).GetView());
    return text;
}

// A grid with no fraction shows "[User]", which has no slash, so committing that text unchanged
// keeps the grid.
WText SignatureValues::UnitText() const { return GetGridDescription(ppq, grid).text; }

WText SignatureValues::StepsText() const { return Strova::ToWString(steps); }
} // namespace Tessaline::EventPlayerRules
