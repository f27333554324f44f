#include "dsp/fft.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fft.h>

#include <cmath>
#include <vector>

namespace
{
const std::vector<long> kSizes = {256, 512, 1024, 2048, 4096};

void Fill(float* pairs, long n)
{
    for (long i = 0; i < 2 * n; ++i)
        pairs[i] = std::sin(0.1f * static_cast<float>(i));
}

void FFT_Ours(benchmark::State& state)
{
    const auto n = static_cast<Strova::u32>(state.range(0));
    DSP::FFT::Plan plan(n);
    Strova::Array<DSP::FFT::Complex> pairs(n), scratch(n);
    Fill(reinterpret_cast<float*>(pairs.GetData()), n);
    for (auto _ : state)
    {
        DSP::FFT::Process(plan, pairs.GetData(), DSP::FFT::kForward, scratch.GetData());
        benchmark::ClobberMemory();
    }
}

void FFT_FFTW(benchmark::State& state)
{
    const long n = state.range(0);
    auto* pairs = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
    fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(n), pairs, pairs, FFTW_FORWARD, FFTW_MEASURE);
    Fill(reinterpret_cast<float*>(pairs), n);
    for (auto _ : state)
    {
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(pairs);
}

void FFT_KISS(benchmark::State& state)
{
    const long n = state.range(0);
    kiss_fft_cfg cfg = kiss_fft_alloc(static_cast<int>(n), 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(n), out(n);
    Fill(reinterpret_cast<float*>(in.data()), n);
    for (auto _ : state)
    {
        kiss_fft(cfg, in.data(), out.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (long n : kSizes)
        b->Arg(n);
}
BENCHMARK(FFT_Ours)->Apply(Sizes);
BENCHMARK(FFT_FFTW)->Apply(Sizes);
BENCHMARK(FFT_KISS)->Apply(Sizes);

// The analysis step of the spectrogram: window, transform, magnitude and phase.
void Analysis_Ours(benchmark::State& state)
{
    DSP::FFT::Plan plan(2048);
    DSP::FFT::Window window(plan, true);
    Strova::Array<float> frame(2048);
    Strova::Array<DSP::FFT::Complex> out(2048);
    Fill(frame.GetData(), 1024);
    for (auto _ : state)
    {
        DSP::FFT::TimeToFrequency(plan, window, frame.GetData(), out.GetData());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Analysis_Ours);
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
