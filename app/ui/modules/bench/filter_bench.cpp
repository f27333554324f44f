// The search-text filter over a catalogue of 5,000 records, once per keystroke of a typed
// text, beside a plain std::search with a folding comparison over the same fields.
#include "app/ui/modules/module_database_impl.h"
#include "strova/core/compare.h"
#include "testing/bench_ratio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::ModuleDatabase;
using Tessaline::ModuleDatabaseImpl;
using Record = ModuleDatabase::Record;

constexpr int kRecords = 5000;
// The capital \xC9 meets \xE9 in the generated names, so a match there depends on folding both
// sides. The text has 13 characters, which gives prefixes of 1 to 13.
const wchar_t kTyped[] = L"\xC9lectro Synth";

Array<wchar_t> Wide(const std::wstring& text) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(text.data(), u32(text.size()))); }

struct World
{
    std::vector<Record> records;
    Record filter;

    World()
    {
        const wchar_t* vendors[] = {L"Acme", L"\xC9lan Audio", L"Nordwerk", L"S\xF8ren Labs", L"Voltaic"};
        const wchar_t* words[] = {L"Synth", L"Delay", L"\xE9lectro", L"Reverb", L"Bass", L"Pad", L"Comp", L"Gate"};
        unsigned seed = 12345;
        // Unsigned arithmetic wraps by definition, and with the fixed seed each run gets the same
        // catalogue. The result is bits 16 to 30, so 0 to 32767.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        for (int i = 0; i < kRecords; ++i)
        {
            Record r;
            r.origin = 1;
            r.vendor = Wide(vendors[next() % 5]);
            std::wstring name = words[next() % 8];
            name += L" ";
            name += words[next() % 8];
            // The index makes each name unique. kTyped holds no digits, so the index does not
            // change which records match.
            name += L" " + std::to_wstring(i);
            r.name = Wide(name);
            records.push_back(std::move(r));
        }
    }

    // Passing records for every prefix of the typed text.
    size_t Ours() const
    {
        // Fetched once per call, ahead of the 65,000 record tests (13 prefixes times 5,000
        // records).
        const ModuleDatabaseImpl::FilterFunction test = ModuleDatabaseImpl::GetFilter(16);
        size_t passed = 0;
        // sizeof counts the terminator too, 14 elements here, so n stops at 13 and the null is not
        // searched for.
        for (u32 n = 1; n < sizeof kTyped / sizeof kTyped[0]; ++n)
            for (const Record& r : records)
                passed += test(r, filter, ArrayViewOfType<const wchar_t>(kTyped, n)) ? 1 : 0;
        return passed;
    }

    size_t Theirs() const
    {
        const auto same = [](wchar_t a, wchar_t b) { return Strova::Detail::FoldCase(a) == Strova::Detail::FoldCase(b); };
        size_t passed = 0;
        for (u32 n = 1; n < sizeof kTyped / sizeof kTyped[0]; ++n)
            for (const Record& r : records)
            {
                const wchar_t* name = r.name.GetData();
                const wchar_t* vendor = r.vendor.GetData();
                // std::search returns the end of the range when nothing is found. The vendor is
                // searched only if the name fails, so a record matching in both counts once. An
                // empty field finds nothing, since n starts at 1.
                const bool found =
                    std::search(name, name + r.name.GetSize(), kTyped, kTyped + n, same) != name + r.name.GetSize() ||
                    std::search(vendor, vendor + r.vendor.GetSize(), kTyped, kTyped + n, same) !=
                        vendor + r.vendor.GetSize();
                passed += found ? 1 : 0;
            }
        return passed;
    }
};

World& TheWorld()
{
    // Built on the first call and then shared. The benchmark functions call this before their
    // timed loops, so neither the building nor the check is measured.
    static std::unique_ptr<World> world;
    if (!world)
    {
        world = std::make_unique<World>();
        // Both must pass the same records before their times mean anything.
        if (world->Ours() != world->Theirs() || world->Ours() == 0)
        {
            // Also reached when both totals are 0, because two empty results would agree without
            // testing anything.
            std::fprintf(stderr, "the filter and the folded search disagree\n");
            std::abort();
        }
    }
    return *world;
}

void FilterPerKeystroke_Ours(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(world.Ours());
}

void FilterPerKeystroke_FoldedSearch(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(world.Theirs());
}

// The lambda runs while this file's globals initialise, so both cases are registered when main
// starts the run. The bool only gives it a place to run from.
const bool registered = []
{
    std::vector<Testing::Case> cases{{"FilterPerKeystroke_Ours", &FilterPerKeystroke_Ours, {kRecords}},
                                     {"FilterPerKeystroke_FoldedSearch", &FilterPerKeystroke_FoldedSearch, {kRecords}}};
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond)->MinTime(0.1); });
    return true;
}();
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
