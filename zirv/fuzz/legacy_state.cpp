// Reads outside bytes as an older slicer state: the first byte picks the version (even 0x601,
// odd 0x4601), the rest is its sub-chunk list. The records read within their bytes; what they
// give back stays inside the record.
#include "sampler_v3/shared.h"
#include "zirv/legacy_state.h"

#include <cstdlib>

using namespace Strova;

namespace
{
void Inside(const Data::Decoder& part, const Data::Decoder& whole)
{
    if (part.GetCursor() < whole.GetCursor() || part.GetEnd() > whole.GetEnd()) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    const bool newer = data[0] & 1;
    Data::Decoder decoder(data + 1, u32(size - 1));
    Array<SamplerV3::Shared::LegacyChunk> parts;
    if (!SamplerV3::Shared::SplitLegacyChunks(decoder, parts) || parts.GetSize() < 2) return 0;
    if (newer)
    {
        Zirv::LegacyState4601 state;
        if (Zirv::ReadLegacyState(parts[1].body, state))
            for (const Data::Decoder& zone : state.zones)
                Inside(zone, parts[1].body);
    }
    else
    {
        Zirv::LegacyState601 state;
        if (Zirv::ReadLegacyState(parts[1].body, state)) Inside(state.zone, parts[1].body);
    }
    for (u32 i = 2; i < parts.GetSize(); ++i)
        Zirv::ReadLegacySwitches(parts[i].body);
    return 0;
}
