/*
 * Runs one engine in a real network while the voice kernels can be swapped for recorders that note
 * triggers and releases and render nothing. Voices installs those recorders for its own lifetime
 * and Rig does not create one, so a test that wants recordings makes both. The kernels are plain
 * static functions and find their recorder through one shared pointer, so only one Voices may
 * exist at a time. Events reach the engine's client directly through Feed, while Run refreshes the
 * network and processes a whole block.
 */
#pragma once
#include "orisca/engine_impl.h"
#include "orisca/group_edit.h"
#include "sampler_v3/component.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "engine/legacy_services.h"
#include "testing/temp_folder.h"
#include "zove/network.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace OriscaTest
{
using Strova::u16;
using Strova::u32;
using Strova::u8;
using OriscaX::EngineImpl;
using SamplerV3::Group;
using SamplerV3::Zone;

using Strova::Detail::Heap;
// Built from pointer and size, so the array needs no closing null.
inline std::wstring W(const Strova::Array<wchar_t>& t) { return std::wstring(t.GetData(), t.GetSize()); }
inline Strova::Array<wchar_t> T(const wchar_t* text) { return Strova::Array<wchar_t>(Strova::MakeView(text)); }

// The voice kernels as the core calls them, recording what starts and ends, without
// allocating. A released lane ends at the next activity pass.
struct Voices
{
    // The group and zone are borrowed pointers, so follow them only while both still exist; the
    // trigger itself is a copy.
    struct Start
    {
        const Group* group;
        const Zone* zone;
        SamplerV3::Trigger trigger;
        u32 block, lane;
    };
    // `lanes` is a mask with bit n for lane n: 5 means lanes 0 and 2.
    struct Release
    {
        u32 block, lanes;
    };
    // Entries beyond this are dropped but the counters keep rising, so a count above 512 tells how
    // many were lost.
    static constexpr u32 kCapacity = 512;

    // The pointer is set before the kernels are installed, because a kernel uses it without a null
    // check. The destructor goes in the opposite order for the same reason.
    Voices()
    {
        Now() = this;
        SamplerV3::InstallKernels(&Tables());
    }
    ~Voices()
    {
        SamplerV3::InstallKernels(nullptr);
        Now() = nullptr;
    }
    // A copy's destructor would remove the kernels and clear the pointer while the first recorder
    // was still in use.
    Voices(const Voices&) = delete;
    Voices& operator=(const Voices&) = delete;

    std::array<Start, kCapacity> starts{};
    std::atomic<u32> startCount{0};
    std::array<Release, kCapacity> releases{};
    std::atomic<u32> releaseCount{0};

    // Copies what was recorded so far. The count is limited to the capacity because it can run
    // past the end of the array.
    std::vector<Start> Starts() const
    {
        return std::vector<Start>(starts.begin(), starts.begin() + std::min(startCount.load(), kCapacity));
    }
    std::vector<Release> Releases() const
    {
        return std::vector<Release>(releases.begin(), releases.begin() + std::min(releaseCount.load(), kCapacity));
    }
    // Only the counters are reset; old entries stay in the arrays until new ones overwrite them.
    void Forget()
    {
        startCount = 0;
        releaseCount = 0;
    }

    static Voices*& Now()
    {
        static Voices* now = nullptr;
        return now;
    }
    static void OnTrigger(SamplerV3::GroupImpl& g, SamplerV3::VoiceRef& v, const SamplerV3::ZoneImpl& z, const SamplerV3::Trigger& t)
    {
        Voices& self = *Now();
        // The count is read here and stored again below, not raised in one atomic step, so
        // triggers must come from one thread at a time. The entry is written before the release
        // store, so a reader that sees the new count also sees the entry.
        const u32 n = self.startCount.load(std::memory_order_relaxed);
        if (n < kCapacity) self.starts[n] = Start{&g, &z, t, static_cast<SamplerV3::VoiceBlock*>(v.block)->blockIndex, v.lane};
        self.startCount.store(n + 1, std::memory_order_release);
    }
    static void OnProcess(SamplerV3::GroupImpl&, const SamplerV3::Slice&) {}
    static void OnParameters(SamplerV3::GroupImpl&) {}
    static void OnBlock(SamplerV3::GroupImpl&, SamplerV3::VoiceBlockImpl&, SamplerV3::Slice&) {}
    template <u32 kIndex> static void OnRelease(SamplerV3::VoiceBlockImpl& b)
    {
        Voices& self = *Now();
        // The lane mask is bits 4 to 7 of the table index, and the low four bits are ignored.
        // Index 0x35 gives mask 3, which ends lanes 0 and 1.
        const u32 lanes = (kIndex >> 4) & 0xF;
        for (u32 lane = 0; lane < 4; ++lane)
            if (lanes & (1u << lane)) b.alive[lane] = 0;
        const u32 n = self.releaseCount.load(std::memory_order_relaxed);
        if (n < kCapacity) self.releases[n] = Release{b.blockIndex, lanes};
        self.releaseCount.store(n + 1, std::memory_order_release);
    }
    // Lanes end once released (their `alive` cleared); envelopes stay in their attack.
    static u32 OnActivity(SamplerV3::VoiceManager& m, SamplerV3::VoiceBlockImpl& b)
    {
        b.ampEnv.phase = Strova::Vec::F4(0.0f);
        b.ampEnvParams.holdEnd = Strova::Vec::F4(1.0f);
        return SamplerV3::RetireLanesRt(m, b);
    }
    // Makes one OnRelease instance per index, so that entry i of the table knows its own lanes:
    // 0x10 ends lane 0, 0xF0 all four.
    template <std::size_t... I> static constexpr auto MakeRelease(std::index_sequence<I...>)
    {
        return std::array<SamplerV3::Kernels::ReleaseFn, sizeof...(I)>{&OnRelease<I>...};
    }
    // The Kernels struct holds bare pointers into these arrays, so they are static and outlive
    // each installation.
    static const SamplerV3::Kernels& Tables()
    {
        static std::array<SamplerV3::Kernels::TriggerFn, 256> trigger;
        static std::array<SamplerV3::Kernels::ProcessFn, 256> process;
        static std::array<SamplerV3::Kernels::ParametersFn, 128> parameters;
        static const auto release = MakeRelease(std::make_index_sequence<256>());
        static std::array<SamplerV3::Kernels::BlockFn, 256> block;
        static std::array<SamplerV3::Kernels::ActivityFn, 16> activity;
        // Each table but the release one repeats a single function, so whichever variant the core
        // picks, the recorder gets the call.
        trigger.fill(&OnTrigger);
        process.fill(&OnProcess);
        parameters.fill(&OnParameters);
        block.fill(&OnBlock);
        activity.fill(&OnActivity);
        static const SamplerV3::Kernels kernels{trigger.data(), process.data(), parameters.data(),
                                                release.data(), block.data(),   activity.data()};
        return kernels;
    }
};

// A top-level network holding one engine, run block by block, with the recording kernels.
struct Rig
{
    // The order matters: the network is built on the pool, and the engine is created in the
    // network and then attached to its root.
    Rig()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("orisca"), *files))
    {
        Tessaline::Engine::InstallLegacyServices();
        network = new (Heap()) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        // The same 64 frames are the default block length of Run and Feed.
        network->SetVariable(Zove::kBufferSize, 64u);
        {
            // The lock covers only the attaching and is released before the sample library is
            // acquired.
            Strova::File::FileSystem::Lock lock(*files);
            disk->Attach(lock, true);
        }
        library = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        engine = OriscaX::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
        engine->ForceActive(true);
        Component().Clear();
    }
    // The engine is detached while the network still exists, then the engine, network and library
    // references are dropped in that order. Left to member destruction, the library would be
    // released before the network. The null check lets a test drop the engine itself.
    ~Rig()
    {
        if (!engine.IsNull()) engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
        library = Strova::Reference<Strova::Object>();
    }
    EngineImpl& Impl() const { return static_cast<EngineImpl&>(*engine); }
    SamplerV3::ComponentImpl& Component() const { return engine->GetComponent(); }
    // Refreshes and runs one block through the core.
    void Run(u32 frames = 64)
    {
        network->Refresh();
        network->Process(frames);
    }
    // The current processor and its key map.
    SamplerV3::ProcessorImpl& Processor() const { return *Component().processor->GetCurrent(); }
    // Looked up through the current processor at each call, so ask again after a Run instead of
    // keeping the reference.
    const EngineImpl::Map& Map() const { return static_cast<const EngineImpl::Map&>(*Processor().clientData); }
    // Hands events straight to the current processor's client, as its block would. On the real
    // kernels give 0 frames: outside a block the render position is not rewound, so frames
    // rendered here would land past the end of the output buffers.
    void Feed(std::initializer_list<Zove::ControlEvent> list, u32 frames = 64)
    {
        Strova::Reference<Zove::EventStream, false> stream(new (Heap()) Zove::EventStream());
        for (const Zove::ControlEvent& e : list)
            stream->Insert(e);
        // The network is not refreshed here, unlike in Run.
        SamplerV3::ProcessorImpl& p = Processor();
        p.clientProcess(Component(), p, *p.clientData, frames, *stream);
    }
    void On(u32 key, float velocity = 1.0f, u16 id = 0, u16 time = 0)
    {
        // An id of 0 means one made from the key: key 60 gets 1060. Off uses the same rule, so the
        // two match without ids; a note started with its own id must be ended with that id.
        Feed({Zove::ControlEvent(Zove::kEventNoteOn, time, id ? id : u16(key + 1000), u16(key), velocity)});
    }
    void Off(u32 key, u16 id = 0) { Feed({Zove::ControlEvent(Zove::kEventNoteOff, 0, id ? id : u16(key + 1000), u16(key), 0.0f)}); }
    void Controller(u32 number, float value) { Feed({Zove::ControlEvent(Zove::kEventController, 0, 0, u16(number), value)}); }

    Group& NewGroup(const wchar_t* label = nullptr)
    {
        Group& g = Group::Create(Component());
        if (label) SamplerV3::SetLabel(g, Strova::MakeView(label));
        return g;
    }
    // A zone over a silent sample of 1000 frames, on the keys given (all when width is 128).
    Zone& NewZone(Group& group, int low = 0, int width = 128, int root = 60, const wchar_t* path = L"/samples/tone.wav")
    {
        // The rig keeps a reference to the sample for its whole life. Growth of the vector moves
        // the references, not the samples.
        samples.emplace_back(new (Heap()) DSP::Sample(T(path), 44100.0f, 1, 1000));
        Zone& zone = OriscaX::AddZone(group, *samples.back());
        // This overload takes the root before the range, whereas NewZone takes it after.
        OriscaX::SetKeyRange(zone, root, low, width);
        return zone;
    }

    // A mono 16-bit WAV file of the frames in the rig's folder, read through the sample library.
    DSP::Sample& FileSample(const wchar_t* name, u32 frames = 100)
    {
        std::string file;
        // Each character is cut to one byte, so names should be plain ASCII.
        for (const wchar_t* c = name; *c; ++c)
            file.push_back(char(*c));
        folder.Write(file, WavBytes(frames));
        // The cast allows use where a non-const sample is wanted. Unlike in NewZone, the sample is
        // not added to `samples`.
        return const_cast<DSP::Sample&>(DSP::Sample::Retrieve(folder.Wide(file)));
    }
    // The bytes of a mono 16-bit WAV file of the frames.
    static std::string WavBytes(u32 frames)
    {
        std::string bytes = "RIFF";
        // Writes the low n bytes of the value, lowest first, as WAV requires.
        auto put = [&bytes](u32 v, u32 n) { for (u32 i = 0; i < n; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF)); };
        // The size counts what follows this field: 36 bytes of headers plus two per frame. With
        // 100 frames it is 236, in a file of 244 bytes.
        put(36 + 2 * frames, 4);
        bytes += "WAVEfmt ";
        put(16, 4); put(1, 2); put(1, 2); put(44100, 4); put(88200, 4); put(2, 2); put(16, 2);
        bytes += "data";
        put(2 * frames, 4);
        for (u32 i = 0; i < frames; ++i)
            put(0x1000, 2);
        return bytes;
    }

    // Declared first and so destroyed last, after the members that may read from it. `files` must
    // also stay ahead of `pool`, which is built from it.
    Testing::TempFolder folder;
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::File::FileSystem::Locator> disk = Strova::File::CreateStandardLocator();
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Strova::Object> library;
    Strova::Reference<OriscaX::Engine, false> engine;
    std::vector<Strova::Reference<DSP::Sample, false>> samples;
};
} // namespace OriscaTest
