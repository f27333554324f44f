// The plug-in browser over a catalogue of 5,000 plug-ins: a rebuild of its list (entries kept,
// re-parented) against a 25 ms frame, and the filter pass of one keystroke of a typed search
// beside a folded std::search over the same records. Medians of alternating rounds.
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/modules/plugin_browser.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "platform/startup/startup.h"
#include "strova/core/compare.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/animation.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/glx.h"
#include "strova/system/osx/osx_app.h"
#include "testing/bench_ratio.h"
#include "zove/network.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Tessaline;
using Strova::u32;
using Strova::u8;
namespace Field = Engine::PluginRecord;
namespace RAZ = Strova::RAZ;

constexpr u32 kPlugins = 5000;
constexpr double kFrameSeconds = 0.025;
// With 8 characters, n runs from 1 to 8. Of the generated names the full text matches those
// numbered 120 and 128 and the 13 multiples of 8 from 1200 to 1296, 15 in all.
const wchar_t kTyped[] = L"synth 12";

Strova::ArrayViewOfType<const u8> Bytes(const std::string& text)
{
    return {reinterpret_cast<const u8*>(text.data()), u32(text.size())};
}

struct World
{
    // Each step feeds a later one: the pool takes the files, the toolkit and the network take the
    // pool, and the browser takes the network's root. The registry must be filled before the
    // database is acquired, because no rebuild is asked for here and the records are read at the
    // end.
    World()
    {
        Platform::Startup::SelectFakes();
        app = &Strova::System::OSX::App::Acquire();
        files = Strova::File::FileSystem::Create(false);
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("browser"), *files);
        toolkit = &RAZ::AquireLibrary(*pool, RAZ::Core::Configuration());
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        registry = &Engine::PluginRegistry::Aquire(false);
        // The scans are put straight into the registry's array. The cast is unchecked and holds
        // only while Aquire(false) returns a PluginRegistryImplBase.
        auto& records = static_cast<Engine::PluginRegistryImplBase&>(*registry).m_records;
        const char* words[] = {"Synth", "Delay", "Reverb", "Bass", "Pad", "Comp", "Gate", "Chorus"};
        for (u32 i = 0; i < kPlugins; ++i)
        {
            Strova::Data::Dynamic& record = records.Push(Strova::Data::Dynamic());
            // The number makes each name unique, so no two plug-ins meet in one record and the
            // list can be expected to reach 5,000 entries.
            const std::string name = std::string(words[i % 8]) + " " + std::to_string(i);
            const std::wstring path = L"/usr/lib/vst/p" + std::to_wstring(i) + L".so";
            Field::SetPath(record, Strova::ArrayViewOfType<const wchar_t>(std::wstring_view(path)));
            Field::SetU32(record, Field::kFormat, Engine::kFormatVST2.value);
            const u32 id = i * 2654435761u;
            Field::SetField(record, Field::kPluginID, {reinterpret_cast<const u8*>(&id), 4});
            Field::SetField(record, Field::kVendor, Bytes("Vendor " + std::to_string(i % 97)));
            Field::SetField(record, Field::kName, Bytes(name));
            Field::SetU32(record, Field::kIO, i % 5 ? 0x01010000u : 0x01000001u);
            const u8 flags = i % 5 ? 0 : 1;
            Field::SetField(record, Field::kFlags, {&flags, 1});
        }
        database = &ModuleDatabaseHolder::Acquire();
        browser = CreatePluginBrowser(*toolkitView(),
                                      network->GetRoot(), nullptr, *Strova::Detail::NullInstance<RAZ::Style>::instance);
        browser->filterMask = 0;
        browser->filterType = 0;
        browser->OnUpdate();
        const auto& impl = static_cast<ModuleDatabaseImpl&>(*database);
        // Raw pointers into the database, good only while its records are neither moved nor
        // replaced. There is no test on origin, so the folded search covers the whole catalogue.
        for (const auto& record : impl.records) all.push_back(&record.value);
    }
    RAZ::Object* toolkitView()
    {
        if (view.IsNull()) view = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        return view.Get();
    }

    // The browser's pass for every prefix of the typed text; the entries shown at the end.
    size_t Ours()
    {
        for (u32 n = 1; n < sizeof kTyped / sizeof kTyped[0]; ++n)
        {
            browser->searchText = PluginBrowser::WText(Strova::ArrayViewOfType<const wchar_t>(kTyped, n));
            // The mask is assigned, not or-ed, so searching is the only filter bit in force. Text
            // and mask must both be set before OnUpdate applies them.
            browser->filterMask = PluginBrowser::kSearchBit;
            browser->OnUpdate();
        }
        // Entries that fail the filter stay in items, so the length of the list says nothing about
        // matches. Those that have not exited are counted instead.
        size_t shown = 0;
        for (const auto& item : browser->items) shown += RAZ::HasExited(*item.value) ? 0 : 1;
        return shown;
    }

    size_t Theirs() const
    {
        const auto same = [](wchar_t a, wchar_t b) { return Strova::Detail::FoldCase(a) == Strova::Detail::FoldCase(b); };
        size_t passed = 0;
        for (u32 n = 1; n < sizeof kTyped / sizeof kTyped[0]; ++n)
        {
            // Reset for each prefix, so the result is the count for the whole text, just as Ours
            // reports what is shown after the last update.
            passed = 0;
            for (const ModuleDatabase::Record* r : all)
            {
                const wchar_t* name = r->name.GetData();
                const wchar_t* vendor = r->vendor.GetData();
                const bool found =
                    std::search(name, name + r->name.GetSize(), kTyped, kTyped + n, same) != name + r->name.GetSize() ||
                    std::search(vendor, vendor + r->vendor.GetSize(), kTyped, kTyped + n, same) !=
                        vendor + r->vendor.GetSize();
                passed += found ? 1 : 0;
            }
        }
        return passed;
    }

    // Declared first, so it is constructed before the constructor's body makes any toolkit object.
    RAZ::AnimationScope still{false};
    Strova::Reference<Strova::System::OSX::App> app;
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<RAZ::Library> toolkit;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::Reference<ModuleDatabase> database;
    Strova::Reference<RAZ::Object> view;
    Strova::Reference<PluginBrowser> browser;
    std::vector<const ModuleDatabase::Record*> all;
};

World& TheWorld()
{
    // A plain pointer that is never deleted, so the browser and toolkit are not torn down at exit.
    // Google Benchmark may call a benchmark function several times, and those calls reuse this one
    // world.
    static World* world = nullptr;
    if (!world)
    {
        world = new World();
        // More entries than kPlugins are accepted, since the browser may list records besides the
        // plug-ins pushed here.
        if (world->browser->items.GetSize() < kPlugins)
        {
            std::fprintf(stderr, "the browser lists %u entries\n", world->browser->items.GetSize());
            std::abort();
        }
        // Both must find the same records before their times mean anything.
        const size_t ours = world->Ours(), theirs = world->Theirs();
        if (ours != theirs || ours == 0)
        {
            std::fprintf(stderr, "the browser shows %zu, the folded search finds %zu\n", ours, theirs);
            std::abort();
        }
    }
    return *world;
}

void Rebuild_Ours(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state)
    {
        // The check in TheWorld has left the text at "synth 12" with the search bit set, and
        // nothing here clears them, so the rebuild starts with that filter set.
        world.browser->Rebuild();
        world.browser->OnUpdate();
    }
}

// The frame the rebuild must fit in, as a time to compare with.
void Rebuild_FrameBudget(benchmark::State& state)
{
    // No work is done. The frame length is reported as the iteration's time, which counts only
    // because main registers this case with UseManualTime.
    for (auto _ : state) state.SetIterationTime(kFrameSeconds);
}

void FilterPerKeystroke_Ours(benchmark::State& state)
{
    World& world = TheWorld();
    // One iteration goes through all 8 prefixes, so the time per keystroke is an eighth of the
    // reported one.
    for (auto _ : state) benchmark::DoNotOptimize(world.Ours());
}

void FilterPerKeystroke_FoldedSearch(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(world.Theirs());
}

} // namespace

int main(int argc, char** argv)
{
    // Google Benchmark by default runs cases in the order of registration, so registering the pair
    // once per round alternates the two and spreads any drift of the machine over both.
    for (int round = 0; round < Testing::Rounds(); ++round)
    {
        benchmark::RegisterBenchmark("Rebuild_Ours/5000", &Rebuild_Ours)->Unit(benchmark::kMillisecond)->MinTime(0.2);
        benchmark::RegisterBenchmark("Rebuild_FrameBudget/5000", &Rebuild_FrameBudget)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    Testing::Alternate({{"FilterPerKeystroke_Ours", &FilterPerKeystroke_Ours, {kPlugins}},
                        {"FilterPerKeystroke_FoldedSearch", &FilterPerKeystroke_FoldedSearch, {kPlugins}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.2); });
    return Testing::RunWithRatios(argc, argv);
}
