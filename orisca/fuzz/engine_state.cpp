// Older engine states: the chunk run is cut into parts and read within each part.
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
    Strova::Data::Decoder decoder(data, Strova::u32(size));
    Strova::Array<wchar_t> error;
    world.engine->OnDecodeChunk(0x501, decoder, false, error);
    world.network->Refresh();
    world.network->Process(64);
    // Each import is an undo step; the history would grow with every run.
    static_cast<Strova::Data::History&>(*world.network).Reset();
    return 0;
}
