// Older preset payloads: read within their bytes; a payload that fails to read changes nothing.
#include "orisca/engine_impl.h"
#include "orisca/fuzz/rig.h"

#include <cstdint>

// The engine and its network, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OriscaFuzz::World::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace OriscaFuzz;
    World& world = World::Fresh();
    SamplerV3::ComponentImpl& c = world.engine->GetComponent();
    const Strova::u32 before = c.groups.GetCount();
    Strova::Data::Decoder decoder(data, Strova::u32(size));
    if (world.engine->ImportPreset(decoder)) Check(c.groups.GetCount() == 1);
    else Check(c.groups.GetCount() == before);
    Check(decoder.GetCursor() <= data + size);
    world.network->Refresh();
    world.network->Process(64);
    // Each import is an undo step; the history would grow with every run.
    static_cast<Strova::Data::History&>(*world.network).Reset();
    return 0;
}
