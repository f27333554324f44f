// A query of two tag stages and a quick search over 100,000 records, beside SQLite answering
// the same WHERE ... IN (...) AND (a LIKE ? OR b LIKE ?) in memory; the chained file hash of
// 64 MiB beside OpenSSL's SHA-1 over the same bytes.
#include "nimbrel/cloud_api.h"
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/query.h"
#include "strova/file/stream.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
// Builds the same rows for two engines from a fixed-seed generator and times one search in both,
// then times two hash routines over one shared buffer. World writes the rows into a session table
// that lives for the whole process, while Query_SQLite loads them into a new in-memory database on
// each call. Loading stays outside the timed loops. Both query benchmarks report their last row
// count as a counter, so the two answers can be compared.
const char kSchema[] = R"(<Properties/>
<Structure>
  <CString id="Name"/>
  <CString id="Author"/>
  <Tags id="Tags"><Tag id="tag0"/><Tag id="tag1"/><Tag id="tag2"/><Tag id="tag3"/><Tag id="tag4"/><Tag id="tag5"/><Tag id="tag6"/><Tag id="tag7"/></Tags>
  <Tags id="Style"><Tag id="style0"/><Tag id="style1"/><Tag id="style2"/><Tag id="style3"/><Tag id="style4"/><Tag id="style5"/><Tag id="style6"/><Tag id="style7"/></Tags>
</Structure>)";

struct Item
{
    std::string name, author, tag, style;
};

// The comparison rests on separate calls with the same count giving the same rows. Changing the
// order or number of draws per item changes the rows that follow.
std::vector<Item> MakeItems(u32 count)
{
    std::vector<Item> items;
    u32 state = 777;
    const char* syllables[] = {"pa", "lo", "ke", "ri", "su", "ta", "mo", "ne"};
    for (u32 i = 0; i < count; ++i)
    {
        // The product wraps at 32 bits. From 777 the first draw is 2307240148, whose top three
        // bits are 4, so the first name starts with "su"; a shift by 29 leaves 0 to 7, one for
        // each syllable.
        auto next = [&state] { return state = state * 1664525u + 1013904223u; };
        Item item;
        for (int s = 0; s < 3; ++s)
            item.name += syllables[next() >> 29];
        for (int s = 0; s < 2; ++s)
            item.author += syllables[next() >> 29];
        item.tag = "tag" + std::to_string((next() >> 16) % 8);
        item.style = "style" + std::to_string((next() >> 16) % 8);
        items.push_back(item);
    }
    return items;
}

// The first call alone builds the session. Later calls return it whatever items they pass, so a
// second row count in the same process would still query the first table.
FuzzSession& World(const std::vector<Item>& items)
{
    static FuzzSession* world = [&items]
    {
        FuzzSession* made = new FuzzSession(kSchema);
        Quib::Database::Table& table = made->database->GetTable();
        table.Allocate(u32(items.size()));
        for (const Item& item : items)
        {
            Quib::Database::Table::Record record = table.AddRecord();
            // Stores the value outside the record and writes its 4-byte reference at the column's
            // offset. The id must be one of kSchema's, as the found column is dereferenced
            // directly, and n must fit in 16 bits.
            auto block = [&](const char* id, const void* bytes, u32 n)
            {
                const Quib::Database::Column* column = table.FindColumn(Key(std::string_view(id)));
                const u32 reference = table.AllocateData(static_cast<u16>(n));
                std::memcpy(const_cast<u8*>(table.GetData(reference).GetData()), bytes, n);
                std::memcpy(record.GetData() + column->GetOffset(), &reference, 4);
            };
            const u32 tag = Key(std::string_view(item.tag)).value, style = Key(std::string_view(item.style)).value;
            block("Name", item.name.data(), u32(item.name.size()));
            block("Author", item.author.data(), u32(item.author.size()));
            block("Tags", &tag, 4);
            block("Style", &style, 4);
        }
        // The values went in by raw memcpy, so the table is told of the change once, after the
        // last record.
        table.MarkChanged();
        return made;
    }();
    return *world;
}

// Gives one inner list holding all the labels: "tag1", "tag3" becomes a single list of two keys,
// the counterpart of an IN (...) list in the SQL.
Array<Array<Key>> List(std::initializer_list<const char*> labels)
{
    Array<Key> keys;
    for (const char* label : labels)
        keys.Push(Key(std::string_view(label)));
    Array<Array<Key>> lists;
    lists.Push(std::move(keys));
    return lists;
}

void Query_Ours(benchmark::State& state)
{
    FuzzSession& world = World(MakeItems(u32(state.range(0))));
    u64 rows = 0;
    for (auto _ : state)
    {
        // A new query per pass keeps the stages and text of the last pass out of this one. Its
        // creation and the first GetResults, before any filter is set, are part of the measured
        // time.
        Reference<Nimbrel::Query> query = Nimbrel::Query::Create(*world.database);
        query->GetResults();
        query->SetStage(Key("Tags"), List({"tag1", "tag3"}));
        query->SetStage(Key("Style"), List({"style2", "style5"}));
        Array<wchar_t> text(ArrayViewOfType<const wchar_t>(L"pa"));
        query->SetQuickSearch(text);
        rows = query->GetResults().rows.GetSize();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

void Query_SQLite(benchmark::State& state)
{
    const std::vector<Item> items = MakeItems(u32(state.range(0)));
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE items (name TEXT, author TEXT, tag TEXT, style TEXT)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (const Item& item : items)
    {
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so items must stay
        // unchanged while the row is inserted.
        sqlite3_bind_text(insert, 1, item.name.data(), int(item.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, item.author.data(), int(item.author.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, item.tag.data(), int(item.tag.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, item.style.data(), int(item.style.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        // A stepped statement has to be reset before it takes new bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    // Prepared once, so parsing and planning are not timed. LIKE ignores ASCII case, and the
    // percent signs bound below make it match "pa" anywhere in the text.
    sqlite3_prepare_v2(db,
                       "SELECT rowid FROM items WHERE tag IN ('tag1', 'tag3') AND style IN ('style2', 'style5') "
                       "AND (name LIKE ? OR author LIKE ?)",
                       -1, &select, nullptr);
    u64 rows = 0;
    for (auto _ : state)
    {
        sqlite3_bind_text(select, 1, "%pa%", -1, SQLITE_STATIC);
        sqlite3_bind_text(select, 2, "%pa%", -1, SQLITE_STATIC);
        rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(select);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    // Statements must be finalized first, or sqlite3_close refuses with SQLITE_BUSY.
    sqlite3_finalize(select);
    sqlite3_close(db);
}

const Array<u8>& Bytes64()
{
    static Array<u8> bytes = []
    {
        Array<u8> made;
        made.SetSize(64u << 20); // 64 MiB
        // The top byte is taken because the low bits of such a generator repeat after short
        // cycles. From state 1 the first byte is 60.
        u32 state = 1;
        for (u8& b : made)
            b = static_cast<u8>((state = state * 1664525u + 1013904223u) >> 24);
        return made;
    }();
    return bytes;
}

void FileHash_Ours(benchmark::State& state)
{
    const Array<u8>& bytes = Bytes64();
    for (auto _ : state)
    {
        File::InStream stream = File::ReadMemory(bytes.GetView());
        benchmark::DoNotOptimize(Nimbrel::Cloud::CalculateFileHash(stream).GetData());
    }
    // The count is widened first: 64 passes over 64 MiB already make 2^32 bytes, too many for 32
    // bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.GetSize());
}

void FileHash_OpenSSL(benchmark::State& state)
{
    const Array<u8>& bytes = Bytes64();
    unsigned char digest[SHA_DIGEST_LENGTH];
    for (auto _ : state)
    {
        SHA1(bytes.GetData(), bytes.GetSize(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.GetSize());
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    // The 100000 reaches the query functions as state.range(0). The hash functions do not read
    // their 64; changing the buffer means changing Bytes64.
    Testing::Alternate({{"Query_Ours", &Query_Ours, {100000}},
                        {"Query_SQLite", &Query_SQLite, {100000}},
                        {"FileHash_Ours", &FileHash_Ours, {64}},
                        {"FileHash_OpenSSL", &FileHash_OpenSSL, {64}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    return Testing::RunWithRatios(argc, argv);
}
