/*
 * Gives the tests a complete engine without an audio device. A rig builds the file system, pool,
 * library and network in the order they depend on each other, attaches one engine, and lets tests
 * queue events, set parameters and run blocks into its own buffers. Samples are made in memory
 * from a function of the frame number, so expected output can be computed.
 */
#pragma once
#include "ferrisk/engine_impl.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "engine/legacy_services.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FerriskTest
{
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Ferrisk::EngineImpl;
using Ferrisk::F4;
using Private = Ferrisk::EngineImpl::Private;

using Strova::Detail::Heap;
// A sample of the given frames and channels whose frame i holds fill(i).
template <class Fill> DSP::Sample* MakeSample(const wchar_t* name, u32 frames, u32 channels, float rate, Fill fill)
{
    // `fill` runs once per channel and frame, so a function of the frame alone gives identical
    // channels. The caller must put the returned pointer under a reference, as Rig::Use does.
    auto* s = new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(name)), rate, channels, frames);
    for (u32 ch = 0; ch < channels; ++ch)
        for (u32 i = 0; i < frames; ++i)
            s->GetChannelPointers()[ch][i] = fill(i);
    return s;
}

// A network with one granular engine under its root; blocks run directly through the block
// routine with an input stream and buffers of the test's own.
struct Rig
{
    explicit Rig(float rate = 44100.0f, u32 bufferSize = 256)
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("ferrisk"), *files)),
          library(DSP::AquireLibrary(*pool, &DSP::Sample::Create))
    {
        Tessaline::Engine::InstallLegacyServices();
        network = new (Heap()) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        network->SetVariable(Zove::kBufferSize, bufferSize);
        engine = static_cast<EngineImpl*>(Ferrisk::API::Create(*network));
        engine->Attach(network->GetRoot().GetOwnAccess());
        // A rate of 0 leaves the network's sample rate unset. The engine is already attached when
        // the rate arrives.
        if (rate > 0.0f) network->SetVariable(Zove::kSampleRate, rate);
        input = new (Heap()) Zove::EventStream();
        left.assign(bufferSize, 0.0f);
        right.assign(bufferSize, 0.0f);
    }
    ~Rig()
    {
        // Detached while the network still exists, then released before it. `samples` is a member
        // and so outlives both.
        if (!engine.IsNull()) engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
    }
    EngineImpl& E() const { return *engine; }
    // `at` is the frame within the next block; the event waits in the stream until Run.
    void Key(u8 type, u16 at, u32 key, float value = 1.0f)
    {
        input->Insert(Zove::ControlEvent(type, at, 1, Strova::u16(key), value));
    }
    void Input(u8 type, u32 number, float value)
    {
        input->Insert(Zove::ControlEvent(type, 0, 0, Strova::u16(number), value));
    }
    // One block of the given frames with the queued events, which are then cleared.
    void Run(u32 frames)
    {
        // The buffers grow when needed and do not shrink, so they may be longer than the last
        // block.
        if (left.size() < frames)
        {
            left.resize(frames);
            right.resize(frames);
        }
        Private::Block(*engine, frames, *input, left.data(), right.data());
        input->OnClear();
    }
    void Set(Ferrisk::Parameter p, float v) { Zove::SetReal(engine->GetParameters(), p, v); }
    void SetInt(Ferrisk::Parameter p, Strova::s32 v)
    {
        engine->GetParameters().GetStorage().SetValueMT(p, DSP::Integral32(v));
    }
    void Use(DSP::Sample* s)
    {
        // Referenced first, so a sample fresh from MakeSample is held for the rig's whole life,
        // even after another replaces it.
        samples.emplace_back(s);
        engine->ApplySample(*s);
    }

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::Object> library;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<EngineImpl, false> engine;
    Strova::Reference<Zove::EventStream, false> input;
    std::vector<float> left, right;
    std::vector<Strova::Reference<DSP::Sample, false>> samples;
};
} // namespace FerriskTest
