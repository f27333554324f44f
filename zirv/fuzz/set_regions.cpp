// Region records from another module: each record is a run of (field, length, bytes) items,
// 0xFF ends a record; the slicer takes the first, and its regions read back.
#include "zirv/fuzz/rig.h"

#include <algorithm>
#include <cstdint>

namespace
{
using Strova::u8;
constexpr Strova::Key kFields[] = {"SamplePath", "Trim", "GroupV3", "Mapping", "GroupV2", "Gain", "Pan", "Pitch"};

void Put(Strova::Data::Dynamic& record, Strova::Key key, const u8* bytes, Strova::u32 size)
{
    Zirv::StoreProperty(record, key, bytes, size);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ZirvFuzz::World& world = ZirvFuzz::World::Get();
    auto* heap = Strova::Detail::kStandardAllocator;
    Tessaline::Engine::iSampler::Regions regions;
    Strova::Reference<Strova::Data::Dynamic> record(new (*heap) Strova::Data::Dynamic());
    Strova::Reference<Strova::Data::Dynamic, false> parameters(new (*heap) Strova::Data::Dynamic());
    std::size_t at = 0;
    while (at + 2 <= size && regions.GetSize() < 8)
    {
        const u8 field = data[at];
        const u8 length = data[at + 1];
        at += 2;
        const Strova::u32 n = static_cast<Strova::u32>(std::min<std::size_t>(length, size - at));
        if (field == 0xFF)
        {
            record->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), "Parameters"),
                                  Strova::Reference<Strova::Object>(parameters.Get()));
            regions.Push(record);
            record = Strova::Reference<Strova::Data::Dynamic>(new (*heap) Strova::Data::Dynamic());
            parameters = new (*heap) Strova::Data::Dynamic();
            continue;
        }
        const u8 index = field % 8;
        Put(index >= 5 ? *parameters : *record, kFields[index], data + at, n);
        at += n;
    }
    regions.Push(record);
    world.Impl().SetRegions(regions);
    world.Check();
    Tessaline::Engine::iSampler::Regions back;
    world.Impl().GetRegions(back);
    if (back.GetSize() != world.engine->GetSlices().slices.GetSize()) std::abort();
    return 0;
}
