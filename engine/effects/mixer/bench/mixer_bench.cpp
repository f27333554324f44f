// The mixer's sample kernel for 1 to 16 stereo inputs, beside a plain scalar loop doing the same
// sums and beside `sox -m` mixing the same signals from files. Every iteration mixes ten
// seconds at 44.1 kHz (in blocks of 256 frames for ours and the loop); sox's time includes
// starting the program and reading and writing its files.
#include "engine/effects/mixer/mixer_impl.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/bench_ratio.h"
#include "testing/temp_folder.h"
#include "zove/network.h"
#include "zove/stream.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. RunSox passes it on, so sox runs with this
// process's environment.
extern char** environ;

namespace
{
using Strova::u32;
using namespace Tessaline::Engine;

constexpr u32 kRate = 44100;
constexpr u32 kFrames = 10 * kRate;
constexpr u32 kBlock = 256;

Zove::Network& Network()
{
    // The three statics build on one another: the pool uses the file system and the network uses
    // the pool. Being destroyed in reverse order, each outlives what depends on it.
    static Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(true);
    static Strova::Reference<Strova::File::ResourcePool> pool = Strova::File::ResourcePool::Create("mixer", *files);
    static Strova::Reference<Zove::Network, false> network = []
    {
        Strova::Reference<Zove::Network, false> made(new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool));
        Zove::AquireLibrary(*pool);
        // Set before the network is handed out, so every mixer made from it starts at this rate.
        made->SetVariable(Zove::kSampleRate, float(kRate));
        return made;
    }();
    return *network;
}

// One block of noise per input, the same for every run.
struct Signals
{
    explicit Signals(u32 n)
    {
        u32 seed = 7;
        for (u32 c = 0; c < n; ++c)
        {
            streams.emplace_back(new (*Strova::Detail::kStandardAllocator) Zove::StereoStream());
            streams.back()->OnSetVariable(Zove::kBufferSize, kBlock);
            for (u32 i = 0; i < kBlock; ++i)
            {
                // The seed wraps at 32 bits. Dropping its low 8 bits leaves 24, which a float
                // holds exactly, so the samples lie from -0.5 up to just below 0.5.
                seed = seed * 1664525u + 1013904223u;
                streams.back()->left[i] = float(seed >> 8) / float(1 << 24) - 0.5f;
                streams.back()->right[i] = -streams.back()->left[i];
            }
            // The raw pointers stay valid when the vectors grow, since the streams themselves are
            // on the heap and owned by this struct.
            pointers.push_back(streams.back().Get());
        }
        output.OnSetVariable(Zove::kBufferSize, kBlock);
    }
    std::vector<Strova::Reference<Zove::StereoStream, false>> streams;
    std::vector<Zove::Core::Stream*> pointers;
    Zove::StereoStream output;
};

// With the meters on, as while the mixer's view shows them.
void MixWith(benchmark::State& state, bool meters)
{
    const u32 n = u32(state.range(0));
    auto& mixer = static_cast<MixerImpl&>(Mixer::Create(Network()));
    Strova::Reference<Zove::Module, false> hold(&mixer);
    // Tops up whatever channels a new mixer starts with until there are n.
    while (mixer.GetNumChannels() < n)
        mixer.AddChannel();
    mixer.EnablePeaks(meters);
    iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
    // Fetched once the channels and meters are set up, outside the timed loop; the same routine
    // and data then serve every block.
    mixer.component->OnRefresh(process, processor);
    Signals signals(n);
    Zove::Core::Stream* out = &signals.output;
    iComponent::ProcessInfo info{&mixer, signals.pointers.data(), n, &out, 1, kBlock, mixer.component, process,
                                 processor.GetObject()};
    for (auto _ : state)
        for (u32 done = 0; done < kFrames; done += kBlock)
        {
            process(info);
            // Makes the output count as used, so the compiler cannot drop the mixing.
            benchmark::DoNotOptimize(signals.output.left);
        }
    // Items are frames, so 44.1 million items a second means a thousand times real time.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void Mix_Ours(benchmark::State& state) { MixWith(state, false); }
void Mix_OursMetered(benchmark::State& state) { MixWith(state, true); }

void Mix_Scalar(benchmark::State& state)
{
    const u32 n = u32(state.range(0));
    Signals signals(n);
    // Two gains per input, left then right: input c uses entries 2c and 2c + 1.
    std::vector<float> gains(2 * n, 0.7f);
    const float outputLeft = 0.9f, outputRight = 0.8f;
    for (auto _ : state)
        for (u32 done = 0; done < kFrames; done += kBlock)
        {
            for (u32 i = 0; i < kBlock; ++i)
            {
                float l = 0, r = 0;
                for (u32 c = 0; c < n; ++c)
                {
                    l += signals.streams[c]->left[i] * gains[2 * c];
                    r += signals.streams[c]->right[i] * gains[2 * c + 1];
                }
                signals.output.left[i] = l * outputLeft;
                signals.output.right[i] = r * outputRight;
            }
            benchmark::DoNotOptimize(signals.output.left);
        }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// sox on the path, started without a shell; its exit status.
int RunSox(const std::vector<std::string>& words)
{
    // The pointers refer to the strings in words, which outlive the call. posix_spawnp takes
    // non-const pointers but leaves the text alone, hence the cast; the list must end in a null
    // pointer.
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno. The result -1 cannot be mistaken for
    // an exit status, which lies between 0 and 255.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A sox ended by a signal has no exit status and counts as a failure too.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void WriteFloats(const std::string& path, const std::vector<float>& values)
{
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(values.data(), sizeof(float), values.size(), f);
        std::fclose(f);
    }
}

const Testing::TempFolder& Files()
{
    // One folder serves all the sox cases. The first call fills it with 16 files of about 3.5 MB,
    // and later calls reuse them.
    static Testing::TempFolder folder("mixer_bench");
    static bool made = false;
    if (!made)
    {
        made = true;
        std::vector<float> noise(2 * kFrames);
        // The seed runs on from file to file, so the inputs differ from one another but are the
        // same in every run.
        u32 seed = 3;
        for (u32 c = 0; c < 16; ++c)
        {
            for (float& v : noise)
            {
                seed = seed * 1664525u + 1013904223u;
                // Scaled to at most 0.025, so that 16 inputs at volume 0.7 sum to 0.28 at most and
                // sox has nothing to clip.
                v = (float(seed >> 8) / float(1 << 24) - 0.5f) * 0.05f;
            }
            WriteFloats(folder / ("in" + std::to_string(c) + ".f32"), noise);
        }
    }
    return folder;
}

void Mix_Sox(benchmark::State& state)
{
    const u32 n = u32(state.range(0));
    // Called ahead of the timed loop, so that making the files is not measured.
    const Testing::TempFolder& folder = Files();
    // sox mixes two inputs at least; one input is a plain copy with its volume.
    std::vector<std::string> words{"sox", "-D"};
    if (n > 1) words.push_back("-m");
    // sox applies options to the file named after them, so the whole group is repeated for each
    // input. Raw floats have no header, which is why rate and channel count must be spelled out.
    for (u32 c = 0; c < n; ++c)
        for (const std::string& w : {std::string("-t"), std::string("f32"), std::string("-r"), std::to_string(kRate),
                                     std::string("-c"), std::string("2"), std::string("-v"), std::string("0.7"),
                                     folder / ("in" + std::to_string(c) + ".f32")})
            words.push_back(w);
    for (const std::string& w : {std::string("-t"), std::string("f32"), folder / "out.f32"})
        words.push_back(w);
    for (auto _ : state)
        if (RunSox(words) != 0)
        {
            // After SkipWithError the loop must be left by hand, as the library does not end it.
            state.SkipWithError("sox failed: install the Debian package sox");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The variable exists for its initialiser, which registers the cases before main runs.
const bool kRegistered = []
{
    std::vector<Testing::Case> cases;
    // The four variants of one input count are listed together, 64 cases in all, so each stands
    // beside those it is compared with.
    for (long n = 1; n <= 16; ++n)
        for (auto [name, function] : {std::pair{"Mix_Ours", &Mix_Ours}, std::pair{"Mix_OursMetered", &Mix_OursMetered},
                                      std::pair{"Mix_Scalar", &Mix_Scalar}, std::pair{"Mix_Sox", &Mix_Sox}})
            cases.push_back({name, function, {n}});
    // Wall-clock time is needed for a fair comparison: sox works in a child process, whose
    // processor time would not show up in this one's.
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.2)->UseRealTime(); });
    return true;
}();
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
