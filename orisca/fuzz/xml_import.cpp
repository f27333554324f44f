// Instrument documents of the engine's XML format: a document is imported whole or not at all,
// and the stream is left where it began.
#include "orisca/fuzz/rig.h"
#include "orisca/xml_import.h"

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
    Strova::File::InStream stream = Strova::File::ReadMemory(Strova::ArrayViewOfType<const Strova::u8>(data, Strova::u32(size)));
    OriscaX::ImportXML(world.engine->GetOwnAccess(), stream);
    Check(stream.remaining == size && stream.file->GetPosition() == 0);
    world.network->Refresh();
    world.network->Process(64);
    // Each import is an undo step; the history would grow with every run.
    static_cast<Strova::Data::History&>(*world.network).Reset();
    return 0;
}
