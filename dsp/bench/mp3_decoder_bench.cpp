// Five minutes of 320 kbit/s joint stereo with short blocks, and three minutes of tones at 192 kbit/s,
// decoded from memory beside libmpg123.
#include "testing/bench_ratio.h"
#include "dsp/mp3_decoder.h"
#include "testing/temp_folder.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace
{
std::atomic<long> gAllocations{0};

// The streams are made by sox and lame in a folder of this run's, read, and the folder removed.
// 300: five minutes of a sweep and pink noise gated on and off four times a second, so that the
// onsets bring short blocks, coded as joint stereo at 320 kbit/s. 180: three minutes of tones, a
// pluck every two seconds on each side frequency-modulated by a rising sine, at 192 kbit/s.
std::vector<unsigned char> MakeStream(long seconds)
{
    const Testing::TempFolder folder("tessaline-bench-mp3");
    const std::string mp3 = folder / "stream.mp3", wav = folder / "stream.wav";
    const std::string command =
        seconds == 180
            ? "sox -n -r 44100 -c 2 '" + wav + "' synth 2 pluck 220 pluck 330 synth 2 sine fmod 440-660 repeat 89 && "
              "lame --quiet -b 192 '" + wav + "' '" + mp3 + "'"
            : "sox -n -r 44100 -c 2 '" + wav +
                  "' synth 300 sine 40-16000 pinknoise synth 300 square amod 4 gain -6 && "
                  "lame --quiet -b 320 -m j '" + wav + "' '" + mp3 + "'";
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "mp3 bench: could not make the stream; install sox and lame (scripts/setup)\n");
        std::exit(1);
    }
    std::ifstream in(mp3, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

const std::vector<unsigned char>& Stream(long seconds)
{
    static std::map<long, std::vector<unsigned char>> made;
    std::vector<unsigned char>& bytes = made[seconds];
    if (bytes.empty()) bytes = MakeStream(seconds);
    return bytes;
}

// What the stream holds: granules with short blocks and frames in joint stereo, from the side
// information.
struct Contents
{
    long granules = 0, shortBlocks = 0, frames = 0, joint = 0;
};

Contents Survey(const std::vector<unsigned char>& bytes)
{
    OpenMP3::Library library;
    OpenMP3::Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
    OpenMP3::Frame frame;
    Contents c;
    while (it.GetNext(frame))
    {
        ++c.frames;
        if (frame.mode == 1) ++c.joint;
        const unsigned int channels = frame.mode == 3 ? 1 : 2;
        unsigned int bit = 9 + (channels == 1 ? 5 : 3) + 4 * channels;
        auto get = [&](unsigned int n)
        {
            unsigned int v = 0;
            for (unsigned int i = 0; i < n; ++i, ++bit)
                v = (v << 1) | ((frame.data[bit >> 3] >> (7 - (bit & 7))) & 1u);
            return v;
        };
        for (unsigned int g = 0; g < 2 * channels; ++g)
        {
            get(12 + 9 + 8 + 4);
            ++c.granules;
            if (get(1))
            {
                if (get(2) == 2) ++c.shortBlocks;
                get(1 + 10 + 9);
            }
            else
                get(15 + 4 + 3);
            get(3);
        }
    }
    return c;
}

// Decodes the whole stream, handing each frame's left channel and its sample count to onFrame.
template <class F> long EachOpenMP3Frame(const std::vector<unsigned char>& bytes, F&& onFrame)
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
        onFrame(output[0], decoder.ProcessFrame(frame, output), 1);
        ++frames;
    }
    return frames;
}

// The same through libmpg123, whose frames are interleaved (a stride of 2).
template <class F> long EachMpg123Frame(const std::vector<unsigned char>& bytes, F&& onFrame)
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
        onFrame(reinterpret_cast<const float*>(audio), static_cast<unsigned int>(size / 8), 2);
        ++frames;
    }
    mpg123_delete(handle);
    return frames;
}

// What the timed loops do with each frame: touch one sample, so that nothing is optimised away.
struct Sink
{
    float& sum;
    void operator()(const float* left, unsigned int samples, unsigned int) const
    {
        if (samples > 7) sum += left[7];
    }
};

struct Collect
{
    std::vector<float>& left;
    void operator()(const float* samples, unsigned int count, unsigned int stride) const
    {
        for (unsigned int i = 0; i < count; ++i)
            left.push_back(samples[stride * i]);
    }
};

// Signal to difference ratio of ours against libmpg123 over the whole stream, in dB.
double AgreementDb(const std::vector<unsigned char>& bytes)
{
    std::vector<float> ours, theirs;
    EachOpenMP3Frame(bytes, Collect{ours});
    EachMpg123Frame(bytes, Collect{theirs});
    if (ours.empty() || theirs.empty()) return 0.0;
    // mpg123 yields the information frame's silence too, when there is one: align on the end.
    const std::size_t n = std::min(ours.size(), theirs.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double a = ours[ours.size() - n + i], b = theirs[theirs.size() - n + i];
        signal += b * b;
        noise += (a - b) * (a - b);
    }
    return noise > 0 ? 10 * std::log10(signal / noise) : 200.0;
}

// The argument is the length in seconds, for the ratio table of the DSP benchmarks' main.
void MP3_Ours(benchmark::State& state)
{
    const auto& bytes = Stream(state.range(0));
    static std::map<long, std::pair<double, Contents>> surveyed;
    if (!surveyed.count(state.range(0))) surveyed[state.range(0)] = {AgreementDb(bytes), Survey(bytes)};
    const double agreement = surveyed[state.range(0)].first;
    const Contents contents = surveyed[state.range(0)].second;
    if (agreement < 60.0) return state.SkipWithError("our output differs from libmpg123's");
    float sink = 0;
    long frames = 0;
    long allocations = 0;
    for (auto _ : state)
    {
        long before = gAllocations.load();
        frames = EachOpenMP3Frame(bytes, Sink{sink});
        allocations += gAllocations.load() - before;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["frames"] = double(frames);
    state.counters["allocs_per_frame"] = double(allocations) / double(frames * state.iterations());
    state.counters["short_granules_%"] = 100.0 * double(contents.shortBlocks) / double(contents.granules);
    state.counters["joint_frames_%"] = 100.0 * double(contents.joint) / double(contents.frames);
    state.counters["vs_mpg123_dB"] = agreement;
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}

void MP3_Mpg123(benchmark::State& state)
{
    const auto& bytes = Stream(state.range(0));
    mpg123_init();
    float sink = 0;
    long frames = 0;
    for (auto _ : state)
        frames = EachMpg123Frame(bytes, Sink{sink});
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

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    Testing::Alternate({{"MP3_Ours", &MP3_Ours, {300}},
                        {"MP3_Mpg123", &MP3_Mpg123, {300}},
                        {"MP3_Ours", &MP3_Ours, {180}},
                        {"MP3_Mpg123", &MP3_Mpg123, {180}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(1.0); });
    return Testing::RunWithRatios(argc, argv);
}
