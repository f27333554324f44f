// EXS files as they come from disk: whatever the bytes, the reader stays within them, and an
// import either builds the instrument or leaves the engine as it was.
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
    auto& engine = static_cast<OriscaX::EngineImpl&>(*world.engine);
    Strova::File::InStream stream = Strova::File::ReadMemory(Strova::ArrayViewOfType<const Strova::u8>(data, Strova::u32(size)));
    const Strova::u32 before = engine.GetComponent().groups.GetCount();
    if (!engine.ImportEXS(stream)) Check(engine.GetComponent().groups.GetCount() == before);
    else Check(!engine.GetComponent().groups.Empty());
    world.network->Refresh();
    world.network->Process(64);
    // Each import is an undo step; the history would grow with every run.
    static_cast<Strova::Data::History&>(*world.network).Reset();
    return 0;
}
