// One quick-search keystroke in a browser over 100,000 records (the query, the results reset
// and the rows of one screen), beside SQLite answering the same LIKE over the same texts and
// reading as many rows; the sorted tag list of 5,000 tags beside std::stable_sort of the same
// labels, their orders checked equal first.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/views/database_view_impl.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "testing/bench_ratio.h"
#include "testing/raz_world.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Strova;
namespace RAZ = Strova::RAZ;

namespace
{
// The page query of the SQLite side spells this as LIMIT 30; the two must stay equal for the
// comparison to hold.
constexpr u32 kScreenRows = 30;
constexpr u32 kTagCount = 5000;

// Makes 5,000 distinct labels out of order: 100003 is prime, so i * 7919 modulo it does not repeat
// below 100003. For example i = 12 gives t95028 and i = 13 gives 102947 - 100003, so t2944.
std::string TagSchema()
{
    std::string schema = "<Properties/><Structure><CString id=\"Name\"/><Tags id=\"Tags\">";
    for (u32 i = 0; i < kTagCount; ++i)
        schema += "<Tag id=\"t" + std::to_string((i * 7919u) % 100003u) + "\"/>";
    return schema + "</Tags></Structure>";
}

// A fixed seed gives the same names on every run. The generator's u32 wraps, and its top three
// bits (>> 29) pick one of the eight syllables, so a name has four syllables and eight letters.
// There are only 8^4 = 4096 such names, so 100,000 records repeat them many times.
std::vector<std::string> MakeNames(u32 count)
{
    std::vector<std::string> names;
    u32 state = 4242;
    const char* syllables[] = {"pa", "lo", "ke", "ri", "su", "ta", "mo", "ne"};
    for (u32 i = 0; i < count; ++i)
    {
        std::string name;
        for (int s = 0; s < 4; ++s)
            name += syllables[(state = state * 1664525u + 1013904223u) >> 29];
        names.push_back(name);
    }
    return names;
}

struct World
{
    World()
    {
        Testing::Raz::World::Get();
        // Static because the session is given only a pointer to the text.
        static const std::string schema = TagSchema();
        session = new FuzzSession(schema.c_str());
        names = MakeNames(100000);
        Quib::Database::Table& table = session->database->GetTable();
        table.Allocate(u32(names.size()));
        const Quib::Database::Column* name = table.FindColumn(Key("Name"));
        const Quib::Database::Column* tags = table.FindColumn(Key("Tags"));
        const Nimbrel::ColumnData* data = Nimbrel::GetColumnData(*tags);
        for (u32 i = 0; i < names.size(); ++i)
        {
            Quib::Database::Table::Record record = table.AddRecord();
            // A CString cell holds no text, only a four-byte reference to data kept by the table;
            // the text is copied there first and the reference then written at the column's
            // offset.
            u32 reference = table.AllocateData(static_cast<u16>(names[i].size()));
            std::memcpy(const_cast<u8*>(table.GetData(reference).GetData()), names[i].data(), names[i].size());
            std::memcpy(record.GetData() + name->GetOffset(), &reference, 4);
            // The tag cell refers to a list of tag keys, here a single one of 4 bytes. With i %
            // 5000 over 100,000 records, a tag lands on 20 of them.
            const u32 tag = data->tags.GetKey(i % kTagCount).value;
            reference = table.AllocateData(4);
            std::memcpy(const_cast<u8*>(table.GetData(reference).GetData()), &tag, 4);
            std::memcpy(record.GetData() + tags->GetOffset(), &reference, 4);
        }
        // The cells were written through raw pointers, so the table is told of the change before a
        // view is made over it.
        table.MarkChanged();
        view = Nimbrel::DatabaseView::Create(*session->database);
        // Arranged once, so that the field's messages reach the browser.
        Nimbrel::DatabaseViewImpl::BuildLayout(*browser(), 4);
        browser()->GetQuery().SetStage(Key("Tags"), Array<Array<Key>>());
    }
    Nimbrel::DatabaseViewImpl* browser() const { return static_cast<Nimbrel::DatabaseViewImpl*>(view.Get()); }

    FuzzSession* session;
    std::vector<std::string> names;
    Reference<Nimbrel::DatabaseView> view;
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

// The edit as the field reports it, then the poll's reset of the count and a screen of rows.
u32 Keystroke(Nimbrel::DatabaseViewImpl& view, const wchar_t* text)
{
    RAZ::Object& field = view.m_results->GetSearchText();
    RAZ::SetText(field, Array<wchar_t>(ArrayViewOfType<const wchar_t>(text)));
    RAZ::TransactionMsg message(RAZ::kTransactionPerform, 0);
    field.Emit(message);
    // Called directly, so the reset happens now and within the measured time instead of at the
    // next frame.
    view.m_results->OnUpdate();
    RAZ::Vector& list = view.m_results->GetVector();
    const u32 n = std::min(list.GetNumItem(), kScreenRows);
    // Rows are made through the list's own callback and released at once, so the time covers
    // building them, not keeping or drawing them.
    auto& create = static_cast<RAZ::Vector::CreateCallback&>(*list.callback).GetValue();
    for (u32 i = 0; i < n; ++i)
        Reference<RAZ::Object> row(&create(i));
    return list.GetNumItem();
}

void Keystroke_Ours(benchmark::State& state)
{
    World& world = TheWorld();
    Nimbrel::DatabaseViewImpl& view = *world.browser();
    u64 rows = 0;
    bool flip = false;
    for (auto _ : state)
    {
        // Two texts in turn, so that every keystroke searches anew.
        rows = Keystroke(view, (flip = !flip) ? L"pak" : L"pake");
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

void Keystroke_SQLite(benchmark::State& state)
{
    const std::vector<std::string>& names = TheWorld().names;
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE items (name TEXT)", nullptr, nullptr, nullptr);
    // One transaction around the inserts; otherwise each of the 100,000 would be a transaction of
    // its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?)", -1, &insert, nullptr);
    for (const std::string& name : names)
    {
        // SQLITE_STATIC makes SQLite use the bytes without copying; names belongs to the World,
        // which outlives the statement.
        sqlite3_bind_text(insert, 1, name.data(), int(name.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM items WHERE name LIKE ?", -1, &count, nullptr);
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM items WHERE name LIKE ? LIMIT 30", -1, &page, nullptr);
    u64 rows = 0;
    bool flip = false;
    for (auto _ : state)
    {
        // Both patterns match the same names, those with pa followed by ke, the only syllable with
        // a k; so rows is the same whichever pattern came last.
        const char* pattern = (flip = !flip) ? "%pak%" : "%pake%";
        sqlite3_bind_text(count, 1, pattern, -1, SQLITE_STATIC);
        sqlite3_step(count);
        rows = u64(sqlite3_column_int64(count, 0));
        sqlite3_reset(count);
        sqlite3_bind_text(page, 1, pattern, -1, SQLITE_STATIC);
        u64 bytes = 0;
        while (sqlite3_step(page) == SQLITE_ROW)
            bytes += u64(sqlite3_column_bytes(page, 0));
        sqlite3_reset(page);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rows"] = double(rows);
    sqlite3_finalize(count);
    sqlite3_finalize(page);
    sqlite3_close(db);
}

// Orders by signed bytes, unlike std::string's own comparison: 0xC3 counts as -61 and comes before
// 'a' (97). With a common start the shorter one comes first, so t29 precedes t2944.
bool ByteLess(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]);
    return a.size() < b.size();
}

const Nimbrel::Query::Filter& TagFilter()
{
    return *Nimbrel::DatabaseViewImpl::FindFilter(TheWorld().browser()->GetQuery(), Key("Tags"));
}

std::vector<std::string> TableLabels()
{
    const Quib::Database::Column* tags = TheWorld().session->database->GetTable().FindColumn(Key("Tags"));
    std::vector<std::string> labels;
    for (const auto& entry : Nimbrel::GetColumnData(*tags)->tags)
        labels.emplace_back(entry.value.GetData(), entry.value.GetSize());
    return labels;
}

void SortTags_Ours(benchmark::State& state)
{
    Nimbrel::DatabaseViewImpl& view = *TheWorld().browser();
    // Runs the query before the loop, so that the timing covers the sorting alone.
    view.GetQuery().GetResults();
    const Nimbrel::Query::Filter& filter = TagFilter();
    for (auto _ : state)
    {
        Nimbrel::DatabaseViewImpl::TagList list = Nimbrel::DatabaseViewImpl::SortTags(view, filter);
        benchmark::DoNotOptimize(list.data());
    }
}

void SortTags_StableSort(benchmark::State& state)
{
    const std::vector<std::string> labels = TableLabels();
    for (auto _ : state)
    {
        // A fresh copy each time, since sorting in place would leave later rounds with sorted
        // input; the copy is part of the time.
        std::vector<std::string> sorted = labels;
        std::stable_sort(sorted.begin(), sorted.end(), ByteLess);
        benchmark::DoNotOptimize(sorted.data());
    }
}

// The two orders agree before anything is timed.
void CheckOrders()
{
    Nimbrel::DatabaseViewImpl& view = *TheWorld().browser();
    view.GetQuery().GetResults();
    const Nimbrel::DatabaseViewImpl::TagList list = Nimbrel::DatabaseViewImpl::SortTags(view, TagFilter());
    std::vector<std::string> sorted = TableLabels();
    std::stable_sort(sorted.begin(), sorted.end(), ByteLess);
    // Equal sizes are checked first, as the loop indexes both lists by the same i.
    bool same = list.size() == sorted.size() && list.size() == kTagCount;
    for (size_t i = 0; same && i < list.size(); ++i)
        same = std::string(list[i].label.data, list[i].label.size) == sorted[i];
    if (!same)
    {
        std::fprintf(stderr, "the sorted tag lists differ\n");
        std::exit(1);
    }
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    CheckOrders();
    // The benchmark functions never read these numbers: the sizes come from MakeNames(100000) and
    // kTagCount and have to be changed together with them.
    Testing::Alternate({{"Keystroke_Ours", &Keystroke_Ours, {100000}},
                        {"Keystroke_SQLite", &Keystroke_SQLite, {100000}},
                        {"SortTags_Ours", &SortTags_Ours, {5000}},
                        {"SortTags_StableSort", &SortTags_StableSort, {5000}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    return Testing::RunWithRatios(argc, argv);
}
