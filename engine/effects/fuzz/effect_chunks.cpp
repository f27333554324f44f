// Module chunks of every chunk version (1 to 4, and others) and processor state blobs fed to
// the effect modules and the band split; after each decode the module must still run a block
// of its process routine (as many frames as the third byte says, 1 to 64), and another after a
// change of the sample rate, and what it encodes must decode again.
#include "engine/effects/band_split.h"
#include "engine/effects/beat_delay.h"
#include "engine/effects/chorus.h"
#include "engine/effects/filter.h"
#include "engine/effects/gate.h"
#include "engine/effects/lofi.h"
#include "engine/effects/saturator.h"
#include "engine/effects/scope.h"
#include "engine/effects/stereo_width.h"
#include "engine/effects/synverb.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/fuzz_set_up.h"
#include "zove/tests/legacy_fakes.h"
#include "zove/network.h"
#include "zove/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
using namespace Tessaline::Engine;
using Strova::u32;

using Strova::Detail::Heap;
struct World
{
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    Zove::StereoStream in, out[4];
    Zove::EventStream events, eventsOut;

    World()
    {
        Testing::InstallLegacyFakes();
        {
            Strova::File::FileSystem::Lock lock(*files);
            Strova::File::CreateStandardLocator()->Attach(lock, false);
        }
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *files);
        network = new (Heap()) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        network->SetVariable(Zove::kSampleRate, 44100.0f);
        in.OnSetVariable(Zove::kBufferSize, 64u);
        for (Zove::StereoStream& s : out)
            s.OnSetVariable(Zove::kBufferSize, 64u);
    }

    // A new module of the kind for each input, so that a finding replays from its input alone.
    Module& Make(u32 kind)
    {
        Zove::Core::Network& n = *network;
        Module* made = nullptr;
        switch (kind)
        {
        case 0: made = new (Heap()) Filter(n); break;
        case 1: made = new (Heap()) SynVerb(n); break;
        case 2: made = new (Heap()) Gate(n); break;
        case 3: made = CreateStereoWidth(n); break;
        case 4: made = CreateBeatDelay(n); break;
        case 5: made = new (Heap()) Scope(n); break;
        case 6: made = new (Heap()) EventMonitor(n); break;
        case 7: made = BandSplit::Create(n); break;
        case 8: made = new (Heap()) Chorus(n); break;
        case 9: made = new (Heap()) Lofi(n); break;
        default: made = new (Heap()) Saturator(n); break;
        }
        made->Attach(network->GetRoot().GetOwnAccess());
        network->SetVariable(Zove::kSampleRate, 44100.0f);
        return *made;
    }

    // One block of whatever routine the module's components hand out now.
    void Run(Module& module, u32 frames)
    {
        Zove::Core::Stream* ins[1] = {&in};
        Zove::Core::Stream* outs[4] = {&out[0], &out[1], &out[2], &out[3]};
        if (dynamic_cast<EventMonitor*>(&module))
        {
            ins[0] = &events;
            outs[0] = &eventsOut;
        }
        for (Zove::Component& c : module.GetComponents())
        {
            iComponent* engine = nullptr;
            c.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<iComponent*>::value, iComponent::kKey),
                             &engine);
            if (!engine) continue;
            if (auto* processor = dynamic_cast<AbstractProcessor::Component*>(&c))
                processor->refreshed = 0xFF;
            iComponent::ProcessFunction routine = nullptr;
            Strova::Reference<Strova::Object> data;
            engine->OnRefresh(routine, data);
            if (!routine) continue;
            iComponent::ProcessInfo info{&module, ins, 1, outs, 4, frames, &c, routine, data.Get()};
            // Three calls of the routine each hands on, so steps begun in one call run into the next.
            for (int call = 0; call < 3 && info.process; ++call)
                info.process(info);
        }
    }
};
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<World>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = Testing::Once<World>();
    if (size < 3 || size > (1u << 16)) return 0;
    Module& module = world.Make(data[0] % 11);
    // Held here and in the tree: detached at the end, then freed with the hold.
    Strova::Reference<Module, false> hold(&module);
    struct Detach
    {
        World& world;
        Module& module;
        ~Detach() { module.Detach(world.network->GetRoot().GetOwnAccess()); }
    } detach{world, module};
    const u32 version = data[1] % 6;
    const bool blob = (data[2] & 1) != 0;
    // Hosts call with any block size up to the buffer's.
    const u32 frames = 1 + (data[2] >> 1) % 64;
    Strova::Data::Decoder decoder(data + 3, static_cast<u32>(size - 3));
    Strova::Array<wchar_t> error;
    if (blob)
    {
        if (auto* processor = dynamic_cast<AbstractProcessor*>(&module))
            processor->GetProcessorComponent().OnDecode(1, decoder, false);
    }
    else
        module.OnDecodeChunk(version, decoder, false, error);
    world.Run(module, frames);
    // A new rate while it runs, as a host that changes its device's rate.
    world.network->SetVariable(Zove::kSampleRate, 96000.0f);
    world.Run(module, frames);

    // What it holds now encodes to a chunk of the current version that decodes again.
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    const u32 current = module.OnEncodeChunk(encoder);
    Strova::Data::Decoder again(bytes.GetView());
    if (!module.OnDecodeChunk(current, again, false, error) || again.HasFailed()) std::abort();
    world.Run(module, frames);
    return 0;
}
