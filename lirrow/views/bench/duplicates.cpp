// The local folders' "Duplicates" filter over 100,000 records, beside SQLite answering the rows
// whose name is in `GROUP BY name HAVING COUNT(*) > 1` over the same names in memory. Before
// timing, the filter's rows are checked against the quadratic scan on 2,000 names and its count
// against SQLite's on the timed set.
#include "lirrow/library.h"
#include "lirrow/views/local.h"
#include "nimbrel/cloud_api.h"
#include "nimbrel/session.h"
#include "strova/core/convert.h"
#include "strova/file/xml.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/osx_app.h"
#include "nimbrel/metadata.h"
#include "platform/startup/startup.h"
#include "quib/library.h"
#include "testing/bench_ratio.h"
#include "testing/temp_folder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Strova;
namespace Lirrow = Tessaline::Lirrow;
using Table = Quib::Database::Table;

namespace
{
const char kSchema[] = R"(<Properties/>
<Structure>
  <CString id="Name"/>
  <Enum id="FileType"/>
</Structure>)";

// Names "Pad <n>" with n drawn from three quarters of the count: about half the names come
// once, the rest two or more times.
std::vector<std::string> MakeNames(u32 count)
{
    std::vector<std::string> names;
    u32 state = 12345;
    for (u32 i = 0; i < count; ++i)
    {
        state = state * 1664525u + 1013904223u;
        names.push_back("Pad " + std::to_string((state >> 8) % (count * 3 / 4 + 1)));
    }
    return names;
}

// A record database of its own class key holding the names (all of one type the product
// opens), and the local extension over it.
struct World
{
    World(u32 classKey, const std::vector<std::string>& names) : session(Nimbrel::Session::Aquire())
    {
        database = session->Retrieve(Key("cloud"), Key(classKey));
        Data::Dynamic schema;
        File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(kSchema), u32(sizeof kSchema - 1)), schema,
                             File::ErrorHandler());
        database->Initalise(schema, 1);
        Table& table = database->GetTable();
        table.Allocate(u32(names.size()));
        for (const std::string& name : names)
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(ArrayViewOfType<const char>(name.data(), u32(name.size()))), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Lirrow::kFileType, Array<char>("oz"), false);
            Table::Record record = table.AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        table.MarkChanged();
        local = new (*Strova::Detail::kStandardAllocator) Lirrow::Local(*database);
        local->SetFilter(Lirrow::Local::Filter(Key(), 1));
    }
    std::vector<u32> Filter() const
    {
        Table::Results results(database->GetTable());
        for (u32 row = 0; row < database->GetTable().GetRecordCount(); ++row)
            results.rows.Push(row);
        local->OnFilter(results);
        return std::vector<u32>(results.rows.begin(), results.rows.end());
    }
    Reference<Nimbrel::Session> session;
    Reference<Nimbrel::Database> database;
    Reference<Lirrow::Local> local;
};

constexpr u32 kCount = 100000;

World& Timed()
{
    static World* world = new World(8, MakeNames(kCount));
    return *world;
}

void Duplicates_Ours(benchmark::State& state)
{
    World& world = Timed();
    const Table& table = world.database->GetTable();
    Table::Results all(table);
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
        all.rows.Push(row);
    u64 rows = 0;
    for (auto _ : state)
    {
        Table::Results results(all);
        world.local->OnFilter(results);
        rows = results.rows.GetSize();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

struct Lite
{
    explicit Lite(const std::vector<std::string>& names)
    {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE items (name TEXT, type TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?, 'oz')", -1, &insert, nullptr);
        for (const std::string& name : names)
        {
            sqlite3_bind_text(insert, 1, name.data(), int(name.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT rowid FROM items WHERE type = 'oz' AND name IN "
                           "(SELECT name FROM items GROUP BY name HAVING COUNT(*) > 1)",
                           -1, &select, nullptr);
    }
    ~Lite()
    {
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    u64 Count()
    {
        u64 rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(select);
        return rows;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
};

void Duplicates_SQLite(benchmark::State& state)
{
    static Lite* lite = new Lite(MakeNames(kCount));
    u64 rows = 0;
    for (auto _ : state)
    {
        rows = lite->Count();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

// The filter against the scan that compares every name with every other, and its count against
// SQLite's; false with a line on what differs.
bool Check()
{
    const std::vector<std::string> names = MakeNames(2000);
    std::vector<u32> expected;
    for (u32 row = 0; row < names.size(); ++row)
    {
        u32 count = 0;
        for (const std::string& other : names)
            count += other == names[row];
        if (count > 1) expected.push_back(row);
    }
    const std::vector<u32> rows = World(7, names).Filter();
    if (rows != expected)
    {
        std::fprintf(stderr, "Duplicates: %zu rows where the scan keeps %zu\n", rows.size(), expected.size());
        return false;
    }
    const u64 ours = Timed().Filter().size();
    const u64 theirs = Lite(MakeNames(kCount)).Count();
    if (ours != theirs)
    {
        std::fprintf(stderr, "Duplicates: %llu rows where SQLite finds %llu\n", static_cast<unsigned long long>(ours),
                     static_cast<unsigned long long>(theirs));
        return false;
    }
    return true;
}
} // namespace

// Stands in for BENCHMARK_MAIN: the check, then the runs and the table of ratios.
int main(int argc, char** argv)
{
    // The maker library's folders in a temporary folder of the run, made first so that it goes
    // last, after everything that writes into it.
    const Testing::TempFolder folder("lirrow-bench");
    const std::string base = folder("");
    const Array<wchar_t> wide = ToWString(ArrayViewOfType<const char>(base.data(), u32(base.size())));
    System::Detail::SetPath(System::kPathUserSupport, wide.GetView());
    System::Detail::SetPath(System::kPathSharedSupport, wide.GetView());
    Platform::Startup::SelectFakes();
    Strova::Detail::Retain<System::OSX::App>(&System::OSX::App::Acquire());
    Reference<Quib::Library> library = Quib::Library::Acquire(0x00627554, Quib::kMorvaine, L"Tessaline", Key("Standard"));
    Lirrow::RegisterLocal({Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"oz"))});
    // The session lives through the run, with its namespace.
    Reference<Nimbrel::Session> session = Nimbrel::Session::Aquire();
    Nimbrel::Cloud::RegisterNamespace(*session, "cloud");
    if (!Check()) return 1;
    Testing::Alternate({{"Duplicates_Ours", &Duplicates_Ours, {kCount}}, {"Duplicates_SQLite", &Duplicates_SQLite, {kCount}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    return Testing::RunWithRatios(argc, argv);
}
