// The instance's audio entry for a 64-frame stereo block of a new patch, beside what it must
// at least do: a bare copy of the host's pointers and event record, and one run of a compiled
// network with nothing in it. The instance's share is OnProcess less the two peers. A run
// that allocates on the audio path is reported as an error.
#include "app/instance.h"
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/osx_app.h"
#include "testing/allocation_guard.h"
#include "testing/bench_ratio.h"
#include "testing/recording_audio_host.h"
#include "testing/temp_folder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using Strova::u32;
constexpr u32 kFrames = 64;

struct Block
{
    std::vector<float> in = std::vector<float>(kFrames, 0.25f), left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    Strova::System::AudioPlugin::EventBuffer events, out;
};

// The application on its fakes, with the user's folders in a fresh folder.
struct World
{
    World()
    {
        Platform::Startup::SelectFakes();
        Platform::Runloop::Application::Shared().Reset();
        Strova::Detail::Retain<Strova::System::OSX::App>(&Strova::System::OSX::App::Acquire());
        // Removed at exit, though the world itself is left to the end of the process.
        static const Testing::TempFolder folder("tessaline-bench");
        const std::string home = folder.Path() + "/";
        for (auto kind : {Strova::System::kPathDocuments, Strova::System::kPathDesktop, Strova::System::kPathSharedSupport,
                          Strova::System::kPathUserSupport})
            Strova::System::Detail::SetPath(kind, Strova::ToWString(Strova::ArrayViewOfType<const char>(home.c_str())).GetView());
        Strova::System::AudioPlugin::OnConfigure(configuration);
        host = new (*Strova::Detail::kStandardAllocator) Testing::RecordingAudioHost();
        instance = static_cast<Tessaline::Instance*>(Strova::System::AudioPlugin::OnCreate(*host, configuration));
        host->client = instance.Get();
        instance->OnSetBufferSize(kFrames);
        instance->OnSetSampleRate(44100.0f);
        instance->OnSetIO(2, 2);
        instance->GetNetwork().Refresh();
    }

    Strova::System::AudioPlugin::Configuration configuration;
    Strova::Reference<Testing::RecordingAudioHost> host;
    Strova::Reference<Tessaline::Instance> instance;
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

void Process_Ours(benchmark::State& state)
{
    Tessaline::Instance& instance = *TheWorld().instance;
    Block block;
    {
        Testing::AllocationGuard guard;
        instance.OnProcess(kFrames, block.events, block.out, block.inputs, block.outputs);
        if (guard.GetCount() != 0) state.SkipWithError("OnProcess allocated");
    }
    for (auto _ : state)
    {
        instance.OnProcess(kFrames, block.events, block.out, block.inputs, block.outputs);
        benchmark::DoNotOptimize(block.left.data());
    }
}

// Only the copies the entry makes before it runs the network.
void Process_Copy(benchmark::State& state)
{
    Block block;
    Strova::System::AudioPlugin::EventBuffer held;
    Strova::System::AudioPlugin::EventBuffer* outEvents = nullptr;
    const float* ins[2];
    float* outs[2];
    for (auto _ : state)
    {
        held = block.events;
        outEvents = &block.out;
        for (u32 i = 0; i < 2; ++i)
            ins[i] = block.inputs[i];
        for (u32 i = 0; i < 2; ++i)
            outs[i] = block.outputs[i];
        benchmark::DoNotOptimize(held);
        benchmark::DoNotOptimize(outEvents);
        benchmark::DoNotOptimize(ins);
        benchmark::DoNotOptimize(outs);
        benchmark::ClobberMemory();
    }
}

// A compiled network with nothing attached.
void Process_EmptyNetwork(benchmark::State& state)
{
    Tessaline::Instance& instance = *TheWorld().instance;
    static Strova::Reference<Zove::Network, false> network(
        new (*Strova::Detail::kStandardAllocator) Zove::Network(instance.GetNetwork().GetResourcePool()));
    network->Refresh();
    for (auto _ : state)
        network->Process(kFrames);
}
} // namespace

int main(int argc, char** argv)
{
    Testing::Alternate({{"Process_Ours", &Process_Ours, {kFrames}},
                        {"Process_Copy", &Process_Copy, {kFrames}},
                        {"Process_EmptyNetwork", &Process_EmptyNetwork, {kFrames}}});
    return Testing::RunWithRatios(argc, argv);
}
