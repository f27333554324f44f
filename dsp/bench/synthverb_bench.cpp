// The synth reverb against libsox's "reverb" effect (Freeverb-style), one second of stereo
// in 256-frame blocks.
#include "dsp/synthverb.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <sox.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr int kBlock = 256;
constexpr int kBlocks = kRate / kBlock;

// Holds the same noise in both forms, planar floats for our reverb and interleaved integers for
// sox, so that neither side converts samples while it is timed.
struct Signal
{
    std::vector<float> left, right;
    std::vector<sox_sample_t> interleaved;
    Signal() : left(kBlock * kBlocks), right(kBlock * kBlocks), interleaved(2 * kBlock * kBlocks)
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = d(random), right[i] = d(random);
            // Full scale maps to the 32-bit range: 0.25 becomes 536,870,912. Peaks of 0.5 reach
            // only about half of that range, so the cast cannot overflow.
            interleaved[2 * i] = static_cast<sox_sample_t>(left[i] * 2147483647.0f);
            interleaved[2 * i + 1] = static_cast<sox_sample_t>(right[i] * 2147483647.0f);
        }
    }
};
const Signal& Input()
{
    static Signal s;
    return s;
}

// Drives a single sox effect through its handler's callbacks, without an effects chain. The
// constructor therefore fills in the signal and global fields that a chain would set.
struct SoxReverb
{
    sox_effect_t* effect = nullptr;
    SoxReverb()
    {
        // A function-local static, so the library is initialised once however many times the
        // benchmark constructs this type.
        static const bool ready = sox_init() == SOX_SUCCESS;
        (void)ready;
        effect = sox_create_effect(sox_find_effect("reverb"));
        sox_effect_options(effect, 0, nullptr);
        // The rate and channel count have to be in place before start, which sizes the reverb's
        // delay lines from them.
        effect->in_signal.rate = kRate;
        effect->in_signal.channels = 2;
        effect->in_signal.precision = 32;
        effect->out_signal = effect->in_signal;
        effect->global_info = sox_get_effects_globals();
        effect->handler.start(effect);
    }
    ~SoxReverb()
    {
        effect->handler.stop(effect);
        effect->handler.kill(effect);
        sox_delete_effect(effect);
    }
    // Counts are in samples over both channels, so a 256-frame block is 512. The handler
    // overwrites both counts with what it consumed and produced, and the latter is returned.
    size_t Flow(const sox_sample_t* in, sox_sample_t* out, size_t samples)
    {
        size_t inSamples = samples, outSamples = samples;
        effect->handler.flow(effect, in, out, &inSamples, &outSamples);
        return outSamples;
    }
};

void Reverb_Ours(benchmark::State& state)
{
    DSP::SynthVerb verb;
    verb.SetSampleRate(kRate, 4);
    verb.SetParameters(0.25f, 0.25f, 0.25f, 0.25f);
    const Signal& s = Input();
    std::vector<float> l(kBlock), r(kBlock);
    double energy = 0;
    // One untimed pass over the whole input both checks the output and fills the reverb's tail, so
    // timing starts with the effect already sounding. The energy sum turns non-finite if any left
    // sample is NaN or infinite, and stays zero if the output is silent.
    for (int k = 0; k < kBlocks; ++k)
    {
        verb.Process(kBlock, &s.left[k * kBlock], &s.right[k * kBlock], l.data(), r.data());
        for (float v : l)
            energy += v * v;
    }
    if (!std::isfinite(energy) || energy <= 0) state.SkipWithError("no reverb");
    for (auto _ : state)
        for (int k = 0; k < kBlocks; ++k)
        {
            verb.Process(kBlock, &s.left[k * kBlock], &s.right[k * kBlock], l.data(), r.data());
            benchmark::DoNotOptimize(l.data());
        }
}

void Reverb_Sox(benchmark::State& state)
{
    SoxReverb sox;
    const Signal& s = Input();
    std::vector<sox_sample_t> out(2 * kBlock);
    // An untimed first block must come back complete, 512 samples for 512 given, before anything
    // is measured.
    if (sox.Flow(s.interleaved.data(), out.data(), 2 * kBlock) != 2 * kBlock)
        state.SkipWithError("sox reverb");
    for (auto _ : state)
        for (int k = 0; k < kBlocks; ++k)
        {
            // The offset counts interleaved samples, so block 1 starts at index 512.
            sox.Flow(&s.interleaved[2 * k * kBlock], out.data(), 2 * kBlock);
            benchmark::DoNotOptimize(out.data());
        }
}
} // namespace

int main(int argc, char** argv)
{
    Testing::Alternate({{"Reverb_Ours", &Reverb_Ours, {kBlock}}, {"Reverb_Sox", &Reverb_Sox, {kBlock}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
