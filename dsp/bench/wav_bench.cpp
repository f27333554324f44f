#include "dsp/sample.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Ten seconds at 44.1 kHz, written once per width with libsndfile.
std::string MakeFile(int format, int channels)
{
    std::string path = "/tmp/dsp-bench-" + std::to_string(getpid()) + "-" + std::to_string(format) + "-" +
                       std::to_string(channels) + ".wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> frames(44100 * 10 * channels);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.8f * std::sin(0.001f * static_cast<float>(i));
    sf_writef_float(file, frames.data(), 44100 * 10);
    sf_close(file);
    return path;
}

struct Files
{
    std::string s16 = MakeFile(SF_FORMAT_PCM_16, 2);
    std::string s24 = MakeFile(SF_FORMAT_PCM_24, 2);
    std::string f32 = MakeFile(SF_FORMAT_FLOAT, 2);
    ~Files()
    {
        std::remove(s16.c_str());
        std::remove(s24.c_str());
        std::remove(f32.c_str());
    }
    const std::string& Get(long which) const { return which == 16 ? s16 : which == 24 ? s24 : f32; }
};
const Files& GetFiles()
{
    static Files files;
    return files;
}

void WavLoad_Ours(benchmark::State& state)
{
    const std::string& path = GetFiles().Get(state.range(0));
    DSP::Sample::Token token;
    for (char c : path)
        token.resolvedPath.Push(static_cast<wchar_t>(c));
    for (auto _ : state)
    {
        Strova::Reference<Strova::System::File> file =
            Strova::System::File::CreateRead(token.resolvedPath.GetView(), false);
        const Strova::u64 size = file->GetSize();
        Strova::File::InStream stream(std::move(file), size);
        Strova::Reference<DSP::Sample> sample(&DSP::Sample::Create(token, stream));
        benchmark::DoNotOptimize(sample->GetChannel(1)[1000]);
    }
}

void WavLoad_Sndfile(benchmark::State& state)
{
    const std::string& path = GetFiles().Get(state.range(0));
    for (auto _ : state)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<float> frames(static_cast<std::size_t>(info.frames) * info.channels);
        sf_readf_float(file, frames.data(), info.frames);
        sf_close(file);
        benchmark::DoNotOptimize(frames[1000]);
    }
}

BENCHMARK(WavLoad_Ours)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(WavLoad_Sndfile)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    // Both sides on a warm heap: blocks of a few MiB are reused instead of being mapped and
    // faulted in afresh on every iteration, which would measure the kernel, not the readers.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return Testing::RunWithRatios(argc, argv);
}
