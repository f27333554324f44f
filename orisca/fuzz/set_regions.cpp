// Region records from another module (orisca/fuzz/fuzz_regions.h); the engine makes its groups
// from them and builds its key map.
#include "engine/interfaces.h"
#include "orisca/fuzz/rig.h"
#include "quib/interface_slot.h"
#include "sampler_v3/component.h"
#include "orisca/fuzz/fuzz_regions.h"

#include <cstdint>

namespace
{
constexpr Strova::Key kFields[] = {"SamplePath", "Mapping", "Trim", "Loop", Strova::Key("GroupV2"), "Gain",
                                   "Pan", "Pitch"};
} // namespace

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
    const Tessaline::Engine::iSampler::Regions regions = Testing::ReadFuzzRegions(data, size, kFields, 5, 16);
    Quib::FindInterface<Tessaline::Engine::iSampler>(*world.engine)->SetRegions(regions);
    world.network->Refresh();
    world.network->Process(64);
    return 0;
}
