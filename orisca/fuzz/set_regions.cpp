// Region records from another module: each record is a run of (field, length, bytes) items;
// the engine makes its groups from them and builds its key map.
#include "engine/interfaces.h"
#include "orisca/fuzz/rig.h"
#include "quib/interface_slot.h"
#include "sampler_v3/component.h"

#include <cstdint>

namespace
{
using Strova::u8;
constexpr Strova::Key kFields[] = {"SamplePath", "Mapping", "Trim", "Loop", Strova::Key("GroupV2"), "Gain",
                                   "Pan", "Pitch"};

void Put(Strova::Data::Dynamic& record, Strova::Key key, const u8* bytes, Strova::u32 size)
{
    Strova::Array<u8> value(Strova::ArrayViewOfType<const u8>(bytes, size));
    record.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key),
                         Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                               Strova::File::ByteArray(std::move(value))));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace OriscaFuzz;
    World& world = World::Get();
    Tessaline::Engine::iSampler::Regions regions;
    auto* heap = Strova::Detail::kStandardAllocator;
    Strova::Reference<Strova::Data::Dynamic> record(new (*heap) Strova::Data::Dynamic());
    Strova::Reference<Strova::Data::Dynamic, false> parameters(new (*heap) Strova::Data::Dynamic());
    std::size_t at = 0;
    while (at + 2 <= size && regions.GetSize() < 16)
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
    Quib::FindInterface<Tessaline::Engine::iSampler>(*world.engine)->SetRegions(regions);
    world.network->Refresh();
    world.network->Process(64);
    return 0;
}
