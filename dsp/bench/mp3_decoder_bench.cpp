// Decoding five minutes of 320 kbit/s stereo from memory, against libmpg123 in the same run.
#include "testing/bench_ratio.h"
#include "dsp/mp3_decoder.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace
{
std::atomic<long> gAllocations{0};

// The stream is made once by sox and lame and kept in the temporary folder for later runs.
const std::vector<unsigned char>& Stream()
{
    static const std::vector<unsigned char> bytes = []
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = tmp && *tmp ? tmp : "/tmp";
        std::string mp3 = folder + "/tessaline-bench-320k-stereo-300s.mp3";
        std::ifstream probe(mp3, std::ios::binary);
        if (!probe)
        {
            std::string wav = folder + "/tessaline-bench-300s.wav";
            std::string command =
                "sox -n -r 44100 -c 2 '" + wav +
                "' synth 300 sine 40-16000 pinknoise gain -6 && lame --quiet -b 320 -m s '" + wav + "' '" +
                mp3 + ".part' && mv '" + mp3 + ".part' '" + mp3 + "'; rm -f '" + wav + "'";
            if (std::system(command.c_str()) != 0)
            {
                std::fprintf(stderr,
                             "mp3 bench: could not make the stream; install sox and lame (scripts/setup)\n");
                std::exit(1);
            }
            probe.open(mp3, std::ios::binary);
        }
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(probe), {});
    }();
    return bytes;
}

long DecodeOpenMP3(const std::vector<unsigned char>& bytes, float& sink)
{
    static OpenMP3::Library library;
    static OpenMP3::Decoder decoder(library);
    static float output[2][1152];
    decoder.Reset();
    OpenMP3::Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
    OpenMP3::Frame frame;
    long frames = 0;
    while (it.GetNext(frame))
    {
        decoder.ProcessFrame(frame, output);
        sink += output[0][7];
        ++frames;
    }
    return frames;
}

long DecodeMpg123(const std::vector<unsigned char>& bytes, float& sink)
{
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(handle);
    mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(handle);
    mpg123_feed(handle, bytes.data(), bytes.size());
    long frames = 0;
    for (;;)
    {
        off_t number;
        unsigned char* audio;
        size_t size;
        int status = mpg123_decode_frame(handle, &number, &audio, &size);
        if (status == MPG123_NEW_FORMAT) continue;
        if (status != MPG123_OK) break;
        if (size >= 32) sink += reinterpret_cast<float*>(audio)[7];
        ++frames;
    }
    mpg123_delete(handle);
    return frames;
}

// The argument is the length in seconds, for the ratio table of the DSP benchmarks' main.
void MP3_Ours(benchmark::State& state)
{
    const auto& bytes = Stream();
    float sink = 0;
    long frames = 0;
    long allocations = 0;
    for (auto _ : state)
    {
        long before = gAllocations.load();
        frames = DecodeOpenMP3(bytes, sink);
        allocations += gAllocations.load() - before;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["frames"] = double(frames);
    state.counters["allocs_per_frame"] = double(allocations) / double(frames * state.iterations());
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}

void MP3_Mpg123(benchmark::State& state)
{
    const auto& bytes = Stream();
    mpg123_init();
    float sink = 0;
    long frames = 0;
    for (auto _ : state)
        frames = DecodeMpg123(bytes, sink);
    benchmark::DoNotOptimize(sink);
    state.counters["frames"] = double(frames);
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}

} // namespace

// Counts allocations; the library's operator delete frees with free().
__attribute__((noinline)) void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

BENCHMARK(MP3_Ours)->Arg(300)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(MP3_Mpg123)->Arg(300)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
