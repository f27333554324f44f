/*
 * Times the formatting of integers and doubles into text, with ToCString on one side and
 * std::to_chars on the other. Each benchmark builds its inputs from a fixed seed before the timed
 * loop, so both sides format the same numbers in every run. The totals passed to SetItemsProcessed
 * count single numbers, which makes the reported rates comparable between the pairs.
 */
#include "strova/core/convert.h"

#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <vector>

using namespace Strova;

// Number formatting against std::to_chars. Ours hands back an owned text of exact size, so
// the peer's figures are for the digits alone.
namespace
{
std::vector<s32> Integers(int n)
{
    std::mt19937 random(1);
    std::vector<s32> values(static_cast<std::size_t>(n));
    // A shift by 0 to 30 places varies the length of the numbers: after a shift by 24, for
    // example, values lie between -128 and 127.
    for (s32& v : values)
        v = static_cast<s32>(random()) >> (random() % 31);
    return values;
}

std::vector<double> Reals(int n)
{
    std::mt19937 random(2);
    std::uniform_real_distribution<double> spread(-100000.0, 100000.0);
    std::vector<double> values(static_cast<std::size_t>(n));
    for (double& v : values)
        v = spread(random);
    return values;
}

void FormatInt_Ours(benchmark::State& state)
{
    const std::vector<s32> values = Integers(static_cast<int>(state.range(0)));
    // The text is built and destroyed within the loop, so its storage counts towards the time;
    // DoNotOptimize keeps the otherwise unused result alive.
    for (auto _ : state)
        for (s32 v : values)
            benchmark::DoNotOptimize(ToCString(v).GetSize());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FormatInt_ToChars(benchmark::State& state)
{
    const std::vector<s32> values = Integers(static_cast<int>(state.range(0)));
    char buffer[32];
    for (auto _ : state)
        for (s32 v : values)
            benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FormatFixed_Ours(benchmark::State& state)
{
    const std::vector<double> values = Reals(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (double v : values)
            benchmark::DoNotOptimize(ToCString(v, 3).GetSize());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FormatFixed_ToChars(benchmark::State& state)
{
    const std::vector<double> values = Reals(static_cast<int>(state.range(0)));
    // The longest possible text, -100000.000, takes 11 characters.
    char buffer[64];
    for (auto _ : state)
        for (double v : values)
            benchmark::DoNotOptimize(
                std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3).ptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

BENCHMARK(FormatInt_Ours)->Arg(1000);
BENCHMARK(FormatInt_ToChars)->Arg(1000);
BENCHMARK(FormatFixed_Ours)->Arg(1000);
BENCHMARK(FormatFixed_ToChars)->Arg(1000);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
