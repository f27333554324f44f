// Reads outside bytes as the chunk bodies of a parameter set, a voice-effect chain and a
// modulation matrix: no reader may read outside the input or grow a chain or list past its
// limit, and what each writes back reads back to the same bytes.
#include "testing/fuzz_set_up.h"
#include "zove/fuzz/fuzz_library.h"
#include "zove/matrix.h"
#include "zove/network.h"
#include "zove/voice_fx.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
class Target : public Zove::Module
{
public:
    explicit Target(Zove::Core::Network& network) : Zove::Module(network, Strova::Key("Target")) {}
    Strova::Array<wchar_t> OnGetFileExtension() const override { return Strova::Array<wchar_t>(L"tgt"); }
};

using ZoveFuzz::Base;

// The module and its three components, made for each input so that a finding replays alone.
struct World
{
    explicit World(Base& base) : map(2, 4), network(new (*Strova::Detail::kStandardAllocator) Zove::Network(*base.pool))
    {
        Zove::Core::Access& access = target->GetOwnAccess();
        set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(access, "ParameterSet");
        storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(9);
        storage->AddParam(access, 1, "Gain", new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties());
        fx = new (*Strova::Detail::kStandardAllocator) Zove::VoiceFX::Component(access, map, *set, "VoiceFX");
        fx->CreatePage(*storage, 2);
        set->Populate(access, *storage);
        matrix = new (*Strova::Detail::kStandardAllocator) Zove::Matrix::Component(access, modulation, "Matrix");
    }
    Zove::VoiceFX::Map map;
    Zove::Matrix::Map modulation;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Target, false> target{new (*Strova::Detail::kStandardAllocator) Target(*network)};
    Zove::Param::Component* set = nullptr;
    Strova::Reference<Zove::Param::Allocation, false> storage;
    Zove::VoiceFX::Component* fx = nullptr;
    Zove::Matrix::Component* matrix = nullptr;
};

Strova::Array<Strova::u8> Chunk(const Zove::Component& component)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    component.Encode(encoder);
    return bytes;
}
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Base>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    World world(Testing::Once<Base>());
    Zove::Component* components[3] = {world.set, world.fx, world.matrix};
    Zove::Component& component = *components[data[0] % 3];
    const Strova::u16 version = data[0] & 0x80 ? 0 : 1;
    Strova::Array<Strova::u8> chunk;
    Strova::Data::Encoder encoder(chunk);
    encoder.Append(static_cast<Strova::u32>(size - 1));
    encoder.Append(version);
    encoder.Append(data + 1, static_cast<Strova::u32>(size - 1));
    Strova::Data::Decoder decoder(chunk.GetView());
    component.Decode(decoder, false);
    if (world.fx->GetNumSlot() > world.map.GetNumSlot()) std::abort();
    if (world.matrix->GetNumConnection() > Zove::Matrix::Component::kMaxConnections) std::abort();

    const Strova::Array<Strova::u8> written = Chunk(component);
    Strova::Data::Decoder reread(written.GetView());
    component.Decode(reread, false);
    if (reread.HasFailed() || Chunk(component).GetView() != written.GetView()) std::abort();
    return 0;
}
