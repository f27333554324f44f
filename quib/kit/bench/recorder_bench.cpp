// The screen recorder's worker costs per 1280 x 720 frame: storing (checksum and LZ4) beside
// `lz4 -1` over the same frames, and PNG conversion beside ffmpeg writing PNG images from raw
// RGB. The peers run as programs, so their times include starting them once per round.
#include "quib/kit/screen_recorder.h"
#include "strova/data/checksum.h"
#include "strova/data/compression.h"
#include "strova/glx/bitmap_codecs.h"
#include "testing/bench_ratio.h"
#include "testing/spawn_args.h"
#include "testing/temp_folder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

using namespace Strova;

namespace
{
constexpr s32 kWidth = 1280, kHeight = 720;
constexpr u32 kFrames = 10;

// The peer program's exit status (its output goes to /dev/null), or -1.
int Peer(std::vector<std::string> words)
{
    std::vector<char*> argv = Testing::SpawnVector(words);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    for (int stream : {1, 2}) posix_spawn_file_actions_addopen(&quiet, stream, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const bool started = posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&quiet);
    int status = -1;
    if (!started || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Window-like pictures: flat panels, a gradient strip and a moving bar, different per frame.
const std::vector<Array<u8>>& Frames()
{
    static const std::vector<Array<u8>> frames = [] {
        std::vector<Array<u8>> made;
        for (u32 f = 0; f < kFrames; ++f)
        {
            Array<u8> pixels;
            pixels.SetSize(u32(kWidth * kHeight * 3));
            for (s32 y = 0; y < kHeight; ++y)
                for (s32 x = 0; x < kWidth; ++x)
                {
                    u8* p = pixels.GetData() + (size_t(y) * kWidth + x) * 3;
                    const bool bar = x >= s32(f * 40) && x < s32(f * 40 + 120) && y > 200 && y < 260;
                    const u8 panel = (x / 160 + y / 90) % 2 ? 48 : 64;
                    p[0] = bar ? 80 : y < 40 ? u8(x * 255 / kWidth) : panel;
                    p[1] = bar ? 192 : panel;
                    p[2] = bar ? 248 : u8(panel + 8);
                }
            made.push_back(std::move(pixels));
        }
        return made;
    }();
    return frames;
}

// The peers' files, in a folder of this run's: runs at once on one machine keep to their own.
const Testing::TempFolder& Scratch()
{
    static const Testing::TempFolder folder("quib_kit_bench");
    return folder;
}

const std::string& RawFile()
{
    static const std::string path = [] {
        const std::string file = Scratch() / "frames.raw";
        std::ofstream out(file, std::ios::binary);
        for (const Array<u8>& f : Frames()) out.write(reinterpret_cast<const char*>(f.GetData()), f.GetSize());
        return file;
    }();
    return path;
}

void FrameStore_Ours(benchmark::State& state)
{
    for (auto _ : state)
        for (const Array<u8>& f : Frames())
        {
            benchmark::DoNotOptimize(Data::CalculateChecksum64(f.GetView()));
            Array<u8> block = Data::Compress(*Data::kLZ4, f.GetView());
            benchmark::DoNotOptimize(block.GetData());
        }
    state.counters["frames_per_s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void FrameStore_Lz4(benchmark::State& state)
{
    const std::string in = RawFile(), out = in + ".lz4";
    for (auto _ : state)
        if (Peer({"lz4", "-1", "-q", "-f", in, out}) != 0) state.SkipWithError("lz4 failed");
    state.counters["frames_per_s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void Convert_Ours(benchmark::State& state)
{
    const System::BitmapInfo info{kWidth, kHeight, 0, 1};
    for (auto _ : state)
        for (const Array<u8>& f : Frames())
        {
            System::BitmapInfo fitted;
            const Array<u8> fit = Quib::ScreenRecorderDetail::FitFrame(info, f.GetView(), kWidth, kHeight, fitted);
            Array<u8> png = RAZ::Detail::EncodePNG(fitted, fit.GetView(), true);
            benchmark::DoNotOptimize(png.GetData());
        }
    state.counters["frames_per_s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void Convert_Ffmpeg(benchmark::State& state)
{
    const std::string in = RawFile();
    const std::string pattern = Scratch() / "o%d.png";
    for (auto _ : state)
        if (Peer({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1280x720", "-i", in, "-f",
                  "image2", pattern}) != 0)
            state.SkipWithError("ffmpeg failed");
    state.counters["frames_per_s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

const bool registered = [] {
    Testing::Alternate({{"FrameStore_Ours", FrameStore_Ours, {kFrames}},
                        {"FrameStore_Lz4", FrameStore_Lz4, {kFrames}},
                        {"Convert_Ours", Convert_Ours, {kFrames}},
                        {"Convert_Ffmpeg", Convert_Ffmpeg, {kFrames}}},
                       // The peers work in a child process: real time on both sides.
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); });
    return true;
}();
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
