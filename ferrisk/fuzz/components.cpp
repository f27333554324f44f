// The granular engine's stored state from outside bytes: the first byte picks the state
// component's chunk, the cycle set's, the recorded rows', a region record for SetRegions, or
// the decompressed payload of one of the five older preset layouts; the rest is the body. A body read must write a body that reads back and writes the same
// bytes again; nothing may read past the input.
#include "ferrisk/engine_impl.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/fuzz_set_up.h"
#include "zove/tests/legacy_fakes.h"
#include "zove/network.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using Strova::u32;
using Strova::u8;

DSP::Sample& Silent(const DSP::Sample::Token& token, Strova::File::InStream&)
{
    return *new (*Strova::Detail::kStandardAllocator)
        DSP::Sample(Strova::Array<wchar_t>(token.resolvedPath), 44100.0f, 1, 16);
}

void Check(bool condition)
{
    if (!condition) std::abort();
}

Strova::Array<u8> Write(const Zove::Component& c)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    c.OnEncode(encoder);
    return bytes;
}

void RoundTrip(Zove::Component& c, const u8* data, u32 size)
{
    Strova::Data::Decoder decoder(data, size);
    c.OnDecode(1, decoder, true);
    const Strova::Array<u8> first = Write(c);
    Strova::Data::Decoder again(first.GetData(), first.GetSize());
    c.OnDecode(1, again, true);
    Check(!again.HasFailed());
    const Strova::Array<u8> second = Write(c);
    Check(second.GetView() == first.GetView());
}

// Region entries from the bytes: path units, an 8-byte loop, and four parameter values.
void Regions(Ferrisk::EngineImpl& e, const u8* data, u32 size)
{
    using ByteArray = Strova::ObjectOf<Strova::Array<u8>>;
    auto put = [](Strova::Data::Dynamic& record, Strova::Key key, const u8* bytes, u32 n)
    {
        record.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<ByteArray>(), key),
                             Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ByteArray(
                                 Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(bytes, n)))));
    };
    Strova::Reference<Strova::Data::Dynamic> record(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
    const u32 pathBytes = size ? data[0] % (size) : 0;
    put(*record, Strova::Key("SamplePath"), data, pathBytes);
    const u32 rest = size - pathBytes;
    put(*record, Strova::Key("Loop"), data + pathBytes, rest < 8 ? rest : 8);
    auto* parameters = new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic();
    record->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), Strova::Key("Parameters")),
                          Strova::Reference<Strova::Object>(parameters));
    const u32 at = pathBytes + (rest < 8 ? rest : 8);
    const char* names[] = {"Gain", "Pan", "Pitch", "Attack", "Release"};
    for (u32 i = 0; i < 5 && at + 4 * (i + 1) <= size; ++i)
        put(*parameters, Strova::Key(names[i]), data + at + 4 * i, 4);
    Tessaline::Engine::iSampler::Regions regions;
    regions.Push(std::move(record));
    e.SetRegions(regions);
    Tessaline::Engine::iSampler::Regions out;
    e.GetRegions(out);
    Check(out.GetSize() == 1);
}
} // namespace

namespace
{
// The network and the libraries, made once.
struct World
{
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("ferrisk"), *files);
    Strova::Reference<Zove::Network, false> network = [this]
    {
        Testing::InstallLegacyFakes();
        Strova::Reference<Zove::Network, false> made(new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool));
        Zove::AquireLibrary(*pool);
        return made;
    }();
    Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*pool, &Silent);
};

// A new engine for each input, so that a finding replays from its input alone.
struct Engine
{
    explicit Engine(World& world)
        : network(*world.network), engine(static_cast<Ferrisk::EngineImpl*>(Ferrisk::API::Create(network)))
    {
        engine->Attach(network.GetRoot().GetOwnAccess());
        network.SetVariable(Zove::kSampleRate, 44100.0f);
    }
    ~Engine() { engine->Detach(network.GetRoot().GetOwnAccess()); }
    Zove::Network& network;
    Strova::Reference<Ferrisk::EngineImpl, false> engine;
};
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<World>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 65536) return 0;
    Engine made(Testing::Once<World>());
    auto& engine = made.engine;
    const u8* body = data + 1;
    const u32 n = u32(size - 1);
    Strova::Data::Decoder older(body, n);
    switch (data[0] % 9)
    {
    case 0: RoundTrip(*engine->component, body, n); break;
    case 1: RoundTrip(engine->GetCycleSet(), body, n); break;
    case 2: RoundTrip(engine->GetModulatorSet(), body, n); break;
    case 3: Regions(*engine, body, n); break;
    case 4: engine->ImportChunk_v100(older); break;
    case 5: engine->ImportChunk_v120(older); break;
    case 6: engine->ImportChunk_v130(older); break;
    case 7: engine->ImportChunk_v140(older, true); break;
    default: engine->ImportChunk_v150(older, true); break;
    }
    // Whatever was read, the engine still plays, and only numbers.
    Strova::Reference<Zove::EventStream, false> in(new (*Strova::Detail::kStandardAllocator) Zove::EventStream());
    in->Insert(Zove::ControlEvent(Zove::kEventNoteOn, 0, 1, 60, 1.0f));
    // 256 frames in blocks of 1 to 29 frames, as the first byte's high part says: hosts cut
    // anywhere, and the steps carry across blocks.
    const u32 cut = 1u + data[0] / 9u;
    float left[64], right[64];
    for (u32 done = 0; done < 256; done += cut)
    {
        const u32 frames = std::min(cut, 256u - done);
        Ferrisk::EngineImpl::Private::Block(*engine, frames, *in, left, right);
        in->OnClear();
        for (u32 i = 0; i < frames; ++i)
            Check(std::isfinite(left[i]) && std::isfinite(right[i]));
    }
    return 0;
}
