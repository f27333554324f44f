#pragma once
#include "sampler_v3/engine.h"

#include <map>
#include <vector>

namespace SamplerV3
{
// A zone of an older chunk, held until its group is built.
struct LegacyZone
{
    Strova::Reference<DSP::Sample, false> sample;
    Detail::SampleProperties properties;
    Strova::File::PropertySet set;
};
// The zones of an older chunk by the group their "Group" property names, in reading order.
using LegacyZones = std::map<u16, std::vector<LegacyZone>>;

// A zone table of the older forms: the 0x3000000 and 0x2004000 one (property-set streams), or
// with kOldest the 0x2000000 one (u32 path lengths, (key, value) pairs). False, with the
// decoder failed, when the table is cut short.
template <bool kOldest> bool DecodeLegacyZones(Strova::Data::Decoder& decoder, LegacyZones& zones);

// Creates the zones filed under the group's identifier in the group and takes them off the list.
void GiveLegacyZones(Group& group, LegacyZones& zones);

// One zone of the oldest form, created in the group whatever its "Group" property says.
Zone* LegacyDecodeZone(Group& group, Strova::Data::Decoder& decoder);

// A list of (u32 key, u32 value) pairs after a u32 count, stored as 4-byte values: into the
// module's own set, or into the group's settings.
void ImportPropertySet(Engine& engine, Strova::Data::Decoder& decoder);
void ImportPropertySet(Group& group, Strova::Data::Decoder& decoder);

struct Engine::Decoder
{
    // Reads the chunk of the version into the engine; false when it is cut short or
    // inconsistent (the caller puts the previous state back). Messages say what was mended.
    template <u32 kVersion>
    static bool DecodeLegacyChunk(Engine& engine, Strova::Data::Decoder& decoder, bool session,
                                  Strova::Array<wchar_t>& messages);
};
} // namespace SamplerV3
