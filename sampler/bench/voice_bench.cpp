// What one voice of the older sampler core costs.
//
// - Voice_Ours/N beside Voice_FluidSynth/N: the whole voice (the component's block entry with its
//   activity pass, the group render and the block render) against FluidSynth's voice loop, both
//   at 48 kHz in 256-frame buffers on one core, N voices of the build's noise looped over its
//   last half, spread over +-12 semitones (FluidSynth plays it from the SoundFont the build
//   writes). After the ratio table: ns per voice-sample, (time(N) - time(0)) /
//   (N x frames) from the medians, for both, their ratio, and the 8 ns goal.
// - BlockKernel_Ours/V beside BlockKernel_Scalar/V: the block render alone (32 frames, four
//   lanes; V 0 one-shot, 4 loop) against a plain scalar loop doing the same work lane by lane.
// - NoteOn_Ours/V (trigger variant V, 0 or 255, polyphony 32, so every start past the 32nd
//   steals) beside fluid_synth_noteon; NoteOff_Ours beside fluid_synth_noteoff, 32 held notes.
// - GroupRender_Ours: the group render's share per voice-sample (block renders that do nothing;
//   variants 0, 5, 255; 4 to 256 voices) against its 3 ns budget.
//
// Round counts and times: TESSALINE_BENCH_ROUNDS (5), TESSALINE_BENCH_SECONDS (2).
#include "sampler/kernels.h"
#include "sampler/tests/support.h"
#include "sampler_v3/bench/fluid_peer.h"
#include "sampler_v3/bench/ours.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace SamplerV2Test;
using VoiceBench::FluidPeer;
using VoiceBench::KeyOf;
using VoiceBench::kFrames;
using VoiceBench::kRate;
using F4 = Strova::Vec::F4;
constexpr double kGoalNs = 8.0;
constexpr double kGroupBudgetNs = 3.0;

void Wide(Sampler::Config& config)
{
    Testing::FakeSlicerEngine::Configure(config);
    config.maxPolyphony = 1024;
}

// Nanoseconds a timed loop took, for counters that name their unit.
class Stopwatch
{
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    double Ns() const
    {
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

// The build's noise (the PCM the peer's SoundFont holds) as a mono sample.
DSP::Sample* MakeNoise()
{
    const std::vector<float> noise = VoiceBench::Detail::ReadNoise();
    DSP::Sample* s = MakeSample(static_cast<u32>(noise.size()), 1, 44100.0f);
    std::copy(noise.begin(), noise.end(), s->GetChannel(0));
    return s;
}

// Our engine as the peer is driven: notes on one group, buffers through the block entry. The
// narrow class holds 32 voices, so that starts past the 32nd steal.
template <void (*kConfigure)(Sampler::Config&) = &Wide> class OursVoices
{
public:
    explicit OursVoices(u32 polyphony = 1024)
    {
        rig.network->SetVariable(Zove::kSampleRate, DSP::Integral32(static_cast<float>(kRate)));
        c.SetPolyphony(polyphony);
        rig.Run();
        loop.EnableLoop(true);
        loop.SetLoop(22050, 22050);
        driver.Bind(g, 0, 0, 0);
    }
    void NoteOn(int i)
    {
        Sampler::Trigger t;
        t.pitch = static_cast<float>(KeyOf(i) - 60);
        g.CreateVoice(*g.access, static_cast<u16>(i), loop, t);
    }
    void Render() { driver.Process(kFrames); }
    int GetVoices() const { return static_cast<int>(c.voices.activeCount); }
    const float* GetLeft() const { return driver.streams[0]->left; }

    EngineRig<kConfigure> rig;
    Sampler::ComponentImpl& c = rig.Component();
    Sampler::GroupImpl& g = rig.GroupAt(0);
    Strova::Reference<DSP::Sample, false> sample{MakeNoise()};
    Sampler::SampleRef loop{*sample};
    BlockDriver driver{c, 1, kFrames};
};

template <class Engine> void Voices(benchmark::State& state, Engine& engine)
{
    const int notes = static_cast<int>(state.range(0));
    for (int i = 0; i < notes; ++i)
        engine.NoteOn(i);
    engine.Render();
    if (engine.GetVoices() != notes)
    {
        state.SkipWithError(("active voices " + std::to_string(engine.GetVoices())).c_str());
        return;
    }
    for (auto _ : state)
    {
        engine.Render();
        benchmark::DoNotOptimize(engine.GetLeft()[0]);
    }
    state.counters["voices"] = engine.GetVoices();
}
using Narrow = OursVoices<&Testing::FakeSlicerEngine::Configure>;

void Voice_Ours(benchmark::State& state)
{
    OursVoices<> engine;
    Voices(state, engine);
}
void Voice_FluidSynth(benchmark::State& state)
{
    FluidPeer engine(VoiceBench::kPlain);
    Voices(state, engine);
}

// ---- the block render alone ----

struct BlockRig
{
    BlockRig()
    {
        c.SetSampleRate(static_cast<float>(kRate));
        rig.Run();
        const double starts[4] = {1000.3, 5000.7, 9000.1, 20000.9};
        const double steps[4] = {0.91875, 1.37, 0.5, 1.83};
        for (u32 l = 0; l < 4; ++l)
        {
            const int j = static_cast<int>(l);
            DSP::SamplePlayerV4& p = b.player;
            p.dataLeft[l] = p.dataRight[l] = sample->GetChannel(0);
            p.lower[l] = 0.0f;
            p.upper[l] = 44099.0f;
            p.forward[l] = 0xFFFFFFFFu;
            p.position[l] = starts[l];
            p.increment[l] = steps[l];
            b.loopStart.Set(j, 22050.0f);
            b.modulatedLoopLength.Set(j, 22050.0f);
            b.loopEnd.Set(j, 44099.0f);
            b.loopMask[l] = -1;
            b.ampEnvParams.attackIncrement.Set(j, 0.001f);
            b.ampEnvParams.holdEnd.Set(j, 1.0f);
            b.ampEnv.phase.Set(j, 0.0f);
            b.ampEnv.multiplier.Set(j, 0.9999f);
            b.ampEnv.factor.Set(j, 1.0f);
            b.ampEnv.range.Set(j, 0.5f);
            b.ampEnv.target.Set(j, 0.5f);
            b.laneLeftGain.Set(j, 0.8f);
            b.laneRightGain.Set(j, 0.6f);
        }
    }
    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    Sampler::GroupImpl& g = rig.GroupAt(0);
    Sampler::VoiceBlock& b = c.voices.blocks[0];
    Strova::Reference<DSP::Sample, false> sample{MakeNoise()};
    float left[32] = {}, right[32] = {};
};

void BlockKernel_Ours(benchmark::State& state)
{
    BlockRig r;
    const Sampler::Kernels::Block kernel = Sampler::OwnKernels().block[state.range(0)];
    for (auto _ : state)
    {
        Sampler::BufferInfo info{F4(2.0f), r.c.effectScratch, r.left, r.right, r.left, r.right, r.left, r.right};
        kernel(r.g, r.b, info, 32);
        // Keep the lanes inside their sample.
        for (u32 l = 0; l < 4; ++l)
            if (r.b.player.position[l] > 40000.0) r.b.player.position[l] -= 30000.0;
        benchmark::DoNotOptimize(r.left[31]);
    }
    state.SetItemsProcessed(state.iterations() * 32 * 4);
}

// The same work written plainly, lane by lane and frame by frame.
template <bool kLoop> void ScalarBlock(Sampler::VoiceBlock& b, float* left, float* right, u32 frames)
{
    DSP::SamplePlayerV4& p = b.player;
    for (u32 l = 0; l < 4; ++l)
    {
        const int j = static_cast<int>(l);
        const float* data = p.dataLeft[l];
        double position = p.position[l];
        float phase = b.ampEnv.phase[j], factor = b.ampEnv.factor[j];
        const float rate = b.ampEnvParams.attackIncrement[j], hold = b.ampEnvParams.holdEnd[j];
        const float multiplier = b.ampEnv.multiplier[j], range = b.ampEnv.range[j], target = b.ampEnv.target[j];
        const float loopStart = b.loopStart[j], loopEnd = b.loopEnd[j], length = b.modulatedLoopLength[j];
        const float gl = b.laneLeftGain[j], gr = b.laneRightGain[j];
        for (u32 n = 0; n < frames; ++n)
        {
            const float x = std::min(std::max(static_cast<float>(position), p.lower[l]), p.upper[l]);
            const int i = static_cast<int>(x);
            const float f = x - static_cast<float>(i);
            const float ym1 = data[i - 1], y0 = data[i], y1 = data[i + 1], y2 = data[i + 2];
            const float c = (y1 - ym1) * 0.5f, v = y0 - y1, w = c + v, a = w + v + (y2 - y0) * 0.5f, bb = w + a;
            const float s = (((a * f) - bb) * f + c) * f + y0;
            position += p.increment[l];
            if (kLoop)
            {
                const float np = static_cast<float>(position);
                if (np > loopEnd) position = loopStart + std::fmod(np - loopStart, length);
            }
            phase += rate;
            if (hold <= phase) factor *= multiplier;
            const float level = std::min(phase, 1.0f) * (factor * range + target);
            left[n] += s * level * gl;
            right[n] += s * level * gr;
        }
        p.position[l] = position;
        b.ampEnv.phase.Set(j, phase);
        b.ampEnv.factor.Set(j, factor);
    }
}

void BlockKernel_Scalar(benchmark::State& state)
{
    BlockRig r;
    const bool loop = state.range(0) == 4;
    for (auto _ : state)
    {
        if (loop)
            ScalarBlock<true>(r.b, r.left, r.right, 32);
        else
            ScalarBlock<false>(r.b, r.left, r.right, 32);
        for (u32 l = 0; l < 4; ++l)
            if (r.b.player.position[l] > 40000.0) r.b.player.position[l] -= 30000.0;
        benchmark::DoNotOptimize(r.left[31]);
    }
    state.SetItemsProcessed(state.iterations() * 32 * 4);
}

// ---- note-on and note-off ----

void NoteOn_Ours(benchmark::State& state)
{
    Narrow engine(32);
    Sampler::GroupImpl& g = engine.g;
    g.flags.triggerA = static_cast<u8>(state.range(0));
    g.flags.triggerB = 0;
    g.flags.modEnvsUsed = g.flags.lfosUsed = 2;
    g.Rebind(false);
    int i = 0;
    for (auto _ : state)
        engine.NoteOn(i++ % 1600);
}
void NoteOn_FluidSynth(benchmark::State& state)
{
    FluidPeer engine(VoiceBench::kPlain, 32);
    int i = 0;
    for (auto _ : state)
        engine.NoteOn(i++ % 1600);
}

// 32 notes held, then released one after another (the note-ons untimed).
template <class Engine, class Release> void Releases(benchmark::State& state, Engine& engine, Release release)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < 32; ++i)
            engine.NoteOn(i);
        state.ResumeTiming();
        for (int i = 0; i < 32; ++i)
            release(i);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
void NoteOff_Ours(benchmark::State& state)
{
    Narrow engine(32);
    Sampler::GroupImpl& g = engine.g;
    Releases(state, engine, [&](int i) { g.ReleaseVoices(*g.access, static_cast<u16>(i)); });
}
void NoteOff_FluidSynth(benchmark::State& state)
{
    FluidPeer engine(VoiceBench::kPlain, 32);
    Releases(state, engine, [&](int i) { engine.NoteOff(i); });
}

// ---- the group render's share ----

void Nothing(Sampler::GroupImpl&, Sampler::VoiceBlock& block, Sampler::BufferInfo&, u32 frames)
{
    benchmark::DoNotOptimize(block.stepPhase);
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
    constexpr u32 kSpan = 64;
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
                b.modEnvParams[j].attackIncrement = F4(0.001f);
        }
        const Sampler::Kernels::Render render = Sampler::GetKernels().render[state.range(0)];
        static float out[6][kSpan];
        const Sampler::BufferInfo info{F4(2.0f), c.effectScratch, out[0], out[1], out[2], out[3], out[4], out[5]};
        const Stopwatch watch;
        for (auto _ : state)
        {
            render(g, info, kSpan);
            // Keep the section's work on every call: the settling variants clear their bits.
            g.processB = static_cast<u8>(state.range(0) & 7);
        }
        const double ns = watch.Ns() / (static_cast<double>(state.iterations()) * kSpan * voices);
        state.counters["ns_per_voice_sample"] = ns;
        state.counters["budget_share"] = ns / kGroupBudgetNs;
    }
    Sampler::InstallKernels(nullptr);
}

// ---- report ----

// After the ratio table: ns per voice-sample of both whole voices, their ratio and the goal.
class VoiceReporter : public Testing::RatioReporter
{
public:
    void Finalize() override
    {
        RatioReporter::Finalize();
        std::printf("\n%-8s %16s %18s %8s %10s\n", "N", "ours ns/v-sample", "FluidSynth ns/v-s", "ratio", "under 8 ns");
        for (long notes : kNotes)
        {
            const double ours = PerVoiceSample("Voice_Ours", notes), peer = PerVoiceSample("Voice_FluidSynth", notes);
            // A count the filter left out (or that failed) on either side has no row.
            if (std::isnan(ours) || std::isnan(peer)) continue;
            std::printf("%-8ld %16.2f %18.2f %8.2f %10s\n", notes, ours, peer, peer > 0 ? ours / peer : 0.0,
                        ours < kGoalNs ? "yes" : "no");
        }
    }
    static constexpr long kNotes[] = {0, 4, 16, 64, 256};

private:
    // NaN unless both N voices and none were timed.
    double PerVoiceSample(const std::string& name, long notes) const
    {
        const double with = MedianOf(name + "/" + std::to_string(notes)), without = MedianOf(name + "/0");
        if (notes == 0 || with <= 0 || without <= 0) return std::nan("");
        return (with - without) / (static_cast<double>(notes) * kFrames);
    }
};

double Seconds(const char* variable, double fallback)
{
    const char* text = std::getenv(variable);
    const double value = text ? std::atof(text) : 0.0;
    return value > 0 ? value : fallback;
}

void Register()
{
    const double measured = Seconds("TESSALINE_BENCH_SECONDS", 2.0);
    std::vector<Testing::Case> voices;
    for (long notes : VoiceReporter::kNotes)
    {
        voices.push_back({"Voice_Ours", &Voice_Ours, {notes}});
        voices.push_back({"Voice_FluidSynth", &Voice_FluidSynth, {notes}});
    }
    Testing::Alternate(voices, [&](benchmark::internal::Benchmark* b)
                       { b->MinWarmUpTime(0.2)->MinTime(measured)->Unit(benchmark::kNanosecond); });
    Testing::Alternate({{"BlockKernel_Ours", &BlockKernel_Ours, {0}},
                        {"BlockKernel_Scalar", &BlockKernel_Scalar, {0}},
                        {"BlockKernel_Ours", &BlockKernel_Ours, {4}},
                        {"BlockKernel_Scalar", &BlockKernel_Scalar, {4}},
                        {"NoteOn_Ours", &NoteOn_Ours, {0}},
                        {"NoteOn_FluidSynth", &NoteOn_FluidSynth, {0}},
                        {"NoteOn_Ours", &NoteOn_Ours, {255}},
                        {"NoteOn_FluidSynth", &NoteOn_FluidSynth, {255}},
                        {"NoteOff_Ours", &NoteOff_Ours, {32}},
                        {"NoteOff_FluidSynth", &NoteOff_FluidSynth, {32}}},
                       [&](benchmark::internal::Benchmark* b) { b->MinTime(measured / 4)->Unit(benchmark::kNanosecond); });
    for (long variant : {0L, 5L, 255L})
        for (long n : {4L, 16L, 64L, 256L})
            benchmark::RegisterBenchmark("GroupRender_Ours", &GroupRender_Ours)->Args({variant, n});
}

// Both engines sound before anything is timed.
bool Sane()
{
    OursVoices<> ours;
    FluidPeer peer(VoiceBench::kPlain);
    for (int i = 0; i < 16; ++i)
    {
        ours.NoteOn(i);
        peer.NoteOn(i);
    }
    double a = 0, b = 0;
    for (int n = 0; n < 20; ++n)
    {
        ours.Render();
        peer.Render();
        for (int i = 0; i < kFrames; ++i)
        {
            a += std::fabs(ours.GetLeft()[i]);
            b += std::fabs(peer.GetLeft()[i]);
        }
    }
    std::printf("sanity: mean level ours %.4f, FluidSynth %.4f\n", a / (20.0 * kFrames), b / (20.0 * kFrames));
    return a > 0 && b > 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (!Sane())
    {
        std::fprintf(stderr, "an engine is silent\n");
        return 1;
    }
    Register();
    return Testing::RunWithRatios<VoiceReporter>(argc, argv);
}
