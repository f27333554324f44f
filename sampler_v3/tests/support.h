/*
 * Builds what the sampler tests run on: a network with one fake sampler engine, helpers for
 * samples and strings, and a thread that processes blocks beside the test. Rig sets these up and
 * takes them down in a fixed order; ChunkRig adds the sample library and ways to encode and decode
 * the engine's chunk or the component's body alone. AudioThread calls Process on a Rig it does not
 * own, so the rig must outlive it.
 */
#pragma once
#include "sampler_v3/engine.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "sampler_v3/tests/fake_sampler_engine.h"
#include "engine/legacy_services.h"
#include "zove/network.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace SamplerTest
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;

using Strova::Detail::Heap;
inline std::wstring W(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }
inline std::wstring W(Strova::ArrayViewOfType<const wchar_t> text) { return std::wstring(text.GetData(), text.GetSize()); }

// A sample of the given frames and channels, every frame 0.5.
inline DSP::Sample* MakeSample(u32 frames, u32 channels, float rate = 44100.0f)
{
    auto* sample = new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(L"s")), rate, channels, frames);
    // With no frames the channel pointers are not touched.
    for (u32 ch = 0; ch < channels && frames > 0; ++ch)
        for (u32 i = 0; i < frames; ++i)
            sample->GetChannelPointers()[ch][i] = 0.5f;
    return sample;
}

// A top-level network with one fake sampler engine, processed block by block.
struct Rig
{
    Rig()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("sampler"), *files))
    {
        Tessaline::Engine::InstallLegacyServices();
        network = new (Heap()) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        network->SetVariable(Zove::kBufferSize, 64u);
        engine = new (Heap()) Testing::FakeSamplerEngine(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
        engine->ForceActive(true);
    }
    // The engine is detached while its network still exists. Both references are dropped here,
    // ahead of the pool and the file system, which go with the members.
    ~Rig()
    {
        if (!engine.IsNull()) engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
    }
    SamplerV3::ComponentImpl& Component() const { return engine->GetComponent(); }
    void Run(u32 frames = 64)
    {
        network->Refresh();
        network->Process(frames);
    }
    Testing::FakeSamplerEngine::Map& Map() const { return *Testing::FakeSamplerEngine::lastMap; }

    // Must stay above pool, which is built from *files: members are initialised in the order they
    // are declared.
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Testing::FakeSamplerEngine, false> engine;
};
// Runs the rig's blocks on a thread of its own, as the audio thread does, until stopped.
class AudioThread
{
public:
    explicit AudioThread(Rig& rig)
        : m_thread(
              [this, &rig]
              {
                  while (!m_done.load(std::memory_order_acquire))
                  {
                      // Unlike Rig::Run, this does not call Refresh, which is left to the test's
                      // own thread.
                      rig.network->Process(64);
                      std::this_thread::yield();
                  }
              })
    {
    }
    ~AudioThread() { Stop(); }
    void Stop()
    {
        // The store lets the loop end after its current block, and the join waits for that. The
        // joinable test allows the destructor to call Stop again after an explicit Stop.
        m_done.store(true, std::memory_order_release);
        if (m_thread.joinable()) m_thread.join();
    }

private:
    // Must stay above m_thread: the thread reads the flag as soon as it starts, so the flag has to
    // be initialised first.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
using ByteList = std::vector<u8>;

inline ByteList ToBytes(const Strova::Array<u8>& a) { return ByteList(a.GetData(), a.GetData() + a.GetSize()); }

// A rig whose samples come through the library (a path that names no file gives the
// missing-file placeholder), writing and reading the engine's chunk.
struct ChunkRig : Rig
{
    ChunkRig() : library(DSP::AquireLibrary(*pool, &DSP::Sample::Create)) {}

    ByteList Body() const
    {
        Strova::Array<u8> out;
        Strova::Data::Encoder encoder(out);
        EXPECT_EQ(Component().OnEncode(encoder), 2u);
        return ToBytes(out);
    }
    ByteList Chunk() const
    {
        Strova::Array<u8> out;
        Strova::Data::Encoder encoder(out);
        EXPECT_EQ(engine->OnEncodeChunk(encoder), SamplerV3::Class::kChunkVersion);
        return ToBytes(out);
    }
    bool Load(const ByteList& chunk, bool session = true, u32 version = SamplerV3::Class::kChunkVersion)
    {
        Strova::Data::Decoder decoder(chunk.data(), static_cast<u32>(chunk.size()));
        // Cleared so that it holds the messages of this load alone.
        messages = Strova::Array<wchar_t>();
        return engine->OnDecodeChunk(version, decoder, session, messages);
    }
    // Passes version 2, the one Body expects OnEncode to return, and reads failure from the
    // decoder.
    bool DecodeBody(const ByteList& body, bool session = true)
    {
        Strova::Data::Decoder decoder(body.data(), static_cast<u32>(body.size()));
        Component().OnDecode(2, decoder, session);
        return !decoder.HasFailed();
    }
    // The path is only a name here: the sample is made in memory and no file is opened. The rig
    // keeps a reference to it in samples.
    SamplerV3::ZoneImpl& AddZone(SamplerV3::Group& group, const wchar_t* path, u32 frames)
    {
        samples.emplace_back(new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(path)), 44100.0f, 1, frames));
        return static_cast<SamplerV3::ZoneImpl&>(SamplerV3::Zone::Create(group, *samples.back()));
    }

    Strova::Reference<Strova::Object> library;
    std::vector<Strova::Reference<DSP::Sample, false>> samples;
    Strova::Array<wchar_t> messages;
};

} // namespace SamplerTest
