/*
 * Returns the info object stored with a sample, creating and storing it when the query finds none.
 */
#include "sampler_v3/sample_info.h"

namespace Tessaline::Lirrow
{
SampleInfo& GetSampleInfo(DSP::Sample& sample)
{
    const Strova::Address address(Strova::RunTimeTypeIndex<SampleInfo>::value, Strova::Key("SampleInfo"));
    Strova::Object* found = nullptr;
    sample.OnQueryObject(address, found);
    if (found) return static_cast<SampleInfo&>(*found);
    auto* info = new (*Strova::Detail::kStandardAllocator) SampleInfo();
    // The temporary Reference ends here, so the returned reference relies on the store's own hold.
    sample.OnStoreObject(address, Strova::Reference<Strova::Object>(info));
    return *info;
}
} // namespace Tessaline::Lirrow
