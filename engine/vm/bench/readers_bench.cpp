// The audio-thread readers of scripts beside the obvious way to do the same: an LFO lookup
// read once a frame over a block beside a std::sin oscillator, and a 64-breakpoint table
// reader beside std::upper_bound over the same breakpoint positions. Ratios of medians, one run.
#include "dsp/table.h"
#include "engine/vm/lfo.h"
#include "engine/vm/tables.h"
#include "testing/bench_ratio.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using Strova::s32;
using Strova::u32;
// Frames per timed iteration, also passed as the argument of each benchmark in g_registered.
constexpr u32 kBlock = 256;

void LFOLookup_Ours(benchmark::State& state)
{
    // Shape 0.7 lies in the steepened half: b is 1.4, so y is 0.4 of kSteepness and the triangle
    // part is 0.
    Strova::Reference<ZoveVM::LFO> lfo(new (*Strova::Detail::kStandardAllocator) ZoveVM::LFO());
    lfo->SetShape(0.7f);
    ZoveVM::LFO::Lookup lookup(*lfo, 0.0f, 1.0f);
    float out[kBlock];
    float position = 0.0f;
    for (auto _ : state)
    {
        for (u32 i = 0; i < kBlock; ++i)
        {
            lookup.Read(position, out[i]);
            // One cycle takes 4410 reads. The position is not wrapped here, since Read keeps only
            // its fraction.
            position += 1.0f / 4410.0f;
        }
        benchmark::DoNotOptimize(out);
    }
}

void LFOLookup_Sin(benchmark::State& state)
{
    float out[kBlock];
    float position = 0.0f;
    for (auto _ : state)
    {
        for (u32 i = 0; i < kBlock; ++i)
        {
            // The factor is one full turn, so the sine has the same cycle of 4410 reads as the
            // lookup.
            out[i] = std::sin(6.2831853f * position);
            position += 1.0f / 4410.0f;
        }
        benchmark::DoNotOptimize(out);
    }
}

// Built on first use and kept, so the timed loop does not pay for it. Values are set at 16, 32 and
// so on up to 1008; position 0 keeps what SetLength left there.
DSP::Table& SixtyFour()
{
    static DSP::Table table = [] {
        DSP::Table t;
        t.SetLength(64 * 16);
        for (int i = 1; i < 64; ++i)
            t.SetValue(i * 16, DSP::Table::Value{0, static_cast<float>(i) / 64.0f});
        return t;
    }();
    return table;
}

void Reader_Ours(benchmark::State& state)
{
    ZoveVM::TableReader reader(SixtyFour(), true);
    float out[kBlock];
    s32 position = 0;
    for (auto _ : state)
    {
        for (u32 i = 0; i < kBlock; ++i)
            reader.Read(position += 7, out[i]);
        benchmark::DoNotOptimize(out);
    }
}

void Reader_UpperBound(benchmark::State& state)
{
    std::vector<s32> keys;
    std::vector<float> levels;
    for (int i = 0; i < 64; ++i)
    {
        keys.push_back(i * 16);
        levels.push_back(static_cast<float>(i) / 64.0f);
    }
    float out[kBlock];
    s32 position = 0;
    for (auto _ : state)
    {
        for (u32 i = 0; i < kBlock; ++i)
        {
            position += 7;
            const s32 r = position % (64 * 16);
            // upper_bound gives the first key above r, so the one before it is the breakpoint in
            // force: r = 35 finds 48 at index 3 and reads level 2/64. The first key is 0 and r is
            // at least 0, so the subtraction stays at index 0 or above.
            const auto at = std::upper_bound(keys.begin(), keys.end(), r);
            out[i] = levels[static_cast<size_t>(at - keys.begin()) - 1];
        }
        benchmark::DoNotOptimize(out);
    }
}

// Runs during static initialisation, so the benchmarks are registered by the time main calls
// RunWithRatios.
const bool g_registered = [] {
    Testing::Alternate({{"LFOLookup_Ours", &LFOLookup_Ours, {kBlock}},
                        {"LFOLookup_Sin", &LFOLookup_Sin, {kBlock}},
                        {"Reader_Ours", &Reader_Ours, {kBlock}},
                        {"Reader_UpperBound", &Reader_UpperBound, {kBlock}}},
                       [](benchmark::internal::Benchmark* b) { b->MinTime(0.1); });
    return true;
}();
} // namespace

int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
