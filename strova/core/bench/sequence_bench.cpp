/*
 * Measures lookup, insertion and counting on Sequence against std::map, std::unordered_map and a
 * sorted vector. Thin adapters give the containers the same four operations, so each benchmark is
 * one template instantiated per container. Register names and sizes these instantiations, and main
 * has to call it before handing control to RunWithRatios. Keys come from fixed seeds, so the
 * containers all face identical sequences of operations.
 */
#include "strova/core/sequence.h"

#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Strova;

namespace
{
// One face over each container: find, insert, find-or-insert and remove of u32 keys.
struct OurSequence
{
    Sequence<u32, u32> s;
    bool Find(u32 k) const { return s.SearchValue(k) != nullptr; }
    void Insert(u32 k) { s.Insert(k, k); }
    u32& FindOrInsert(u32 k) { return s.Retrieve(k); }
    void Erase(u32 k) { RemoveKey(s, k); }
};

// std::map and std::unordered_map share one face.
template <class M> struct StdContainer
{
    M s;
    bool Find(u32 k) const { return s.find(k) != s.end(); }
    void Insert(u32 k) { s.emplace(k, k); }
    u32& FindOrInsert(u32 k) { return s[k]; }
    void Erase(u32 k) { s.erase(k); }
};
using StdMap = StdContainer<std::map<u32, u32>>;
using StdHash = StdContainer<std::unordered_map<u32, u32>>;

// Pairs kept in ascending key order, which the binary searches depend on. Finding takes
// logarithmic time, while inserting or erasing moves everything behind the position.
struct SortedVector
{
    using Pair = std::pair<u32, u32>;
    std::vector<Pair> s;
    static bool Before(const Pair& p, u32 k) { return p.first < k; }
    bool Find(u32 k) const
    {
        auto it = std::lower_bound(s.begin(), s.end(), k, Before);
        return it != s.end() && it->first == k;
    }
    // Does not look for an equal key, so a duplicate would be stored twice; the benchmarks pass
    // keys that are not yet present.
    void Insert(u32 k) { s.insert(std::lower_bound(s.begin(), s.end(), k, Before), Pair(k, k)); }
    u32& FindOrInsert(u32 k)
    {
        auto it = std::lower_bound(s.begin(), s.end(), k, Before);
        // The end test must come first, because the end iterator may not be dereferenced. A new
        // key starts with value 0, as it does with operator[] of the standard maps.
        if (it == s.end() || it->first != k) it = s.insert(it, Pair(k, 0));
        return it->second;
    }
    void Erase(u32 k)
    {
        auto it = std::lower_bound(s.begin(), s.end(), k, Before);
        if (it != s.end() && it->first == k) s.erase(it);
    }
};

// n distinct even keys in random order; odd keys are never present.
std::vector<u32> EvenKeys(u32 n, u32 seed)
{
    std::vector<u32> keys(n);
    for (u32 i = 0; i < n; ++i)
        keys[i] = 2 * i;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
    return keys;
}

template <class C> void Fill(C& c, const std::vector<u32>& keys)
{
    for (u32 k : keys)
        c.Insert(k);
}

template <class C> void BM_Lookup(benchmark::State& state)
{
    const u32 n = static_cast<u32>(state.range(0));
    std::vector<u32> keys = EvenKeys(n, 1);
    C c;
    Fill(c, keys);
    // The same keys under another seed: every lookup succeeds, but in an order unrelated to that
    // of insertion.
    std::vector<u32> probes = EvenKeys(n, 2);
    u32 i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(c.Find(probes[i]));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// One insertion into a container of n items, undone again so that the size stays n.
template <class C> void BM_Insert(benchmark::State& state)
{
    const u32 n = static_cast<u32>(state.range(0));
    C c;
    Fill(c, EvenKeys(n, 1));
    std::vector<u32> absent = EvenKeys(n, 3);
    u32 i = 0;
    for (auto _ : state)
    {
        // Stored keys are even, so adding 1 gives a key that is certainly missing: 6 becomes 7.
        // The insertion therefore adds an item and the erasure removes that same one.
        u32 k = absent[i] + 1;
        c.Insert(k);
        c.Erase(k);
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// Counting 2n draws over n values into an empty table: about 86% of the draws add a key.
template <class C> void BM_FindOrInsert(benchmark::State& state)
{
    const u32 n = static_cast<u32>(state.range(0));
    std::vector<u32> draws(2 * n);
    std::mt19937 random(4);
    std::uniform_int_distribution<u32> pick(0, n - 1);
    // Multiplying by an odd number modulo 2^32 is one-to-one, so equal draws stay equal and
    // different ones stay different, while the keys scatter over the whole u32 range.
    for (u32& d : draws)
        d = pick(random) * 2654435761u;
    for (auto _ : state)
    {
        // Building and destroying the container belong to the measured time, since each pass must
        // begin with an empty one.
        C c;
        for (u32 d : draws)
            ++c.FindOrInsert(d);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * draws.size());
}

template <class C> void Register(const char* peer)
{
    const std::pair<const char*, void (*)(benchmark::State&)> kinds[] = {
        {"Lookup_", BM_Lookup<C>}, {"Insert_", BM_Insert<C>}, {"FindOrInsert_", BM_FindOrInsert<C>}};
    // Kind and peer are joined into names such as Lookup_StdMap. The sizes run through 1000, 10000
    // and 100000.
    for (const auto& [kind, function] : kinds)
        benchmark::RegisterBenchmark((std::string(kind) + peer).c_str(), function)
            ->RangeMultiplier(10)
            ->Range(1000, 100000);
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    Register<OurSequence>("Ours");
    Register<StdMap>("StdMap");
    Register<StdHash>("StdUnorderedMap");
    Register<SortedVector>("SortedVector");
    return Testing::RunWithRatios(argc, argv);
}
