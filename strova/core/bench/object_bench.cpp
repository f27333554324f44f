/*
 * Compares Reference with std::shared_ptr and Array with std::vector on the same work. The first
 * pair of benchmarks copies and drops one handle, the others append integers or handles to a
 * container that starts empty. Shared objects are created before the timed loop, so their own
 * allocation is not measured.
 */
#include "strova/core/core.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Strova;

namespace
{
struct Payload : Object
{
    int value = 1;
};
// Needs no Object base, since std::shared_ptr keeps its counts in a control block of its own.
struct PlainPayload
{
    int value = 1;
};

void RetainRelease(benchmark::State& state)
{
    Reference<Payload> held(new (*Detail::kStandardAllocator) Payload());
    for (auto _ : state)
    {
        // The copy dies at the end of each pass while held lives on, so a pass measures taking and
        // dropping a reference, not destroying the payload.
        Reference<Payload> copy(held);
        benchmark::DoNotOptimize(copy.Get());
    }
}
BENCHMARK(RetainRelease);

void SharedPtrCopy(benchmark::State& state)
{
    auto held = std::make_shared<PlainPayload>();
    for (auto _ : state)
    {
        std::shared_ptr<PlainPayload> copy(held);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(SharedPtrCopy);

void ArrayPush(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // A new array for each pass puts growth from empty and the final release of storage into
        // the measured time.
        Array<int> a;
        for (int i = 0; i < n; ++i)
            a.Push(i);
        benchmark::DoNotOptimize(a.GetData());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ArrayPush)->Arg(1000)->Arg(100000);

void VectorPush(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<int> a;
        for (int i = 0; i < n; ++i)
            a.push_back(i);
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(VectorPush)->Arg(1000)->Arg(100000);

void ArrayPushReferences(benchmark::State& state)
{
    Reference<Payload> held(new (*Detail::kStandardAllocator) Payload());
    for (auto _ : state)
    {
        // All 1000 elements refer to one payload. Destroying the array drops them again, so a pass
        // covers 1000 copies and 1000 releases as well as the growth.
        Array<Reference<Payload>> a;
        for (int i = 0; i < 1000; ++i)
            a.Push(held);
        benchmark::DoNotOptimize(a.GetData());
    }
}
BENCHMARK(ArrayPushReferences);

void VectorPushSharedPtrs(benchmark::State& state)
{
    auto held = std::make_shared<PlainPayload>();
    for (auto _ : state)
    {
        std::vector<std::shared_ptr<PlainPayload>> a;
        for (int i = 0; i < 1000; ++i)
            a.push_back(held);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(VectorPushSharedPtrs);
} // namespace
