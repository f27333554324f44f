#pragma once
// A stand-in REX library for tests. Its loop files are "TREX" followed by little-endian 32-bit
// values: channels, tempo (thousandths of a beat per minute), length (ticks), slice count, the
// step that fails (0 none, else a Step), the code it fails with, then each slice's position.
// The preview renders Signal() from frame 0 on, continuing across batches.
#include <atomic>
#include <cmath>
#include <cstdint>

namespace RexTest
{
enum Step : std::int32_t
{
    kNone = 0,
    kCreate = 1,
    kSetOutputSampleRate = 2,
    kGetInfo = 3,
    kStartPreview = 4,
    kSetPreviewTempo = 5,
    kRenderPreviewBatch = 6,
};

// What the library was asked, for the tests to read; loads may run on several threads.
struct State
{
    using Count = std::atomic<std::int32_t>;
    Count initialised{0};
    Count uninitialised{0};
    Count created{0};
    Count deleted{0};
    Count outputRate{0};
    Count previewTempo{0};
    Count stopped{0};
    Count batches{0};
    Count batchFrames[8] = {};
    Count monoBatches{0}; // batches whose second channel pointer was null
};
using StateFn = State* (*)();
inline constexpr const char* kStateEntryPoint = "REXTestState";

// A 100 Hz sine at 44100 Hz, half as loud on the second channel.
inline float Signal(std::uint32_t frame, unsigned channel)
{
    const float v = static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * double(frame % 441) / 441.0));
    return channel ? 0.5f * v : v;
}
} // namespace RexTest
