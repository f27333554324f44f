/*
 * Finds a sample's SampleInfo through the sample's own object table, storing a default one on the
 * first request so later calls get the same record.
 */
#include "engine/sample_info.h"

namespace Tessaline::Lirrow
{
const Strova::ObjectClass SampleInfo::kObjectType{&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<SampleInfo>::value,
                                                  "Lirrow::SampleInfo", Strova::Key("Lirrow::SampleInfo")};

SampleInfo& GetSampleInfo(const DSP::Sample& sample)
{
    // The record travels with the sample object, which is otherwise read-only once loaded.
    auto& table = const_cast<DSP::Sample&>(sample);
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<SampleInfo>(), Strova::Key(""));
    Strova::Object* found = nullptr;
    table.OnQueryObject(address, found);
    // The cast is unchecked and relies on the type index in the address: only a SampleInfo may be
    // stored under it.
    if (found) return static_cast<SampleInfo&>(*found);
    auto* info = new (*Strova::Detail::kStandardAllocator) SampleInfo();
    // The temporary reference ends with this statement, so the record returned below lives on only
    // through the table's hold on it.
    table.OnStoreObject(address, Strova::Reference<Strova::Object>(info));
    return *info;
}
} // namespace Tessaline::Lirrow
