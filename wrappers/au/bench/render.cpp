// A render call through the entry against the client's OnProcess called directly: what the
// wrapper adds per block (transport, events, the copy out).
#include "platform/startup/startup.h"
#include "testing/bench_ratio.h"
#include "wrappers/au/audio_unit.h"

#include <cmath>
#include <vector>

// Times one gain client at 32, 256 and 1024 frames, once through the render procedure looked up
// from the factory's block and once by a plain call. The AudioPlugin definitions near the end
// supply that client to the wrapper, so both loops do the same arithmetic. One opened instance
// serves every wrapped run, and its state carries over from size to size.
extern "C" AudioComponentPlugInInterface* AudioUnitFactory(const AudioComponentDescription*);

namespace
{
using namespace Strova;
using namespace Strova::System;

// A gain over every output, as light a client as a product would be.
class GainClient final : public Strova::System::Detail::PassiveClient
{
public:
    void OnProcess(u32 frames, const AudioPlugin::EventBuffer&, AudioPlugin::EventBuffer&, const float**,
                   float** outputs) override
    {
        // Repeated passes over one buffer settle at 0.5 (from 0: 0.25, 0.375, 0.4375), so samples
        // neither grow nor fade into denormals.
        for (u32 k = 0; k < 2; ++k)
            for (u32 i = 0; i < frames; ++i)
                outputs[k][i] = outputs[k][i] * 0.5f + 0.25f;
    }
};

struct Opened
{
    Opened()
    {
        Platform::Startup::SelectFakes();
        block = AudioUnitFactory(nullptr);
        block->Open(block, reinterpret_cast<AudioComponentInstance>(0x1000));
        // Looked up once, so the timed loop pays for the call alone.
        render = reinterpret_cast<Render>(block->Lookup(kAudioUnitRenderSelect));
    }
    using Render = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);
    AudioComponentPlugInInterface* block;
    Render render;
};

Opened& The()
{
    // Built at the first call, not during static initialisation, when kRegistered is set.
    static Opened opened;
    return opened;
}

void Render_Ours(benchmark::State& state)
{
    const auto frames = static_cast<UInt32>(state.range(0));
    std::vector<float> left(frames), right(frames);
    // Laid out as an AudioBufferList with two buffers, since the system type declares room for
    // just one.
    struct
    {
        UInt32 count = 2;
        AudioBuffer buffers[2];
    } list;
    // One channel per buffer, sized in bytes: 32 frames make 128.
    list.buffers[0] = {1, frames * 4, left.data()};
    list.buffers[1] = {1, frames * 4, right.data()};
    AudioTimeStamp time{};
    AudioUnitRenderActionFlags flags = 0;
    for (auto _ : state)
    {
        // Moves on by a block per pass (32, 64, 96), so no call within a run repeats a sample
        // time.
        time.mSampleTime += frames;
        The().render(The().block, &flags, &time, 0, frames, reinterpret_cast<AudioBufferList*>(&list));
        benchmark::DoNotOptimize(left.data());
    }
}

void Render_Direct(benchmark::State& state)
{
    const auto frames = static_cast<u32>(state.range(0));
    std::vector<float> left(frames), right(frames);
    float* outputs[2] = {left.data(), right.data()};
    GainClient client;
    AudioPlugin::EventBuffer input, output;
    for (auto _ : state)
    {
        // Null inputs will do because GainClient reads only its outputs.
        client.OnProcess(frames, input, output, nullptr, outputs);
        benchmark::DoNotOptimize(left.data());
    }
}

// The comma discards what Alternate gives back; initialising this constant registers the pairs
// before main runs.
const bool kRegistered = (Testing::Alternate({{"Render_Ours", &Render_Ours, {32}}, {"Render_Direct", &Render_Direct, {32}},
                                              {"Render_Ours", &Render_Ours, {256}}, {"Render_Direct", &Render_Direct, {256}},
                                              {"Render_Ours", &Render_Ours, {1024}},
                                              {"Render_Direct", &Render_Direct, {1024}}}),
                          true);
} // namespace

namespace Strova::System
{
void AudioPlugin::OnConfigure(Configuration&) {}

AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin&, const Configuration&)
{
    return new (*Strova::Detail::kStandardAllocator) GainClient();
}
} // namespace Strova::System

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
