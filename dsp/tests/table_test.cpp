#include "dsp/table.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using DSP::Table;

std::vector<std::pair<int, float>> Points(const Table& table)
{
    std::vector<std::pair<int, float>> out;
    for (const auto& item : table.GetBreakpoints())
        out.emplace_back(item.key, item.value.level);
    return out;
}

Table::Value Level(float level, Strova::u32 ramp = 0) { return {ramp, level}; }

Strova::Array<Strova::u8> Bytes(std::initializer_list<Strova::u32> words)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    for (Strova::u32 w : words)
        encoder.Append(w);
    return bytes;
}

// The table as a stored copy of it reads back; failed tells whether the decoder failed.
Table Reopened(const Table& table, bool& failed)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    table.Encode(encoder);
    Table copy;
    Strova::Data::Decoder decoder(bytes.GetView());
    copy.Decode(decoder);
    failed = decoder.HasFailed();
    return copy;
}

Strova::u32 Bits(float f)
{
    Strova::u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(Table, NewTableEncodesAs24Bytes)
{
    Table table;
    EXPECT_STREQ(table.GetClass().name, "Table");
    EXPECT_EQ(Table::kObjectType.key, Strova::Key("Table"));
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    table.Encode(encoder);
    Strova::Array<Strova::u8> expected = Bytes({16, Bits(0.0f), 1, 0, 0, Bits(0.0f)});
    EXPECT_EQ(bytes.GetView(), expected.GetView());
}

TEST(Table, EncodeDecodeRoundTrip)
{
    Table table;
    table.SetLength(100);
    table.SetValue(10, Level(0.25f, 0x00030001));
    table.SetValue(50, Level(0.75f));
    table.SetValue(100, Level(0.5f, 7));
    bool failed = true;
    const Table copy = Reopened(table, failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(copy.GetLength(), 100);
    EXPECT_EQ(Points(copy), Points(table));
    EXPECT_EQ(copy.GetBreakpoints().GetValue(1).ramp, 0x00030001u);
    // The end point's ramp word is not stored.
    EXPECT_EQ(copy.GetBreakpoints().GetLast().value.ramp, 0u);
}

TEST(Table, DecodeClampsLengthAndEndLevel)
{
    struct Case
    {
        Strova::s32 length;
        float endLevel;
        int expectedLength;
        float expectedLevel;
    } cases[] = {{0, -0.5f, 1, 0.0f}, {200000, 2.0f, 98304, 1.0f}, {-7, 0.5f, 1, 0.5f}};
    for (const Case& c : cases)
    {
        Strova::Array<Strova::u8> bytes = Bytes({Strova::u32(c.length), Bits(c.endLevel), 0});
        Table table;
        Strova::Data::Decoder decoder(bytes.GetView());
        table.Decode(decoder);
        EXPECT_EQ(table.GetLength(), c.expectedLength);
        // Without a breakpoint at 0 in the data, one with level 0 and no ramp is added.
        EXPECT_EQ(Points(table),
                  (std::vector<std::pair<int, float>>{{0, 0.0f}, {c.expectedLength, c.expectedLevel}}));
    }
}

// A table is stored as it was set: a length that decoding would clamp is never taken.
TEST(Table, SetLengthKeepsToWhatDecodingReadsBack)
{
    const struct
    {
        int length;
        int expected;
    } cases[] = {{0, 1}, {-3, 1}, {Table::kMaxLength, Table::kMaxLength}, {Table::kMaxLength + 1, Table::kMaxLength},
                 {2147483647, Table::kMaxLength}};
    for (const auto& c : cases)
    {
        Table table;
        table.SetValue(16, Table::Value{0, 0.75f});
        table.SetLength(c.length);
        EXPECT_EQ(table.GetLength(), c.expected) << c.length;
        bool failed = true;
        const Table back = Reopened(table, failed);
        EXPECT_FALSE(failed) << c.length;
        EXPECT_EQ(back.GetLength(), table.GetLength()) << c.length;
        EXPECT_EQ(Points(back), Points(table)) << c.length;
    }
}

TEST(Table, DecodeOfShortDataStopsAtItsEnd)
{
    // Claims 1000 records but holds one and a half.
    Strova::Array<Strova::u8> bytes = Bytes({16, Bits(1.0f), 1000, 0, 1, Bits(0.5f), 8, 0});
    Table table;
    Strova::Data::Decoder decoder(bytes.GetView());
    table.Decode(decoder);
    EXPECT_TRUE(decoder.HasFailed());
    EXPECT_EQ(Points(table), (std::vector<std::pair<int, float>>{{0, 0.5f}, {16, 1.0f}}));
    // Nothing at all: the default shape.
    Strova::Data::Decoder empty(nullptr, nullptr);
    table.Decode(empty);
    EXPECT_EQ(table.GetLength(), 1);
    EXPECT_EQ(Points(table).size(), 2u);
}

// Damaged tables: equal positions keep their stored order (the end point after them) and a
// point past the end is dropped, so what is read encodes to the same bytes again.
TEST(Table, DecodedDamagedTablesEncodeTheSame)
{
    Strova::Array<Strova::u8> bytes = Bytes({100, Bits(1.0f), 5, 0, 1, 0, 50, 0x10001, Bits(0.5f), 50, 1,
                                             Bits(0.25f), 100, 0, Bits(0.75f), 200, 0, Bits(0.125f)});
    Table table;
    Strova::Data::Decoder decoder(bytes.GetView());
    table.Decode(decoder);
    EXPECT_EQ(Points(table), (std::vector<std::pair<int, float>>{
                                 {0, 0.0f}, {50, 0.5f}, {50, 0.25f}, {100, 0.75f}, {100, 1.0f}}));
    auto encode = [](const Table& t)
    {
        Strova::Array<Strova::u8> out;
        Strova::Data::Encoder to(out);
        t.Encode(to);
        return out;
    };
    Strova::Array<Strova::u8> first = encode(table);
    Strova::Data::Decoder again(first.GetView());
    table.Decode(again);
    EXPECT_EQ(encode(table).GetView(), first.GetView());
}

TEST(Table, SetValueClampsPositionAndLevel)
{
    Table table;
    EXPECT_EQ(table.SetValue(-5, Level(0.3f)), 0.3f);
    EXPECT_EQ(table.SetValue(26, Level(1.5f)), 1.0f);
    EXPECT_EQ(Points(table), (std::vector<std::pair<int, float>>{{0, 0.3f}, {16, 1.0f}}));
    EXPECT_EQ(table.changes, 2u);
}

TEST(Table, RemoveAndClearKeepTheEndPoints)
{
    Table table;
    table.SetValue(0, Level(0.4f));
    table.SetValue(8, Level(0.6f));
    table.SetValue(16, Level(0.9f));
    EXPECT_EQ(table.RemoveValue(0).level, 0.9f);
    EXPECT_EQ(table.RemoveValue(16).level, 0.9f);
    EXPECT_EQ(Points(table), (std::vector<std::pair<int, float>>{{0, 0.4f}, {8, 0.6f}, {16, 0.9f}}));
    table.RemoveValue(8);
    EXPECT_EQ(Points(table), (std::vector<std::pair<int, float>>{{0, 0.4f}, {16, 0.9f}}));
    table.SetValue(4, Level(0.1f));
    table.ClearRange(0, table.GetLength() + 1);
    EXPECT_EQ(Points(table), (std::vector<std::pair<int, float>>{{0, 0.4f}, {16, 0.9f}}));
}

TEST(Table, ShrinkingKeepsInnerBreakpointsUntilTheNextChange)
{
    Table table;
    table.SetValue(4, Level(0.2f));
    table.SetValue(12, Level(0.3f));
    table.SetValue(16, Level(0.7f));
    table.SetLength(8);
    EXPECT_EQ(Points(table),
              (std::vector<std::pair<int, float>>{{0, 0.0f}, {4, 0.2f}, {8, 0.7f}, {12, 0.3f}}));
    table.SetLength(10);
    EXPECT_EQ(Points(table), (std::vector<std::pair<int, float>>{{0, 0.0f}, {4, 0.2f}, {10, 0.3f}}));
}

TEST(Table, ProcessorEvaluatesRampsAndHolds)
{
    Table table;
    table.SetValue(0, Level(0.0f, 1));
    table.SetValue(16, Level(1.0f));
    Table::Processor ramp(table);
    EXPECT_FLOAT_EQ(ramp.GetLevel(4), 0.25f);
    Table hold;
    hold.SetValue(0, Level(0.5f));
    hold.SetValue(16, Level(1.0f));
    Table::Processor held(hold);
    EXPECT_EQ(held.GetLevel(0), 0.5f);
    EXPECT_EQ(held.GetLevel(15), 0.5f);
}

TEST(Table, DuplicatePositionsDoNotDivideByZero)
{
    // Decoded data may repeat a position, also that of the end point.
    Strova::Array<Strova::u8> bytes =
        Bytes({16, Bits(1.0f), 3, 0, 1, Bits(0.0f), 16, 1, Bits(0.5f), 16, 1, Bits(0.25f)});
    Table table;
    Strova::Data::Decoder decoder(bytes.GetView());
    table.Decode(decoder);
    Table::Processor processor(table);
    for (double x : {0.0, 8.0, 16.0, 20.0})
    {
        float level = processor.GetLevel(x);
        EXPECT_TRUE(level >= 0.0f && level <= 1.0f) << x << " gives " << level;
    }
}

TEST(Table, SliceAddsBreakpointsOnTheGrid)
{
    Table table;
    table.SetValue(0, Level(0.0f, 1));
    table.SetValue(16, Level(1.0f));
    Table whole(table);
    DSP::Slice(whole, 0, 16, 4);
    EXPECT_EQ(Points(whole), (std::vector<std::pair<int, float>>{
                                 {0, 0.0f}, {4, 0.25f}, {8, 0.5f}, {12, 0.75f}, {16, 1.0f}}));
    for (const auto& item : whole.GetBreakpoints())
    {
        if (item.key < 16)
        {
            EXPECT_TRUE(item.value.IsRamp()) << item.key;
        }
    }
    EXPECT_EQ(whole.changes, 4u);

    Table part(table);
    DSP::Slice(part, 1, 14, 4);
    EXPECT_EQ(Points(part),
              (std::vector<std::pair<int, float>>{{0, 0.0f}, {4, 0.25f}, {8, 0.5f}, {16, 1.0f}}));
    DSP::Slice(part, 0, 16, 0);
    EXPECT_EQ(part.GetBreakpoints().GetSize(), 4u);
}

TEST(Table, CopiesStartCountingAgain)
{
    Table table;
    table.SetValue(3, Level(0.5f));
    Table copy(table);
    EXPECT_EQ(copy.changes, 0u);
    EXPECT_EQ(Points(copy), Points(table));
    Table assigned;
    assigned = table;
    EXPECT_EQ(assigned.changes, 1u);
    Table moved(std::move(copy));
    EXPECT_EQ(Points(moved), Points(table));
    EXPECT_TRUE(copy.GetBreakpoints().Empty());
}

// Breakpoints at 0, 4, 6, 9 and the length 16.
Table Segmented()
{
    Table table;
    for (int at : {4, 6, 9})
        table.SetValue(at, Level(0.5f));
    return table;
}

TEST(Table, BoundsNameTheSegmentHoldingAPosition)
{
    const Table table = Segmented();
    const struct
    {
        int position;
        Table::Bounds bounds;
    } cases[] = {
        {0, {0, 4}}, {3, {0, 4}}, {-5, {0, 4}}, {4, {4, 2}}, {5, {4, 2}},
        {8, {6, 3}}, {9, {9, 7}}, {15, {9, 7}}, {16, {16, 0}}, {40, {16, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.GetBounds(c.position), c.bounds) << c.position;
    // A breakpoint kept past a shortened end reaches no further than itself.
    Table shrunk = Segmented();
    shrunk.SetLength(8);
    EXPECT_EQ(shrunk.GetBounds(8), (Table::Bounds{8, 1}));
    EXPECT_EQ(shrunk.GetBounds(12), (Table::Bounds{9, 0}));
}

TEST(Table, EnumerateRangeVisitsThePositionsOfTheRangeInOrder)
{
    Table table = Segmented();
    std::vector<int> seen;
    const Strova::u32 before = table.changes;
    table.EnumerateRange(4, 4, [&](int at, Table::Value& v) {
        seen.push_back(at);
        v.ramp = 1;
    });
    EXPECT_EQ(seen, (std::vector<int>{4, 6}));
    EXPECT_EQ(table.changes, before + 1);
    EXPECT_TRUE(table.GetBreakpoints().GetValue(1).IsRamp());
    EXPECT_TRUE(table.GetBreakpoints().GetValue(2).IsRamp());
    EXPECT_FALSE(table.GetBreakpoints().GetValue(3).IsRamp()) << "9 is past the range";
    seen.clear();
    table.EnumerateRange(10, 6, [&](int at, Table::Value&) { seen.push_back(at); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(table.changes, before + 1) << "nothing visited, nothing changed";
    table.EnumerateRange(0, 17, [&](int at, Table::Value&) { seen.push_back(at); });
    EXPECT_EQ(seen, (std::vector<int>{0, 4, 6, 9, 16}));
}
} // namespace
