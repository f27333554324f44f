// The core's share of one voice-sample: the outputs cleared, the activity pass over the active
// blocks, the block loop and the dispatch into each block's bound kernel, with kernels that do
// no work. N voices of one zone sound in 64-frame blocks; per_voice_sample is the cost of
// the core around the voice kernels. There is no peer: whole voices and note-ons are timed
// beside a synthesizer peer where the voice kernels are built.
#include "sampler_v3/tests/support.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
using namespace SamplerTest;
constexpr u32 kFrames = 64;

// The group kernel hands every active block to its bound kernel, as the voice kernels do.
void Process(SamplerV3::GroupImpl& group, const SamplerV3::Slice& span)
{
    for (auto* b = group.activeBlocks.GetFirst(); b; b = b->GetNext())
    {
        auto& block = static_cast<SamplerV3::VoiceBlockImpl&>(*b);
        SamplerV3::Slice slice = span;
        block.renderKernel(group, block, slice);
    }
}
void Block(SamplerV3::GroupImpl&, SamplerV3::VoiceBlockImpl& block, SamplerV3::Slice&) { benchmark::DoNotOptimize(block.stepPhase); }
void Trigger(SamplerV3::GroupImpl&, SamplerV3::VoiceRef&, const SamplerV3::ZoneImpl&, const SamplerV3::Trigger&) {}
void Parameters(SamplerV3::GroupImpl&) {}
void Release(SamplerV3::VoiceBlockImpl&) {}
u32 Activity(SamplerV3::VoiceManager& m, SamplerV3::VoiceBlockImpl& b) { return SamplerV3::VoiceManager::ProcessActivity<true>::Run(m, b); }

template <class F, std::size_t N> std::array<F, N> Filled(F f)
{
    std::array<F, N> table;
    table.fill(f);
    return table;
}

const SamplerV3::Kernels& Kernels()
{
    static const auto trigger = Filled<SamplerV3::Kernels::TriggerFn, 256>(&Trigger);
    static const auto process = Filled<SamplerV3::Kernels::ProcessFn, 256>(&Process);
    static const auto parameters = Filled<SamplerV3::Kernels::ParametersFn, 128>(&Parameters);
    static const auto release = Filled<SamplerV3::Kernels::ReleaseFn, 256>(&Release);
    static const auto block = Filled<SamplerV3::Kernels::BlockFn, 256>(&Block);
    static const auto activity = Filled<SamplerV3::Kernels::ActivityFn, 16>(&Activity);
    static const SamplerV3::Kernels kernels{trigger.data(), process.data(), parameters.data(),
                                            release.data(), block.data(),   activity.data()};
    return kernels;
}

void Configure256(SamplerV3::Config& config)
{
    Testing::FakeSamplerEngine::Configure(config);
    config.maxPolyphony = 256;
    config.defaultPolyphony = 256;
}

const SamplerV3::Class& Class256()
{
    static const SamplerV3::Class record(1, Strova::MakeView(L"Bench Sampler"), Strova::Key("Bench Sampler"), 1,
                                         Strova::MakeView(L"oz"), &Configure256, Strova::Key("Version2"));
    return record;
}

void BM_CoreShareOfAVoiceSample(benchmark::State& state)
{
    SamplerV3::InstallKernels(&Kernels());
    {
        Rig rig;
        rig.engine->Detach(rig.network->GetRoot().GetOwnAccess());
        rig.engine = new (Heap()) Testing::FakeSamplerEngine(*rig.network, Class256());
        rig.engine->Attach(rig.network->GetRoot().GetOwnAccess());
        rig.engine->ForceActive(true);
        rig.network->SetVariable(Zove::kSampleRate, 48000.0f);
        SamplerV3::ComponentImpl& c = rig.Component();
        Strova::Reference<DSP::Sample, false> sample(MakeSample(48000, 1));
        SamplerV3::Zone& zone = SamplerV3::Zone::Create(*c.groups.GetFirst(), *sample);
        rig.Run(kFrames);
        const u32 voices = static_cast<u32>(state.range(0));
        SamplerV3::Trigger trigger;
        for (u32 i = 0; i < voices; ++i)
            zone.CreateVoiceRt(*c.access, trigger);
        for (auto _ : state)
            rig.network->Process(kFrames);
        const double samples = static_cast<double>(state.iterations()) * voices * kFrames;
        state.SetItemsProcessed(static_cast<int64_t>(samples));
        state.counters["per_voice_sample"] =
            benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["active"] = c.voiceManager.activeCount;
    }
    SamplerV3::InstallKernels(nullptr);
}
BENCHMARK(BM_CoreShareOfAVoiceSample)->RangeMultiplier(4)->Range(1, 256)->Arg(128);
} // namespace
