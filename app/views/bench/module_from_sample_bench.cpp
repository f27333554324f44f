// What a dropped 32 s stereo loop becomes, decided at drag start within one UI frame's budget
// (the length, the transient search over all of it and the slicer made from it), beside aubio's
// command-line onset detector reading the same loop from a file.
#include "app/views/module_from_sample.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "engine/module.h"
#include "engine/rex_loader.h"
#include "strova/file/file_system.h"
#include "testing/bench_ratio.h"
#include "testing/temp_folder.h"
#include "zove/network.h"
#include "zove/param.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Strova::u32;
constexpr float kRate = 44100.0f;
constexpr u32 kFrames = 32 * 44100;

// Decaying noise hits every eighth of a second, as a drum loop at 120 beats a minute.
float Frame(u32 i, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const u32 since = i % (kFrames / 256);
    return 0.8f * std::exp(-static_cast<float>(since) / 600.0f) * unit(random);
}

const Testing::TempFolder& Scratch()
{
    static const Testing::TempFolder folder("module-bench");
    return folder;
}

struct World
{
    World()
    {
        Tessaline::Engine::InstallLegacyServices();
        {
            Strova::File::FileSystem::Lock lock(*files);
            Strova::File::CreateStandardLocator()->Attach(lock, false);
        }
        Zove::AquireLibrary(*pool);
        sample = new (*Strova::Detail::kStandardAllocator) DSP::Sample(Strova::Array<wchar_t>(L"loop.wav"), kRate, 2, kFrames);
        // The same frames go to the file the peer reads, as 16-bit stereo PCM.
        std::mt19937 random(3);
        std::ofstream out(path, std::ios::binary);
        auto put = [&out](std::uint32_t value, int bytes) { out.write(reinterpret_cast<const char*>(&value), bytes); };
        out.write("RIFF", 4);
        put(36 + kFrames * 4, 4);
        out.write("WAVEfmt ", 8);
        put(16, 4), put(1, 2), put(2, 2), put(44100, 4), put(44100 * 4, 4), put(4, 2), put(16, 2);
        out.write("data", 4);
        put(kFrames * 4, 4);
        for (u32 i = 0; i < kFrames; ++i)
        {
            const float x = Frame(i, random);
            sample->GetChannel(0)[i] = sample->GetChannel(1)[i] = x;
            const auto pcm = static_cast<std::int16_t>(std::lrint(x * 32767.0f));
            put(static_cast<std::uint16_t>(pcm), 2), put(static_cast<std::uint16_t>(pcm), 2);
        }
    }
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("bench"), *files);
    Strova::Reference<Strova::Object> samples = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
    Strova::Reference<Zove::Network, false> network{new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool)};
    Strova::Reference<DSP::Sample, false> sample;
    // A folder of the run, removed at exit though the fixture itself is left to the end.
    const Testing::TempFolder& folder = Scratch();
    std::string path = folder.Native("loop.wav");
};

// Runs the peer on the file, its onsets thrown away; false when it did not run clean.
bool RunAubioonset(const std::string& path)
{
    const pid_t child = fork();
    if (child == 0)
    {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execlp("aubioonset", "aubioonset", "-i", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

World& Get()
{
    static World* world = new World();
    return *world;
}

void LoopDrop_Ours(benchmark::State& state)
{
    World& world = Get();
    for (auto _ : state)
    {
        // The slicer leaves its transients on the sample, which would decide the next drop at
        // once: every drop here is a first one.
        state.PauseTiming();
        world.sample->OnRemoveObject(Tessaline::Engine::SliceList::AddressOf(Strova::Key()));
        state.ResumeTiming();
        Strova::Reference<Tessaline::Engine::Module, false> made(
            &Tessaline::CreateModuleFromSample(*world.network, *world.sample));
        benchmark::DoNotOptimize(made.Get());
    }
}

void LoopDrop_Aubioonset(benchmark::State& state)
{
    World& world = Get();
    for (auto _ : state)
    {
        if (!RunAubioonset(world.path)) std::abort();
    }
}

const bool registered = [] {
    Testing::Alternate({{"LoopDrop_Ours", &LoopDrop_Ours, {32}}, {"LoopDrop_Aubioonset", &LoopDrop_Aubioonset, {32}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(3); });
    return true;
}();
} // namespace

int main(int argc, char** argv)
{
    (void)registered;
    return Testing::RunWithRatios(argc, argv);
}
