// The group render's control work per voice-sample: pitch, levels, effect parameters,
// controllers, loop, three envelopes, three LFOs and three tables once per 4 frames, with a
// block render that does nothing. Against the plain variant (32-frame chunks, no control work)
// it shows what modulation costs a voice. No peer: whole voices are timed beside a synthesizer
// with the voice-block render.
#include "sampler_v3/tests/group_rig.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace SamplerTest;
constexpr u32 kFrames = 64;

void Nothing(SamplerV3::GroupImpl&, SamplerV3::VoiceBlockImpl& block, SamplerV3::Slice&)
{
    benchmark::DoNotOptimize(block.stepPhase);
}
void NoUpdate(SamplerV3::VoiceBlockX&, const Strova::Vec::F4& ratio, const float*)
{
    benchmark::DoNotOptimize(ratio);
}

void BM_GroupRenderPerVoiceSample(benchmark::State& state)
{
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    g.activeModEnvs = g.activeLfos = g.activeTables = 3;
    const u32 blocks = static_cast<u32>(state.range(1));
    for (u32 i = 0; i < blocks; ++i)
        rig.Take(i);
    for (auto* item = g.activeBlocks.GetFirst(); item; item = item->GetNext())
    {
        auto& b = static_cast<SamplerV3::VoiceBlockImpl&>(*item);
        b.renderKernel = &Nothing;
        b.engineBlock->update = &NoUpdate;
        for (u32 j = 0; j < 3; ++j)
            b.lfo[j].lfoIncrement = Strova::Vec::F4(0.001f);
    }
    const SamplerV3::Kernels::ProcessFn render = SamplerV3::GetGroupRenderKernels()[state.range(0)];
    SamplerV3::Slice slice{};
    slice.frames = kFrames;
    slice.scratch = rig.C().scratch;
    for (auto _ : state)
    {
        render(g, slice);
        // The settling variants rebind the installed block kernels; keep the empty one.
        for (auto* item = g.activeBlocks.GetFirst(); item; item = item->GetNext())
            static_cast<SamplerV3::VoiceBlockImpl&>(*item).renderKernel = &Nothing;
    }
    const double samples = static_cast<double>(state.iterations()) * blocks * 4 * kFrames;
    state.counters["per_voice_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Variant 0 (plain) and 0xFF (every stage), for 1 and 16 blocks of four voices.
BENCHMARK(BM_GroupRenderPerVoiceSample)->Args({0, 1})->Args({0xFF, 1})->Args({0, 16})->Args({0xFF, 16});
} // namespace
