// One rebuild of the module catalogue over 5,000 scanned plug-ins (a quarter with user
// properties, pairs of files sharing a record) beside the same merge over std::unordered_map.
// Both are checked to give the same records before any timing.
#include "app/ui/modules/module_database_impl.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "platform/startup/startup.h"
#include "strova/system/osx/osx_app.h"
#include "testing/bench_ratio.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
using namespace Tessaline;
using Strova::u32;
using Strova::u64;
using Strova::u8;
namespace Field = Engine::PluginRecord;

constexpr u32 kPlugins = 5000;

// The view points into text and is good only while that string lives. A temporary passed as an
// argument lasts until the end of the full expression, which covers the SetField calls below.
Strova::ArrayViewOfType<const u8> Bytes(const std::string& text)
{
    return {reinterpret_cast<const u8*>(text.data()), u32(text.size())};
}

struct World
{
    // The order matters: the fakes are selected before the app is acquired, the registry is filled
    // before the database is acquired, and the rebuild comes last, after the user properties it
    // has to merge.
    World()
    {
        Platform::Startup::SelectFakes();
        app = &Strova::System::OSX::App::Acquire();
        registry = &Engine::PluginRegistry::Aquire(false);
        auto& records = static_cast<Engine::PluginRegistryImplBase&>(*registry).m_records;
        for (u32 i = 0; i < kPlugins; ++i)
        {
            Strova::Data::Dynamic& record = records.Push(Strova::Data::Dynamic());
            // Files 2k and 2k+1 share stem and vendor, and so one record ID: 6 and 7 are Plug3.so
            // and Plug3.vst3. That is how 5,000 plug-ins make 2,500 records.
            const std::string stem = "Plug" + std::to_string(i / 2);
            const std::wstring path = L"/usr/lib/vst/" + std::wstring(stem.begin(), stem.end()) + (i % 2 ? L".vst3" : L".so");
            Field::SetPath(record, Strova::ArrayViewOfType<const wchar_t>(std::wstring_view(path)));
            Field::SetU32(record, Field::kFormat, i % 2 ? Engine::kFormatVST3.value : Engine::kFormatVST2.value);
            // Multiplying by an odd number modulo 2^32 maps different i to different values, so no
            // two plug-ins here share an ID.
            const u32 id = i * 2654435761u;
            Field::SetField(record, Field::kPluginID, {reinterpret_cast<const u8*>(&id), 4});
            Field::SetField(record, Field::kVendor, Bytes((i / 2) % 3 ? "Vendor " + std::to_string((i / 2) % 97) : "VENDOR 1"));
            Field::SetField(record, Field::kName, Bytes(stem));
            Field::SetU32(record, Field::kIO, i % 5 ? 0x01010000u : 0x01000001u);
            // Every fifth plug-in has the flag set, so a pair can mix both kinds: file 0 adds 1
            // and file 1 adds 2, giving typeFlags 3, while files 2 and 3 give 2.
            const u8 flags = i % 5 ? 0 : 1;
            Field::SetField(record, Field::kFlags, {&flags, 1});
        }
        database = &ModuleDatabaseHolder::Acquire();
        // Steps of 4 mark the first file of every second pair: 0, 4 and 8 belong to pairs 0, 2 and
        // 4. One marked file is enough for its record, so 1,250 of the 2,500 records become
        // favourites.
        for (u32 i = 0; i < kPlugins; i += 4)
        {
            const u8 on = 1;
            Field::SetField(Impl().userProperties.Retrieve(ToInternalID(records[i])), Strova::Key("Favourite"), {&on, 1});
        }
        ModuleDatabaseImpl::DoRebuild(&Impl());
    }
    ModuleDatabaseImpl& Impl() { return static_cast<ModuleDatabaseImpl&>(*database); }

    Strova::Reference<Strova::Object> app;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::Reference<ModuleDatabase> database;
};

World& Get()
{
    // Never deleted, so the references it holds are not released while the process exits.
    static World* world = new World();
    return *world;
}

// The peer: the plug-in merge over hash maps, with each record's versions a sorted vector.
struct PeerRecord
{
    u64 id = 0;
    u8 typeFlags = 0, favourite = 0;
    std::wstring vendor, name;
    // Kept ascending by the signed first value. Equal values all stay, with the later one in
    // front, because lower_bound gives the place before them.
    std::vector<std::pair<Strova::s32, u64>> versions;
};
struct Peer
{
    std::unordered_map<u64, Strova::Data::Dynamic> properties;
    std::unordered_map<u64, PeerRecord> records;
};

std::wstring Wide(Strova::ArrayViewOfType<const u8> bytes) { return std::wstring(bytes.begin(), bytes.end()); }

void PeerMerge(Peer& peer)
{
    World& world = Get();
    peer.properties.clear();
    peer.records.clear();
    for (const Strova::Data::Dynamic& scan : world.registry->GetPlugins())
    {
        const u64 p = ToInternalID(scan);
        Strova::Data::Dynamic& merged = peer.properties[p];
        // The scan goes in first and the user's entries are stored over it, so the fields read
        // from merged below, Favourite among them, reflect both.
        merged = scan;
        if (const auto* user = world.Impl().userProperties.SearchValue(p))
            for (const auto& entry : user->GetEntries())
            {
                Strova::Reference<Strova::Object> value(entry.value);
                merged.OnStoreObject(entry.key, std::move(value));
            }
        const auto vendor = Field::GetField(merged, Field::kVendor), name = Field::GetField(merged, Field::kName);
        const u64 id = PluginRecordID({reinterpret_cast<const char*>(vendor.data), vendor.size},
                                      {reinterpret_cast<const char*>(name.data), name.size});
        PeerRecord& record = peer.records[id];
        // No versions means that operator[] has just made the record, since each visit inserts one
        // below. The first file of a pair thus supplies vendor and name.
        if (record.versions.empty())
        {
            record.id = id;
            record.vendor = Wide(vendor);
            record.name = Wide(name);
        }
        const auto flags = Field::GetField(merged, Field::kFlags);
        // The conditional binds looser than &&, so a missing flags field adds 2 just as a clear
        // bit does.
        record.typeFlags |= !flags.Empty() && (flags[0] & 1) ? 1 : 2;
        const auto favourite = Field::GetField(merged, Strova::Key("Favourite"));
        if (!favourite.Empty() && (favourite[0] & 1)) record.favourite = 1;
        const std::pair<Strova::s32, u64> version{Strova::s32(Field::GetU32(merged, Field::kIO)), p};
        record.versions.insert(std::lower_bound(record.versions.begin(), record.versions.end(), version,
                                                [](const auto& a, const auto& b) { return a.first < b.first; }),
                               version);
    }
}

bool Same(const Peer& peer)
{
    u32 plugins = 0;
    for (const auto& item : Get().Impl().records)
    {
        // Records of other origins have no counterpart in the peer, which merges only the
        // registry's plug-ins.
        if (item.value.origin != 1) continue;
        ++plugins;
        const auto found = peer.records.find(item.key);
        if (found == peer.records.end()) return false;
        const PeerRecord& theirs = found->second;
        if (theirs.typeFlags != item.value.typeFlags || theirs.favourite != item.value.favourite ||
            theirs.versions.size() != item.value.versions.GetSize() ||
            theirs.name != std::wstring(item.value.name.begin(), item.value.name.end()))
            return false;
    }
    // Each plug-in record was found in the peer by its key, so equal counts leave no peer record
    // without a partner.
    return plugins == peer.records.size();
}

void BM_Rebuild_Ours(benchmark::State& state)
{
    World& world = Get();
    for (auto _ : state) ModuleDatabaseImpl::DoRebuild(&world.Impl());
    state.SetItemsProcessed(state.iterations() * kPlugins);
}

void BM_Rebuild_UnorderedMap(benchmark::State& state)
{
    // Kept across iterations, so from the second one on the time includes clearing the previous
    // result, which PeerMerge does first.
    Peer peer;
    for (auto _ : state)
    {
        PeerMerge(peer);
        benchmark::DoNotOptimize(peer.records.size());
    }
    state.SetItemsProcessed(state.iterations() * kPlugins);
}
} // namespace

int main(int argc, char** argv)
{
    Peer peer;
    PeerMerge(peer);
    // The count also catches pairs that failed to meet in one record, even if both merges did so
    // alike.
    if (!Same(peer) || peer.records.size() != kPlugins / 2)
    {
        std::fprintf(stderr, "the two merges differ (%zu peer records)\n", peer.records.size());
        return 1;
    }
    Testing::Alternate({{"Rebuild_Ours", &BM_Rebuild_Ours, {kPlugins}},
                        {"Rebuild_UnorderedMap", &BM_Rebuild_UnorderedMap, {kPlugins}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    return Testing::RunWithRatios(argc, argv);
}
