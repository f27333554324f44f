// The chorus, lo-fi and saturator effects on a stereo block, against libsox's chorus,
// libavfilter's acrusher and a plain tanh loop.
#include "engine/effects/chorus.h"
#include "engine/effects/lofi.h"
#include "engine/effects/saturator.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/avfilter_peer.h"
#include "testing/bench_ratio.h"
#include "testing/sox_peer.h"
#include "zove/network.h"
#include "zove/stream.h"

#include <cmath>
#include <random>

using namespace Tessaline::Engine;

namespace
{
// libavfilter in place over planar channels.
struct Lavfi
{
    // The peer is opened with a single output. Its channel count and rate come last, in the
    // opposite order to this constructor's own arguments, so check the order when editing either
    // call.
    Lavfi(const std::string& filter, int channels, int rate) : peer(filter, 1, rate, channels) {}
    // The same planes go in as source and destination, so the input is overwritten. This gives the
    // wrapper the Process(planes, frames) form that PeerRun calls on its peers.
    void Process(float* const* planes, int frames) { peer.Process(planes, frames, planes); }
    Testing::AvFilterPeer peer;
};
constexpr Strova::u32 kFrames = 1024;

using Strova::Detail::Heap;
// One effect in a network at 44.1 kHz, its process routine called on a block of noise.
template <class T> struct Rig
{
    // Builds bottom up, as each step needs the one before: files for the pool, the pool for the
    // library and network, the network for the effect. The view comes after the effect because the
    // effect's constructor fills the parameters it looks at.
    Rig()
    {
        files = Strova::File::FileSystem::Create(false);
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("bench"), *files);
        Zove::AquireLibrary(*pool);
        network = new (Heap()) Zove::Network(*pool);
        fx = new (Heap()) T(*network);
        fx->Attach(network->GetRoot().GetOwnAccess());
        network->SetVariable(Zove::kSampleRate, 44100.0f);
        view = new (Heap()) Zove::Param::Component::View(fx->AquireParameters());
        in.OnSetVariable(Zove::kBufferSize, kFrames);
        out.OnSetVariable(Zove::kBufferSize, kFrames);
        // A fixed seed gives each Rig the same 1024 frames whatever T is, so PeerRun and the tanh
        // loop can borrow their input from a Rig of another effect and still match ours. Left and
        // right take alternate draws, so the channels differ.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (Strova::u32 i = 0; i < kFrames; ++i)
        {
            in.left[i] = noise(random);
            in.right[i] = noise(random);
        }
    }
    // The view is released first, then the network, while the streams, pool and file system
    // members are still alive. fx is a plain pointer that the rig does not delete.
    ~Rig()
    {
        view = nullptr;
        network = nullptr;
    }
    void Run(benchmark::State& state)
    {
        Zove::Core::Stream* ins[] = {&in};
        Zove::Core::Stream* outs[] = {&out};
        // One input, one output and the parameter view as processor data, which Effects::GetView
        // casts back inside the process routine. The struct is built once, outside the timed loop.
        iComponent::ProcessInfo info{fx, ins, 1, outs, 1, kFrames, nullptr, nullptr, view.Get()};
        const iComponent::ProcessFunction process = fx->GetProcessorComponent().process;
        for (auto _ : state)
        {
            // The same block is fed in on each iteration, but the effect's own state carries over,
            // so delay lines and glides continue from the previous call.
            process(info);
            benchmark::DoNotOptimize(out.left);
        }
        // Counts samples and not frames: 2 channels of 1024 make 2048 items per iteration. The
        // peers count the same way, which keeps the rates comparable.
        state.SetItemsProcessed(state.iterations() * 2 * kFrames);
    }

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    T* fx = nullptr;
    Strova::Reference<Zove::Param::Component::View, false> view;
    Zove::StereoStream in, out;
};

// Times a peer that works in place on two planes. The Rig is built just for its noise; its effect
// is not run.
template <class Peer> void PeerRun(benchmark::State& state, Peer& peer)
{
    Rig<Saturator> noise; // the same input as ours
    std::vector<float> l(kFrames), r(kFrames);
    float* planes[] = {l.data(), r.data()};
    for (auto _ : state)
    {
        // The input must be copied afresh on each pass, because the peer has overwritten the
        // planes; without this the second iteration would process the first one's output. The
        // copies are part of the measured time.
        std::copy(noise.in.left, noise.in.left + kFrames, l.begin());
        std::copy(noise.in.right, noise.in.right + kFrames, r.begin());
        peer.Process(planes, kFrames);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kFrames);
}

void Chorus_Ours(benchmark::State& state)
{
    // No parameter is edited, so this measures the constructor's defaults: two voices, triangle
    // shape, and Rate, Depth and Mix at 0.5.
    Rig<Chorus> rig;
    rig.Run(state);
}
void Chorus_Sox(benchmark::State& state)
{
    // Two gains come first, then one group of five per voice: delay in ms, decay, speed in Hz,
    // depth in ms and the modulation shape.
    Testing::SoxPeer peer("chorus", {"0.7", "0.9", "55", "0.4", "0.25", "2", "-s"}, 2, 44100.0);
    PeerRun(state, peer);
}
void ChorusQuad_Ours(benchmark::State& state)
{
    Rig<Chorus> rig;
    Zove::Param::Component::Transaction edit(rig.fx->AquireParameters(), Chorus::kQuad, true);
    // Entry 1 of Quad is "x4". The chorus takes a nonzero value as four voices and picks its
    // kernel from the upper half of each set of eight.
    edit.SetDiscrete(1);
    rig.Run(state);
}
void ChorusQuad_Sox(benchmark::State& state)
{
    // The two gains are followed by two groups of five, so this peer runs two voices, the first
    // with sine and the second with triangle modulation.
    Testing::SoxPeer peer("chorus", {"0.7", "0.9", "55", "0.4", "0.25", "2", "-s", "60", "0.3", "0.4", "2.5", "-t"}, 2, 44100.0);
    PeerRun(state, peer);
}

void Lofi_Ours(benchmark::State& state)
{
    Rig<Lofi> rig;
    rig.Run(state);
}
void Lofi_Lavfi(benchmark::State& state)
{
    // Holding each value for 21 samples at 44100 Hz leaves 2100 distinct values a second; mix=0.5
    // blends the crushed and dry signals equally.
    Lavfi peer("acrusher=bits=6:samples=21:mix=0.5", 2, 44100);
    PeerRun(state, peer);
}

void Saturator_Ours(benchmark::State& state)
{
    Rig<Saturator> rig;
    rig.Run(state);
}
// tanh of the driven input, blended with the dry signal.
void Saturator_Tanh(benchmark::State& state)
{
    Rig<Saturator> noise;
    std::vector<float> l(kFrames), r(kFrames);
    for (auto _ : state)
    {
        for (Strova::u32 i = 0; i < kFrames; ++i)
        {
            // The weights add up to 1. An input of 0.5 drives tanh with 15, which is practically
            // 1, giving 0.375 + 0.25 = 0.625; an input of 0.01 gives 0.0075 + 0.25 * 0.291, about
            // 0.080.
            l[i] = 0.75f * noise.in.left[i] + 0.25f * std::tanh(30.0f * noise.in.left[i]);
            r[i] = 0.75f * noise.in.right[i] + 0.25f * std::tanh(30.0f * noise.in.right[i]);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kFrames);
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    // The argument is the block size for the listing; the benchmark functions take theirs from
    // kFrames and do not read it.
    const long n = kFrames;
    Testing::Alternate({{"Chorus_Ours", &Chorus_Ours, {n}},
                        {"Chorus_Sox", &Chorus_Sox, {n}},
                        {"ChorusQuad_Ours", &ChorusQuad_Ours, {n}},
                        {"ChorusQuad_Sox", &ChorusQuad_Sox, {n}},
                        {"Lofi_Ours", &Lofi_Ours, {n}},
                        {"Lofi_Lavfi", &Lofi_Lavfi, {n}},
                        {"Saturator_Ours", &Saturator_Ours, {n}},
                        {"Saturator_Tanh", &Saturator_Tanh, {n}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
