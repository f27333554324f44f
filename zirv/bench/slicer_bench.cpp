// Attack detection over ten minutes of mono audio at 44100 Hz beside aubio's energy onset detector at the
// same hop (64 frames, 512-frame window, the settings of the detection tests' oracle).
#include "testing/bench_ratio.h"
#include "zirv/slicer_transients.h"

#include <aubio/aubio.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Sample rate in Hz, used both to build the audio and to tell the detectors.
constexpr float kRate = 44100.0f;

// Decaying noise hits of random level 40 to 400 ms apart.
const std::vector<float>& Audio(long seconds)
{
    // Built once per length and shared, so both detectors get the same signal; the fixed seed
    // repeats it from run to run. Asking for another length rebuilds it in place.
    static std::vector<float> x;
    if (x.size() == std::size_t(seconds * kRate)) return x;
    x.assign(std::size_t(seconds * kRate), 0.0f);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Steps of 1764 to 17640 samples. A hit lasts up to 4000, so a close follower overwrites the
    // tail of the one before.
    for (std::size_t a = 0; a < x.size(); a += std::size_t(kRate * (0.04f + 0.36f * unit(random))))
    {
        // From 1 down to 0.01, a range of 40 dB.
        const float level = std::pow(10.0f, -2.0f * unit(random));
        for (std::size_t i = a, j = 0; i < x.size() && j < 4000; ++i, ++j)
            x[i] = level * std::exp(-float(j) / 400.0f) * (2.0f * unit(random) - 1.0f);
    }
    return x;
}

// The whole signal lies in memory, so a block is just an offset and its length is not needed.
const float* Fetch(void* user, Slicer::u32 first, Slicer::u32)
{
    return static_cast<const float*>(user) + first;
}

void Count(void* user, const Slicer::Transient*, Slicer::u32 count)
{
    *static_cast<Slicer::u32*>(user) = count;
}

void Detection_Ours(benchmark::State& state)
{
    const std::vector<float>& x = Audio(state.range(0));
    Slicer::u32 found = 0;
    for (auto _ : state)
    {
        // The cast only fits the untyped user pointer; Fetch reads through it.
        const Slicer::Input input{const_cast<float*>(x.data()), &Fetch, Slicer::u32(x.size()), kRate, 0,
                                  Slicer::u32(x.size())};
        Slicer::Slice(input, {&found, &Count}, 0xFFFFFFFF, Slicer::kSnapToZeroCrossing);
        benchmark::DoNotOptimize(found);
    }
    state.counters["onsets"] = found;
}

void Detection_Aubio(benchmark::State& state)
{
    const std::vector<float>& x = Audio(state.range(0));
    constexpr uint_t kHop = 64;
    Slicer::u32 found = 0;
    for (auto _ : state)
    {
        // Made anew for each iteration, since the detector carries state from hop to hop. Its
        // setup is therefore part of the measured time.
        aubio_onset_t* onset = new_aubio_onset("energy", 512, kHop, uint_t(kRate));
        aubio_onset_set_threshold(onset, 0.3f);
        aubio_onset_set_minioi_s(onset, 0.05f);
        aubio_onset_set_silence(onset, -40.0f);
        fvec_t* in = new_fvec(kHop);
        fvec_t* out = new_fvec(1);
        found = 0;
        // Whole hops only: 26460000 samples give 413437 of them, and the last 32 samples are left
        // out.
        for (std::size_t at = 0; at + kHop <= x.size(); at += kHop)
        {
            std::copy(x.data() + at, x.data() + at + kHop, in->data);
            aubio_onset_do(onset, in, out);
            // The output is nonzero in a hop that holds an onset.
            found += out->data[0] != 0.0f;
        }
        del_fvec(out);
        del_fvec(in);
        del_aubio_onset(onset);
        benchmark::DoNotOptimize(found);
    }
    state.counters["onsets"] = found;
}

// Registers both benchmarks during static initialisation, before main runs them. The argument 600
// is the length in seconds.
const bool registered = [] {
    Testing::Alternate({{"Detection_Ours", &Detection_Ours, {600}}, {"Detection_Aubio", &Detection_Aubio, {600}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(2); });
    return true;
}();
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    (void)registered;
    return Testing::RunWithRatios(argc, argv);
}
