/*
 * Gives slicer tests a small working host: a file system, a resource pool, a network and one
 * engine attached to its root. Constructing a Rig brings up all of these in dependency order, and
 * its destructor takes the components down before the network. A test then loads a generated ramp
 * with Load, or sets a sample of its own, edits through the engine, and calls Run when it needs
 * audio processed. The accessors reach through the engine to its groups and the network's history,
 * so they hold only while the Rig lives.
 */
#pragma once
#include "engine/sample_info.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "engine/legacy_services.h"
#include "zirv/engine_impl.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <string>
#include <vector>

namespace ZirvTest
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;

using Strova::Detail::Heap;
// The length is passed explicitly, so the text needs no terminator.
inline std::wstring W(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

// A sample of the given frames and channels whose frame i holds i / frames (channel c adds c),
// at a tempo the patch library reports.
inline DSP::Sample* MakeSample(u32 frames, u32 channels = 1, float tempo = 120.0f, const wchar_t* name = L"/loops/beat.wav",
                               float rate = 44100.0f)
{
    auto* sample = new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(name)), rate, channels, frames);
    // With 4 frames, channel 1 holds 1.0, 1.25, 1.5 and 1.75, so a test can tell from a value
    // which channel and frame it came from.
    for (u32 ch = 0; ch < channels; ++ch)
        for (u32 i = 0; i < frames; ++i)
            sample->GetChannelPointers()[ch][i] = float(i) / float(frames) + float(ch);
    Tessaline::Lirrow::GetSampleInfo(*sample).tempo = tempo;
    return sample;
}

// A top-level network with one slicer, processed block by block.
struct Rig
{
    // With the external input the host's transport reaches the slicer as it does in a patch.
    explicit Rig(bool withExtIn = false)
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("zirv"), *files))
    {
        Tessaline::Engine::InstallLegacyServices();
        network = new (Heap()) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        library = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        // Run processes 64 frames by default to match this buffer size.
        network->SetVariable(Zove::kBufferSize, 64u);
        network->SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        {
            // Sample files are read from disk.
            Strova::File::FileSystem::Lock lock(*files);
            // The lock is held only for the inner scope, so it is released before any component is
            // created.
            disk->Attach(lock, true);
        }
        if (withExtIn)
        {
            extIn = new (Heap()) Zove::ExtIn(*network);
            extIn->Attach(network->GetRoot().GetOwnAccess());
            extIn->ForceActive(true);
        }
        engine = &Zirv::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
        engine->ForceActive(true);
    }
    ~Rig()
    {
        // Components are detached and released while the network still exists, since detaching
        // needs access to its root.
        if (!engine.IsNull()) engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        if (!extIn.IsNull()) extIn->Detach(network->GetRoot().GetOwnAccess());
        extIn = nullptr;
        network = nullptr;
    }
    Zirv::EngineImpl& Impl() const { return static_cast<Zirv::EngineImpl&>(*engine); }
    Sampler::ComponentImpl& Component() const { return engine->GetComponent(); }
    Sampler::Group& GroupAt(u32 i) const
    {
        // Walks the linked list i steps, so i must be below the number of groups.
        Sampler::Group* g = Component().groups.GetFirst();
        for (u32 k = 0; g && k < i; ++k)
            g = g->GetNext();
        return *g;
    }
    // The loop, cut into slices at the frames given (a whole-loop slice when none).
    void Load(u32 frames, std::vector<s32> starts = {}, u32 channels = 1)
    {
        Strova::Reference<DSP::Sample, false> sample(MakeSample(frames, channels));
        engine->SetSample(*sample, false);
        // SetSample already leaves one group, so counting starts at 1: three starts need two more
        // groups, while none or one adds nothing.
        for (size_t i = 1; i < starts.size(); ++i)
            Sampler::Group::Create(*engine);
        for (size_t i = 0; i < starts.size(); ++i)
            GroupAt(u32(i)).properties->SetIntegral<s32>(Zirv::Property::kPosition, starts[i]);
    }
    // Describes the entry just before the newest one, so the history must hold at least two.
    std::wstring LastStep() const { return W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())); }
    void Run(u32 frames = 64)
    {
        network->Refresh();
        network->Process(frames);
    }

    // Declaration order matters: the pool is built from files, and disk is ready before the
    // constructor body attaches it. Members are destroyed in reverse, so files outlives the pool.
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::File::FileSystem::Locator> disk = Strova::File::CreateStandardLocator();
    Strova::Reference<Strova::Object> library;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Zove::ExtIn, false> extIn;
    Strova::Reference<Zirv::Engine, false> engine;
};
} // namespace ZirvTest
