/*
 * Gives the tests a running engine and a way to drive its component by hand. EngineRig builds the
 * file system, pool, network and engine in that order, attaches the engine to the network's root
 * and takes it down in reverse; Run then processes through the network. BlockDriver skips the
 * network and calls the component's block entry with streams it owns, after Bind has pointed a
 * group's output buffers at them.
 */
#pragma once
#include "sampler/global.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "sampler/tests/fake_slicer_engine.h"
#include "engine/legacy_services.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/stream.h"

#include <string>

namespace SamplerV2Test
{
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Strova::u64;

inline std::wstring W(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

// Class records join the process's class list: one static record per configuration.
template <void (*kConfigure)(Sampler::Config&)> Sampler::Class& ClassOf()
{
    // Built on the first call and kept until the process ends, so all rigs with the same
    // configuration share one record.
    static Sampler::Class record(1, Strova::MakeView(L"Slicer"), Strova::Key("TestSlicer"), 1,
                                 Strova::MakeView(L"tsl"), kConfigure, Strova::Key("TestSlicerKind"));
    return record;
}

using Strova::Detail::Heap;
// A sample of the given frames and channels, every frame 0.5.
inline DSP::Sample* MakeSample(u32 frames, u32 channels = 1, float rate = 44100.0f)
{
    auto* sample = new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(L"s")), rate, channels, frames);
    // With 0 frames the channel pointers are not read at all.
    for (u32 ch = 0; ch < channels && frames > 0; ++ch)
        for (u32 i = 0; i < frames; ++i)
            sample->GetChannelPointers()[ch][i] = 0.5f;
    return sample;
}

// A top-level network with one fake slicer (or an engine derived from it), processed block by
// block.
template <void (*kConfigure)(Sampler::Config&) = &Testing::FakeSlicerEngine::Configure, class TEngine = Testing::FakeSlicer>
struct EngineRig
{
    EngineRig()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("sampler"), *files))
    {
        Tessaline::Engine::InstallLegacyServices();
        network = new (Heap()) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        library = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        // Matches the default block length of Run.
        network->SetVariable(Zove::kBufferSize, 64u);
        engine = new (Heap()) TEngine(*network, ClassOf<kConfigure>());
        engine->Attach(network->GetRoot().GetOwnAccess());
        engine->ForceActive(true);
    }
    ~EngineRig()
    {
        // Detaching needs the network's root, so the engine goes first and the network after it.
        // The null check lets a test drop the engine early.
        if (!engine.IsNull()) engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
    }
    Sampler::ComponentImpl& Component() const { return engine->GetComponent(); }
    // The index counts list positions, not group ids, and must be below the number of groups,
    // because the result is dereferenced.
    Sampler::GroupImpl& GroupAt(u32 i) const
    {
        Sampler::Group* g = Component().groups.GetFirst();
        for (u32 k = 0; g && k < i; ++k)
            g = g->GetNext();
        return static_cast<Sampler::GroupImpl&>(*g);
    }
    void Run(u32 frames = 64)
    {
        network->Refresh();
        network->Process(frames);
    }
    Testing::FakeSlicerEngine::Map& Map() const { return *engine->lastMap; }

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::Object> library;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<TEngine, false> engine;
};
// The component's block entry without the network: an input event stream and up to four
// stereo streams of `frames`, the first `outputs` handed to the block.
struct BlockDriver
{
    // All four streams are created whatever `outputs` is, so a group can be bound to one the block
    // is not handed; `outputs` may be at most 4. The process info points at this object's own
    // arrays, so a driver must stay where it was built.
    BlockDriver(Sampler::ComponentImpl& component, u32 outputs, u32 frames)
    {
        for (auto& s : streams)
        {
            s = new (Heap()) Zove::StereoStream();
            s->OnSetVariable(Zove::kBufferSize, DSP::Integral32(frames));
        }
        for (u32 i = 0; i < 4; ++i)
            out[i] = streams[i].Get();
        in[0] = &input;
        info.inputs = in;
        info.numInputs = 1;
        info.outputs = out;
        info.numOutputs = outputs;
        info.frames = frames;
        info.component = &component;
    }
    // Binds the group's main and aux pairs to the streams.
    void Bind(Sampler::GroupImpl& group, u32 main, u32 aux1, u32 aux2) const
    {
        // Buffers 0 and 1 are the main pair, 2 and 3 the first aux, 4 and 5 the second. With buses
        // 0, 2, 3 buffer 4 is the left side of stream 3. Each bus must be below 4.
        const u32 buses[3] = {main, aux1, aux2};
        for (u32 k = 0; k < 3; ++k)
        {
            group.outputBuffers[2 * k] = streams[buses[k]]->left;
            group.outputBuffers[2 * k + 1] = streams[buses[k]]->right;
        }
    }
    template <bool kAll = false> void Process(u32 frames)
    {
        // Changes the block length only; the streams keep the size the constructor gave them.
        info.frames = frames;
        Sampler::ComponentImpl::OnProcessRt<kAll>(info);
    }

    Zove::EventStream input;
    Strova::Reference<Zove::StereoStream, false> streams[4];
    Zove::Core::Stream* in[1] = {};
    Zove::Core::Stream* out[4] = {};
    Tessaline::Engine::iComponent::ProcessInfo info{};
};
} // namespace SamplerV2Test
