#include "dsp/sample.h"
#include "strova/system/memory.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Stereo at 44.1 kHz of the given seconds, written once per width and length with libsndfile.
std::string MakeFile(int format, int channels, long frames)
{
    std::string path = "/tmp/dsp-bench-" + std::to_string(getpid()) + "-" + std::to_string(format) + "-" +
                       std::to_string(channels) + "-" + std::to_string(frames) + ".wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> points(frames * channels);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = 0.8f * std::sin(0.001f * static_cast<float>(i)) + 0.1f * std::sin(0.37f * i);
    sf_writef_float(file, points.data(), frames);
    sf_close(file);
    return path;
}

struct Files
{
    std::map<std::pair<long, long>, std::string> made;
    ~Files()
    {
        for (const auto& [key, path] : made)
            std::remove(path.c_str());
    }
    const std::string& Get(long bits, long seconds)
    {
        std::string& path = made[{bits, seconds}];
        if (path.empty())
            path = MakeFile(bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT, 2,
                            44100 * seconds);
        return path;
    }
};
Files& GetFiles()
{
    static Files files;
    return files;
}

Strova::Reference<DSP::Sample> LoadOurs(const DSP::Sample::Token& token)
{
    Strova::Reference<Strova::System::File> file =
        Strova::System::File::CreateRead(token.resolvedPath.GetView(), false);
    const Strova::u64 size = file->GetSize();
    Strova::File::InStream stream(std::move(file), size);
    return Strova::Reference<DSP::Sample>(&DSP::Sample::Create(token, stream));
}

// Interleaved floats and their frame count, as a caller of libsndfile would hold them.
struct Loaded
{
    std::unique_ptr<float[]> frames;
    long count = 0;
};

// With prefault, the buffer's pages are mapped in one call first, as our loader does with its
// channels: the form in which both sides pay the same for their memory.
Loaded LoadSndfile(const std::string& path, bool prefault = false)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Loaded loaded;
    if (!file) return loaded;
    const std::size_t count = static_cast<std::size_t>(info.frames) * info.channels;
    loaded.frames.reset(new float[count]);
    if (prefault) Strova::System::PrepareForWriting(loaded.frames.get(), sizeof(float) * count);
    loaded.count = sf_readf_float(file, loaded.frames.get(), info.frames);
    sf_close(file);
    return loaded;
}

// Both readers give the same values (libsndfile scales 16 and 24 bits by 1/32768 and 1/2^23, ours
// by 1/32767 and 1/(2^31 - 1)).
bool SameSamples(const DSP::Sample& ours, const Loaded& theirs, long bits, long frames)
{
    if (ours.GetChannelCount() != 2 || long(ours.GetFrameCount()) != theirs.count || theirs.count != frames)
        return false;
    const double scale = bits == 16 ? 32768.0 / 32767.0 : bits == 24 ? 2147483648.0 / 2147483647.0 : 1.0;
    for (long f = 0; f < theirs.count; f += 997)
        for (Strova::u32 c = 0; c < 2; ++c)
            if (std::fabs(ours.GetChannel(c)[f] - theirs.frames[2 * f + c] * scale) > 1e-6) return false;
    return true;
}

DSP::Sample::Token TokenOf(const std::string& path)
{
    DSP::Sample::Token token;
    for (char c : path)
        token.resolvedPath.Push(static_cast<wchar_t>(c));
    return token;
}

void WavLoad_Ours(benchmark::State& state)
{
    const std::string& path = GetFiles().Get(state.range(0), state.range(1));
    const DSP::Sample::Token token = TokenOf(path);
    if (!SameSamples(*LoadOurs(token), LoadSndfile(path), state.range(0), 44100 * state.range(1)))
        return state.SkipWithError("our samples differ from libsndfile's");
    for (auto _ : state)
    {
        Strova::Reference<DSP::Sample> sample = LoadOurs(token);
        benchmark::DoNotOptimize(sample->GetChannel(1)[1000]);
    }
}

void SndfileLoads(benchmark::State& state, bool prefault)
{
    const std::string& path = GetFiles().Get(state.range(0), state.range(1));
    for (auto _ : state)
    {
        Loaded loaded = LoadSndfile(path, prefault);
        benchmark::DoNotOptimize(loaded.frames[1000]);
    }
}
void WavLoad_Sndfile(benchmark::State& state) { SndfileLoads(state, false); }
void WavLoad_SfPrefault(benchmark::State& state) { SndfileLoads(state, true); }
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    std::vector<Testing::Case> cases;
    // Each width at 10 s, 60 s and five minutes of stereo.
    for (long seconds : {10, 60, 300})
        for (long bits : {16, 24, 32})
        {
            cases.push_back({"WavLoad_Ours", &WavLoad_Ours, {bits, seconds}});
            cases.push_back({"WavLoad_Sndfile", &WavLoad_Sndfile, {bits, seconds}});
            cases.push_back({"WavLoad_SfPrefault", &WavLoad_SfPrefault, {bits, seconds}});
        }
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    return Testing::RunWithRatios(argc, argv);
}
