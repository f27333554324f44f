/*
 * Reads and edits the packed bytes behind a group's aux, envelope and LFO sync entries, and builds
 * its default label. The readers fall back to defaults when a stored entry is too short. The word
 * setters return a new value that the caller has to store.
 */
#include "sampler/group.h"

#include "sampler_v3/group.h"
#include "strova/core/convert.h"

#include <cstring>

namespace Sampler::GroupProperties
{
bool Aux::Set(u32 aux, bool on, u8 bus)
{
    if (aux >= 2) return false;
    bytes[1 + 2 * aux] = on ? 1 : 0;
    bytes[2 + 2 * aux] = bus;
    return true;
}

Aux ReadAux(ByteView entry)
{
    Aux aux;
    if (entry.GetSize() >= sizeof(aux.bytes)) std::memcpy(aux.bytes, entry.GetData(), sizeof(aux.bytes));
    return aux;
}

namespace
{
bool ReadU32(ByteView entry, u32& value)
{
    if (entry.GetSize() < 4) return false;
    std::memcpy(&value, entry.GetData(), 4);
    return true;
}
} // namespace

u32 ReadEnvelopeOptions(ByteView entry, const Config& config)
{
    // Without an entry, the short envelope form starts as 2: sustain on, amp envelope off.
    u32 value = config.extendedEnvelopes ? 0xFFFFFFFFu : 2u;
    ReadU32(entry, value);
    return value;
}

u32 ReadLfoSyncModes(ByteView entry)
{
    u32 value = 0;
    ReadU32(entry, value);
    return value;
}

bool ModEnvSustain(u32 options, u32 envelope) { return envelope < 30 && ((options >> (2 + envelope)) & 1u); }

u32 SetModEnvSustain(u32 options, u32 envelope, bool on)
{
    if (envelope >= 30) return options;
    const u32 bit = 1u << (2 + envelope);
    return on ? options | bit : options & ~bit;
}

u32 LfoSyncMode(u32 modes, u32 lfo) { return lfo < 4 ? (modes >> (8 * lfo)) & 0xFF : 0; }

// Each LFO owns one byte: mode 3 for LFO 1 turns 0 into 0x300, and a mode above 255 loses its high
// bits.
u32 SetLfoSyncMode(u32 modes, u32 lfo, u32 mode)
{
    if (lfo >= 4) return modes;
    return (modes & ~(0xFFu << (8 * lfo))) | ((mode & 0xFF) << (8 * lfo));
}
} // namespace Sampler::GroupProperties

namespace Sampler
{
Strova::Array<wchar_t> GetDefaultLabel(const Config& config, u16 id)
{
    Strova::Array<wchar_t> text{config.groupNoun};
    text.Push(L' ');
    text.Push(Strova::ToWString(u32(id) + 1, 2).GetView());
    return text;
}

WView GetOutputLabel(u32 bus) { return SamplerV3::GetOutputLabel(bus); }
} // namespace Sampler
