// The device host's channel conversion against the plain ways of doing the same: a scalar
// loop over frames and channels, and memcpy for one channel.
#include "strova/system/osx/core_audio.h"
#include "testing/bench_ratio.h"

#include <cstring>
#include <vector>

namespace
{
using Strova::u32;
using Strova::System::OSX::CoreAudio;

// One block in both forms: interleaved samples for the device side and a separate buffer per
// channel. `records` and `buffer` hold raw pointers into the vectors, so these must not be
// resized, nor the Block copied, once it is built.
struct Block
{
    Block(u32 channels, u32 frames)
        : device(static_cast<std::size_t>(channels) * frames, 0.25f), records(channels)
    {
        // All channel buffers exist before their addresses are taken below.
        buffers.assign(channels, std::vector<float>(frames, 0.5f));
        for (u32 c = 0; c < channels; ++c)
            records[c].buffer = buffers[c].data();
        // The size is in bytes and covers all channels: 2 channels of 512 frames give 1024 floats,
        // 4096 bytes.
        buffer = {channels, static_cast<u32>(device.size() * sizeof(float)), device.data()};
    }
    std::vector<float> device;
    std::vector<std::vector<float>> buffers;
    std::vector<CoreAudio::Channel> records;
    Platform::Audio::Buffer buffer;
};

// Kept out of line so that the loop stays a call of its own, as the kernels reached through a
// table are. Channel c of frame i sits at i * n + c: with two channels, frame 3 of channel 1 is
// device[7].
__attribute__((noinline)) void ScalarInput(const float* device, float* const* channels, u32 n, u32 frames)
{
    for (u32 i = 0; i < frames; ++i)
        for (u32 c = 0; c < n; ++c)
            channels[c][i] = device[i * n + c];
}

__attribute__((noinline)) void ScalarOutput(float* const* channels, float* device, u32 n, u32 frames)
{
    for (u32 i = 0; i < frames; ++i)
        for (u32 c = 0; c < n; ++c)
            device[i * n + c] = channels[c][i];
}

std::vector<float*> Pointers(Block& block)
{
    std::vector<float*> pointers;
    for (auto& buffer : block.buffers)
        pointers.push_back(buffer.data());
    return pointers;
}

// Times one conversion of a block of `channels` channels, as `convert` makes it.
template <class Convert> void Time(benchmark::State& state, u32 channels, Convert convert)
{
    const u32 frames = static_cast<u32>(state.range(0));
    Block block(channels, frames);
    // Built ahead of the timed loop, so its allocations are not measured.
    std::vector<float*> pointers = Pointers(block);
    for (auto _ : state)
    {
        convert(block, pointers.data(), frames);
        // Makes the compiler treat the written samples as read; otherwise it could drop
        // conversions whose results nobody uses.
        benchmark::ClobberMemory();
    }
    // An item is one sample of one channel, so 512 stereo frames count as 1024 per iteration and
    // rates compare across channel counts.
    state.SetItemsProcessed(state.iterations() * frames * channels);
}

// Counts of 3 and more share table entry 3; the real count travels in block.buffer.
void Input(benchmark::State& state, u32 channels)
{
    Time(state, channels,
         [channels](Block& block, float* const*, u32 frames)
         { CoreAudio::kInputKernels[std::min(channels, 3u)](block.buffer, block.records.data(), frames); });
}

void ScalarIn(benchmark::State& state, u32 channels)
{
    Time(state, channels,
         [channels](Block& block, float* const* pointers, u32 frames)
         { ScalarInput(block.device.data(), pointers, channels, frames); });
}

// Counts up to 17 index the table directly and larger ones share entry 17: six channels use entry
// 6, twenty use entry 17.
void Output(benchmark::State& state, u32 channels)
{
    Time(state, channels,
         [channels](Block& block, float* const*, u32 frames)
         { CoreAudio::kOutputKernels[std::min(channels, 17u)](block.records.data(), block.buffer, frames); });
}

void ScalarOut(benchmark::State& state, u32 channels)
{
    Time(state, channels,
         [channels](Block& block, float* const* pointers, u32 frames)
         { ScalarOutput(pointers, block.device.data(), channels, frames); });
}

// With one channel the interleaved and separate forms are identical, so a plain copy does the
// whole conversion and serves as the yardstick.
void MonoMemcpy(benchmark::State& state)
{
    Time(state, 1,
         [](Block& block, float* const* pointers, u32 frames)
         { std::memcpy(pointers[0], block.device.data(), frames * sizeof(float)); });
}

// Each `_Ours` function is paired with a plain counterpart of the same prefix and channel count.
void MonoIn_Ours(benchmark::State& state) { Input(state, 1); }
void MonoIn_Memcpy(benchmark::State& state) { MonoMemcpy(state); }
void StereoIn_Ours(benchmark::State& state) { Input(state, 2); }
void StereoIn_Scalar(benchmark::State& state) { ScalarIn(state, 2); }
void ThreeIn_Ours(benchmark::State& state) { Input(state, 3); }
void ThreeIn_Scalar(benchmark::State& state) { ScalarIn(state, 3); }
void StereoOut_Ours(benchmark::State& state) { Output(state, 2); }
void StereoOut_Scalar(benchmark::State& state) { ScalarOut(state, 2); }
void SixOut_Ours(benchmark::State& state) { Output(state, 6); }
void SixOut_Scalar(benchmark::State& state) { ScalarOut(state, 6); }
void TwentyOut_Ours(benchmark::State& state) { Output(state, 20); }
void TwentyOut_Scalar(benchmark::State& state) { ScalarOut(state, 20); }
} // namespace

// Arg is the number of frames in a block. Both halves of a pair take the same sizes, so each
// result has one to be compared with.
BENCHMARK(MonoIn_Ours)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(MonoIn_Memcpy)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(StereoIn_Ours)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(StereoIn_Scalar)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(ThreeIn_Ours)->Arg(512);
BENCHMARK(ThreeIn_Scalar)->Arg(512);
BENCHMARK(StereoOut_Ours)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(StereoOut_Scalar)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(SixOut_Ours)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(SixOut_Scalar)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(TwentyOut_Ours)->Arg(512);
BENCHMARK(TwentyOut_Scalar)->Arg(512);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
