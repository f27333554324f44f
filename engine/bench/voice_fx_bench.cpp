// Voice effects per voice and sample: four voices of one block against the same four voices
// through libavfilter, libsox or a plain scalar loop.
#include "engine/voice_fx/chorus.h"
#include "engine/voice_fx/degraders.h"
#include "engine/voice_fx/filters.h"
#include "engine/voice_fx/frequency_shifter.h"
#include "testing/avfilter_peer.h"
#include "testing/bench_ratio.h"
#include "testing/sox_peer.h"

#include <cmath>
#include <memory>
#include <type_traits>
#include <random>

using namespace Tessaline::Engine::VoiceFX;

namespace
{
// libavfilter in place over planar channels.
struct Lavfi
{
    Lavfi(const std::string& filter, int channels, int rate) : peer(filter, 1, rate, channels) {}
    // The same planes serve as input and output, which gives the in-place form that PeerRun calls.
    void Process(float* const* planes, int frames) { peer.Process(planes, frames, planes); }
    Testing::AvFilterPeer peer;
};
constexpr int kFrames = 1024;
// One voice per lane of an F4. Input's constructor spells out planes 0 to 7, so this number can't
// change alone.
constexpr int kVoices = 4;
constexpr float kRate = 44100.0f;

// Four voices of noise, as lanes and as planes.
struct Input
{
    // The fixed seed gives every benchmark the same noise on each run. Mono runs use planes 0 to
    // 3; planes 4 to 7 are the second channels of the stereo voices.
    Input()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (int c = 0; c < 2 * kVoices; ++c)
            for (int i = 0; i < kFrames; ++i)
                planes[c][i] = noise(random);
        for (int i = 0; i < kFrames; ++i)
        {
            lanes[i] = F4(planes[0][i], planes[1][i], planes[2][i], planes[3][i]);
            // Voice v has planes v and v + 4, so lane 1 of a pair holds planes 1 and 5.
            pairs[i] = {lanes[i], F4(planes[4][i], planes[5][i], planes[6][i], planes[7][i])};
        }
    }
    float planes[2 * kVoices][kFrames];
    F4 lanes[kFrames];
    DSP::Stereo<F4> pairs[kFrames];
};
// Built on the first call and shared by all benchmarks. It is const because each of them works on
// a copy.
const Input& In()
{
    static const Input input;
    return input;
}

// An item is one sample of one channel: 1000 iterations over 4 channels count 4,096,000. Both
// sides of a comparison must pass the same channel count, or their item rates don't compare.
void Count(benchmark::State& state, int channels = kVoices)
{
    state.SetItemsProcessed(state.iterations() * channels * kFrames);
}

// Runs a voice-effect type on one block of four voices; params are A and B.
template <class T, class Run> void Ours(benchmark::State& state, float a, float b, Run run)
{
    // Some effect types take a second constructor argument and others only the rate; the branch is
    // chosen at compile time, so each type needs just one of the two constructors.
    auto made = [] {
        if constexpr (std::is_constructible_v<T, float, Strova::u32>)
            return new T(kRate, 0);
        else
            return new T(kRate);
    };
    std::unique_ptr<T> owner(made());
    T& fx = *owner;
    const float params[2] = {a, b};
    // Key and both modulations are zero in all four lanes, so params alone sets the effect.
    const V4 key = F4(0.0f).v, mods[2] = {F4(0.0f).v, F4(0.0f).v};
    std::vector<F4> x(kFrames);
    std::vector<DSP::Stereo<F4>> s(kFrames);
    for (auto _ : state)
    {
        // The effects write in place. Without fresh input each iteration would process the
        // previous one's output, and the signal would drift away from the shared noise.
        std::copy(In().lanes, In().lanes + kFrames, x.begin());
        std::copy(In().pairs, In().pairs + kFrames, s.begin());
        // The casts need F4 to have the size and layout of the V4 it wraps, and the stereo pair to
        // match StereoV4 likewise.
        run(fx, key, params, mods, reinterpret_cast<V4*>(x.data()), reinterpret_cast<StereoV4*>(s.data()));
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(s.data());
    }
}

// Works for up to 2 * kVoices channels, the number of planes in the shared input. The peer is
// built by the caller, so its set-up stays outside the timed loop.
template <class Peer> void PeerRun(benchmark::State& state, Peer& peer, int channels)
{
    std::vector<std::vector<float>> work(channels, std::vector<float>(kFrames));
    // These pointers stay valid through the run because the work buffers are never resized.
    std::vector<float*> planes(channels);
    for (int c = 0; c < channels; ++c)
        planes[c] = work[c].data();
    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            std::copy(In().planes[c], In().planes[c] + kFrames, work[c].begin());
        peer.Process(planes.data(), kFrames);
        benchmark::DoNotOptimize(planes.data());
    }
}

// A mono type's block: its Update (the plain member where key tracking chooses) and its frames.
template <class T> void OursMono(benchmark::State& state, float a, float b)
{
    Ours<T>(state, a, b, [](T& fx, const V4& k, const float* p, const V4* m, V4* x, StereoV4*) {
        // Update is called with false where it is a template on a bool, and plainly otherwise. The
        // branch not taken is discarded, so T needs only one form.
        if constexpr (requires { fx.template Update<false>(k, p, m); })
            fx.template Update<false>(k, p, m);
        else
            fx.Update(k, p, m);
        // Mono wins where a type has both Mono and ProcessMono.
        if constexpr (requires { fx.Mono(x, kFrames); })
            fx.Mono(x, kFrames);
        else
            fx.ProcessMono(x, kFrames);
    });
    Count(state);
}

void VoiceSVF_Ours(benchmark::State& state) { OursMono<SVF<kLowPass>>(state, 0.5f, 0.0f); }
void VoiceLadder_Ours(benchmark::State& state) { OursMono<Ladder<kLowPass>>(state, 0.5f, 0.0f); }

// The cookbook low-pass biquad, one voice at a time.
void Biquad(benchmark::State& state)
{
    // With Q = 0.5 the divisor is 1, so alpha is just sin(w). Here w is about 0.1183, which gives
    // a0 = 1.118, b0 = 0.00313, a1 = -1.776 and a2 = 0.789 after division, and a gain of 1 at zero
    // frequency.
    const double w = 2.0 * M_PI * 830.6 / kRate, alpha = std::sin(w) / (2.0 * 0.5), cw = std::cos(w);
    const float a0 = float(1.0 + alpha), b0 = float((1.0 - cw) / 2.0) / a0, b1 = float(1.0 - cw) / a0, b2 = b0;
    const float a1 = float(-2.0 * cw) / a0, a2 = float(1.0 - alpha) / a0;
    std::vector<float> x(kFrames);
    // Two state values per voice, kept outside the timed loop so that each block continues the
    // voice's last one.
    float z[kVoices][2] = {};
    for (auto _ : state)
    {
        for (int v = 0; v < kVoices; ++v)
        {
            std::copy(In().planes[v], In().planes[v] + kFrames, x.begin());
            float z1 = z[v][0], z2 = z[v][1];
            for (int i = 0; i < kFrames; ++i)
            {
                const float in = x[i], y = b0 * in + z1;
                // Transposed direct form II: z1 needs the old z2, so it must be updated first.
                z1 = b1 * in - a1 * y + z2;
                z2 = b2 * in - a2 * y;
                x[i] = y;
            }
            z[v][0] = z1;
            z[v][1] = z2;
            benchmark::DoNotOptimize(x.data());
        }
    }
    Count(state);
}
// Both names run the identical loop, which serves as the scalar reference for the SVF and for the
// ladder.
void VoiceSVF_Biquad(benchmark::State& state) { Biquad(state); }
void VoiceLadder_Biquad(benchmark::State& state) { Biquad(state); }

void Lowpass(benchmark::State& state)
{
    // The same 830.6 Hz and Q of 0.5 as in Biquad; change them together to keep the two references
    // alike.
    Lavfi peer("lowpass=f=830.6:t=q:w=0.5", kVoices, int(kRate));
    PeerRun(state, peer, kVoices);
    Count(state);
}
void VoiceSVF_Lavfi(benchmark::State& state) { Lowpass(state); }
void VoiceLadder_Lavfi(benchmark::State& state) { Lowpass(state); }

void VoiceShifter_Ours(benchmark::State& state) { OursMono<FrequencyShifter>(state, 0.5f, 1.0f); }
void VoiceShifter_Lavfi(benchmark::State& state)
{
    Lavfi peer("afreqshift=shift=92.5", kVoices, int(kRate));
    PeerRun(state, peer, kVoices);
    Count(state);
}

void VoiceSampleRate_Ours(benchmark::State& state) { OursMono<SampleRate>(state, 0.5f, 1.0f); }
void VoiceSampleRate_Lavfi(benchmark::State& state)
{
    // samples=21 holds each value for 21 samples, an effective rate of 44100 / 21 = 2100 Hz, while
    // 32 bits keep the amplitude steps fine.
    Lavfi peer("acrusher=samples=21:bits=32:mix=1", kVoices, int(kRate));
    PeerRun(state, peer, kVoices);
    Count(state);
}

void VoiceBitDepth_Ours(benchmark::State& state) { OursMono<BitDepth>(state, 0.75f, 1.0f); }
void VoiceBitDepth_Lavfi(benchmark::State& state)
{
    // The reverse of the sample-rate case: coarse 4-bit steps, and samples=1 so that no sample is
    // held.
    Lavfi peer("acrusher=bits=4:mix=1:samples=1", kVoices, int(kRate));
    PeerRun(state, peer, kVoices);
    Count(state);
}

// Stereo voices: eight channels for four voices.
void VoiceChorus_Ours(benchmark::State& state)
{
    // Only the stereo buffer is processed here; the mono lanes are passed in but left unused.
    Ours<Chorus>(state, 0.25f, 0.5f, [](auto& fx, const V4& k, const float* p, const V4* m, V4*, StereoV4* s) {
        fx.template Update<false>(k, p, m);
        fx.template Stereo<false>(s, kFrames);
    });
    Count(state, 2 * kVoices);
}
void VoiceChorus_Sox(benchmark::State& state)
{
    // Eight channels, two per voice, to match the eight that Count is given on both sides.
    Testing::SoxPeer peer("chorus", {"0.7", "0.9", "55", "0.4", "0.25", "2", "-s"}, 2 * kVoices, kRate);
    PeerRun(state, peer, 2 * kVoices);
    Count(state, 2 * kVoices);
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    // No BENCHMARK macro registers these functions, so a new one runs only once it is listed here.
    Testing::Alternate({{"VoiceSVF_Ours", &VoiceSVF_Ours, {kFrames}},
                        {"VoiceSVF_Biquad", &VoiceSVF_Biquad, {kFrames}},
                        {"VoiceSVF_Lavfi", &VoiceSVF_Lavfi, {kFrames}},
                        {"VoiceLadder_Ours", &VoiceLadder_Ours, {kFrames}},
                        {"VoiceLadder_Biquad", &VoiceLadder_Biquad, {kFrames}},
                        {"VoiceLadder_Lavfi", &VoiceLadder_Lavfi, {kFrames}},
                        {"VoiceShifter_Ours", &VoiceShifter_Ours, {kFrames}},
                        {"VoiceShifter_Lavfi", &VoiceShifter_Lavfi, {kFrames}},
                        {"VoiceSampleRate_Ours", &VoiceSampleRate_Ours, {kFrames}},
                        {"VoiceSampleRate_Lavfi", &VoiceSampleRate_Lavfi, {kFrames}},
                        {"VoiceBitDepth_Ours", &VoiceBitDepth_Ours, {kFrames}},
                        {"VoiceBitDepth_Lavfi", &VoiceBitDepth_Lavfi, {kFrames}},
                        {"VoiceChorus_Ours", &VoiceChorus_Ours, {kFrames}},
                        {"VoiceChorus_Sox", &VoiceChorus_Sox, {kFrames}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
