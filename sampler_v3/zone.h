#pragma once
#include "dsp/sample.h"
#include "sampler_v3/kernels.h"
#include "strova/core/list.h"
#include "strova/file/property_set.h"
#include "zove/core_module.h"

namespace SamplerV3
{
class Group;

// One sample bound to a group, with the keyed properties the engine above maps it by.
class Zone : public Strova::Item<Zone, Strova::ListPolicy<true, true>>
{
public:
    Zone(Group& owner, DSP::Sample& played) : group(owner), sample(&played) {}

    // The four bytes stored under the key, or the default.
    DSP::Integral32 GetProperty(u32 key, DSP::Integral32 def) const;
    void SetPropertyRaw(u32 key, DSP::Integral32 value);
    // Audio thread: a lane for the zone, started; never null.
    virtual VoiceRef* CreateVoiceRt(Zove::Core::Access& access, const Trigger& trigger) = 0;

    Group& group;
    u16 tid = 0;
    Strova::Reference<DSP::Sample, false> sample;
    Strova::File::PropertySet properties;
};
} // namespace SamplerV3
