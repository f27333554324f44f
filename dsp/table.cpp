/*
 * Holds a curve as breakpoints sorted by position, and edits, stores and evaluates it. Removing
 * edits first copy the values of the outer points, then take points out, then put the ends back,
 * so a point at 0 and one at the length remain. Evaluation goes through a Processor, which turns
 * neighbouring breakpoints into segments once and then answers GetLevel without looking at the
 * table again. Slice depends on that separation, since it reads the old curve while adding points
 * to the same table. Edits raise the change counter.
 */
#include "dsp/table.h"

#include "strova/core/tuple.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

#include <algorithm>
#include <cmath>

namespace DSP
{
namespace
{
float ClampLevel(float level)
{
    // NaN goes to 0 with the other levels below range.
    if (!(level >= 0.0f)) return 0.0f;
    return level > 1.0f ? 1.0f : level;
}
} // namespace

const Strova::ObjectClass Table::kObjectType(&Strova::Object::kObjectType,
                                             &Strova::RunTimeTypeIndex<Table>::value, "Table",
                                             Strova::Key("Table"));

Table::Table()
{
    m_class = &kObjectType;
    // At adds a point where none exists, so a new table starts with both ends at level 0 and no
    // ramp.
    At(0);
    At(length);
}

Table::Table(const Table& other) : Strova::Object(), length(other.length), m_breakpoints(other.m_breakpoints)
{
    m_class = &kObjectType;
}

Table::Table(Table&& other) noexcept
    : Strova::Object(), length(other.length), m_breakpoints(std::move(other.m_breakpoints))
{
    m_class = &kObjectType;
}

Table::~Table() = default;

Table& Table::operator=(const Table& other)
{
    if (this != &other)
    {
        length = other.length;
        m_breakpoints = other.m_breakpoints;
    }
    // The counter goes up instead of taking the other table's count, so it moves on even when a
    // table is assigned to itself.
    ++changes;
    return *this;
}

// Takes values that the caller copied before removing anything; At brings back an end that was
// removed, and the assignment gives it its old ramp and level.
void Table::RestoreEnds(const Value& first, const Value& last)
{
    At(0) = first;
    At(length) = last;
}

void Table::Clear()
{
    m_breakpoints.Clear();
    At(0);
    At(length);
    ++changes;
}

void Table::ClearRange(int start, int count)
{
    const Value first = m_breakpoints.Empty() ? Value() : m_breakpoints.GetFirst().value;
    const Value last = m_breakpoints.Empty() ? Value() : m_breakpoints.GetLast().value;
    // The sum is made in 64 bits, so a large count cannot overflow. The range is half open: start
    // 4 and count 4 remove positions 4 to 7 and leave 8.
    const Strova::s64 end = Strova::s64(start) + count;
    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (Strova::u32 i = m_breakpoints.GetSize(); i-- > 0;)
    {
        const int position = m_breakpoints.GetKey(i);
        if (position >= start && position < end) m_breakpoints.Remove(i);
    }
    RestoreEnds(first, last);
    ++changes;
}

void Table::SetLength(int newLength)
{
    // The end's value moves with the end: growing from 16 to 32 takes the point at 16 away and
    // gives its ramp and level to the one at 32.
    const Value last = m_breakpoints.Empty() ? Value() : m_breakpoints.GetLast().value;
    const Strova::s32 end = m_breakpoints.Search(length);
    if (end >= 0)
        m_breakpoints.Remove(static_cast<Strova::u32>(end),
                             m_breakpoints.GetSize() - static_cast<Strova::u32>(end));
    // Kept to what decoding reads back, so a table is the same after it is stored and opened.
    length = std::clamp(newLength, 1, kMaxLength);
    At(length) = last;
    ++changes;
}

float Table::SetValue(int position, Value value)
{
    // A position outside the table edits the nearest end: 20 in a table of length 16 changes the
    // point at 16.
    Value& stored = At(std::clamp(position, 0, static_cast<int>(length)));
    stored = value;
    stored.level = ClampLevel(stored.level);
    ++changes;
    // The caller gets the level as stored, so 1.5 comes back as 1.
    return stored.level;
}

const Table::Value& Table::RemoveValue(int position)
{
    const Value first = m_breakpoints.Empty() ? Value() : m_breakpoints.GetFirst().value;
    const Value last = m_breakpoints.Empty() ? Value() : m_breakpoints.GetLast().value;
    // Several breakpoints can share a position, so the search repeats until none is left there.
    for (Strova::s32 i; (i = m_breakpoints.Search(position)) >= 0;)
        m_breakpoints.Remove(static_cast<Strova::u32>(i));
    RestoreEnds(first, last);
    ++changes;
    return At(length);
}

void Table::Encode(Strova::Data::Encoder& encoder) const
{
    // The end point is left out of the records: its position is the length and its level is
    // written ahead of them. Its ramp is not stored, and Decode gives it 0.
    const Strova::u32 n = m_breakpoints.GetSize() ? m_breakpoints.GetSize() - 1 : 0;
    encoder.Append(length);
    encoder.Append(m_breakpoints.Empty() ? 0.0f : m_breakpoints.GetLast().value.level);
    encoder.Append(n);
    for (Strova::u32 i = 0; i < n; ++i)
    {
        const auto& item = m_breakpoints.GetItem(i);
        encoder.Append(static_cast<Strova::s32>(item.key));
        encoder.Append(item.value.ramp);
        encoder.Append(item.value.level);
    }
}

void Table::Decode(Strova::Data::Decoder& decoder)
{
    Strova::s32 newLength = decoder.Read<Strova::s32>();
    float endLevel = decoder.Read<float>();
    Strova::u32 n = decoder.Read<Strova::u32>();
    length = std::clamp(newLength, 1, kMaxLength);
    if (!(endLevel >= 0.0f)) endLevel = 0.0f;
    m_breakpoints.Clear();
    Value end;
    end.level = std::min(endLevel, 1.0f);
    m_breakpoints.Insert(length, end);
    // The count comes from the data: never read more records than the data holds.
    const Strova::u32 present = std::min(n, decoder.GetRemaining() / 12u);
    Strova::Array<Strova::Tuple<Strova::s32, Value>> records;
    for (Strova::u32 i = 0; i < present; ++i)
    {
        const Strova::s32 position = decoder.Read<Strova::s32>();
        Value value;
        value.ramp = decoder.Read<Strova::u32>();
        value.level = decoder.Read<float>();
        records.Push(Strova::Tuple<Strova::s32, Value>(position, value));
    }
    if (present < n) decoder.Fail();
    // Insert puts a point before those at its position, so going backwards keeps the stored
    // order of equal positions and the end point after them: what is read encodes the same.
    // A point past the end would take the end point's place.
    for (Strova::u32 i = present; i-- > 0;)
        if (records[i].Get<0>() <= length) m_breakpoints.Insert(records[i].Get<0>(), records[i].Get<1>());
    // Adds a silent start if the records held no point at 0.
    At(0);
    ++changes;
}

Table::Bounds Table::GetBounds(int position) const
{
    if (m_breakpoints.Empty()) return Bounds{0, length};
    const int at = std::max(position, 0);
    // The breakpoint before the first one above the position starts the segment. With points at 0,
    // 4 and 16, position 5 gives index 1 and the bounds 4 and 12. The largest int is handled apart
    // because adding 1 would overflow.
    const Strova::u32 next = at == 2147483647 ? m_breakpoints.GetSize() : m_breakpoints.LowerBound(at + 1);
    const Strova::u32 index = next ? next - 1 : 0;
    const int start = m_breakpoints.GetKey(index);
    // Taking the larger value keeps the distance from going below 0 for the last breakpoint.
    const int end = index + 1 < m_breakpoints.GetSize() ? m_breakpoints.GetKey(index + 1) : std::max<int>(length, start);
    return Bounds{start, end - start};
}

Table::Processor::Processor(const Table& table)
{
    const Breakpoints& points = table.GetBreakpoints();
    // Each neighbouring pair makes one segment, so the last breakpoint starts none and only serves
    // as the target of the one before it.
    for (Strova::u32 i = 0; i + 1 < points.GetSize(); ++i)
    {
        const auto& item = points.GetItem(i);
        const auto& next = points.GetItem(i + 1);
        Value segment;
        segment.ramp = item.value.IsRamp();
        if (segment.ramp)
        {
            segment.start = item.value.level;
            segment.end = next.value.level;
            segment.span =
                static_cast<float>(static_cast<Strova::s64>(next.key) - static_cast<Strova::s64>(item.key));
        }
        else
        {
            // A held segment needs just this level; GetLevel returns end without reading start or
            // span.
            segment.end = item.value.level;
        }
        m_segments.Push(item.key, segment);
    }
}

float Table::Processor::GetLevel(double x) const
{
    if (m_segments.Empty()) return 0.0f;
    // The last segment at or before x; floor keeps fractional positions on their step.
    const double floorX = std::floor(x);
    // The range is checked before the conversion, because casting a double that does not fit an
    // int is undefined.
    const int key = floorX >= 2147483647.0    ? 2147483647
                    : floorX <= -2147483648.0 ? -2147483647 - 1
                                              : int(floorX);
    Strova::u32 index = key == 2147483647 ? m_segments.GetSize() : m_segments.LowerBound(key + 1);
    index = index ? index - 1 : 0;
    const auto& item = m_segments.GetItem(index);
    const Value& segment = item.value;
    // Two breakpoints on one position leave a ramp of no width: it has already arrived.
    if (!segment.ramp || !(segment.span > 0.0f)) return segment.end;
    // A ramp from 0.2 at 4 to 0.8 at 16 gives 0.2 + 0.6 * 6 / 12 = 0.5 at 10.
    return segment.start + (segment.end - segment.start) * static_cast<float>(x - item.key) / segment.span;
}

void Slice(Table& table, int start, int count, int step)
{
    if (step < 1) return;
    // Levels come from the curve as it was before the first new point, so rounding in one added
    // point does not carry into the next.
    const Table::Processor snapshot(table);
    const Strova::s64 end = Strova::s64(start) + count;
    const Strova::s64 mod = ((end % step) + step) % step;
    const Strova::s64 last = end - mod;
    // Adding step before the second remainder keeps it from being negative. With step 4, a start
    // of 5 moves up to 8 and a start of -5 to -4.
    const Strova::s64 startMod = ((Strova::s64(start) % step) + step) % step;
    Strova::s64 x = startMod ? Strova::s64(start) + (step - startMod) : start;
    for (; x < last; x += step)
    {
        const float level = ClampLevel(snapshot.GetLevel(static_cast<double>(x)));
        const Table::Breakpoints& points = table.GetBreakpoints();
        Strova::u32 below = points.LowerBound(static_cast<int>(std::min<Strova::s64>(x, 2147483646) + 1));
        // The new point takes the ramp of the breakpoint at or before it, so a split ramp goes on
        // ramping. A ramp from 0 at 0 to 1 at 16, cut at 4, gets 0.25 there. The ramp is copied
        // before At, which may insert a point and shift the others.
        const Strova::u32 ramp = below ? points.GetValue(below - 1).ramp : 0;
        Table::Value& stored = table.At(static_cast<int>(std::clamp<Strova::s64>(x, 0, table.length)));
        stored.ramp = ramp;
        stored.level = level;
        ++table.changes;
    }
}
} // namespace DSP
