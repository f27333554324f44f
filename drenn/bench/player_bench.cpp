// One voice time-stretched (speed 0.8) in 512-sample blocks: our player at each quality, mono
// and stereo, with linear lane reads (pitch 1) and cubic ones (pitch 1.2), beside librubberband's
// real-time stretcher with its R2 ("faster") and R3 ("finer") engines on the same signal.
// x_realtime is seconds of output per second of work.
#include "drenn/fft_player.h"
#include "drenn/start_drenn.h"
#include "strova/system/base/thread.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr Strova::u32 kRate = 44100;
constexpr Strova::u32 kBlock = 512;
constexpr double kSpeed = 0.8;
constexpr Strova::u32 kSeconds = 5;

// The vectors include kPadding samples at each end, while frames counts only the signal between
// them. Readers therefore add kPadding to reach sample 0.
struct Signal
{
    std::vector<float> channels[2];
    Strova::u32 frames;
};

// A tone with a burst of noise every quarter second, a different tone on the right.
const Signal& Music()
{
    // Built on the first call and kept until the program ends, so pointers into it stay valid for
    // each benchmark. Callers fetch it before their timed loop, which keeps its cost out of the
    // results.
    static const Signal signal = []
    {
        Signal s;
        s.frames = 10 * kRate;
        // One generator serves both channels in turn, so the right channel's bursts hold different
        // noise from the left's.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        for (int c = 0; c < 2; ++c)
        {
            // Filling with zeros first leaves the padding silent, as the loop below writes only
            // the signal.
            s.channels[c].assign(s.frames + 2 * Drenn::FftAnalysis::kPadding, 0.0f);
            for (Strova::u32 i = 0; i < s.frames; ++i)
                s.channels[c][i + Drenn::FftAnalysis::kPadding] =
                    0.4f * std::sin((c ? 0.045f : 0.06f) * static_cast<float>(i)) +
                    (i % 11025 < 300 ? noise(random) : 0.0f);
        }
        return s;
    }();
    return signal;
}

// The rate counts kSeconds of output per iteration: 5 seconds made in 25 ms show as 200.
void Counters(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: quality (-1, 0, 1), stereo (0, 1), cubic (0, 1).
void Stretch_Ours(benchmark::State& state)
{
    Tessaline::Engine::StartDrenn();
    const Signal& music = Music();
    const bool stereo = state.range(1) != 0;
    Drenn::Sample sample;
    // Both channel pointers are set for mono runs too; the stereo flag tells the player's side
    // which case it is.
    sample.channels[0] = music.channels[0].data() + Drenn::FftAnalysis::kPadding;
    sample.channels[1] = music.channels[1].data() + Drenn::FftAnalysis::kPadding;
    sample.stereo = stereo;
    sample.frames = music.frames;
    Strova::Reference<Drenn::Analysis> analysis(Drenn::Analysis::Create(sample, {}));
    // Waits until the analysis is finished, so neither its work nor an incomplete result enters
    // the timing of the player.
    while (!analysis->GetProgress().IsDone())
        Strova::System::SuspendThread(5);

    Strova::Reference<Drenn::Player> player(Drenn::Player::Create({}));
    const float rate = static_cast<float>(kRate);
    const Strova::s32 quality = static_cast<Strova::s32>(state.range(0));
    const float pitch = state.range(2) ? 1.2f : 1.0f;
    player->SetParameter(Strova::Key("SampleRate"), Drenn::kFloat32, &rate);
    player->SetParameter(Strova::Key("Quality"), Drenn::kInt32, &quality);
    player->SetSample(*analysis, 0.0, music.frames);
    player->SetParameter(Strova::Key("Frequency"), Drenn::kFloat32, &pitch);
    player->SetParameter(Strova::Key("Speed"), Drenn::kFloat64, &kSpeed);
    Drenn::Player::Bindings bindings;
    player->Bind(bindings);
    bindings.SetPosition(*player, 0.0);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state)
        for (Strova::u32 done = 0; done < kSeconds * kRate; done += kBlock)
        {
            if (stereo)
                bindings.RenderStereo(*player, kBlock, left.data(), right.data());
            else
                bindings.RenderMono(*player, kBlock, left.data());
            benchmark::DoNotOptimize(left.data());
        }
    Counters(state);
}

// Runs the same signal through the library with the given engine. The quality argument is not
// read, so rows that differ only in q repeat the same work.
void RubberBand(benchmark::State& state, RubberBand::RubberBandStretcher::Options engine)
{
    const Signal& music = Music();
    const std::size_t channels = state.range(1) ? 2 : 1;
    const double pitch = state.range(2) ? 1.2 : 1.0;
    // The library takes a time ratio, the inverse of a speed: 1 / 0.8 = 1.25, so the output is a
    // quarter longer than the input.
    RubberBand::RubberBandStretcher stretcher(kRate, channels,
                                              RubberBand::RubberBandStretcher::OptionProcessRealTime | engine,
                                              1.0 / kSpeed, pitch);
    stretcher.setMaxProcessSize(kBlock);
    // Two output buffers exist in any case; with one channel the stretcher uses only the first
    // pointer.
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float* outputs[2] = {out[0].data(), out[1].data()};
    std::size_t read = 0;
    for (auto _ : state)
        for (Strova::u32 done = 0; done < kSeconds * kRate;)
        {
            // Input goes in until a whole block can be taken out, so each retrieve below is served
            // in full, like one block of our player.
            while (stretcher.available() < static_cast<int>(kBlock))
            {
                // The upper bound respects the size promised to setMaxProcessSize. The lower bound
                // of 1 keeps the loop moving if the stretcher asks for no input while its output
                // is still short.
                std::size_t need = std::min<std::size_t>(kBlock, std::max<std::size_t>(stretcher.getSamplesRequired(), 1));
                // Input restarts at the beginning when the next chunk would pass the end, so reads
                // stay inside the signal. A remainder shorter than the chunk is skipped.
                if (read + need > music.frames) read = 0;
                const float* inputs[2] = {music.channels[0].data() + Drenn::FftAnalysis::kPadding + read,
                                          music.channels[1].data() + Drenn::FftAnalysis::kPadding + read};
                // The false says that this is not the last input: the stream goes on across blocks
                // and iterations, and the stretcher does not flush its tail.
                stretcher.process(inputs, need, false);
                read += need;
            }
            done += static_cast<Strova::u32>(stretcher.retrieve(outputs, kBlock));
            benchmark::DoNotOptimize(outputs[0]);
        }
    Counters(state);
}

void Stretch_RubberBandR2(benchmark::State& state)
{
    RubberBand(state, RubberBand::RubberBandStretcher::OptionEngineFaster);
}
void Stretch_RubberBandR3(benchmark::State& state)
{
    RubberBand(state, RubberBand::RubberBandStretcher::OptionEngineFiner);
}

// Registers the twelve combinations of three qualities, two channel layouts and two pitches. The
// order in Args must match the indices read by state.range: 0 for quality, 1 for stereo, 2 for
// cubic.
void Cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"q", "st", "cubic"})->Unit(benchmark::kMillisecond);
    for (int quality : {-1, 0, 1})
        for (int stereo : {0, 1})
            for (int cubic : {0, 1})
                b->Args({quality, stereo, cubic});
}

BENCHMARK(Stretch_Ours)->Apply(Cases);
BENCHMARK(Stretch_RubberBandR2)->Apply(Cases);
BENCHMARK(Stretch_RubberBandR3)->Apply(Cases);
} // namespace

int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
