// Analysis of a sample (seconds of audio per second) beside the short-time transform of the
// same frames through FFTW: window, complex transform, magnitude and phase per bin.
#include "drenn/analyser.h"
#include "drenn/start_drenn.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr Strova::u32 kN = 2048;

// The fixed seed gives the same signal in each run, so timings can be compared. The result has
// kPadding extra samples at each end, and the signal runs through them as well.
std::vector<float> Music(Strova::u32 seconds)
{
    // A tone with a burst of noise every quarter second: onsets to find and desmear.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> out(seconds * 44100 + 2 * Drenn::FftAnalysis::kPadding);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 0.4f * std::sin(0.06f * static_cast<float>(i)) + (i % 11025 < 300 ? noise(random) : 0.0f);
    return out;
}

// The sample only borrows the vector's memory, so the vector must outlive it. Both channels point
// at the same data, and the frame count leaves out the padding: ten seconds give 441000 frames.
Drenn::Sample SampleOf(const std::vector<float>& data)
{
    Drenn::Sample sample;
    sample.channels[0] = sample.channels[1] = data.data() + Drenn::FftAnalysis::kPadding;
    sample.frames = static_cast<Strova::u32>(data.size() - 2 * Drenn::FftAnalysis::kPadding);
    return sample;
}

// Every stage with the default properties, on this thread.
void Analysis_Ours(benchmark::State& state)
{
    Tessaline::Engine::StartDrenn();
    const std::vector<float> data = Music(static_cast<Strova::u32>(state.range(0)));
    const Drenn::Properties defaults;
    const Drenn::AnalysisProperties p = Drenn::Detail::ReadAnalysisProperties(defaults);
    for (auto _ : state)
    {
        // A new analysis is made in each iteration, since the stages change its state. Its
        // construction and release are therefore part of the measured time.
        Strova::Reference<Drenn::FftAnalysis> a(new (*Strova::Detail::kStandardAllocator)
                                                    Drenn::FftAnalysis(SampleOf(data), p, true, 128));
        a->Convert();
        // Declared after the analysis so that it is destroyed first: its destructor still calls
        // into the analysis to mark it done.
        Drenn::FftAnalysis::Analyser analyser(*a);
        // The order matters: each step works on the flags left by the one before, Enhance needs
        // them final, and Fold reads both flags and gains.
        analyser.Detect(p.horizontalAverage, p.verticalAverageWidth, p.threshold);
        analyser.InsertFirst();
        analyser.HorizontalSnap(p.snap);
        analyser.MonoFill(p.monoFill);
        analyser.Enhance<false>();
        analyser.Fold();
        benchmark::DoNotOptimize(a->GetRecord(0).GetGroupOnset());
    }
    // This kind of counter multiplies its value by the iterations and divides by the time: ten
    // seconds of audio at 50 ms per iteration show as 200.
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

// The frames Detect examines, through our transform.
void STFT_Ours(benchmark::State& state)
{
    Tessaline::Engine::StartDrenn();
    const std::vector<float> data = Music(static_cast<Strova::u32>(state.range(0)));
    // Made once outside the timed loop, so that only the generation of frames is measured.
    Strova::Reference<Drenn::FftAnalysis> a(new (*Strova::Detail::kStandardAllocator) Drenn::FftAnalysis(
        SampleOf(data), Drenn::Detail::ReadAnalysisProperties({}), true, 128));
    Strova::Array<float> time(2 * kN);
    Strova::Array<Drenn::FftAnalysis::Complex> spectrum(kN);
    // The range starts at the frame that seeds Detect's averages and ends at the last one it
    // tests.
    const Strova::s32 first = -static_cast<Strova::s32>(a->overlap), last = static_cast<Strova::s32>(a->frameSpan) - 2;
    for (auto _ : state)
        for (Strova::s32 f = first; f <= last; ++f)
        {
            a->GenerateFrame2(f, time.GetData(), spectrum.GetData());
            // Tells the compiler that memory may be read here, so the spectrum written by each
            // call cannot be dropped as unused.
            benchmark::ClobberMemory();
        }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void FFTWFrames(benchmark::State& state, bool polarForm)
{
    const std::vector<float> data = Music(static_cast<Strova::u32>(state.range(0)));
    const float* x = data.data() + Drenn::FftAnalysis::kPadding;
    const long length = static_cast<long>(data.size() - 2 * Drenn::FftAnalysis::kPadding);
    // Ten seconds give 16 + 3445 - 1 = 3460, and with the 16 frames before the start the loop
    // covers 3476 frames.
    const long hop = 128, overlap = kN / hop, frames = overlap + length / hop - 1;
    auto* buffer = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kN));
    // Planning with FFTW_MEASURE runs trial transforms and overwrites the buffer, so it comes
    // before any data is written and stays outside the timing. Input and output are the same
    // array.
    fftwf_plan plan = fftwf_plan_dft_1d(kN, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
    std::vector<float> window(kN), polar(2 * kN);
    for (Strova::u32 k = 0; k < kN; ++k)
        window[k] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * k / kN));
    // Window for a periodic Hann shape: dividing by kN and not kN - 1 puts the peak of 1 exactly
    // at index 1024.
    for (auto _ : state)
        for (long f = -overlap; f < frames; ++f)
        {
            const long s = f * hop;
            for (long i = 0; i < static_cast<long>(kN); ++i)
            {
                // Positions past the end wrap to the start. One subtraction is enough for ten
                // seconds, where the last position is 444799 and becomes 3799. Positions before
                // the start read as silence.
                const long at = s + i < length ? s + i : s + i - length;
                buffer[i][0] = at < 0 ? 0.0f : x[at] * window[i];
                buffer[i][1] = 0.0f;
            }
            fftwf_execute(plan);
            // Without the polar form the bound is 0, so the loop is skipped and the transform is
            // all that remains.
            for (Strova::u32 k = 0; k < (polarForm ? kN : 0); ++k)
            {
                polar[2 * k] = 2.0f * std::sqrt(buffer[k][0] * buffer[k][0] + buffer[k][1] * buffer[k][1]);
                // The angle is turned from radians into turns and shifted into the range 0 to 1:
                // an angle of 0 gives 0.5 and a quarter turn gives 0.75.
                polar[2 * k + 1] = std::atan2(buffer[k][1], buffer[k][0]) / 6.2831853f + 0.5f;
            }
            benchmark::DoNotOptimize(polar.data());
            benchmark::DoNotOptimize(buffer);
        }
    // The plan refers to the buffer, so it goes first. Memory from fftwf_malloc has to be released
    // with fftwf_free.
    fftwf_destroy_plan(plan);
    fftwf_free(buffer);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

// This and STFT_FFTW run the same loop; the two names give each of the benchmarks above a
// counterpart.
void Analysis_FFTW(benchmark::State& state) { FFTWFrames(state, true); }
void STFT_FFTW(benchmark::State& state) { FFTWFrames(state, true); }
// The transforms alone, without the polar form that libm's atan2 makes costly.
void STFT_FFTWTransformOnly(benchmark::State& state) { FFTWFrames(state, false); }

// The argument is the length of the signal in seconds, read through state.range(0).
BENCHMARK(Analysis_Ours)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Analysis_FFTW)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(STFT_Ours)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(STFT_FFTW)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(STFT_FFTWTransformOnly)->Arg(10)->Unit(benchmark::kMillisecond);
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
