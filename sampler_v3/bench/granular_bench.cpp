// Granular voices beside standard voices of the same stereo sample, per voice-sample: N voices
// (four lanes per voice block) render 64-frame spans. "Ours" is the granular engine's stereo
// render (grain clock, trigger dispatch, four interpolated reads, windows and the width mix);
// "Standard" is what a standard voice reads of the sample: the block's reader, both channels,
// through the same interpolation. Envelopes and routing, alike for both, are left out. The
// table ends with the ratio granular / standard.
#include "sampler_v3/engine_granular.h"
#include "sampler_v3/tests/engine_support.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace SamplerTest;
using SamplerV3::Granular;
constexpr u32 kFrames = 64;
constexpr u32 kSampleFrames = 480000;

struct Voices
{
    explicit Voices(u32 count) : rig(Granular::kKey), sample(MakeSample(kSampleFrames, 2))
    {
        for (u32 i = 0; i < kSampleFrames; ++i)
        {
            sample->GetChannel(0)[i] = static_cast<float>(i % 97) * 0.01f;
            sample->GetChannel(1)[i] = static_cast<float>(i % 89) * -0.01f;
        }
        zone = &rig.AddZone(*sample);
        blocks = (count + 3) / 4;
        standard.resize(2 * blocks);
        for (u32 b = 0; b < blocks; ++b)
            Restart(b);
    }
    void Restart(u32 b)
    {
        const float params[3] = {0.5f, 0.3f, 0.0f};
        for (u32 lane = 0; lane < 4; ++lane)
            rig.Start(lane, *zone, 1000.0 + 37.0 * lane, kSampleFrames - 1000, 1.1f, params, b);
        // A standard voice's reading of both channels: one reader per channel.
        for (u32 side = 0; side < 2; ++side)
        {
            DSP::SamplePlayerV4& reader = standard[2 * b + side];
            for (u32 lane = 0; lane < 4; ++lane)
            {
                reader.dataLeft[lane] = reader.dataRight[lane] = sample->GetChannel(side);
                reader.lower[lane] = 0.0f;
                reader.upper[lane] = static_cast<float>(kSampleFrames - 1);
                reader.increment[lane] = 1.1 * 44100.0 / 48000.0;
                reader.position[lane] = 1000.0 + 37.0 * lane;
            }
        }
    }

    EngineRig rig;
    Strova::Reference<DSP::Sample, false> sample;
    SamplerV3::ZoneImpl* zone = nullptr;
    u32 blocks = 0;
    std::vector<DSP::SamplePlayerV4> standard;
    std::vector<SamplerV3::VoiceBlockX::StereoF4> out = std::vector<SamplerV3::VoiceBlockX::StereoF4>(kFrames);
};

void Count(benchmark::State& state, u32 voices)
{
    const double samples = static_cast<double>(state.iterations()) * voices * kFrames;
    state.counters["per_voice_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Grains_Ours(benchmark::State& state)
{
    Voices v(static_cast<u32>(state.range(0)));
    for (auto _ : state)
        for (u32 b = 0; b < v.blocks; ++b)
        {
            SamplerV3::VoiceBlockX& element = v.rig.Element(b);
            if (element.processStereo(element, kFrames, v.out.data()).Mask() == 0) v.Restart(b);
            benchmark::DoNotOptimize(v.out.data());
        }
    Count(state, v.blocks * 4);
}

void Grains_Standard(benchmark::State& state)
{
    Voices v(static_cast<u32>(state.range(0)));
    for (auto _ : state)
        for (u32 b = 0; b < v.blocks; ++b)
        {
            DSP::SamplePlayerV4& left = v.standard[2 * b];
            DSP::SamplePlayerV4& right = v.standard[2 * b + 1];
            if (left.position[0] > kSampleFrames - 2000) v.Restart(b);
            for (u32 i = 0; i < kFrames; ++i)
            {
                v.out[i].left = Granular::VoiceBlockX::Read(left);
                v.out[i].right = Granular::VoiceBlockX::Read(right);
            }
            benchmark::DoNotOptimize(v.out.data());
        }
    Count(state, v.blocks * 4);
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<Testing::Case> cases;
    for (long voices : {4L, 32L, 128L})
    {
        cases.push_back({"Grains_Ours", &Grains_Ours, {voices}});
        cases.push_back({"Grains_Standard", &Grains_Standard, {voices}});
    }
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
