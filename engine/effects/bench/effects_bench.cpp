// The band split, beat delay, gate and stereo width signal paths against the libavfilter
// filters doing the same work ("acrossover", "aecho", "agate", "stereotools"), one second of
// stereo in 256-frame blocks.
#include "engine/effects/band_split_core.h"
#include "engine/effects/beat_delay_core.h"
#include "engine/effects/gate_core.h"
#include "engine/effects/stereo_width_core.h"
#include "testing/avfilter_peer.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace Tessaline::Engine;
constexpr int kRate = 44100;
constexpr int kBlock = 256;
// Integer division gives 172 whole blocks, or 44032 frames, 68 short of a full second. Signal is
// sized from the same product, so the last block ends exactly at the end of its vectors.
constexpr int kBlocks = kRate / kBlock;

struct Signal
{
    std::vector<float> left, right;
    Signal() : left(kBlock * kBlocks), right(kBlock * kBlocks)
    {
        std::mt19937 random(9);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        // Bursts and pauses, so the gates open and close.
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // The level switches each 4410 samples, a tenth of a second at 44100 Hz. Samples 0 to
            // 4409 stay within 0.005, samples 4410 to 8819 within 0.5, and so on, starting with a
            // quiet stretch.
            const float level = (i / 4410) % 2 ? 1.0f : 0.01f;
            left[i] = level * d(random), right[i] = level * d(random);
        }
    }
};
const Signal& Input()
{
    // Built on the first call and shared by all the benchmarks here, which thus hear identical
    // noise. The callers fetch it before their timed loops, so generating it is not measured.
    static Signal s;
    return s;
}

// Eight blocks of output, enough for four stereo bands. The pointers refer to this object's own
// vectors, so pass it by reference: a copy's pointers would still lead to the source's buffers.
struct Scratch
{
    std::vector<float> buffers[8];
    float* pointers[8];
    Scratch()
    {
        for (int i = 0; i < 8; ++i)
            buffers[i].resize(kBlock), pointers[i] = buffers[i].data();
    }
};

// Runs ours block by block: fn(offset, scratch).
template <class Fn> void Time(benchmark::State& state, Fn&& fn)
{
    // One iteration is the whole signal, 172 blocks. Each block overwrites the same scratch, and
    // the processor's state runs on from one iteration into the next.
    Scratch out;
    for (auto _ : state)
        for (int k = 0; k < kBlocks; ++k)
        {
            fn(k * kBlock, out);
            benchmark::DoNotOptimize(out.pointers[0]);
        }
}

// The filter graph is built once, before timing. Each stereo output takes two scratch pointers, so
// at most four outputs fit; the band split uses all of them.
void Peer(benchmark::State& state, const char* filters, int outputs)
{
    Testing::AvFilterPeer peer(filters, outputs);
    const Signal& s = Input();
    Scratch out;
    for (auto _ : state)
        for (int k = 0; k < kBlocks; ++k)
        {
            peer.Process(&s.left[k * kBlock], &s.right[k * kBlock], kBlock, out.pointers);
            benchmark::DoNotOptimize(out.pointers[0]);
        }
}

// Lets the split frequencies settle and checks the result before timing, so that the measurement
// covers the steady path and not the glide.
void BandSplit_Ours(benchmark::State& state)
{
    BandSplitCore core;
    core.SetSampleRate(kRate);
    const float splits[3] = {BandSplitCore::FreqToNormal(250), BandSplitCore::FreqToNormal(1000),
                             BandSplitCore::FreqToNormal(4000)};
    core.SetTargets(splits, 3);
    const Signal& s = Input();
    Scratch first;
    auto outputs = [](Scratch& o)
    {
        // Band b takes buffers 2b and 2b + 1, so band 3 writes 6 and 7. The left channels
        // therefore sit in the even buffers, which the sum below relies on.
        BandSplitCore::Outputs bands{};
        for (int b = 0; b < 4; ++b)
            bands.left[b] = o.pointers[2 * b], bands.right[b] = o.pointers[2 * b + 1];
        return bands;
    };
    // Runs the first block again and again until the core reports that no more smoothing is
    // needed. The last pass leaves its bands in first for the check.
    while (core.ProcessSamplesSmoothed<0, 4>(kBlock, s.left.data(), s.right.data(), outputs(first)))
    {
    }
    // The four left bands of this one block must add up to the input within 1e-6. After
    // SkipWithError the loop in Time runs no iterations, so a split that fails this yields an
    // error and no timing.
    for (int i = 0; i < kBlock; ++i)
        if (std::fabs(first.buffers[0][i] + first.buffers[2][i] + first.buffers[4][i] + first.buffers[6][i] -
                      s.left[i]) > 1e-6f)
            state.SkipWithError("the bands do not add up");
    Time(state, [&](int at, Scratch& o)
         { core.ProcessSamples<0, 4>(kBlock, &s.left[at], &s.right[at], outputs(o)); });
}
void BandSplit_Avfilter(benchmark::State& state) { Peer(state, "acrossover=split=250 1000 4000", 4); }

void BeatDelay_Ours(benchmark::State& state)
{
    // Static, because constructing the core allocates its long lines and the benchmark function
    // may be called several times. The echoes in the lines carry over between calls.
    static BeatDelayCore delay;
    delay.SetSampleRate(kRate);
    // Two beats per second make a beat of 0.5 s. SetParameters comes last because the delay times
    // take up a new rate there.
    delay.SetTempo(2.0f);
    delay.SetParameters(BeatDelayCore::Settings());
    const Signal& s = Input();
    Time(state, [&](int at, Scratch& o)
         { delay.Process(kBlock, &s.left[at], &s.right[at], o.pointers[0], o.pointers[1]); });
}
void BeatDelay_Avfilter(benchmark::State& state) { Peer(state, "aecho=1:0.5:250|500:0.5|0.5", 1); }

void Gate_Ours(benchmark::State& state)
{
    GateCore gate;
    gate.SetSampleRate(kRate);
    gate.SetParameters(0.6127f, 0.25f, 0.25f, 0.25f, 1.0f);
    const Signal& s = Input();
    Time(state, [&](int at, Scratch& o)
         { gate.Process(kBlock, &s.left[at], &s.right[at], o.pointers[0], o.pointers[1]); });
}
void Gate_Avfilter(benchmark::State& state) { Peer(state, "agate=threshold=0.5:attack=18:release=76", 1); }

void Width_Ours(benchmark::State& state)
{
    StereoWidthCore width;
    width.SetSampleRate(kRate);
    width.SetParameters(false, 0.5f);
    // Puts the current values on the target at once, so that ProcessSettled starts with no glide
    // outstanding.
    width.current = width.target;
    const Signal& s = Input();
    Time(state, [&](int at, Scratch& o)
         { width.ProcessSettled(kBlock, &s.left[at], &s.right[at], o.pointers[0], o.pointers[1]); });
}
void Width_Avfilter(benchmark::State& state) { Peer(state, "stereotools=slev=0.5", 1); }
} // namespace

int main(int argc, char** argv)
{
    // Each of ours is followed directly by its libavfilter counterpart. The kBlock argument is not
    // read by the functions, which use the constant themselves.
    Testing::Alternate({{"BandSplit_Ours", &BandSplit_Ours, {kBlock}},
                        {"BandSplit_Avfilter", &BandSplit_Avfilter, {kBlock}},
                        {"BeatDelay_Ours", &BeatDelay_Ours, {kBlock}},
                        {"BeatDelay_Avfilter", &BeatDelay_Avfilter, {kBlock}},
                        {"Gate_Ours", &Gate_Ours, {kBlock}},
                        {"Gate_Avfilter", &Gate_Avfilter, {kBlock}},
                        {"Width_Ours", &Width_Ours, {kBlock}},
                        {"Width_Avfilter", &Width_Avfilter, {kBlock}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
