// What one sampler voice costs, beside FluidSynth's voice loop in the same run: 48 kHz,
// 256-frame buffers, the same looped noise at the same pitches and envelope on both sides.
// ns per voice-sample is (time(N) - time(0)) / (N x frames), from the medians of the rounds.
//
//   voice_bench [google benchmark flags]        the loads, start cost and denormal window
//   voice_bench --instructions LOAD N BUFFERS   renders only (for callgrind; see scripts/bench)
//   voice_bench --digest                        a hash of our output for each load (tuning must keep it)
#include "sampler_v3/bench/fluid_peer.h"
#include "sampler_v3/bench/ours.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace
{
using namespace VoiceBench;

const char* LoadName(Load load)
{
    switch (load)
    {
    case kPlain: return "L1Plain";
    case kMatched: return "L2Matched";
    case kSends: return "L3Sends";
    case kStereo: return "L4Stereo";
    case kPacking: return "L5Packing";
    case kDense: return "L6Dense";
    }
    return "?";
}

// Flush-to-zero and denormals-are-zero on or off for the run, the caller's state back after.
class Denormals
{
public:
    explicit Denormals(bool flush) : m_saved(_mm_getcsr())
    {
        const unsigned bits = 0x8040; // FTZ | DAZ
        _mm_setcsr(flush ? (m_saved | bits) : (m_saved & ~bits));
    }
    ~Denormals() { _mm_setcsr(m_saved); }

private:
    unsigned m_saved;
};

template <class Engine> void Voices(benchmark::State& state, Load load)
{
    const int notes = int(state.range(0));
    Denormals mode(state.range(1) != 0);
    Engine engine(load);
    for (int i = 0; i < notes; ++i)
        engine.NoteOn(i);
    engine.Render();
    const int expected = notes * engine.VoicesPerNote();
    if (engine.GetVoices() != expected)
    {
        state.SkipWithError(("active voices " + std::to_string(engine.GetVoices()) + ", not " +
                             std::to_string(expected)).c_str());
        return;
    }
    for (auto _ : state)
    {
        engine.Render();
        benchmark::DoNotOptimize(engine.GetLeft()[0]);
    }
    state.counters["voices"] = engine.GetVoices();
}

template <Load load> void Ours(benchmark::State& state) { Voices<OursEngine>(state, load); }
template <Load load> void Fluid(benchmark::State& state) { Voices<FluidPeer>(state, load); }

// 10,000 note-ons at polyphony 128, so all but the first steal.
void StartOurs(benchmark::State& state)
{
    OursEngine engine(kPlain, 128);
    int i = 0;
    for (auto _ : state)
    {
        for (int n = 0; n < 10000; ++n)
            engine.NoteOnNow(i++ % 1600);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
void StartFluid(benchmark::State& state)
{
    FluidPeer engine(kPlain, 128);
    int i = 0;
    for (auto _ : state)
    {
        for (int n = 0; n < 10000; ++n)
            engine.NoteOn(i++ % 1600);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

// 60 s of audio in which 64 notes are held for 4 s and released every 5 s: the tails decay
// through the denormal range.
template <class Engine> void Window(benchmark::State& state)
{
    Denormals mode(state.range(0) != 0);
    const int buffers = 60 * kRate / kFrames, cycle = 5 * kRate / kFrames, hold = 4 * kRate / kFrames;
    for (auto _ : state)
    {
        Engine engine(kPlain);
        for (int b = 0; b < buffers; ++b)
        {
            if (b % cycle == 0)
                for (int i = 0; i < 64; ++i)
                    engine.NoteOn(i);
            if (b % cycle == hold)
                for (int i = 0; i < 64; ++i)
                    engine.NoteOff(i);
            engine.Render();
        }
        benchmark::DoNotOptimize(engine.GetLeft()[0]);
    }
}

double Rms(const float* data, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(data[i]) * data[i];
    return std::sqrt(sum / count);
}

// The RMS of the first difference over the RMS: how much of the sound lies high (white noise
// gives about 1.41, a low-pass below it less).
double Brightness(const float* data, int count)
{
    double sum = 0;
    for (int i = 1; i < count; ++i)
        sum += double(data[i] - data[i - 1]) * (data[i] - data[i - 1]);
    const double rms = Rms(data, count);
    return rms > 0 ? std::sqrt(sum / (count - 1)) / rms : 0.0;
}

// Both engines sound, about as loud and as bright, in the plain and the matched load, before
// anything is timed.
bool Sane()
{
    bool sane = true;
    for (Load load : {kPlain, kMatched})
    {
        OursEngine ours(load);
        FluidPeer peer(load);
        for (int i = 0; i < 16; ++i)
        {
            ours.NoteOn(i);
            peer.NoteOn(i);
        }
        double a = 0, b = 0, brightA = 0, brightB = 0;
        const int buffers = kRate / kFrames;
        for (int n = 0; n < buffers; ++n)
        {
            ours.Render();
            peer.Render();
            a += Rms(ours.GetLeft(), kFrames);
            b += Rms(peer.GetLeft(), kFrames);
            brightA += Brightness(ours.GetLeft(), kFrames);
            brightB += Brightness(peer.GetLeft(), kFrames);
        }
        const double db = 20.0 * std::log10((a + 1e-30) / (b + 1e-30));
        std::printf("sanity %s: RMS ours %.4f, FluidSynth %.4f (%+.1f dB); brightness %.3f, %.3f\n", LoadName(load),
                    a / buffers, b / buffers, db, brightA / buffers, brightB / buffers);
        // The same kind of sound: a filter that passes far more or less would not be the same work.
        const double bright = brightB > 0 ? brightA / brightB : 0.0;
        sane = sane && a > 0 && b > 0 && std::fabs(db) <= 6.0 && bright > 0.8 && bright < 1.25;
    }
    return sane;
}

// Renders BUFFERS buffers of N notes with only the rendering collected by callgrind.
int Instructions(Load load, int notes, int buffers)
{
    OursEngine ours(load);
    for (int i = 0; i < notes; ++i)
        ours.NoteOn(i);
    ours.Render();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int b = 0; b < buffers; ++b)
        ours.Render();
    CALLGRIND_TOGGLE_COLLECT;
    return ours.GetLeft()[0] == 12345.0f;
}

// A hash of every output sample's bits of each load: 64 notes (and 4 for the packing load) over
// 3 s, half of them released at 2 s, so loops wrap, envelopes decay and voices retire. A change
// that is meant to keep the sound must keep these.
int Digest()
{
    struct Line
    {
        Load load;
        bool distinct;
    };
    // The stereo load once more with channels that differ, so that a swapped or repeated channel shows.
    for (Line line : {Line{kPlain, false}, {kMatched, false}, {kSends, false}, {kStereo, false}, {kPacking, false},
                      {kDense, false}, {kStereo, true}})
    {
        const Load load = line.load;
        std::uint64_t hash = 1469598103934665603ull;
        const int notes = load == kPacking ? 4 : 64, buffers = 3 * kRate / kFrames;
        OursEngine ours(load, 4096, line.distinct);
        for (int i = 0; i < notes; ++i)
            ours.NoteOn(i);
        for (int b = 0; b < buffers; ++b)
        {
            if (b == 2 * kRate / kFrames)
                for (int i = 0; i < notes; i += 2)
                    ours.NoteOff(i);
            ours.Render();
            for (int o = 0; o < ours.Outputs(); ++o)
                for (int ch = 0; ch < 2; ++ch)
                    for (int f = 0; f < kFrames; ++f)
                    {
                        std::uint32_t bits = 0;
                        std::memcpy(&bits, ours.GetChannel(o, ch) + f, 4);
                        hash = (hash ^ bits) * 1099511628211ull;
                    }
        }
        std::printf("%s%s %016llx\n", LoadName(load), line.distinct ? "Distinct" : "",
                    static_cast<unsigned long long>(hash));
    }
    return 0;
}

// Prints, after the ratio table, ns per voice-sample and voices per core for each load.
class VoiceReporter : public Testing::RatioReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_cpu[run.run_name.function_name + "/" + run.run_name.args].push_back(run.GetAdjustedCPUTime());
        RatioReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        RatioReporter::Finalize();
        const double budget = 0.7 * 1e9 * kFrames / kRate;
        std::printf("\n%-24s %6s %4s %12s %14s %14s %10s\n", "engine", "N", "ftz", "ns/v-sample", "voices/core",
                    "at 70 %", "buffer ok");
        for (const auto& [name, times] : m_cpu)
        {
            // "<load>_<engine>/<N>/<ftz>"
            const std::size_t slash = name.find('/');
            const std::string function = name.substr(0, slash);
            int notes = 0, ftz = 0;
            if (std::sscanf(name.c_str() + slash + 1, "%d/%d", &notes, &ftz) != 2 || notes == 0) continue;
            const auto base = m_cpu.find(function + "/0/" + std::to_string(ftz));
            if (base == m_cpu.end()) continue;
            const double perBuffer = Median(times);
            const double perVoiceSample = (perBuffer - Median(base->second)) / (double(notes) * kFrames);
            const double perCore = perVoiceSample > 0 ? 1e9 / (perVoiceSample * kRate) : 0.0;
            std::printf("%-24s %6d %4d %12.2f %14.0f %14.0f %10s\n", function.c_str(), notes, ftz, perVoiceSample,
                        perCore, 0.7 * perCore, perBuffer <= budget ? "yes" : "no");
        }
    }

private:
    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }
    std::map<std::string, std::vector<double>> m_cpu;
};

double Seconds(const char* variable, double fallback)
{
    const char* text = std::getenv(variable);
    const double value = text ? std::atof(text) : 0.0;
    return value > 0 ? value : fallback;
}

void Register()
{
    std::vector<Testing::Case> cases;
    auto add = [&](Load load, void (*ours)(benchmark::State&), void (*peer)(benchmark::State&))
    {
        for (long ftz : {1L, 0L})
            for (long notes : {0L, 4L, 16L, 64L, 256L, 1024L})
            {
                cases.push_back({std::string(LoadName(load)) + "_Ours", ours, {notes, ftz}});
                cases.push_back({std::string(LoadName(load)) + "_FluidSynth", peer, {notes, ftz}});
            }
    };
    add(kPlain, &Ours<kPlain>, &Fluid<kPlain>);
    add(kMatched, &Ours<kMatched>, &Fluid<kMatched>);
    add(kSends, &Ours<kSends>, &Fluid<kSends>);
    add(kStereo, &Ours<kStereo>, &Fluid<kStereo>);
    add(kPacking, &Ours<kPacking>, &Fluid<kPacking>);
    add(kDense, &Ours<kDense>, &Fluid<kDense>);
    const double warm = Seconds("TESSALINE_BENCH_WARMUP", 1.0), measured = Seconds("TESSALINE_BENCH_SECONDS", 10.0);
    Testing::Alternate(cases, [&](benchmark::internal::Benchmark* b)
                       { b->MinWarmUpTime(warm)->MinTime(measured)->Unit(benchmark::kNanosecond); });
    Testing::Alternate({{"Start_Ours", &StartOurs, {}}, {"Start_FluidSynth", &StartFluid, {}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    Testing::Alternate({{"Denormal_Ours", &Window<OursEngine>, {1}},
                        {"Denormal_FluidSynth", &Window<FluidPeer>, {1}},
                        {"Denormal_Ours", &Window<OursEngine>, {0}},
                        {"Denormal_FluidSynth", &Window<FluidPeer>, {0}}},
                       [](benchmark::internal::Benchmark* b) { b->Iterations(1)->Unit(benchmark::kMillisecond); });
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--instructions") == 0)
        return Instructions(Load(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 2 && std::strcmp(argv[1], "--digest") == 0) return Digest();
    if (!Sane())
    {
        std::fprintf(stderr, "the engines' outputs differ by more than 6 dB or in brightness, or one is silent\n");
        return 1;
    }
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    VoiceReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
