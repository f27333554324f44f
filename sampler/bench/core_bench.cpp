// The main-thread refresh with the next buffer's prepare step for 1, 100 and 500 groups (the
// slicer makes one group per slice), beside the 25 ms a UI frame allows (counter
// "ui_frames": the share of a frame one refresh takes); and a voice start with stealing beside
// the module network's plain acquire of a lane.
#include "sampler/kernels.h"
#include "sampler/tests/support.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using namespace SamplerV2Test;

void Refresh_Ours(benchmark::State& state)
{
    EngineRig<> rig;
    for (long i = 1; i < state.range(0); ++i)
        Sampler::Group::Create(*rig.engine);
    rig.Run();
    Sampler::ComponentImpl& c = rig.Component();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        c.UpdateMap(*c.access);
        rig.network->Refresh();
        rig.network->Process(64);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The share of one 25 ms frame a refresh takes (a plain number).
    state.counters["ui_frames"] = seconds / (static_cast<double>(state.iterations()) * 0.025);
}

void StartVoice_Ours(benchmark::State& state)
{
    EngineRig<> rig;
    rig.Run();
    Sampler::GroupImpl& g = rig.GroupAt(0);
    Strova::Reference<DSP::Sample, false> sample(MakeSample(1000));
    const Sampler::SampleRef ref(*sample);
    u16 key = 0;
    for (auto _ : state) // the ring is full after 32 starts: every later start steals
        benchmark::DoNotOptimize(g.CreateVoice(*g.access, key++, ref, Sampler::Trigger{}));
}

// The network's plain lane acquire over a block that keeps nothing.
struct PlainBlock : Zove::VoiceManagerBase::AbstractVoiceBlock
{
    bool OnLanePlays(u32) const { return true; }
    void OnEndLane(u32) {}
};

void StartVoice_Plain(benchmark::State& state)
{
    Zove::VoiceManager<PlainBlock> manager;
    manager.Allocate(static_cast<Strova::u16>(state.range(0)));
    Zove::VoiceManagerBase::BlockList owner;
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.AcquireVoice(owner, 0));
}

const int kRegistered = []
{
    Testing::Alternate({{"Refresh_Ours", &Refresh_Ours, {1}},
                        {"Refresh_Ours", &Refresh_Ours, {100}},
                        {"Refresh_Ours", &Refresh_Ours, {500}},
                        {"StartVoice_Ours", &StartVoice_Ours, {32}},
                        {"StartVoice_Plain", &StartVoice_Plain, {32}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return 0;
}();
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
