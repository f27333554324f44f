#pragma once
// Region records (the sampler interface's) from fuzz bytes: a run of (field, length, bytes)
// items, field modulo the table's size naming the value; fields from firstParameter on go to
// the record's "Parameters" sub-record; 0xFF ends a record. At most maxRecords records.
#include "engine/interfaces.h"
#include "strova/file/property_set.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Testing
{
inline Tessaline::Engine::iSampler::Regions ReadFuzzRegions(const std::uint8_t* data, std::size_t size,
                                                             Strova::ArrayViewOfType<const Strova::Key> fields,
                                                             Strova::u32 firstParameter, Strova::u32 maxRecords)
{
    auto* heap = Strova::Detail::kStandardAllocator;
    const Strova::Address parametersAt(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), "Parameters");
    Tessaline::Engine::iSampler::Regions regions;
    Strova::Reference<Strova::Data::Dynamic> record(new (*heap) Strova::Data::Dynamic());
    Strova::Reference<Strova::Data::Dynamic, false> parameters(new (*heap) Strova::Data::Dynamic());
    std::size_t at = 0;
    while (at + 2 <= size && regions.GetSize() < maxRecords)
    {
        const std::uint8_t field = data[at];
        const std::uint8_t length = data[at + 1];
        at += 2;
        const Strova::u32 n = static_cast<Strova::u32>(std::min<std::size_t>(length, size - at));
        if (field == 0xFF)
        {
            record->OnStoreObject(parametersAt, Strova::Reference<Strova::Object>(parameters.Get()));
            regions.Push(record);
            record = Strova::Reference<Strova::Data::Dynamic>(new (*heap) Strova::Data::Dynamic());
            parameters = new (*heap) Strova::Data::Dynamic();
            continue;
        }
        const Strova::u32 index = field % fields.size;
        Strova::Array<Strova::u8> value(Strova::ArrayViewOfType<const Strova::u8>(data + at, n));
        (index >= firstParameter ? *parameters : *record)
            .OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), fields[index]),
                           Strova::Reference<Strova::Object>(new (*heap) Strova::File::ByteArray(std::move(value))));
        at += n;
    }
    regions.Push(record);
    return regions;
}
} // namespace Testing
