// The voice-block kernel with 16 grains and every stage, beside a scalar build of the same
// lane code (one lane at a time, plain floats); the control tick's effect update beside the
// same formulas with std::exp2; and the engine's whole block at 48 kHz against real time.
#include "ferrisk/engine_impl.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/bench_ratio.h"
#include "zove/tests/legacy_fakes.h"
#include "zove/network.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using Ferrisk::EngineImpl;
using Ferrisk::VoiceBlock;
using Strova::u32;
// Both kernels render this many frames per iteration and count frames as items, so their
// throughput compares directly.
constexpr u32 kFrames = 256;

// Builds an engine on a small network, gives it a sample and settings, runs one block and then
// starts 16 grains by hand. Each benchmark that needs an engine makes its own, so they start from
// the same settings.
struct Rig
{
    Rig()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("bench"), *files)),
          library(DSP::AquireLibrary(*pool, &DSP::Sample::Create))
    {
        Testing::InstallLegacyFakes();
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        network->SetVariable(Zove::kBufferSize, kFrames);
        engine = static_cast<EngineImpl*>(Ferrisk::API::Create(*network));
        engine->Attach(network->GetRoot().GetOwnAccess());
        network->SetVariable(Zove::kSampleRate, 48000.0f);
        // Ten seconds of stereo at 44.1 kHz. At a 48 kHz output even an untransposed grain moves
        // 0.91875 frames per output frame, so its reads fall between frames and need
        // interpolating.
        sample = new (*Strova::Detail::kStandardAllocator)
            DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(L"/b.wav")), 44100.0f, 2, 441000);
        for (u32 c = 0; c < 2; ++c)
            for (u32 i = 0; i < 441000; ++i)
                sample->GetChannelPointers()[c][i] = std::sin(0.001f * float(i * (c + 1)));
        engine->ApplySample(*sample);
        // No key is pressed in this rig, so it can't rely on one to open the gate.
        engine->ApplyGateMode(false);
        auto& p = engine->GetParameters();
        // With nothing added by modulation, full density and the spacing of 0.5 used below give
        // grains of (14 + 2) * 0.5 = 8 seconds. Space at 0 gives the shortest clock spacing, 0.025
        // s or 1200 frames at 48 kHz.
        Zove::SetReal(p, Ferrisk::kDensity, 1.0f);
        Zove::SetReal(p, Ferrisk::kSpace, 0.0f);
        Zove::SetReal(p, Ferrisk::kDrive, 0.5f);
        // The grain trigger squares this mix: 0.5 becomes 0.25 wet and 0.75 dry, so both paths
        // contribute.
        Zove::SetReal(p, Ferrisk::kLofiMix, 0.5f);
        Zove::SetReal(p, Ferrisk::kFilterMix, 0.5f);
        Zove::SetReal(p, Ferrisk::kReverbMix, 0.3f);
        Zove::SetReal(p, Ferrisk::kShapeAmount, 0.5f);
        Zove::SetReal(p, Ferrisk::kFilterTone, 0.3f);
        input = new (*Strova::Detail::kStandardAllocator) Zove::EventStream();
        left.assign(kFrames, 0.0f);
        right.assign(kFrames, 0.0f);
        // A block takes the parameter changes made above. It has to run before the grains are
        // started, since a grain reads its settings once, at its start.
        Block();
        engine->triggerActive = 1;
        // The event's value of 0.5 is the grain spacing in seconds, which the trigger scales into
        // the grain length.
        for (u32 g = 0; g < 16; ++g)
            EngineImpl::Private::ProcessGrainTrigger<true>(*engine, Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, 0.5f));
        // Long grains: every lane keeps sounding through the run.
        for (u32 b = 0; b < 4; ++b)
            engine->voices.storage[b].windowStep = Ferrisk::F4(1e-9f);
    }
    ~Rig()
    {
        // Detaching needs the network's root, so it comes first. Clearing the two references here
        // lets go of the engine, then of the network, while the sample, the input and the pool
        // still exist.
        engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
    }
    void Block() { EngineImpl::Private::Block(*engine, kFrames, *input, left.data(), right.data()); }

    // The order of these members counts: the pool is created from the file system and the library
    // from the pool, and they are destroyed in reverse.
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::Object> library;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<EngineImpl, false> engine;
    Strova::Reference<DSP::Sample, false> sample;
    Strova::Reference<Zove::EventStream, false> input;
    std::vector<float> left, right;
};

// One lane of the kernel in plain floats: read, shape, lofi, state-variable high-pass, window.
struct ScalarLane
{
    const float* data;
    // A float near frame 441000 moves in steps of 1/32, too coarse for a read position, hence
    // doubles.
    double position, increment;
    float low, high, phase, step, peak, rise, fall, gainL, gainR;
    float xs, xnorm, xfb, lowDrive, lowWeight, dry, wet;
    float lphase, lstep, lheld, ldry, lwet, lgain;
    float g, bandCoef, highCoef, norm, outGain, hp, band, lowState, limit, mix;

    static float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
    // A soft limit that levels out at the value of limit. With limit 1, an input of 1 gives 0.75
    // and an input of 2 or more gives 1. It divides by limit, which therefore can't be zero.
    float Limit(float v) const
    {
        const float c = Clamp(v, -2 * limit, 2 * limit);
        return c * (1.0f - std::fabs(c) / (4 * limit));
    }
    void Render(float& l, float& r)
    {
        // Only the read is held inside the grain's range; position itself runs on, so past the end
        // the last frame is repeated.
        const double p = std::min(std::max(position, double(low)), double(high));
        const int n = int(p);
        const float t = float(p - n);
        position += increment;
        // The cubic reads frames n - 1 to n + 2, so the data has to be readable one frame before n
        // and two after it.
        const float* x = data + n - 1;
        // A cubic through the two middle frames: t = 0 gives x[1] and t = 1 gives x[2], with
        // slopes taken from the neighbours, so the curve has no corners from one frame to the
        // next.
        const float c1 = (x[2] - x[0]) * 0.5f, d = x[1] - x[2];
        const float c3 = (x[3] - x[1]) * 0.5f + d + d + c1, c2 = -(c1 + d + c3);
        float y = ((c3 * t + c2) * t + c1) * t + x[1];
        const float s = xs, u = (y - xfb * s) * xnorm;
        xs = u;
        // The low band is what the high band leaves over, so the two add up to the input.
        const float h = u - s, lo = y - h;
        // Each band bends and levels out: 1 becomes 0.9375, and 8 or more becomes 4.
        const float ch = Clamp(h, -8, 8), cl = Clamp(lo * lowDrive, -8, 8);
        y = (ch * (1 - std::fabs(ch) / 16) + cl * lowWeight * (1 - std::fabs(cl) / 16)) * wet + y * dry;
        float P = lphase + lstep;
        // A wrap takes a new value; otherwise nn equals o and the held one is repeated. With a
        // step of 0.4 and a phase starting at 1, P runs 1.4, 0.8, 1.2: the first and third frames
        // take a new value, the second repeats.
        const bool wrap = P >= 1.0f;
        lphase = wrap ? P - 1.0f : P;
        const float o = lheld, nn = wrap ? y : o;
        lheld = nn;
        y = y * ldry + (o + (nn - o) * P) * lgain * lwet;
        const float hpv = (y - bandCoef * band - highCoef * hp - lowState) * norm;
        const float b = band + g * (hp + hpv), lw = lowState + g * (band + b);
        // The old hp and band go into b and lw above, so the stored states may change only after
        // both are worked out.
        hp = hpv;
        band = Limit(b);
        lowState = Limit(lw);
        y = ((1 - mix) * y + mix * hpv * outGain) * 1.41f;
        // A finished lane stays at phase 1, where the falling side is zero. It goes silent but is
        // still computed, so the load doesn't drop.
        phase = std::min(phase + step, 1.0f);
        const float w = phase <= peak ? phase * rise : (1 - phase) * fall;
        l += gainL * w * y;
        r += gainR * w * y;
    }
};

void BM_VoiceBlocks_Ours(benchmark::State& state)
{
    Rig rig;
    EngineImpl& e = *rig.engine;
    for (auto _ : state)
    {
        // Naming the table entry with all bits set keeps the timed routine independent of what
        // SelectVoiceBlockRoutine has picked.
        EngineImpl::kVoiceBlockRoutines[0xFF](e, kFrames, rig.left.data(), rig.right.data());
        benchmark::DoNotOptimize(rig.left.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_VoiceBlocks_Scalar(benchmark::State& state)
{
    Rig rig;
    std::vector<ScalarLane> lanes;
    for (u32 b = 0; b < 4; ++b)
    {
        // The values are listed in the order of ScalarLane's fields, so the two must change
        // together. Filter and crossover states start at 0, and the lofi phase at 1, so the first
        // frame takes a value at once.
        const VoiceBlock& v = rig.engine->voices.storage[b];
        for (int j = 0; j < 4; ++j)
            lanes.push_back(ScalarLane{v.laneData[j], v.position[j], v.increment[j], v.readLow[j], v.readHigh[j],
                                       v.windowPhase[j], v.windowStep[j], v.windowPeak[j], v.windowRise[j],
                                       v.windowFall[j], v.gainLeft[j], v.gainRight[j], 0, v.crossoverNorm[j],
                                       v.crossoverFeedback[j], v.lowDrive[j], v.lowWeight[j], v.dryWeight[j],
                                       v.wetWeight[j], 1, v.lofiStep[j], 0, v.lofiDry[j], v.lofiWet[j], v.lofiGain[j],
                                       v.svfG[j], v.svfBandCoef[j], v.svfHighCoef[j], v.svfNorm[j], v.svfOutGain[j], 0,
                                       0, 0, v.svfLimit[j], v.filterMix[j]});
    }
    for (auto _ : state)
    {
        for (u32 i = 0; i < kFrames; ++i)
        {
            float l = 0, r = 0;
            for (ScalarLane& lane : lanes)
                lane.Render(l, r);
            rig.left[i] = l;
            rig.right[i] = r;
        }
        benchmark::DoNotOptimize(rig.left.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// The engine's whole block: clock, grains, 16 lanes, shape, lofi, filter, gain, limiter,
// reverb, tone and meter at 48 kHz; "x_realtime" is how many times faster than real time it runs.
void BM_EngineBlock(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
    {
        rig.Block();
        // The clock can start grains inside the block, with their own step, and the trigger
        // hurries the oldest grain once 15 are sounding. Writing the tiny step again keeps the
        // lanes from running out between iterations.
        for (u32 b = 0; b < 4; ++b)
            rig.engine->voices.storage[b].windowStep = Ferrisk::F4(1e-9f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    // Seconds of sound rendered per second: how many times faster than real time.
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * kFrames / 48000.0,
                                                      benchmark::Counter::kIsRate);
    // Read once after the run, this shows whether the load was still there at the end.
    state.counters["grains"] = rig.engine->voices.activeCount;
}
} // namespace

// UpdateEffects once per control tick with the modulated values moving, beside the same
// formulas with std::exp2 (shape drive, limiter times, shelf, reverb lines, decay, tone).
void BM_UpdateEffects_Ours(benchmark::State& state)
{
    Rig rig;
    EngineImpl& e = *rig.engine;
    const Zove::Param::Allocation& storage = e.GetParameters().GetStorage();
    float x = 0.0f;
    for (auto _ : state)
    {
        // The sweep keeps the inputs changing from one tick to the next; once x has passed 0.9 it
        // starts again at 0.
        x = x > 0.9f ? 0.0f : x + 0.01f;
        storage.SetValueMT(Ferrisk::kShapeAmount, DSP::Integral32(x));
        storage.SetValueMT(Ferrisk::kSize, DSP::Integral32(x));
        // Called directly rather than through OnControlClock, so the modulators' tick is not part
        // of the time.
        EngineImpl::Private::UpdateEffects(e);
        benchmark::DoNotOptimize(e.shapeDrive.target);
    }
}

struct Exp2Targets
{
    float drive, factor, coefficient, corner, shelf;
    float line[4], g, decay, toneHz, tan, norm, mix[4];
};
void EffectsWithStdExp2(float s, float c, float x, float y, float z, float m, float rate, Exp2Targets& t)
{
    const float log2Hundredth = std::log2(0.01f), log2Shelf = std::log2(1.05925f);
    // s = 1 gives a factor of 15.85, or 24 dB.
    t.drive = std::exp2(3.9863613f * s);
    // A factor per frame that falls to 0.01 after the given number of frames: 4800 at 48 kHz, or
    // 100 ms. The floor of 1 keeps the divisor away from zero.
    t.factor = std::exp2(log2Hundredth / std::max(rate * 0.1f, 1.0f));
    t.coefficient = 1.0f - std::exp2(log2Hundredth / std::max(rate * 0.00025f * std::exp2(5.3f), 1.0f));
    // A is the square root of the gain: c = 1 makes A * A about 7.94, or 18 dB, and c = 0 leaves A
    // at 1 and the shelf at 0.
    const float A = std::exp2(18.0f * c * log2Shelf);
    t.corner = A * 1046.5f;
    t.shelf = A * A - 1.0f;
    // Two bent versions of x with fixed ends: q runs from 0 to 1 and u from 1 to 0. At x = 0.5
    // they are 0.325 and 0.375.
    const float q = x + 0.7f * (x * x - x), u1 = 1.0f - x, u = x * (u1 - u1 * u1) + u1 * u1;
    t.line[0] = 0.9f - 0.5f * q * q;
    t.line[1] = rate * (0.00025f + 2.0f * x * (0.00075f - 0.0005f * x));
    t.line[2] = rate / (440.0f * std::exp2(2.3333335f * u - 4.5833335f));
    t.line[3] = rate / (440.0f * std::exp2(0.083333336f * (28.0f * u + 2.0f * x) - 4.5f));
    t.g = 0.25f * u1 * u1 * u1 * u1 - 0.55f;
    t.decay = rate / (440.0f * std::exp2(-8.0f * y * (2.0f - y) * q - 5.75f));
    const float A2 = std::exp2(12.0f * z * log2Shelf);
    t.toneHz = 440.0f * std::exp2(0.25f) * A2;
    const float w = t.toneHz * 3.14159f / rate;
    // The first three terms of the series for the tangent, with 2/15 written as 1/7.5. They suit
    // small w; with the values used here it is about 0.037.
    t.tan = w + w * w * w * (1.0f / 3.0f + w * w / 7.5f);
    t.norm = 1.0f / (1.0f + t.tan);
    t.mix[0] = A2 * A2 - 1.0f;
    // Scales a boost back down and leaves a cut alone, since the divisor is never below 1.
    t.mix[1] = 1.0f / std::max(A2 * A2, 1.0f);
    t.mix[2] = 1.0f - m * m;
    t.mix[3] = m * (2.0f - m);
}
void BM_UpdateEffects_StdExp2(benchmark::State& state)
{
    Exp2Targets t{};
    float x = 0.0f;
    for (auto _ : state)
    {
        x = x > 0.9f ? 0.0f : x + 0.01f;
        // x goes in twice because the engine's own run moves both the shape amount and the size.
        EffectsWithStdExp2(x, 0.2f, x, 0.5f, 0.1f, 0.3f, 48000.0f, t);
        benchmark::DoNotOptimize(t);
    }
}

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    // The argument only labels the runs; the benchmark bodies use kFrames and don't read it.
    const long n = kFrames;
    Testing::Alternate({{"VoiceBlocks_Ours", &BM_VoiceBlocks_Ours, {n}},
                        {"VoiceBlocks_Scalar", &BM_VoiceBlocks_Scalar, {n}},
                        {"UpdateEffects_Ours", &BM_UpdateEffects_Ours, {1}},
                        {"UpdateEffects_StdExp2", &BM_UpdateEffects_StdExp2, {1}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    // The whole block has no second implementation to set it against, so it stays out of the
    // pairs.
    benchmark::RegisterBenchmark("EngineBlock", &BM_EngineBlock)->Unit(benchmark::kMicrosecond);
    return Testing::RunWithRatios(argc, argv);
}
