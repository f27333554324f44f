// The screen recorder's capture on the main thread (AddFrame) of a 1280 x 720 window beside a
// plain memcpy of the window's bytes. The window hands out a prepared picture, as a read-back
// copy does; the storing worker is held while timing and drained between batches. Each run
// records under a folder of its own: runs at once on one machine must not remove each other's.
#include "quib/kit/screen_recorder.h"
#include "quib/kit/tests/exporting_window.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/library.h"
#include "strova/glx/window.h"
#include "strova/system/files/system_info.h"
#include "testing/bench_ratio.h"
#include "testing/temp_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

using namespace Strova;
using Quib::ScreenRecorderDetail::Probe;

namespace
{
constexpr s32 kWidth = 1280, kHeight = 720;
constexpr u32 kBytes = u32(kWidth * kHeight * 3);
// Captures between drains: well inside the recorder's ring.
constexpr u32 kBatch = 128;

const Array<u8>& Picture()
{
    static const Array<u8> picture = [] {
        Array<u8> made;
        made.SetSize(kBytes);
        for (u32 i = 0; i < kBytes; ++i) made[i] = u8((i / 3 / kWidth + i % 3 * 64 + (i / 3 % kWidth) / 160) & 0xFF);
        return made;
    }();
    return picture;
}

class PictureWindow : public KitTest::ExportingWindow
{
public:
    void ExportBitmap(System::BitmapBuffer& buffer) const override
    {
        Get<0>(buffer.GetValue()) = System::BitmapInfo{kWidth, kHeight, 0, 1};
        Array<u8>& pixels = Get<1>(buffer.GetValue());
        pixels.SetSizeForOverwrite(kBytes);
        std::memcpy(pixels.GetData(), Picture().GetData(), kBytes);
    }
};

// Polls for the state, ticking the UI clock when the recorder's stages must move on. A drain
// does not tick: every tick captures a frame, and a worker slower than the ticks never empties
// the ring.
template <class P> bool Await(P done, bool tick = true)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
    {
        if (tick) RAZ::Core::desktop->clockSignal.Notify(0.025f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

void AddFrame_Ours(benchmark::State& state)
{
    KitTest::World::Get();
    const Testing::TempFolder home("quib_kit_capture_bench");
    std::filesystem::create_directories(home / "support");
    std::filesystem::create_directories(home / "desktop");
    System::Detail::SetPath(System::kPathUserSupport, home.W("support/").GetView());
    System::Detail::SetPath(System::kPathDesktop, home.W("desktop/").GetView());
    {
        Reference<Quib::Library> library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
        Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) PictureWindow());
        Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                                 RAZ::Window(*platform, Strova::Detail::gNullObject));
        Reference<Quib::ScreenRecorder> recorder = Quib::ScreenRecorder::Create(
            ArrayViewOfType<const wchar_t>(), [](File::InStream&) {}, [](Quib::ScreenRecorder&) {});
        recorder->Start(*window, Flags<u8>());
        if (!Await([&] { return recorder->GetStatus() == 2; })) state.SkipWithError("the recording did not start");
        Probe::HoldWorker(true);
        u32 inBatch = 0;
        for (auto _ : state)
        {
            Probe::Capture(*recorder);
            if (++inBatch < kBatch) continue;
            state.PauseTiming();
            Probe::HoldWorker(false);
            Await([&] { return Probe::Unread(*recorder) == 0; }, false);
            Probe::HoldWorker(true);
            inBatch = 0;
            state.ResumeTiming();
        }
        if (Probe::Unread(*recorder) > kBatch) state.SkipWithError("frames were dropped");
        Probe::HoldWorker(false);
        recorder->Stop(true);
        Await([&] { return recorder->GetStatus() == 0; });
        recorder = nullptr;
        window = nullptr;
        platform = nullptr;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void AddFrame_Memcpy(benchmark::State& state)
{
    Array<u8> target;
    target.SetSizeForOverwrite(kBytes);
    for (auto _ : state)
    {
        std::memcpy(target.GetData(), Picture().GetData(), kBytes);
        benchmark::DoNotOptimize(target.GetData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

const bool registered = [] {
    Testing::Alternate({{"AddFrame_Ours", AddFrame_Ours, {kWidth}}, {"AddFrame_Memcpy", AddFrame_Memcpy, {kWidth}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return true;
}();
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
