// The level meter's fast decibels beside the standard library's 20 log10 over a million levels,
// with the largest difference between the two printed.
#include "app/ferrisk/volume_meter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
// The levels are made on the first call and then shared, so both timings run over the same
// numbers. The fixed seed repeats them from run to run with the same standard library.
const std::vector<float>& Levels()
{
    static const std::vector<float> levels = []
    {
        std::mt19937 random(7);
        // Uniform exponents spread the levels evenly in decibels, from -140 dB to +10 dB: an
        // exponent of -3 gives a level of 0.001, which is -60 dB. Zero does not occur.
        std::uniform_real_distribution<float> exponent(-7.0f, 0.5f);
        std::vector<float> out(1u << 20);
        for (float& l : out)
            l = std::pow(10.0f, exponent(random));
        return out;
    }();
    return levels;
}

void FastDecibels(benchmark::State& state)
{
    const std::vector<float>& levels = Levels();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float l : levels)
            sum += Ferrisk::FastDecibels(l);
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(levels.size()));
}
BENCHMARK(FastDecibels);

void Log10Decibels(benchmark::State& state)
{
    const std::vector<float>& levels = Levels();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float l : levels)
            sum += 20.0f * std::log10(l);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(levels.size()));
}
BENCHMARK(Log10Decibels);

void LargestError(benchmark::State& state)
{
    double worst = 0.0;
    for (auto _ : state)
    {
        // Cleared in each pass, so the result belongs to the last pass alone.
        worst = 0.0;
        for (float l : Levels())
            worst = std::max(worst, std::abs(double(Ferrisk::FastDecibels(l)) - 20.0 * std::log10(double(l))));
        benchmark::DoNotOptimize(worst);
    }
    state.counters["max_error_dB"] = worst;
    std::printf("largest difference from 20 log10: %.4f dB\n", worst);
}
// One pass is enough, since the levels are fixed and a second would find the same maximum.
BENCHMARK(LargestError)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
