// Region records from another module (orisca/fuzz/fuzz_regions.h); the slicer takes the first,
// keeps its promises, and gives one region back per slice.
#include "orisca/fuzz/fuzz_regions.h"
#include "zirv/fuzz/rig.h"

// The engine and its network, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ZirvFuzz::World::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static constexpr Strova::Key kFields[] = {"SamplePath", "Trim", "GroupV3", "Mapping", "GroupV2", "Gain", "Pan", "Pitch"};
    ZirvFuzz::World& world = ZirvFuzz::World::Fresh();
    world.Impl().SetRegions(Testing::ReadFuzzRegions(data, size, kFields, 5, 8));
    world.Check();
    Tessaline::Engine::iSampler::Regions back;
    world.Impl().GetRegions(back);
    if (back.GetSize() != world.engine->GetSlices().slices.GetSize()) std::abort();
    return 0;
}
