// The instrument freeze's 72 renders of a sine instrument (the defaults: 18 notes at four
// velocities, a beat each with its tail) through the offline renderer, its real-time factor
// against the length of the audio, beside libsndfile writing the same frames as 24-bit WAV files.
#include "app/interface/structure.h"
#include "app/interface/tests/model_support.h"
#include "app/views/freeze/freeze_content.h"
#include "app/views/freeze/tests/freeze_support.h"
#include "engine/groups/factory_table.h"
#include "strova/data/arguments.h"
#include "testing/bench_ratio.h"
#include "testing/temp_folder.h"

#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Tessaline::FreezeDialogImpl;
using TextPacker = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>;

// A function-local static, so its destructor runs at normal exit, which the World allocated in Get
// never reaches.
const Testing::TempFolder& Scratch()
{
    static const Testing::TempFolder folder("freeze-bench");
    return folder;
}

// The member order matters: group and edit are initialised from rig, so rig has to stay declared
// above them.
struct World
{
    World()
        : group(rig.NewGroup(1, 0, 0, 1)), edit(Tessaline::iStructure::Aquire(rig.network)->AquireInterface(group))
    {
        FreezeTest::SampleLibrary();
        Tessaline::Engine::AquireModuleFactory(rig.network).GetValue().Insert(FreezeTest::SineClass().classID.value,
                                                                              &FreezeTest::CreateSine);
        rig.network.SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        sine = &FreezeTest::CreateSine(rig.network);
        group.AddModule(*sine);
    }
    KitTest::World& kit = KitTest::World::Get();
    ModelTest::Rig rig;
    ModelTest::Group& group;
    Tessaline::iGroup& edit;
    Tessaline::Engine::Module* sine = nullptr;
    // A folder of the run, removed at exit though the fixture itself is left to the end.
    const Testing::TempFolder& folder = Scratch();
    // The frames of the last render, for the peer.
    std::vector<std::vector<float>> frames;
};

World& Get()
{
    static World* world = new World();
    return *world;
}

// Renders the 72 notes; the frames rendered, in seconds of audio.
double Render(World& world)
{
    Strova::Reference<FreezeDialogImpl::InstrumentFreeze> content(
        new (*Strova::Detail::kStandardAllocator) FreezeDialogImpl::InstrumentFreeze(world.edit, *world.sine));
    // The merge comes before the two settings below, so that the run's own folder and file name
    // are applied last.
    Tessaline::Detail::MergeFreezeSettings(*content, nullptr);
    content->ApplySetting(FreezeDialogImpl::kFolder, TextPacker::Pack(world.folder.Wide()));
    content->ApplySetting(FreezeDialogImpl::kFilename, TextPacker::Pack(Strova::Array<wchar_t>(L"Sine")));
    // The callback writes to this local by reference, so it has to outlive the render; declared
    // first, it is destroyed last. It is a plain bool, so the callback has to arrive on this
    // thread.
    bool done = false;
    Tessaline::Detail::FreezeRender render = Tessaline::Detail::StartFreeze(*content, [&done](float) { done = true; });
    while (!done)
    {
        // The loop drives the renderer by its clock and ends only when the callback has set done.
        render.renderer->OnClock();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    double seconds = 0.0;
    world.frames.clear();
    // Directory order is unspecified, which does no harm: the durations are summed and the peer
    // writes all the buffers.
    for (const auto& entry : std::filesystem::directory_iterator(world.folder.Native("Sine")))
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(entry.path().c_str(), SFM_READ, &info);
        if (!file) std::abort();
        // libsndfile interleaves channels, so a buffer needs frames times channels floats.
        std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
        sf_readf_float(file, samples.data(), info.frames);
        sf_close(file);
        seconds += double(info.frames) / double(info.samplerate);
        world.frames.push_back(std::move(samples));
    }
    // 18 notes at 4 velocities make 72 files. Repeated renders share the folder "Sine", so each
    // has to land on the same file names or the count would grow and abort the run.
    if (world.frames.size() != 72) std::abort();
    return seconds;
}

void InstrumentFreeze_Ours(benchmark::State& state)
{
    World& world = Get();
    double audio = 0.0, elapsed = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        audio += Render(world);
        // The measured span is the whole of Render, with the sleeps between clock calls and the
        // reading back of the files. 120 s of audio in 4 s would be reported as a factor of 30.
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["realtime"] = elapsed > 0.0 ? audio / elapsed : 0.0;
}

void InstrumentFreeze_Sndfile(benchmark::State& state)
{
    World& world = Get();
    // The peer may run alone, as under a benchmark filter; the frames are then rendered here,
    // before the timed loop starts.
    if (world.frames.empty()) Render(world);
    for (auto _ : state)
    {
        // Restarts in each iteration, so the same 72 files are overwritten. They lie beside the
        // folder "Sine", not in it, and so stay out of the count Render checks.
        int index = 0;
        for (const std::vector<float>& samples : world.frames)
        {
            SF_INFO info{};
            info.samplerate = 44100;
            info.channels = 1;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
            const std::string path = world.folder.Native("peer-" + std::to_string(index++) + ".wav");
            SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
            if (!file) std::abort();
            // The call counts frames, not samples; with one channel the two are equal, so the
            // buffer's size can be passed as it is.
            sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
            sf_close(file);
        }
    }
}

// The lambda registers both benchmarks during static initialisation, ahead of the run that main
// starts.
const bool registered = [] {
    Testing::Alternate({{"InstrumentFreeze_Ours", &InstrumentFreeze_Ours, {72}},
                        {"InstrumentFreeze_Sndfile", &InstrumentFreeze_Sndfile, {72}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(2); });
    return true;
}();
} // namespace

int main(int argc, char** argv)
{
    (void)registered;
    return Testing::RunWithRatios(argc, argv);
}
