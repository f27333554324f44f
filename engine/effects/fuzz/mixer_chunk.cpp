// Mixer component bodies of both versions read into a live mixer: the first byte picks the
// version (odd: 1, even: 0), the rest is the body. A body that is read must leave 1 to 16
// inputs and one output with distinct IDs, the parameter set and pins that go with them, and
// write back a body that reads to the same bytes, on the same pins; a refused one must change
// nothing.
#include "engine/effects/mixer/mixer_impl.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/fuzz_set_up.h"
#include "zove/network.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace
{
using Strova::u8;

Strova::Array<u8> Body(const Zove::Component& component)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    component.OnEncode(encoder);
    return bytes;
}

void Check(bool condition)
{
    if (!condition) std::abort();
}
} // namespace

namespace
{
// The file system, the network and its library, made once.
struct Rig
{
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(true);
    Strova::Reference<Strova::File::ResourcePool> pool = Strova::File::ResourcePool::Create("mixer", *files);
    Strova::Reference<Zove::Network, false> network = [this]
    {
        Strova::Reference<Zove::Network, false> made(new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool));
        Zove::AquireLibrary(*pool);
        return made;
    }();
};
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Rig& rig = Testing::Once<Rig>();
    auto& network = rig.network;
    if (size == 0) return 0;
    auto& mixer = static_cast<Tessaline::Engine::MixerImpl&>(Tessaline::Engine::Mixer::Create(*network));
    Strova::Reference<Zove::Module, false> hold(&mixer);
    const Strova::u16 version = data[0] & 1;
    const Strova::Array<u8> before = Body(*mixer.component);

    Strova::Data::Decoder decoder(data + 1, static_cast<Strova::u32>(size - 1));
    mixer.component->OnDecode(version, decoder, false);
    const Strova::Array<u8> after = Body(*mixer.component);
    if (decoder.HasFailed())
    {
        Check(after == before.GetView());
        return 0;
    }
    const Strova::u32 n = mixer.GetNumChannels();
    Check(n >= 1 && n <= 16 && mixer.outputs.GetSize() == 1);
    Check(mixer.GetInputs().GetCount() == n && mixer.GetOutputs().GetCount() == 1);
    Check(mixer.GetParameters().GetStorage().GetCount() == 2 + 3 * n);
    std::set<Strova::u16> ids;
    for (const auto& c : mixer.inputs)
        ids.insert(c->id);
    ids.insert(mixer.outputs[0]->id);
    Check(ids.size() == n + 1);

    // Read again over the same channels, every input keeps its pin.
    std::vector<const Zove::Core::Pin*> pins;
    for (const Zove::Core::Pin* pin = mixer.GetInputs().GetFirst(); pin; pin = pin->GetNext())
        pins.push_back(pin);
    Strova::Data::Decoder again(after.GetView());
    mixer.component->OnDecode(1, again, false);
    Check(!again.HasFailed() && Body(*mixer.component) == after.GetView());
    std::size_t at = 0;
    for (const Zove::Core::Pin* pin = mixer.GetInputs().GetFirst(); pin; pin = pin->GetNext())
        Check(at < pins.size() && pins[at++] == pin);
    Check(at == pins.size());
    return 0;
}
