// The group render's share of a voice-sample: control steps of pitch, levels, effect values,
// controllers, loop, three modulation envelopes and three LFOs once per 4 frames, with block
// renders that do nothing, for variants 0 (32-frame chunks), 5 (pitch and levels) and 255 at
// 4 to 256 voices. Counter "budget": the share of the 3 ns a voice-sample may spend here so
// that a whole voice stays under 8 ns. No peer: whole voices are timed beside a synthesizer
// once the block render exists.
#include "sampler/kernels.h"
#include "sampler/tests/support.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace SamplerV2Test;
constexpr u32 kFrames = 64;
constexpr double kBudgetNs = 3.0;

void Wide(Sampler::Config& config)
{
    Testing::FakeSlicerEngine::Configure(config);
    config.maxPolyphony = 256;
}

void Nothing(Sampler::GroupImpl&, Sampler::VoiceBlock& block, Sampler::BufferInfo&, u32 frames)
{
    benchmark::DoNotOptimize(block.catchUp);
    benchmark::DoNotOptimize(frames);
}

Sampler::Kernels MakeQuiet()
{
    Sampler::Kernels k = Sampler::OwnKernels();
    for (auto& entry : k.block)
        entry = &Nothing;
    return k;
}

void GroupRender_Ours(benchmark::State& state)
{
    static const Sampler::Kernels quiet = MakeQuiet();
    Sampler::InstallKernels(&quiet);
    {
        EngineRig<&Wide> rig;
        Sampler::ComponentImpl& c = rig.Component();
        c.SetSampleRate(48000.0f);
        c.SetPolyphony(256);
        rig.Run();
        Sampler::GroupImpl& g = rig.GroupAt(0);
        g.flags.modEnvsUsed = g.flags.lfosUsed = 3;
        Strova::Reference<DSP::Sample, false> sample(MakeSample(100000));
        const Sampler::SampleRef ref(*sample);
        const u32 voices = static_cast<u32>(state.range(1));
        for (u32 i = 0; i < voices; ++i)
            g.CreateVoice(*g.access, static_cast<u16>(i), ref, Sampler::Trigger{});
        for (auto* item = g.blocks.GetFirst(); item; item = item->GetNext())
        {
            auto& b = static_cast<Sampler::VoiceBlock&>(*item);
            for (u32 j = 0; j < 3; ++j)
                b.modEnvParams[j].attackIncrement = Strova::Vec::F4(0.001f);
        }
        const Sampler::Kernels::Render render = Sampler::GetKernels().render[state.range(0)];
        static float out[6][kFrames];
        const Sampler::BufferInfo info{Strova::Vec::F4(2.0f), c.effectScratch, out[0], out[1], out[2], out[3], out[4], out[5]};
        for (auto _ : state)
        {
            render(g, info, kFrames);
            // Keep the section's work on every call: the settling variants clear their bits.
            g.processB = static_cast<u8>(state.range(0) & 7);
        }
        const double samples = static_cast<double>(state.iterations()) * kFrames * voices;
        state.counters["ns_per_voice_sample"] =
            benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["budget"] =
            benchmark::Counter(samples * 1e-9 * kBudgetNs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    Sampler::InstallKernels(nullptr);
}
BENCHMARK(GroupRender_Ours)->ArgsProduct({{0, 5, 255}, {4, 16, 64, 256}});
} // namespace
