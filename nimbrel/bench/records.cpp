// 100,000 records converted from metadata, stored and restored, and read back as metadata,
// beside SQLite doing the same in one transaction; the record sort beside std::sort.
#include "nimbrel/fuzz/fuzz_database.h"
#include "nimbrel/metadata.h"
#include "nimbrel/sort.h"
#include "strova/file/xml.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

using namespace Strova;
using Nimbrel::CView;

namespace
{
// Times a full round trip of records through a table and through SQLite, and then two
// case-insensitive sorts by name. MakeItems supplies the same rows to both sides; for the table
// benchmarks Pack first turns them into encoded metadata, outside the timed loops. NewTable gives
// each table its own database, and these share the one parsed schema. The round trips build and
// tear down their databases inside the timed loop, while the sorts pause the clock to copy
// unsorted input.
const char kSchema[] = R"(<Structure><CString id="Name"/><UInt32 id="Size"/><Tags id="Tags"/></Structure>)";

struct Item
{
    std::string name;
    u32 size;
    std::string tag;
};

// The first state is 87628868, giving "Preset 28868", size 342300 and "tag4". Numbers can repeat,
// so the sorts may meet equal names. Even numbers get 'P' and odd ones 'p', so a sort that heeded
// case would split the list in two.
std::vector<Item> MakeItems(u32 count)
{
    std::vector<Item> items;
    u32 state = 12345;
    for (u32 i = 0; i < count; ++i)
    {
        state = state * 1664525u + 1013904223u;
        std::string name = "Preset " + std::to_string(state % 100000);
        name[0] = (state & 1) ? 'p' : 'P';
        items.push_back({name, state >> 8, "tag" + std::to_string(state % 16)});
    }
    return items;
}

Data::Dynamic& Schema()
{
    static Data::Dynamic* schema = []
    {
        // Held for the whole run: a heap object nobody holds goes with the first release.
        static Reference<Data::Dynamic> parsed(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        // The size less one leaves the literal's closing zero out of the XML.
        File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(kSchema), sizeof kSchema - 1),
                             *parsed, File::ErrorHandler());
        return parsed.Get();
    }();
    return *schema;
}

// Encodes each item to bytes ahead of timing, so the benchmarks start from stored metadata. The
// name and tag views point into the item's own strings, which must outlive the encoding.
std::vector<Array<u8>> Pack(const std::vector<Item>& items)
{
    std::vector<Array<u8>> packed;
    for (const Item& item : items)
    {
        Data::Dynamic metadata;
        Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), CView(item.name.data(), u32(item.name.size())), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Key("Size"), item.size, false);
        Nimbrel::TagList tags;
        tags.Push(CView(item.tag.data(), u32(item.tag.size())));
        Nimbrel::SetMetaData(metadata, Nimbrel::Tags, Key("Tags"), tags.GetView(), false);
        packed.push_back(Nimbrel::EncodeMetaData(metadata));
    }
    return packed;
}

// Returns the table and hands its database back through the parameter, so the caller holds both.
// The schema is set before the table is retrieved, and only its address is kept, which is why
// Schema must last for the whole run.
Reference<Quib::Database::Table> NewTable(Reference<FuzzDatabase>& database)
{
    database = Reference<FuzzDatabase>(new (*Strova::Detail::kStandardAllocator) FuzzDatabase());
    database->schema = &Schema();
    return database->RetrieveTable(Key(1u));
}

void Records_Ours(benchmark::State& state)
{
    const std::vector<Array<u8>> packed = Pack(MakeItems(u32(state.range(0))));
    for (auto _ : state)
    {
        Reference<FuzzDatabase> database;
        Reference<Quib::Database::Table> table = NewTable(database);
        table->Allocate(u32(packed.size()));
        for (const Array<u8>& bytes : packed)
        {
            Nimbrel::Record record = table->AddRecord();
            Nimbrel::MetaDataToRecord(bytes.GetView(), record);
        }
        // The decoder reads through a view of this array, so it must stay alive and unchanged
        // until Decode returns.
        Array<u8> stored;
        Data::Encoder encoder(stored);
        table->Encode(encoder);
        Reference<FuzzDatabase> other;
        Reference<Quib::Database::Table> restored = NewTable(other);
        Data::Decoder decoder(stored.GetView());
        restored->Decode(decoder);
        // The sum only keeps the reads from being optimized away. It adds metadata sizes here but
        // text lengths and size values in Records_SQLite, so the two totals are not comparable.
        u64 sum = 0;
        for (u32 row = 0; row < restored->GetRecordCount(); ++row)
        {
            Nimbrel::Record record = restored->GetRecord(row);
            sum += Nimbrel::RecordToMetaData(Nimbrel::ConstRecord(*restored, record.GetData(), true))->GetSize();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Records_SQLite(benchmark::State& state)
{
    const std::vector<Item> items = MakeItems(u32(state.range(0)));
    for (auto _ : state)
    {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, size INTEGER, tags TEXT)", nullptr,
                     nullptr, nullptr);
        // One transaction around all the inserts spares SQLite a commit per row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        // The id is left out, so SQLite assigns it.
        sqlite3_prepare_v2(db, "INSERT INTO items (name, size, tags) VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (const Item& item : items)
        {
            sqlite3_bind_text(insert, 1, item.name.data(), int(item.name.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 2, item.size);
            sqlite3_bind_text(insert, 3, item.tag.data(), int(item.tag.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, name, size, tags FROM items", -1, &select, nullptr);
        u64 sum = 0;
        // Result columns count from 0, unlike the bindings, so 1 is the name and 0 the unused id.
        // The first item adds 12 + 342300 + 4 = 342316.
        while (sqlite3_step(select) == SQLITE_ROW)
            sum += u64(sqlite3_column_bytes(select, 1)) + u64(sqlite3_column_int64(select, 2)) +
                   u64(sqlite3_column_bytes(select, 3));
        sqlite3_finalize(select);
        sqlite3_close(db);
        benchmark::DoNotOptimize(sum);
    }
}

void Sort_Ours(benchmark::State& state)
{
    const std::vector<Array<u8>> packed = Pack(MakeItems(u32(state.range(0))));
    Reference<FuzzDatabase> database;
    Reference<Quib::Database::Table> table = NewTable(database);
    for (const Array<u8>& bytes : packed)
    {
        Nimbrel::Record record = table->AddRecord();
        Nimbrel::MetaDataToRecord(bytes.GetView(), record);
    }
    // The column belongs to the source table but is used to sort its copies, so the table must
    // outlive the loop.
    const Quib::Database::Column& column = *Nimbrel::GetSortColumn(*table);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each pass needs its own unsorted copy; sorting one table again would time input already
        // in order. The copy is made with the clock stopped, but its release at the end of the
        // pass is timed.
        Reference<Quib::Database::Table> copy = table->CreateTemporary(true);
        state.ResumeTiming();
        Nimbrel::Sort(*copy, column);
        benchmark::DoNotOptimize(copy->GetRecords().GetData());
    }
}

void Sort_StdSort(benchmark::State& state)
{
    std::vector<Item> items = MakeItems(u32(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<Item> copy = items;
        state.ResumeTiming();
        // Whole Items are moved, strings included. Digits compare as text, so "Preset 100" comes
        // before "preset 21", and the order of equal names is unspecified.
        std::sort(copy.begin(), copy.end(),
                  [](const Item& a, const Item& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
        benchmark::DoNotOptimize(copy.data());
    }
}
} // namespace

// These register during static initialization, before main runs them. The argument is the record
// count each function reads as state.range(0).
BENCHMARK(Records_Ours)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Records_SQLite)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort_Ours)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort_StdSort)->Arg(100000)->Unit(benchmark::kMillisecond);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
