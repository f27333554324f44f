#include "strova/core/block_allocator.h"
#include "strova/core/reference.h"

#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory_resource>
#include <vector>

using namespace Strova;

// Many small blocks, then all of them given back at once: the block allocator's work for
// one script compilation, against malloc and free and against the standard arena.
namespace
{
constexpr std::size_t kBlockBytes = 48;

void SmallBlocks_Ours(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
    {
        Reference<Detail::Allocator> arena(Detail::CreateAllocator(Key("Block")));
        for (std::size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(arena->Allocate(kBlockBytes, Detail::AllocInfo{}));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SmallBlocks_Malloc(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<void*> blocks(n);
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(blocks[i] = std::malloc(kBlockBytes));
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The arena called as a concrete object, which the compiler can inline.
void SmallBlocks_Monotonic(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
    {
        std::pmr::monotonic_buffer_resource arena(std::size_t(1) << 20);
        for (std::size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(arena.allocate(kBlockBytes, 16));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The arena through its interface, as a polymorphic allocator calls it and as ours is called.
void SmallBlocks_MonotonicVirtual(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
    {
        std::pmr::monotonic_buffer_resource arena(std::size_t(1) << 20);
        std::pmr::memory_resource* resource = &arena;
        benchmark::DoNotOptimize(resource);
        for (std::size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(resource->allocate(kBlockBytes, 16));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

BENCHMARK(SmallBlocks_Ours)->Arg(1000)->Arg(100000);
BENCHMARK(SmallBlocks_Malloc)->Arg(1000)->Arg(100000);
BENCHMARK(SmallBlocks_Monotonic)->Arg(1000)->Arg(100000);
BENCHMARK(SmallBlocks_MonotonicVirtual)->Arg(1000)->Arg(100000);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
