// A 512-frame block of the program playing the sine instrument with 1, 16 and 64 held notes:
// the instance's audio entry (OnProcess) beside the engine's own block (the instance's
// network run alone, the same notes held). Printed per case: the ratio, the instance's share
// of the block in percent ("share_pct") and the real-time factor of OnProcess at 48 kHz ("x_realtime"). A
// block that allocates is reported as an error.
#include "app/instance.h"
#include "app/program.h"
#include "app/tests/program/instrument.h"
#include "platform/audio/fake.h"
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/osx_app.h"
#include "testing/allocation_guard.h"
#include "testing/bench_ratio.h"
#include "testing/temp_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace
{
using Strova::u32;
constexpr u32 kFrames = 512;
constexpr double kRate = 48000;

struct Block
{
    std::vector<float> in = std::vector<float>(kFrames), left = std::vector<float>(kFrames),
                       right = std::vector<float>(kFrames);
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    std::vector<Strova::System::AudioPlugin::Event> notes;
    Strova::System::AudioPlugin::EventBuffer events, out;
};

// sox from the path, without a shell.
bool RunSox(const std::string& wav)
{
    std::vector<std::string> words = SoundTest::SineCommand("sox", wav);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program launched on the fakes, its instance playing the instrument, the user's folders
// in a fresh folder.
struct World
{
    World()
    {
        Platform::Startup::SelectFakes();
        Platform::Audio::Fake::Description device;
        device.name = "Test Out";
        device.inputs = {2};
        audio.AddDevice(device);
        Platform::Audio::SetHardware(&audio);
        // Removed at exit, though the world itself is left to the end of the process.
        static const Testing::TempFolder folder("tessaline-bench");
        home = folder.Path();
        for (auto kind : {Strova::System::kPathDocuments, Strova::System::kPathDesktop, Strova::System::kPathSharedSupport,
                          Strova::System::kPathUserSupport})
            Strova::System::Detail::SetPath(
                kind, Strova::ToWString(Strova::ArrayViewOfType<const char>((home + "/").c_str())).GetView());
        Platform::Runloop::Application::Shared().Reset();
        Tessaline::Program::Launch(0, nullptr);
        instance = Tessaline::Program::GetInstance();
        instance->SetAudioDevice(Strova::Array<wchar_t>(L"Test Out"));
        instance->SetBufferSize(kFrames);
        instance->SetSampleRate(static_cast<float>(kRate));
        const std::string sfz = SoundTest::WriteSineInstrument(home + "/samples", &RunSox);
        ready = !sfz.empty() && SoundTest::AddInstrument(*instance, sfz);
        instance->GetNetwork().Refresh();
    }

    Platform::Audio::Fake audio;
    std::string home;
    Tessaline::Instance* instance = nullptr;
    bool ready = false;
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

// Starts `count` notes (keys from 40 up) in one block, then lets them sound a while with no
// new events.
bool Hold(Block& block, u32 count)
{
    Tessaline::Instance& instance = *TheWorld().instance;
    for (u32 key = 0; key < 128; ++key)
        block.notes.push_back(Strova::System::AudioPlugin::Event::Midi(0, 0, 0x80, Strova::u8(key), 0));
    block.events.events = block.notes.data();
    block.events.count = static_cast<u32>(block.notes.size());
    instance.OnProcess(kFrames, block.events, block.out, block.inputs, block.outputs);
    block.notes.clear();
    for (u32 n = 0; n < count; ++n)
        block.notes.push_back(Strova::System::AudioPlugin::Event::Midi(0, 0, 0x90, Strova::u8(40 + n), 100));
    block.events.events = block.notes.data();
    block.events.count = count;
    instance.OnProcess(kFrames, block.events, block.out, block.inputs, block.outputs);
    block.events.count = 0;
    Testing::AllocationGuard guard;
    for (u32 n = 0; n < 8; ++n)
        instance.OnProcess(kFrames, block.events, block.out, block.inputs, block.outputs);
    return guard.GetCount() == 0;
}

template <class F> double SecondsPerBlock(F&& process)
{
    constexpr int kBlocks = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kBlocks; ++n)
        process();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kBlocks;
}

void Block_Ours(benchmark::State& state)
{
    World& world = TheWorld();
    if (!world.ready) return state.SkipWithError("the instrument did not load (sox missing?)");
    Block block;
    if (!Hold(block, static_cast<u32>(state.range(0)))) return state.SkipWithError("OnProcess allocated");
    Tessaline::Instance& instance = *world.instance;
    auto process = [&] { instance.OnProcess(kFrames, block.events, block.out, block.inputs, block.outputs); };
    const double ours = SecondsPerBlock(process);
    const double engine = SecondsPerBlock([&] { instance.GetNetwork().Process(kFrames); });
    for (auto _ : state)
    {
        process();
        benchmark::DoNotOptimize(block.left.data());
    }
    state.counters["share_pct"] = ours > 0 ? 100.0 * (1.0 - engine / ours) : 0.0;
    state.counters["x_realtime"] = ours > 0 ? kFrames / kRate / ours : 0.0;
}

// The engine's block: the instance's network run alone, the same notes held.
void Block_Engine(benchmark::State& state)
{
    World& world = TheWorld();
    if (!world.ready) return state.SkipWithError("the instrument did not load (sox missing?)");
    Block block;
    Hold(block, static_cast<u32>(state.range(0)));
    for (auto _ : state)
        world.instance->GetNetwork().Process(kFrames);
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<Testing::Case> cases;
    for (long notes : {1, 16, 64})
    {
        cases.push_back({"Block_Ours", &Block_Ours, {notes}});
        cases.push_back({"Block_Engine", &Block_Engine, {notes}});
    }
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
