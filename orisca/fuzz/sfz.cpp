// SFZ text: the reader builds its model, the model becomes groups and zones, and the engine
// builds its key map and plays a block.
#include "orisca/fuzz/rig.h"
#include "orisca/sfz.h"
#include "sampler_v3/component.h"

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
    Strova::File::InStream stream =
        Strova::File::ReadMemory(Strova::ArrayViewOfType<const std::uint8_t>(data, static_cast<Strova::u32>(size)));
    const OriscaX::SFZ sfz(Strova::ArrayViewOfType<const wchar_t>(L"/nonexistent/orisca-fuzz/i.sfz"), stream,
                           *world.files);
    Check(stream.remaining == size && stream.file->GetPosition() == 0);
    Check(sfz.GetNumGroup() >= 1);
    SamplerV3::Component& component = static_cast<SamplerV3::Component&>(world.engine->GetComponent());
    component.Clear();
    component.SetPolyphony(static_cast<Strova::u16>(sfz.polyphony));
    OriscaX::Convert(sfz, component);
    world.network->Refresh();
    world.network->Process(64);
    return 0;
}
