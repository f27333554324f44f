/*
 * Gives scripts their tables: natives that edit a table, a reader that evaluates its curve, and
 * the hooks that create, store and load one. A reader flattens the curve's segments into two
 * parallel arrays when it is built, and each read bisects them and compares the level with the
 * last one reported. The stored form is a size, a tag and a body, which lets a load step over
 * blocks of another kind.
 */
#include "engine/vm/tables.h"

#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZoveVM
{
using Strova::s32;
using Strova::s64;
using Strova::u32;
using Strova::u8;

const Strova::ObjectClass TableReader::kObjectType(&Strova::Object::kObjectType,
                                                   &Strova::RunTimeTypeIndex<TableReader>::value, "TableReader",
                                                   Strova::Key("TableReader"));

namespace
{
using Strova::Detail::Heap;
const DSP::Table& DefaultTable()
{
    static const DSP::Table table;
    return table;
}
} // namespace

TableReader::TableReader() : TableReader(DefaultTable(), false) {}

// A wrapping period is at least 1, so the remainder in Read never divides by zero. Without
// wrapping the period is so large that positions strictly between -2147483647 and 2147483647 stay
// as they are.
TableReader::TableReader(const DSP::Table& table, bool wrap)
    : processor(table), period(wrap ? (table.GetLength() > 0 ? table.GetLength() : 1) : kNoWrap)
{
    m_class = &kObjectType;
    const DSP::Table::Processor::Segments& segments = processor.GetSegments();
    // Read bisects the keys, so the segments must come in ascending position; both arrays share
    // one index.
    for (u32 i = 0; i < segments.GetSize(); ++i)
    {
        m_keys.Push(segments.GetKey(i));
        m_values.Push(segments.GetValue(i));
    }
}

u8 TableReader::Read(s32 position, float& level)
{
    // With a period of 8, position 9 reads at 1 and position -3 stays at -3.
    const s32 r = position % period;
    level = 0.0f;
    if (!m_keys.Empty())
    {
        // The segment with the greatest position not above r; before the first segment (a
        // negative remainder) the curve starts at its first position.
        const s32* keys = m_keys.GetData();
        // With keys 0, 4, 8 and r = 5 the search stops at 8, giving index 1; r = 4 gives index 1
        // too.
        const s32* found = std::upper_bound(keys, keys + m_keys.GetSize(), r);
        const u32 index = found == keys ? 0 : static_cast<u32>(found - keys) - 1;
        // 64 bits wide so that subtracting a key can't overflow.
        const s64 at = r < keys[0] ? keys[0] : r;
        // A ramp from 0.2 to 0.6 over a span of 4 gives 0.3 one position in.
        const DSP::Table::Processor::Value& segment = m_values[index];
        // A ramp of no width has already arrived.
        if (!segment.ramp || !(segment.span > 0.0f))
            level = segment.end;
        else
            level = segment.start +
                    (segment.end - segment.start) * static_cast<float>(static_cast<double>(at - keys[index])) / segment.span;
    }
    // A NaN on either side never counts as a change.
    if (!(level < last || level > last)) return 0;
    // Moves only on a reported change, so a NaN level reaches the caller but is not remembered.
    last = level;
    return 1;
}

namespace Tables
{
void Encode(const Strova::VM::Detail::Type&, const Strova::Object& object, Strova::Data::Encoder& encoder)
{
    const u32 at = encoder.GetSize();
    // Holds the place of the size, which is known only after the body is written.
    encoder.Append(u32(0));
    encoder.Append(kTag.value);
    static_cast<const DSP::Table&>(object).Encode(encoder);
    // The 8 bytes of size and tag don't count: a block begun at 100 and ending at 128 has a body
    // of 20.
    const u32 size = encoder.GetSize() - at - 8;
    std::memcpy(encoder.GetOutput().GetData() + at, &size, 4);
}

Strova::Object* Decode(Strova::VM::Context*, const Strova::VM::Detail::Type&, Strova::Object& current,
                       Strova::Data::Decoder& decoder)
{
    const bool own = current.IsKindOf(DSP::Table::kObjectType) && current.IsOnHeap();
    DSP::Table* table = own ? static_cast<DSP::Table*>(&current) : new (Heap()) DSP::Table();
    // The header takes 8 bytes, so fewer than 9 can't hold a body; nothing is consumed.
    if (decoder.GetRemaining() < 9) return table;
    const u32 size = decoder.Read<u32>();
    const u32 tag = decoder.Read<u32>();
    // Take fails (and ends the read) when the size passes the bytes left.
    const u8* body = decoder.Take(size);
    if (body && tag == kTag.value)
    {
        // The inner decoder ends with the block, so the table can't read into what follows.
        Strova::Data::Decoder inner(body, size);
        table->Decode(inner);
    }
    return table;
}

Strova::Object* Create(Strova::VM::Context*, const Strova::VM::Detail::Type&) { return new (Heap()) DSP::Table(); }
Strova::Object* CreateReader(Strova::VM::Context*, const Strova::VM::Detail::Type&) { return new (Heap()) TableReader(); }

DSP::Table* Copy(DSP::Table& table) { return new (Heap()) DSP::Table(table); }
void SetLength(DSP::Table& table, s32 length) { table.SetLength(length); }
s32 GetLength(DSP::Table& table) { return table.GetLength(); }
void Clear(DSP::Table& table) { table.Clear(); }
void ClearRange(DSP::Table& table, s32 start, s32 count) { table.ClearRange(start, count); }
// The 0 makes the breakpoint hold its level rather than ramp.
void SetValue(DSP::Table& table, s32 position, float level) { table.SetValue(position, DSP::Table::Value{0, level}); }
TableReader* MakeReader(DSP::Table& table, u8 wrap) { return new (Heap()) TableReader(table, wrap != 0); }
u8 Read(TableReader& reader, s32 position, float& level) { return reader.Read(position, level); }
} // namespace Tables
} // namespace ZoveVM
