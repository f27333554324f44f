// The real-time parameter pass of a hosted plug-in with 512 parameters and one change per
// block, beside the plain way: comparing all 512 values with what was last sent.
#include "testing/bench_ratio.h"
#include "engine/plugins/tests/plugin_world.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Tessaline::Engine;

namespace
{
// Both benchmarks use this count, so their times compare work over the same 512 parameters.
constexpr Strova::u32 kParameters = 512;

struct World
{
    World()
    {
        Zove::Core::Stream* none[1] = {nullptr};
        iComponent::ProcessInfo info{module, none, 0, none, 0, 64, nullptr, nullptr, &module->GetProcessor()};
        // The prepare step runs once here, outside the timed loop; the process function it leaves
        // in info is what the benchmark calls for each block.
        PluginProcessor::OnPrepareRT(info);
        process = info.process;
    }
    static Testing::FakePluginSpec Spec()
    {
        Testing::FakePluginSpec spec;
        spec.parameters = kParameters;
        return spec;
    }
    // Declared before module, because members initialise in this order and module is read from
    // world.
    Testing::PluginWorld world{Spec()};
    Plugin* module = world.module;
    iComponent::ProcessFunction process = nullptr;
};

World& TheWorld()
{
    static World world;
    return world;
}

void ParameterSync_Ours(benchmark::State& state)
{
    World& world = TheWorld();
    Testing::RecordingProcessor& plugin = *Testing::FakePluginFormats::Recording(world.module->GetProcessor());
    Zove::Param::Allocation& storage = plugin.GetParameterSet().GetStorage();
    Zove::Core::Stream* none[1] = {nullptr};
    Strova::u32 step = 0;
    for (auto _ : state)
    {
        // Visits to one parameter come 512 steps apart and always bring a new value: parameter 0
        // gets 0.0 at step 0, 0.5 at step 512 and 0.0 again at step 1024.
        storage.SetValueMT(step % kParameters, DSP::Integral32(float(step & 1023) / 1024));
        iComponent::ProcessInfo info{world.module, none, 0, none, 0, 64, nullptr, world.process, &plugin};
        world.process(info);
        // The recorder's count goes back to zero, so it does not add up over the run.
        plugin.realTimeCount.store(0, std::memory_order_relaxed);
        ++step;
    }
}

// The same block without change bits: every value compared with the last one sent.
void ParameterSync_CompareAll(benchmark::State& state)
{
    std::vector<float> values(kParameters, 0.25f), sent(kParameters, 0.25f);
    Strova::u32 step = 0, calls = 0;
    for (auto _ : state)
    {
        values[step % kParameters] = float(step & 1023) / 1024;
        for (Strova::u32 i = 0; i < kParameters; ++i)
        {
            if (values[i] == sent[i]) continue;
            sent[i] = values[i];
            ++calls;
        }
        // Keeps the result observable, or the compiler could drop the whole comparison loop.
        benchmark::DoNotOptimize(calls);
        ++step;
    }
}
} // namespace

int main(int argc, char** argv)
{
    Testing::Alternate({{"ParameterSync_Ours", &ParameterSync_Ours, {kParameters}},
                         {"ParameterSync_CompareAll", &ParameterSync_CompareAll, {kParameters}}});
    return Testing::RunWithRatios(argc, argv);
}
