/*
 * Checks how a query narrows a table's rows through stages of filters and a quick search, and how
 * that state is encoded, decoded and reordered. Each test opens a database under its own class
 * key, has its table filled through raw column offsets and reads the surviving row numbers with
 * Rows. Order matters: a query's first look at the table may install or reset stages, so tests
 * that set stages by hand ask for results once beforehand.
 */
#include "nimbrel/query.h"
#include "nimbrel/tests/nimbrel_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace NimbrelTest
{
namespace
{
using namespace Nimbrel;
using Table = Quib::Database::Table;

// Kind is followed by Sub and Leaf, both flagged as chain, so a stage set on Kind has three
// filters. No column is flagged as default, so a new query starts without stages.
const char kSchema[] = R"(<Properties/>
<Structure>
  <UInt32 id="Size"/>
  <Date32 id="Date"/>
  <ArrayUInt32 id="Numbers"/>
  <CString id="Name"/>
  <WString id="Title"/>
  <Enum id="Kind"><Tag id="A"/><Tag id="B"/><Tag id="C"/></Enum>
  <Enum id="Sub" flags="chain"><Tag id="A"/><Tag id="B"/></Enum>
  <Enum id="Leaf" flags="chain"><Tag id="A"/><Tag id="B"/></Enum>
  <Tags id="Tags"><Tag id="A"/><Tag id="B"/><Tag id="C"/></Tags>
</Structure>)";

// One table row. A `kind` left at 5381 counts as no value: the folder test expects just such rows.
struct Row
{
    u32 size = 0;
    std::string name;
    std::u16string title;
    u32 kind = 5381;
    std::vector<u32> tags;
    std::vector<u32> numbers;
    u32 sub = 5381;
};

class QueryTest : public NimbrelFixture
{
protected:
    // Fills a new database's table. The class key grows with each call, so one test can open two
    // tables with different schemas. The schema text has to be in the map before RetrieveTest,
    // because OnSynchronise looks it up there.
    Reference<TestDB> OpenTable(const std::string& schema, const std::vector<Row>& rows)
    {
        Open();
        const u32 classKey = ++m_classes;
        TestDB::schemas[classKey] = schema;
        Reference<TestDB> database = RetrieveTest(classKey);
        Table& table = database->GetTable();
        for (const Row& row : rows)
        {
            Table::Record record = table.AddRecord();
            auto put = [&](const char* id, u32 value)
            {
                // A column the schema lacks is skipped. The others written here take four bytes in
                // the record: a number, a key or a reference to a data block.
                if (const Quib::Database::Column* column = table.FindColumn(Key(std::string_view(id))))
                    std::memcpy(record.GetData() + column->GetOffset(), &value, 4);
            };
            auto block = [&](const char* id, const void* bytes, u32 n)
            {
                // Text and arrays live outside the record, which holds only a reference. An empty
                // value allocates nothing and leaves the column as AddRecord made it. The size is
                // passed on as 16 bits, so a block must stay below 65536 bytes.
                if (!n) return;
                const u32 reference = table.AllocateData(static_cast<u16>(n));
                std::memcpy(const_cast<u8*>(table.GetData(reference).GetData()), bytes, n);
                put(id, reference);
            };
            put("Size", row.size);
            put("Date", row.size);
            put("Kind", row.kind);
            put("Sub", row.sub);
            block("Name", row.name.data(), u32(row.name.size()));
            block("Title", row.title.data(), u32(2 * row.title.size()));
            block("Tags", row.tags.data(), u32(4 * row.tags.size()));
            block("Numbers", row.numbers.data(), u32(4 * row.numbers.size()));
        }
        // The values went straight into the record memory, so the table is told of the change once
        // all rows are written.
        table.MarkChanged();
        return database;
    }

    // A new query's first look at the table installs the default stages.
    static Reference<Query> Fresh(TestDB& database)
    {
        Reference<Query> query = Query::Create(database);
        query->GetResults();
        return query;
    }

    // Asking for the results also brings the query up to date, so pruned selections show in
    // GetStages only after this call. The rows are copied out, so later changes to the query do
    // not touch them.
    static std::vector<u32> Rows(const Query& query)
    {
        const Query::Results& results = query.GetResults();
        return std::vector<u32>(results.rows.begin(), results.rows.end());
    }

    // One inner list for each column of a chain, in order: {{A, B}} picks A or B in the first
    // column, {{A}, {B}} picks A in the first and B in the second.
    static Array<Array<Key>> Lists(std::vector<std::vector<u32>> lists)
    {
        Array<Array<Key>> out;
        for (const auto& list : lists)
        {
            Array<Key> keys;
            for (u32 k : list)
                keys.Push(Key(k));
            out.Push(keys);
        }
        return out;
    }

    static Array<wchar_t> Text(const std::wstring& text)
    {
        Array<wchar_t> out;
        for (wchar_t c : text)
            out.Push(c);
        return out;
    }

    u32 m_classes = 0;
};

const u32 A = Key("A").value, B = Key("B").value, C = Key("C").value;

TEST_F(QueryTest, NoDefaultColumnsGivesTheWholeContent)
{
    Reference<TestDB> database = OpenTable(kSchema, {{}, {}, {}});
    Reference<Query> query = Query::Create(*database);
    EXPECT_EQ(Rows(*query), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(query->GetStages().GetSize(), 0u);
}

TEST_F(QueryTest, DefaultColumnsMakeStagesAndFolderStagesKeepTheRowsWithoutValue)
{
    std::string schema = kSchema;
    schema.replace(schema.find("<Enum id=\"Kind\">"), 16, "<Enum id=\"Kind\" flags=\"default\">");
    std::vector<Row> rows(4);
    rows[0].kind = A;
    rows[2].kind = B;
    Reference<TestDB> database = OpenTable(schema, rows);
    Reference<Query> query = Query::Create(*database);
    EXPECT_EQ(Rows(*query), (std::vector<u32>{0, 1, 2, 3})) << "nothing selected passes every row";
    ASSERT_EQ(query->GetStages().GetSize(), 1u);
    const Query::Filter& filter = query->GetStages()[0][0];
    // Rows 1 and 3 have no Kind and C occurs in no row, so only two keys are counted.
    ASSERT_EQ(filter.counts.GetSize(), 2u);
    EXPECT_EQ(*filter.counts.SearchValue(Key(A)), 1u);

    schema.replace(schema.find("flags=\"default\""), 15, "flags=\"default;folder\"");
    Reference<TestDB> folders = OpenTable(schema, rows);
    Reference<Query> folderQuery = Query::Create(*folders);
    EXPECT_EQ(Rows(*folderQuery), (std::vector<u32>{1, 3})) << "a folder stage without selection: rows of no value";
}

TEST_F(QueryTest, ValueListsSelectPruneAndChain)
{
    std::vector<Row> rows(5);
    rows[0].tags = {A};
    rows[1].tags = {A, B};
    rows[2].tags = {C};
    rows[3].tags = {B};
    rows[0].kind = A;
    rows[1].kind = A;
    rows[1].sub = B;
    rows[2].kind = B;
    rows[4].tags = {Key("unlabelled").value};
    Reference<TestDB> database = OpenTable(kSchema, rows);
    Reference<Query> query = Fresh(*database);
    ASSERT_TRUE(query->SetStage(Key("Tags"), Lists({{A, B}})));
    EXPECT_EQ(Rows(*query), (std::vector<u32>{0, 1, 3})) << "either key, each row once";
    EXPECT_EQ(query->GetStages()[0][0].counts.SearchValue(Key("unlabelled")), nullptr);

    // A chain starts at its first column only; the selection of a key no row carries is
    // pruned and the chain behind it loses its selection.
    EXPECT_FALSE(query->SetStage(Key("Sub"), Lists({{A}})));
    ASSERT_TRUE(query->RemoveStage(Key("Tags")));
    // No row has Kind C, so that selection is dropped, and with it the B in Sub, although row 1
    // has it. All five rows pass.
    ASSERT_TRUE(query->SetStage(Key("Kind"), Lists({{C}, {B}})));
    EXPECT_EQ(Rows(*query), (std::vector<u32>{0, 1, 2, 3, 4}));
    const Query::Stage& stage = query->GetStages()[0];
    ASSERT_EQ(stage.GetSize(), 3u);
    EXPECT_TRUE(stage[0].values.Empty());
    EXPECT_TRUE(stage[1].values.Empty());

    // A selection in the first two refines: Kind A, then Sub B.
    ASSERT_TRUE(query->SetStage(Key("Kind"), Lists({{A}, {B}})));
    EXPECT_EQ(Rows(*query), (std::vector<u32>{1}));

    // Only the third of three selected: everything passes.
    Array<Array<Key>> third = Lists({{A}, {A}, {B}});
    third[0].Clear();
    // No row has A in Sub and none is given a Leaf, so lists that still applied would leave
    // nothing.
    ASSERT_TRUE(query->SetStage(Key("Kind"), third));
    EXPECT_EQ(Rows(*query), (std::vector<u32>{0, 1, 2, 3, 4}));
}

TEST_F(QueryTest, Ranges)
{
    std::vector<Row> rows;
    for (u32 v : {9u, 10u, 15u, 19u, 20u})
    {
        Row row;
        row.size = v;
        // The leading 0 lies outside the range 10 to 20, so a row passes on its second number: one
        // element in range is enough.
        row.numbers = {0, v};
        rows.push_back(row);
    }
    Reference<TestDB> database = OpenTable(kSchema, rows);
    // The lower bound is included and the upper is not: of 9, 10, 15, 19 and 20, the range 10 to
    // 20 takes rows 1 to 3. Reversed bounds are not swapped, since 5 to 30 would take all five.
    struct Case
    {
        const char* column;
        u32 lower, upper;
        std::vector<u32> rows;
    } cases[] = {{"Size", 10, 20, {1, 2, 3}},
                 {"Date", 10, 20, {1, 2, 3}},
                 {"Numbers", 10, 20, {1, 2, 3}},
                 {"Size", 20, 20, {}},
                 {"Size", 30, 5, {}}};
    for (const Case& c : cases)
    {
        Reference<Query> query = Fresh(*database);
        ASSERT_TRUE(query->SetStage(Key(std::string_view(c.column)), c.lower, c.upper));
        EXPECT_EQ(Rows(*query), c.rows) << c.column << " " << c.lower << " " << c.upper;
    }
    Reference<Query> query = Fresh(*database);
    EXPECT_FALSE(query->SetStage(Key("Missing"), 1, 2));

    // A value-list selection on an array column is no range: the rows pass, the values stay.
    ASSERT_TRUE(query->SetStage(Key("Numbers"), Lists({{A}})));
    EXPECT_EQ(Rows(*query).size(), 5u);
    // `values` is counted in bytes: one key is 4, a lower and an upper bound together are 8.
    EXPECT_EQ(query->GetStages()[0][0].values.GetSize(), 4u);

    // A range on a value-list stage's key replaces only its first filter's values.
    ASSERT_TRUE(query->SetStage(Key("Kind"), Lists({{A}, {B}})));
    ASSERT_TRUE(query->SetStage(Key("Kind"), 1, 2));
    const Query::Stage& stage = query->GetStages()[1];
    ASSERT_EQ(stage.GetSize(), 3u);
    EXPECT_EQ(stage[0].values.GetSize(), 8u);
    EXPECT_EQ(stage[1].values.GetSize(), 4u);
}

TEST_F(QueryTest, QuickSearch)
{
    std::vector<Row> rows(4);
    rows[0].name = "xaBy";
    rows[1].title = u"xaBy";
    rows[2].name = "ab";
    rows[2].size = 1;
    rows[3].name = "a";
    rows[3].title = u"\u0101b";
    Reference<TestDB> database = OpenTable(kSchema, rows);
    Reference<Query> query = Fresh(*database);
    // Row 3 must stay out: its "a" and "b" are in different columns, and the U+0101 before the "b"
    // does not fold to "a".
    Array<wchar_t> text = Text(L"Ab");
    query->SetQuickSearch(text);
    EXPECT_EQ(Rows(*query), (std::vector<u32>{0, 1, 2})) << "both text kinds, case folded";

    // A character above 255 matches only where it is, with or without the signature test.
    Array<wchar_t> wide = Text(L"\u0101");
    query->SetQuickSearch(wide);
    EXPECT_EQ(Rows(*query), (std::vector<u32>{3}));
    // With a narrower stage result every row is examined.
    ASSERT_TRUE(query->SetStage(Key("Size"), 0, 1));
    EXPECT_EQ(Rows(*query), (std::vector<u32>{3}));

    // The same text changes nothing: the cached result stands.
    const Query::Results* before = &query->GetResults();
    const u32 revision = query->revision;
    Array<wchar_t> same = Text(L"\u0101");
    query->SetQuickSearch(same);
    EXPECT_EQ(query->revision, revision);
    EXPECT_EQ(&query->GetResults(), before);
}

// Narrow text columns hold UTF-8: a search beyond ASCII looks for the characters, folding
// those up to 255 as the wide columns do, and finds nothing else.
TEST_F(QueryTest, QuickSearchBeyondAsciiMatchesTheUtf8Characters)
{
    std::vector<Row> rows(7);
    rows[0].name = "Caf\xC3\xA9";            // Café
    rows[1].name = "Cafe";
    rows[2].name = "CAF\xC3\x89";            // CAFÉ
    rows[3].title = u"caf\u00E9";
    rows[4].name = "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE9\x9F\xB3"; // 日本の音
    rows[5].name = "xaBy";
    rows[6].name = "\xC3\x9A";               // Ú, which a byte-wise fold takes for Ê
    rows[6].size = 1;
    rows.resize(10);
    rows[7].title = u"\U0001D11E clef";       // a UTF-16 pair
    rows[8].title = u"\uD11E";                // the pair's character cut to 16 bits
    rows[9].name = "\xC3\xB1\xDD";            // ñ, then a sequence the text ends inside: U+0000
    Reference<TestDB> database = OpenTable(kSchema, rows);
    // U+00E9 finds both cases in narrow and wide text, but "cafe" finds only the unaccented row.
    // U+1D11E is stored as the pair D834 DD1E and its low 16 bits are D11E, so a search that
    // dropped the high bits would mix up rows 7 and 8. Row 6 has size 1, which is why U+00DA finds
    // it only without the stage.
    const struct
    {
        const wchar_t* search;
        std::vector<u32> all, staged; // without a stage, and with Size in [0, 1)
    } cases[] = {
        {L"\u00E9", {0, 2, 3}, {0, 2, 3}},
        {L"F\u00C9", {0, 2, 3}, {0, 2, 3}},
        {L"\u65E5\u672C", {4}, {4}},
        {L"\u97F3", {4}, {4}},
        {L"\u00CA", {}, {}},
        {L"\u00DA", {6}, {}},
        {L"cafe", {1}, {1}},
        {L"\U0001D11E", {7}, {7}},
        {L"\uD11E", {8}, {8}},
    };
    for (const auto& c : cases)
    {
        Reference<Query> query = Fresh(*database);
        Array<wchar_t> text = Text(c.search);
        query->SetQuickSearch(text);
        EXPECT_EQ(Rows(*query), c.all) << "search " << std::wstring(c.search).size() << " characters, first U+"
                                       << std::hex << u32(c.search[0]);
        ASSERT_TRUE(query->SetStage(Key("Size"), 0, 1));
        EXPECT_EQ(Rows(*query), c.staged) << "staged search, first U+" << std::hex << u32(c.search[0]);
    }
    // A search decoded from bytes cut short ends in U+0000 as the row's text does; no byte of
    // the row gives that character, so it asks for no signature bit either.
    Reference<Query> query = Fresh(*database);
    Array<wchar_t> cut = Text(L"\u00F1");
    // Pushed separately: Text takes a wstring, and one made from a literal ends at its first zero.
    cut.Push(wchar_t(0));
    query->SetQuickSearch(cut);
    EXPECT_EQ(Rows(*query), std::vector<u32>({9}));
    ASSERT_TRUE(query->SetStage(Key("Size"), 0, 1));
    EXPECT_EQ(Rows(*query), std::vector<u32>({9}));
}

TEST_F(QueryTest, EncodeDecodeAndReorder)
{
    Reference<TestDB> database = OpenTable(kSchema, {{}});
    Reference<Query> query = Query::Create(*database);
    query->GetResults();
    ASSERT_TRUE(query->SetStage(Key("Size"), 1, 2));
    ASSERT_TRUE(query->SetStage(Key("Tags"), Lists({{A}})));
    Array<wchar_t> text = Text(L"ab");
    query->SetQuickSearch(text);
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    query->Encode(encoder);
    const u32 hash = GetTableData(database->GetTable()).schemaHash;
    ASSERT_NE(hash, 0u);
    std::string expected = "02" + Hex(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&hash), 4)) + "02";
    const std::string hex = Hex(bytes.GetView());
    EXPECT_EQ(hex.substr(0, expected.size()), expected);
    // The stream ends with the search: a 16-bit count of 2, then "a" and "b" as 16-bit units.
    EXPECT_EQ(hex.substr(hex.size() - 12), "020061006200");

    Reference<Query> copy = Query::Create(*database);
    Data::Decoder decoder(bytes.GetView());
    copy->Decode(decoder);
    ASSERT_EQ(copy->GetStages().GetSize(), 2u);
    EXPECT_EQ(copy->GetStages()[1][0].key, Key("Tags"));
    EXPECT_EQ(copy->GetQuickSearch().GetSize(), 2u);

    // A search beyond U+FFFF travels as its UTF-16 pair and comes back whole; one past what
    // the count holds is cut there, so what follows it in a stream still reads.
    const struct
    {
        // The count has 16 bits, so at most 65535 units fit. After 65534 characters the pair of
        // U+1D11E would need two more, so the whole character is dropped and no half of the pair
        // remains.
        std::wstring search, back;
    } texts[] = {{L"a\U0001D11E", L"a\U0001D11E"},
                 {std::wstring(70000, L'x'), std::wstring(65535, L'x')},
                 {std::wstring(65534, L'x') + L"\U0001D11E", std::wstring(65534, L'x')}};
    for (const auto& t : texts)
    {
        Array<wchar_t> search = Text(t.search);
        query->SetQuickSearch(search);
        Array<u8> state;
        Data::Encoder out(state);
        query->Encode(out);
        // This number reads back only if Decode took exactly the bytes that Encode wrote.
        out.Append(u32(0xC0FFEE));
        Data::Decoder in(state.GetView());
        copy->Decode(in);
        const Array<wchar_t>& back = copy->GetQuickSearch();
        EXPECT_TRUE(std::wstring(back.begin(), back.end()) == t.back) << t.search.size() << " characters";
        EXPECT_EQ(in.Read<u32>(), 0xC0FFEEu) << t.search.size() << " characters";
    }

    // Version 1: no hash, so the next look at the table resets the query. Unknown keys drop
    // their stage and the bytes behind them are still read.
    u8 v1[] = {1, 2, 1, 1, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Layout of v1: version, stage count 2, then for each stage a filter count, a 4-byte key, a
    // 32-bit value length and the values. The first key is at 3 with four value bytes at 11, the
    // second at 16 with none; the last two bytes are the empty search.
    const u32 nope = Key("Nope").value, size = Key("Size").value;
    std::memcpy(v1 + 3, &nope, 4);
    std::memcpy(v1 + 16, &size, 4);
    Reference<Query> old = Query::Create(*database);
    Data::Decoder oldDecoder(ArrayViewOfType<const u8>(v1, sizeof v1));
    old->Decode(oldDecoder);
    EXPECT_EQ(old->GetStages().GetSize(), 1u);
    old->GetResults();
    EXPECT_EQ(old->GetStages().GetSize(), 0u) << "the schema hash 0 reset it";

    // Reorder (0, 2) and (2, 0); a position outside the list changes nothing.
    Reference<Query> order = Query::Create(*database);
    order->GetResults();
    for (const char* key : {"Size", "Date", "Numbers"})
        order->SetStage(Key(std::string_view(key)), 0, 1);
    auto names = [&]
    {
        std::vector<u32> keys;
        for (const Query::Stage& stage : order->GetStages())
            keys.push_back(stage[0].key.value);
        return keys;
    };
    const u32 s = Key("Size").value, d = Key("Date").value, n = Key("Numbers").value;
    // A move, not a swap: Size goes to position 2 and the others step up, where a swap would give
    // Numbers, Date, Size.
    order->Reorder(0, 2);
    EXPECT_EQ(names(), (std::vector<u32>{d, n, s}));
    order->Reorder(2, 0);
    EXPECT_EQ(names(), (std::vector<u32>{s, d, n}));
    const u32 revision = order->revision;
    order->Reorder(0, 3);
    order->Reorder(7, 0);
    EXPECT_EQ(names(), (std::vector<u32>{s, d, n}));
    EXPECT_EQ(order->revision, revision);
}

TEST_F(QueryTest, StageCountStaysWithinTheEncodedFormAndDamagedStreamsReadBounded)
{
    Reference<TestDB> database = OpenTable(kSchema, {{}});
    Reference<Query> query = Query::Create(*database);
    query->GetResults();
    Array<u8> full;
    Data::Encoder encoder(full);
    // The encoded form written directly: 255 stages, each with one filter on Size and no values,
    // then an empty search. Decode keeps them all although they repeat a key.
    encoder.Append(u8(2));
    encoder.Append(GetTableData(database->GetTable()).schemaHash);
    encoder.Append(u8(255));
    for (u32 i = 0; i < 255; ++i)
    {
        encoder.Append(u8(1));
        encoder.Append(Key("Size").value);
        encoder.Append(u32(0));
    }
    encoder.Append(u16(0));
    Data::Decoder decoder(full.GetView());
    query->Decode(decoder);
    ASSERT_EQ(query->GetStages().GetSize(), 255u);
    const u32 revision = query->revision;
    // The stage count is a single byte, so 256 would be written as 0. Date and Tags have no stage
    // yet, so each call would have to add one.
    EXPECT_FALSE(query->SetStage(Key("Date"), 1, 2)) << "a 256th stage is refused";
    EXPECT_FALSE(query->SetStage(Key("Tags"), Lists({{A}})));
    EXPECT_EQ(query->revision, revision);
    Array<u8> again;
    Data::Encoder reencoder(again);
    query->Encode(reencoder);
    EXPECT_EQ(Hex(again.GetView()), Hex(full.GetView()));

    // A length or count past the bytes ends the read there.
    const u8 cut[] = {2, 0, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    // The bytes read as version 2, hash 0, nine stages, then one filter with key 0 and a value
    // length of 0x7FFFFFFF with nothing behind it. The stage begun is not kept.
    Reference<Query> damaged = Query::Create(*database);
    Data::Decoder cutDecoder(ArrayViewOfType<const u8>(cut, sizeof cut));
    damaged->Decode(cutDecoder);
    EXPECT_EQ(damaged->GetStages().GetSize(), 0u);
    // No stages, then a search said to have 65535 characters with just one present. The search
    // comes back empty, not as "a".
    const u8 longText[] = {1, 0, 0xFF, 0xFF, 'a', 0};
    Data::Decoder textDecoder(ArrayViewOfType<const u8>(longText, sizeof longText));
    damaged->Decode(textDecoder);
    EXPECT_TRUE(damaged->GetQuickSearch().Empty());
}
} // namespace
} // namespace NimbrelTest
