// The filter effect's settled low-pass kernel against libavfilter's "lowpass" (the same
// two-pole response) and a plain scalar biquad, over one second of stereo in 256-frame blocks.
#include "dsp/filter.h"
#include "testing/avfilter_peer.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
// A block count rounded down: 44100 / 256 gives 172 whole blocks, so one pass covers 44,032 frames
// and no loop ever has to handle a partial block.
constexpr int kRate = 44100;
constexpr int kBlock = 256;
constexpr int kBlocks = kRate / kBlock;
constexpr float kCutoff = 830.6f;

// The fixed seed gives each run the same noise, and left and right are drawn in turn so the two
// channels differ.
struct Signal
{
    std::vector<float> left, right;
    Signal() : left(kBlock * kBlocks), right(kBlock * kBlocks)
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> d(-0.01f, 0.01f);
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = d(random), right[i] = d(random);
    }
};
// Built on the first call and shared from then on, so every case filters identical samples and the
// generation stays outside the timed loops.
const Signal& Input()
{
    static Signal s;
    return s;
}

// Ours with the glide settled on the cutoff, then the states cleared.
DSP::Filter MakeOurs()
{
    DSP::Filter f;
    f.SetSampleRate(kRate);
    // Current and target are set equal so that no glide towards the cutoff is left to run; the
    // short block of silence below then goes through before the states are cleared.
    f.glide.current = f.glide.target = Strova::Vec::F4(kCutoff, 0.0f, 0.0f, 0.0f);
    f.SetTargets(kCutoff, 0.0f, DSP::Filter::kLP);
    float zero[4] = {}, out[4];
    f.Process(4, zero, zero, out, out);
    f.svfState = {};
    return f;
}

// The cookbook low-pass at Q 0.5, transposed direct form II, one channel after the other.
struct Biquad
{
    float b0, b1, b2, a1, a2;
    float z[2][2] = {};
    Biquad()
    {
        // With Q at 0.5, alpha is simply sin(w). Here w is about 0.1183, which gives b0 near
        // 0.00313, a1 near -1.776 and a2 near 0.789: a double real pole and unity gain at DC. The
        // sums stay in double and are rounded to float only at the end.
        const double w = 2 * M_PI * kCutoff / kRate, alpha = std::sin(w) / (2 * 0.5), c = std::cos(w);
        const double a0 = 1 + alpha;
        b0 = float((1 - c) / 2 / a0), b1 = float((1 - c) / a0), b2 = b0;
        a1 = float(-2 * c / a0), a2 = float((1 - alpha) / a0);
    }
    void Run(int ch, const float* in, float* out, int n)
    {
        // The state is held in locals for the loop and written back after it, so the next block of
        // the same channel carries on where this one ended. Within a step, z1 must be updated
        // before z2, because it needs the previous z2.
        float z1 = z[ch][0], z2 = z[ch][1];
        for (int i = 0; i < n; ++i)
        {
            const float x = in[i], y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            out[i] = y;
        }
        z[ch][0] = z1, z[ch][1] = z2;
    }
};

std::unique_ptr<Testing::AvFilterPeer> MakePeer()
{
    char text[96];
    // %g prints the cutoff as 830.6, and the width of 0.5 is the Q that Biquad uses.
    std::snprintf(text, sizeof text, "lowpass=f=%g:width_type=q:width=0.5", kCutoff);
    return std::make_unique<Testing::AvFilterPeer>(text);
}

// Before timing: ours and the peer agree on the same noise.
void Check(benchmark::State& state)
{
    DSP::Filter ours = MakeOurs();
    auto peer = MakePeer();
    const Signal& s = Input();
    std::vector<float> a(kBlock), b(kBlock), c(kBlock), d(kBlock);
    float* outs[2] = {c.data(), d.data()};
    double worst = 0;
    // Twenty blocks are 5,120 frames. The left outputs are compared index by index, so a delay of
    // even one sample on either side would count as a difference.
    for (int k = 0; k < 20; ++k)
    {
        ours.Process(kBlock, &s.left[k * kBlock], &s.right[k * kBlock], a.data(), b.data());
        peer->Process(&s.left[k * kBlock], &s.right[k * kBlock], kBlock, outs);
        for (int i = 0; i < kBlock; ++i)
            worst = std::fmax(worst, std::fabs(a[i] - c[i]));
    }
    // The limit is a thousandth of the input's 0.01 peak. After SkipWithError the caller's timed
    // loop runs no iterations.
    if (worst > 1e-5) state.SkipWithError("ours and libavfilter differ");
}

void Lowpass_Ours(benchmark::State& state)
{
    Check(state);
    DSP::Filter f = MakeOurs();
    const Signal& s = Input();
    std::vector<float> l(kBlock), r(kBlock);
    // One iteration is a whole pass of 172 blocks. The filter's state carries over from pass to
    // pass.
    for (auto _ : state)
        for (int k = 0; k < kBlocks; ++k)
        {
            f.Process(kBlock, &s.left[k * kBlock], &s.right[k * kBlock], l.data(), r.data());
            benchmark::DoNotOptimize(l.data());
        }
}

void Lowpass_Avfilter(benchmark::State& state)
{
    auto peer = MakePeer();
    const Signal& s = Input();
    std::vector<float> l(kBlock), r(kBlock);
    float* outs[2] = {l.data(), r.data()};
    for (auto _ : state)
        for (int k = 0; k < kBlocks; ++k)
        {
            peer->Process(&s.left[k * kBlock], &s.right[k * kBlock], kBlock, outs);
            benchmark::DoNotOptimize(l.data());
        }
}

void Lowpass_Biquad(benchmark::State& state)
{
    Biquad q;
    const Signal& s = Input();
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state)
        for (int k = 0; k < kBlocks; ++k)
        {
            q.Run(0, &s.left[k * kBlock], l.data(), kBlock);
            q.Run(1, &s.right[k * kBlock], r.data(), kBlock);
            benchmark::DoNotOptimize(l.data());
        }
}
} // namespace

int main(int argc, char** argv)
{
    // None of the three functions reads the block size passed as argument.
    Testing::Alternate({{"Lowpass_Ours", &Lowpass_Ours, {kBlock}},
                        {"Lowpass_Avfilter", &Lowpass_Avfilter, {kBlock}},
                        {"Lowpass_Biquad", &Lowpass_Biquad, {kBlock}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
