#include "dsp/fft.h"
#include "dsp/simd_dispatch.h"
#include "strova/core/reference.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fft.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace
{
const std::vector<long> kSizes = {256, 512, 1024, 2048, 4096};

// Each side transforms its own output again and again. Unscaled transforms grow the values by up to N each
// time, so the input starts at 2^-100 and is copied back every kRefill transforms, long before any value
// could overflow; both sides pay the same copy.
constexpr int kRefill = 16;

std::vector<float> Input(long n)
{
    std::vector<float> pairs(2 * n);
    for (long i = 0; i < 2 * n; ++i)
        pairs[i] = std::ldexp(std::sin(0.1f * static_cast<float>(i)) + 0.25f * std::cos(0.37f * i), -100);
    return pairs;
}

bool Finite(const float* values, long count)
{
    for (long i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Our forward transform of the input beside FFTW's, before anything is timed.
bool MatchesFftw(const DSP::FFT::Plan& plan, long n)
{
    std::vector<float> input = Input(n);
    for (float& v : input)
        v = std::ldexp(v, 100);
    Strova::Array<DSP::FFT::Complex> ours(static_cast<Strova::u32>(n));
    std::memcpy(reinterpret_cast<float*>(ours.GetData()), input.data(), sizeof(float) * 2 * n);
    DSP::FFT::Process(plan, ours.GetData(), DSP::FFT::kForward);
    std::vector<float> theirs(2 * n);
    fftwf_plan p = fftwf_plan_dft_1d(static_cast<int>(n), reinterpret_cast<fftwf_complex*>(input.data()),
                                     reinterpret_cast<fftwf_complex*>(theirs.data()), FFTW_FORWARD,
                                     FFTW_ESTIMATE);
    fftwf_execute(p);
    fftwf_destroy_plan(p);
    const float* o = reinterpret_cast<const float*>(ours.GetData());
    double peak = 0, error = 0;
    for (long i = 0; i < 2 * n; ++i)
    {
        peak = std::max(peak, double(std::fabs(theirs[i])));
        error = std::max(error, double(std::fabs(o[i] - theirs[i])));
    }
    return error <= 1e-5 * peak;
}

// Both sides transform in memory of one kind: 64-byte aligned, as a cache line (FFTW's own allocator gives
// 32 or 64 depending on where the block falls, which would favour whichever side it happened to favour).
float* AlignedPairs(long n)
{
    return static_cast<float*>(std::aligned_alloc(64, (sizeof(float) * 2 * std::size_t(n) + 63) / 64 * 64));
}
struct AlignedFree
{
    void operator()(float* p) const { std::free(p); }
};
using Pairs = std::unique_ptr<float, AlignedFree>;

// Plans are made once per size and kept for every round, on both sides.
const DSP::FFT::Plan& OurPlan(long n)
{
    static std::map<long, Strova::Reference<DSP::FFT::Plan>> plans;
    Strova::Reference<DSP::FFT::Plan>& plan = plans[n];
    if (plan.IsNull())
        plan = Strova::Reference<DSP::FFT::Plan>(new (*Strova::Detail::kStandardAllocator)
                                                     DSP::FFT::Plan(static_cast<Strova::u32>(n)));
    return *plan;
}

// FFTW's buffers and its plan of one size and form: out of place (in to out, as ours uses its
// data and a scratch of the same size) or in place.
struct FftwSetup
{
    fftwf_complex* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
};
const FftwSetup& FftwPlan(long n, bool inPlace)
{
    static std::map<std::pair<long, bool>, FftwSetup> setups;
    FftwSetup& setup = setups[{n, inPlace}];
    if (!setup.plan)
    {
        setup.in = reinterpret_cast<fftwf_complex*>(AlignedPairs(n));
        setup.out = inPlace ? setup.in : reinterpret_cast<fftwf_complex*>(AlignedPairs(n));
        setup.plan = fftwf_plan_dft_1d(static_cast<int>(n), setup.in, setup.out, FFTW_FORWARD, FFTW_MEASURE);
    }
    return setup;
}

void FFT_Ours(benchmark::State& state)
{
    const auto n = static_cast<Strova::u32>(state.range(0));
    const DSP::FFT::Plan& plan = OurPlan(n);
    if (!MatchesFftw(plan, n)) return state.SkipWithError("our transform differs from FFTW's");
    const std::vector<float> input = Input(n);
    const Pairs pairs(AlignedPairs(n)), scratch(AlignedPairs(n));
    float* data = pairs.get();
    int count = 0;
    for (auto _ : state)
    {
        if (count++ % kRefill == 0) std::memcpy(data, input.data(), sizeof(float) * 2 * n);
        DSP::FFT::Process(plan, reinterpret_cast<DSP::FFT::Complex*>(data), DSP::FFT::kForward,
                          reinterpret_cast<DSP::FFT::Complex*>(scratch.get()));
        benchmark::ClobberMemory();
    }
    if (!Finite(data, 2 * n)) state.SkipWithError("values overflowed");
    state.counters["lanes"] = plan.GetSetup().GetLanes();
}

// Out of place, the form whose memory is ours: each transform takes the last one's output as
// its input, through the one plan (FFTW's new-array execution, same alignment).
void FFT_FFTW(benchmark::State& state)
{
    const long n = state.range(0);
    const FftwSetup& setup = FftwPlan(n, false);
    const std::vector<float> input = Input(n);
    fftwf_complex *from = setup.in, *to = setup.out;
    int count = 0;
    for (auto _ : state)
    {
        if (count++ % kRefill == 0) std::memcpy(from, input.data(), sizeof(float) * 2 * n);
        fftwf_execute_dft(setup.plan, from, to);
        std::swap(from, to);
        benchmark::ClobberMemory();
    }
    if (!Finite(reinterpret_cast<const float*>(from), 2 * n)) state.SkipWithError("values overflowed");
}

// In place, for comparison: one buffer, which our transform cannot do without its scratch.
void FFT_FFTWInPlace(benchmark::State& state)
{
    const long n = state.range(0);
    const FftwSetup& setup = FftwPlan(n, true);
    const std::vector<float> input = Input(n);
    float* data = reinterpret_cast<float*>(setup.in);
    int count = 0;
    for (auto _ : state)
    {
        if (count++ % kRefill == 0) std::memcpy(data, input.data(), sizeof(float) * 2 * n);
        fftwf_execute(setup.plan);
        benchmark::ClobberMemory();
    }
    if (!Finite(data, 2 * n)) state.SkipWithError("values overflowed");
}

void FFT_KISS(benchmark::State& state)
{
    const long n = state.range(0);
    kiss_fft_cfg cfg = kiss_fft_alloc(static_cast<int>(n), 0, nullptr, nullptr);
    const std::vector<float> input = Input(n);
    std::vector<kiss_fft_cpx> in(n), out(n);
    float* data = reinterpret_cast<float*>(in.data());
    int count = 0;
    // KISS works out of place; copying back is part of what it costs to use it in place.
    for (auto _ : state)
    {
        if (count++ % kRefill == 0) std::memcpy(data, input.data(), sizeof(float) * 2 * n);
        kiss_fft(cfg, in.data(), out.data());
        std::swap(in, out);
        data = reinterpret_cast<float*>(in.data());
        benchmark::ClobberMemory();
    }
    if (!Finite(data, 2 * n)) state.SkipWithError("values overflowed");
    kiss_fft_free(cfg);
}

// The analysis step of the spectrogram: window, transform, magnitude and phase.
void Analysis_Ours(benchmark::State& state)
{
    DSP::FFT::Plan plan(2048);
    DSP::FFT::Window window(plan, true);
    Strova::Array<float> frame(2048);
    Strova::Array<DSP::FFT::Complex> out(2048);
    for (Strova::u32 i = 0; i < 2048; ++i)
        frame[i] = std::sin(0.1f * static_cast<float>(i));
    for (auto _ : state)
    {
        DSP::FFT::TimeToFrequency(plan, window, frame.GetData(), out.GetData());
        benchmark::ClobberMemory();
    }
    if (!Finite(reinterpret_cast<const float*>(out.GetData()), 4096)) state.SkipWithError("not finite");
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    // Both sides with flush-to-zero, as the audio code runs.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    // TESSALINE_SIMD_WIDEST=sse2 or avx2 times our narrower kernels on a wider machine.
    if (const char* widest = std::getenv("TESSALINE_SIMD_WIDEST"))
        DSP::Simd::SetWidest(std::string(widest) == "sse2"   ? DSP::Simd::kSse2
                             : std::string(widest) == "avx2" ? DSP::Simd::kAvx2
                                                             : DSP::Simd::kAvx512);
    std::vector<Testing::Case> cases;
    for (long n : kSizes)
        for (auto [name, function] : {std::pair{"FFT_Ours", &FFT_Ours},
                                      {"FFT_FFTW", &FFT_FFTW},
                                      {"FFT_FFTWInPlace", &FFT_FFTWInPlace},
                                      {"FFT_KISS", &FFT_KISS}})
            cases.push_back({name, function, {n}});
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->MinTime(0.1); });
    benchmark::RegisterBenchmark("Analysis_Ours", &Analysis_Ours);
    return Testing::RunWithRatios(argc, argv);
}
