// The players' readers beside well-known resamplers doing the same work: the deck's two-head
// Catmull-Rom reader beside libsoxr at quick quality, the audition's linear reader beside
// libsamplerate's linear converter (both stereo, 48 kHz read at 44.1 kHz, 256-frame blocks);
// and the offline renderer's real-time factor.
#include "engine/players/audio_deck_private.h"
#include "engine/players/audition.h"
#include "engine/missing_module.h"
#include "engine/players/offline_renderer.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/bench_ratio.h"
#include "zove/tests/legacy_fakes.h"
#include "zove/network.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using Strova::u32;
constexpr u32 kBlock = 256;
// Ten seconds at 48 kHz, 480000 frames per channel.
constexpr u32 kFrames = 48000 * 10;
constexpr double kRatio = 48000.0 / 44100.0;

// Fixture shared by the benchmarks. The pool is built from *files, so files has to be declared
// before pool.
struct World
{
    World()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("bench"), *files))
    {
        Testing::InstallLegacyFakes();
        {
            // The inner scope releases the file system lock before the network and the libraries
            // are set up.
            Strova::File::FileSystem::Lock lock(*files);
            Strova::File::CreateStandardLocator()->Attach(lock, false);
        }
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        library = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        sample = new (*Strova::Detail::kStandardAllocator)
            DSP::Sample(Strova::Array<wchar_t>(L"bench"), 48000.0f, 2, kFrames);
        for (u32 i = 0; i < kFrames; ++i)
        {
            // The channels get different tones, so left and right carry different data through
            // each reader.
            sample->GetChannel(0)[i] = std::sin(0.01f * float(i));
            sample->GetChannel(1)[i] = std::cos(0.013f * float(i));
        }
        // Both outside resamplers take interleaved frames, while the sample stores its channels
        // apart. Converting here, once, keeps that work out of the timed loops.
        interleaved.resize(2 * kFrames);
        for (u32 i = 0; i < kFrames; ++i)
        {
            interleaved[2 * i] = sample->GetChannel(0)[i];
            interleaved[2 * i + 1] = sample->GetChannel(1)[i];
        }
    }
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Strova::Object> library;
    Strova::Reference<DSP::Sample, false> sample{nullptr};
    std::vector<float> interleaved;
};

World& GetWorld()
{
    // Built on first use and never deleted, so its objects are not torn down at exit. Each
    // benchmark calls this ahead of its loop, which leaves the setup untimed.
    static World* world = new World();
    return *world;
}

// Output blocks that cover the sample once.
u32 Blocks() { return static_cast<u32>(kFrames / kRatio) / kBlock - 1; }

void DeckReader_Ours(benchmark::State& state)
{
    World& world = GetWorld();
    auto* deck = Tessaline::Engine::AudioDeck::Create(*world.network);
    Tessaline::Engine::AudioDeck::PatternRef pattern = Tessaline::Engine::AudioDeck::Pattern::Create(*deck);
    pattern->SetContent(*world.sample);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state)
    {
        // A new player per iteration starts again at the first frame; its construction is part of
        // the measured time, as creating the resampler is in the soxr case.
        Tessaline::Engine::AudioPlayer player(44100.0f, 384, *pattern);
        // Blocks() is 441000 / 256 = 1722, less one: 1721 blocks. They need about 479539 source
        // frames, so the reader stays short of the sample's end.
        for (u32 b = 0; b < Blocks(); ++b)
            player.Render(kBlock, left.data(), right.data());
        // Makes the result count as used, so the compiler cannot drop the rendering.
        benchmark::DoNotOptimize(left[7]);
    }
    // The pattern was created from the deck, so it is let go while the deck still exists.
    pattern = Tessaline::Engine::AudioDeck::PatternRef(nullptr);
    Strova::Reference<Strova::Object> drop(deck);
}

void DeckReader_Soxr(benchmark::State& state)
{
    World& world = GetWorld();
    std::vector<float> out(2 * kBlock);
    for (auto _ : state)
    {
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_QQ, 0);
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_t resampler = soxr_create(48000.0, 44100.0, 2, nullptr, &io, &quality, nullptr);
        const float* in = world.interleaved.data();
        size_t left = kFrames;
        for (u32 b = 0; b < Blocks(); ++b)
        {
            size_t used = 0, made = 0;
            // One block needs 256 × 1.0884 = 278.6 input frames, rounded up to 279. Near the end
            // the offer shrinks to what is left, so left cannot wrap below zero.
            const size_t offer = left < 279 ? left : 279;
            soxr_process(resampler, in, offer, &used, out.data(), kBlock, &made);
            in += 2 * used;
            // Frames that were offered but not consumed are offered again on the next pass,
            // because both the pointer and the count move by used. The pointer moves two floats
            // per frame.
            left -= used;
        }
        soxr_delete(resampler);
        benchmark::DoNotOptimize(out[7]);
    }
}

// Drives the module by hand: it calls OnConnect and the block routine directly instead of letting
// the network run them.
void AuditionReader_Ours(benchmark::State& state)
{
    World& world = GetWorld();
    auto* audition = new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::Detail::ModuleOfType<Tessaline::Engine::Audition>(*world.network);
    Strova::Reference<Strova::Object> hold(audition);
    // Has to come before Start, which hands the stored output rate to the new player; without it
    // the rate would still be 1.
    audition->OnSetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
    Zove::StereoStream in, out;
    in.OnSetVariable(Zove::kBufferSize, DSP::Integral32(kBlock));
    out.OnSetVariable(Zove::kBufferSize, DSP::Integral32(kBlock));
    Zove::Core::Stream* ins[1] = {&in};
    Zove::Core::Stream* outs[1] = {&out};
    for (auto _ : state)
    {
        // The oversized count is cut to the sample's 480000 frames. From the second iteration on,
        // the previous player is still fading, so roughly the first 30 of the 1721 blocks process
        // two players.
        audition->Start(*world.sample, true, Tessaline::Engine::Audition::Region(0, 0xFFFFFFFF));
        Zove::Core::Module::TProcessInfo<true> connect{audition, nullptr, 0, nullptr, 0, nullptr, nullptr};
        // Needed after each Start, which installs new process data; the data and routine of the
        // last iteration belong to the previous preview.
        audition->OnConnect(Strova::Flags<Strova::u8>(), connect);
        Zove::Core::Module::TProcessInfo<false> info{audition, ins, 1, outs, 1, connect.processData, nullptr};
        for (u32 b = 0; b < Blocks(); ++b)
            connect.processFunction(kBlock, info);
        benchmark::DoNotOptimize(out.left[7]);
    }
}

void AuditionReader_Samplerate(benchmark::State& state)
{
    World& world = GetWorld();
    std::vector<float> out(2 * kBlock);
    for (auto _ : state)
    {
        int error = 0;
        SRC_STATE* converter = src_new(SRC_LINEAR, 2, &error);
        const float* in = world.interleaved.data();
        long left = kFrames;
        for (u32 b = 0; b < Blocks(); ++b)
        {
            // Zeroed so that end_of_input is 0: the converter then expects more input and keeps
            // its state from block to block.
            SRC_DATA data{};
            data.data_in = in;
            data.input_frames = left < 279 ? left : 279;
            data.data_out = out.data();
            data.output_frames = kBlock;
            // libsamplerate wants output rate over input rate, 0.91875 here, the inverse of
            // kRatio.
            data.src_ratio = 1.0 / kRatio;
            src_process(converter, &data);
            in += 2 * data.input_frames_used;
            left -= data.input_frames_used;
        }
        src_delete(converter);
        benchmark::DoNotOptimize(out[7]);
    }
}

// Seconds of audio rendered per second of wall time, for one 60-second clock job of a constant
// source through the renderer's whole path (worker, raw file, 16-bit conversion).
class Constant final : public Zove::Module
{
public:
    explicit Constant(Zove::Core::Network& network) : Zove::Module(network, Strova::Key("Constant"))
    {
        // No pointer to either pin is kept; they are attached through the access object passed to
        // them.
        new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true);
        new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), false);
    }
    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
    void OnConnect(Strova::Flags<Strova::u8>, TProcessInfo<true>& info) override
    {
        // The lambda captures nothing, so it converts to a plain function pointer and needs no
        // process data. Two stores per frame keep the source's share of the measured time small.
        info.processFunction = [](unsigned int frames, TProcessInfo<false>& i)
        {
            auto& o = static_cast<Zove::StereoStream&>(*i.outputs[0]);
            for (u32 f = 0; f < frames; ++f)
                o.left[f] = o.right[f] = 0.25f;
        };
    }
};

void RendererRealTime(benchmark::State& state)
{
    World& world = GetWorld();
    auto renderer = Tessaline::Engine::OfflineRenderer::Create(Strova::Array<wchar_t>(), *world.pool);
    renderer->GetNetwork().SetVariable(Strova::Key("BitDepth"), DSP::Integral32(16u));
    auto* source = new (*Strova::Detail::kStandardAllocator) Constant(renderer->GetNetwork());
    const std::string path = "/tmp/tessaline-bench-render.wav";
    double seconds = 0.0;
    for (auto _ : state)
    {
        renderer->ClearJobs();
        Strova::Reference<Strova::Data::Dynamic> p(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
        // 120 beats make the 60-second job, which is two beats per second. The 60.0 added to
        // seconds below has to change along with this number.
        p->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<double>>(), Strova::Key("Beats")),
                         Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Strova::ObjectOf<double>(120.0)));
        renderer->AddJob(Tessaline::Engine::OfflineRenderer::kJobClock,
                         Strova::Array<wchar_t>(std::wstring(path.begin(), path.end()).c_str()), p);
        bool done = false;
        // The callback refers to the local done, so the loop below must not be left before it has
        // fired.
        renderer->Render(*source, [&done](float) { done = true; });
        while (!done)
        {
            // Rendering needs this call to move forward, as nothing else in the loop drives the
            // renderer. The short sleep leaves the processor to the worker.
            renderer->OnClock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        seconds += 60.0;
    }
    // A rate counter is divided by the elapsed time: three jobs total 180 seconds of audio, so
    // finishing them in 0.9 seconds would show 200.
    state.counters["realtime_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    // Every iteration writes to the same path, so one removal after the loop is enough.
    std::remove(path.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    // The argument names the block size.
    std::vector<Testing::Case> cases = {{"DeckReader_Ours", &DeckReader_Ours, {kBlock}},
                                        {"DeckReader_Soxr", &DeckReader_Soxr, {kBlock}},
                                        {"AuditionReader_Ours", &AuditionReader_Ours, {kBlock}},
                                        {"AuditionReader_Samplerate", &AuditionReader_Samplerate, {kBlock}}};
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    // Wall time is measured because the rendering happens on a worker while this thread mostly
    // sleeps; its own CPU time would miss the work. The count is fixed at three, since each
    // iteration renders a full minute.
    benchmark::RegisterBenchmark("RendererRealTime", &RendererRealTime)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    return Testing::RunWithRatios(argc, argv);
}
