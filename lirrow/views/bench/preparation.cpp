// Preparing one file for publishing through the product's module source: a slicer preset over a
// four-second loop opened, its two-bar preview rendered and encoded, its sample encoded, the
// monolith saved. Beside it, `lame -b 128` on the same loop's WAV, and that at `-q 0`, the
// quality the product's encoder call asks for. The render's real-time
// factor (audio seconds per second of rendering) is the "rtf" counter. Before timing, the run
// is checked to give an item with a preview and its content.
#include "lirrow/views/content_preparation.h"
#include "lirrow/views/content_tool.h"
#include "lirrow/views/engine_source.h"
#include "lirrow/views/tests/product_start.h"
#include "dsp/sample.h"
#include "platform/startup/startup.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/osx_app.h"
#include "testing/bench_ratio.h"
#include "testing/temp_folder.h"
#include "zirv/engine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

using namespace Strova;
namespace Preparation = Tessaline::Lirrow::Preparation;
using Panel = Tessaline::Lirrow::Admin::ContentPanel;

namespace
{
constexpr long kSeconds = 4;
std::string g_base;

// Runs the program (looked up on PATH, no shell) with its output dropped; its exit status, or
// -1 when it could not start or ended by a signal.
int Run(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

Array<wchar_t> Wide(const std::string& text) { return ToWString(ArrayViewOfType<const char>(text.data(), u32(text.size()))); }

// The product's module, its rendering timed.
class TimedModule final : public Preparation::SourceModule
{
public:
    TimedModule(std::unique_ptr<Preparation::SourceModule> inner, double& seconds, u64& frames)
        : m_inner(std::move(inner)), m_seconds(seconds), m_frames(frames)
    {
    }
    bool Open(ArrayViewOfType<const wchar_t> path) override { return m_inner->Open(path); }
    u32 GetPreviewTicks() override { return m_inner->GetPreviewTicks(); }
    float GetBeatsPerSecond() override { return m_inner->GetBeatsPerSecond(); }
    void Render(float* left, float* right, u32 count) override
    {
        const auto start = std::chrono::steady_clock::now();
        m_inner->Render(left, right, count);
        m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_frames += count;
    }
    Array<Array<wchar_t>> GetSamples() override { return m_inner->GetSamples(); }
    void Relocate(const std::vector<std::pair<Array<wchar_t>, Array<wchar_t>>>& moves) override { m_inner->Relocate(moves); }
    bool Save(ArrayViewOfType<const wchar_t> path, u32 productID) override { return m_inner->Save(path, productID); }
    u64 GetChunkHash() override { return m_inner->GetChunkHash(); }

private:
    std::unique_ptr<Preparation::SourceModule> m_inner;
    double& m_seconds;
    u64& m_frames;
};

std::string Loop() { return g_base + "loop.wav"; }
std::string Preset() { return g_base + "Loop.zi"; }

// One preparation of the preset; false when it gave no item with a preview and content.
bool PrepareOnce(double& renderSeconds, u64& renderFrames)
{
    Strova::System::Task::RunFlagStruct run;
    std::atomic<float> progress{0.0f};
    Panel::PublishData data;
    Array<Array<wchar_t>> files;
    files.Push(Wide(Preset()));
    const Preparation::OpenModuleFn timed = [&](ArrayViewOfType<const wchar_t> extension) -> std::unique_ptr<Preparation::SourceModule> {
        std::unique_ptr<Preparation::SourceModule> inner = Preparation::OpenEngineModule(extension);
        if (!inner) return nullptr;
        return std::make_unique<TimedModule>(std::move(inner), renderSeconds, renderFrames);
    };
    if (!Panel::PrepareContentBG(run, progress, 7, Wide("/usr/bin/lame"), files.GetView(), data, timed)) return false;
    return data.items.GetSize() == 1 && !data.items[0].preview.Empty() && !data.items[0].content.Empty();
}

void Prepare_Ours(benchmark::State& state)
{
    double renderSeconds = 0.0;
    u64 renderFrames = 0;
    for (auto _ : state)
        if (!PrepareOnce(renderSeconds, renderFrames))
        {
            state.SkipWithError("the preparation gave no item");
            return;
        }
    state.counters["rtf"] = renderSeconds > 0.0 ? double(renderFrames) / 44100.0 / renderSeconds : 0.0;
}

void Encode(benchmark::State& state, std::vector<std::string> options)
{
    const std::string mp3 = g_base + "peer.mp3";
    std::vector<std::string> arguments{"lame", "--quiet", "-b", "128"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(Loop());
    arguments.push_back(mp3);
    for (auto _ : state)
    {
        if (Run(arguments) != 0)
        {
            state.SkipWithError("lame failed");
            return;
        }
    }
    std::remove(mp3.c_str());
}

void Prepare_Lame(benchmark::State& state) { Encode(state, {}); }
// At the quality the product's encoder call asks for.
void Prepare_LameQ0(benchmark::State& state) { Encode(state, {"-q", "0"}); }

// The loop (a 440 Hz sine, 16-bit mono) as one slice of eight beats, saved as a plain preset.
bool MakePreset(Tessaline::Instance& instance)
{
    if (Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", Loop(), "synth", std::to_string(kSeconds), "sine", "440",
             "vol", "0.5"}) != 0)
    {
        std::fprintf(stderr, "sox failed (scripts/setup installs it)\n");
        return false;
    }
    Zove::Network& network = instance.GetNetwork();
    Reference<Zirv::Engine, false> engine(&Zirv::Engine::Create(network));
    engine->Attach(network.GetRoot().GetOwnAccess());
    engine->SetSample(DSP::Sample::Retrieve(Wide(Loop())), false);
    engine->SetNumBeats(double(kSeconds) * 2.0);
    const bool saved = engine->Save(Wide(Preset()).GetView(), false);
    engine->Detach(network.GetRoot().GetOwnAccess());
    return saved;
}
} // namespace

// Stands in for BENCHMARK_MAIN: the product's start-up, the check, then the runs and the ratios.
int main(int argc, char** argv)
{
    // Made first so that it goes last, after everything that writes into it.
    const Testing::TempFolder folder("preparation-bench");
    g_base = folder("");
    for (const auto kind : {System::kPathUserSupport, System::kPathSharedSupport, System::kPathDocuments,
                            System::kPathDesktop, System::kPathCaches})
        System::Detail::SetPath(kind, Wide(g_base).GetView());
    Platform::Startup::SelectFakes();
    Strova::Detail::Retain<System::OSX::App>(&System::OSX::App::Acquire());
    Reference<Quib::Library> library = Quib::Library::Acquire(0x00627554, Quib::kMorvaine, L"Tessaline", Key("Standard"));
    int status = 1;
    {
        LirrowViewsTest::ProductStart start;
        start.Install(g_base);
        double seconds = 0.0;
        u64 frames = 0;
        if (MakePreset(start.Create()) && PrepareOnce(seconds, frames) && frames == u64(kSeconds) * 44100u)
        {
            Testing::Alternate({{"Prepare_Ours", &Prepare_Ours, {kSeconds}}, {"Prepare_Lame", &Prepare_Lame, {kSeconds}},
                                {"Prepare_LameQ0", &Prepare_LameQ0, {kSeconds}}},
                               [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); });
            status = Testing::RunWithRatios(argc, argv);
        }
        else
            std::fprintf(stderr, "Prepare: no item with a preview of %ld s from the preset\n", kSeconds);
        start.Release();
    }
    return status;
}
