// The mixer strips' meter levels of 16 stereo peaks by the fast log beside the same levels by
// log2f, and the band split display's frequency at a column by the table exp2 beside exp2f.
#include "app/module_views/band_split/band_split_scale.h"
#include "app/module_views/mixer/mixer_solo.h"
#include "testing/bench_ratio.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kPeaks = 32;

struct Peaks
{
    Peaks()
    {
        // Runs from 0.001 to 0.931, so log2f never meets zero and the levels reach from about the
        // meter's floor nearly to its top.
        for (int i = 0; i < kPeaks; ++i)
            values[i] = 0.001f + 0.03f * float(i);
    }
    float values[kPeaks];
    float levels[kPeaks];
};

void Level_Ours(benchmark::State& state)
{
    Peaks p;
    for (auto _ : state)
    {
        for (int i = 0; i < kPeaks; ++i)
            p.levels[i] = Tessaline::MixerSolo::DisplayLevel(p.values[i]);
        // The compiler has to assume that the levels are read here; otherwise it could drop the
        // stores and time an empty loop.
        benchmark::DoNotOptimize(p.levels);
        benchmark::ClobberMemory();
    }
}

void Level_log2f(benchmark::State& state)
{
    Peaks p;
    for (auto _ : state)
    {
        // 6.0206 dB per doubling on a 60 dB scale: a peak of 1 gives 1, 0.5 gives about 0.9 and
        // 0.001 gives about 0.
        for (int i = 0; i < kPeaks; ++i)
            p.levels[i] = std::clamp(1.0f + 6.0205999f * log2f(p.values[i]) / 60.0f, 0.0f, 1.0f);
        benchmark::DoNotOptimize(p.levels);
        benchmark::ClobberMemory();
    }
}

void Frequency_Ours(benchmark::State& state)
{
    float sum = 0.0f, x = 0.0f;
    for (auto _ : state)
    {
        // Steps through 1 to 512 and back to 0, so the argument changes in each pass and cannot be
        // folded into a constant.
        x = x >= 512.0f ? 0.0f : x + 1.0f;
        sum += Tessaline::BandSplitScale::ToFrequency(x, 512.0f);
        benchmark::DoNotOptimize(sum);
    }
}

void Frequency_exp2f(benchmark::State& state)
{
    // Read ahead of the loop, which leaves the scaling and exp2f as the timed work.
    const float low = Tessaline::BandSplitScale::MinLog(), span = Tessaline::BandSplitScale::MaxLog() - low;
    float sum = 0.0f, x = 0.0f;
    for (auto _ : state)
    {
        x = x >= 512.0f ? 0.0f : x + 1.0f;
        sum += exp2f(span * x / 512.0f + low);
        benchmark::DoNotOptimize(sum);
    }
}

// The initialiser registers the benchmarks before main runs them.
const bool registered = [] {
    Testing::Alternate({{"Level_Ours", &Level_Ours, {}},
                        {"Level_log2f", &Level_log2f, {}},
                        {"Frequency_Ours", &Frequency_Ours, {}},
                        {"Frequency_exp2f", &Frequency_exp2f, {}}});
    return true;
}();
} // namespace

int main(int argc, char** argv)
{
    (void)registered;
    return Testing::RunWithRatios(argc, argv);
}
