/*
 * Parses the sampler records of the two older states into plain structs, with no access to the
 * engine. Variable-length parts are measured first: SkipText and SkipLegacyZone step over texts
 * and zones, and a zone is handed on as a decoder over its bytes to be decoded later. Announced
 * counts are held against the bytes left before a loop trusts them.
 */
#include "zirv/legacy_state.h"

#include "zove/param.h"

namespace Zirv
{
namespace
{
constexpr u32 kZoneSettings = 28;

// u32 count, then count 16-bit units; false when they are not all there.
bool SkipText(Data::Decoder& decoder, bool wide)
{
    // The flag sets the width of the count alone; the units take two bytes either way.
    const u32 n = wide ? decoder.Read<u32>() : decoder.Read<u16>();
    // CanHold has to come before the product, which would wrap: a count of 0x80000000 makes 2 * n
    // zero.
    return !decoder.HasFailed() && decoder.CanHold(n, 2) && decoder.Skip(2 * n);
}
} // namespace

bool SkipLegacyZone(Data::Decoder& decoder, Data::Decoder& zone)
{
    // The probe is a copy, so a zone cut short leaves the caller's decoder where it was.
    Data::Decoder probe = decoder;
    if (!SkipText(probe, true) || !probe.Skip(3 + kZoneSettings)) return false;
    const u32 pairs = probe.Read<u32>();
    if (probe.HasFailed() || !probe.CanHold(pairs, 8) || !probe.Skip(8 * pairs)) return false;
    // With a two-unit path and one pair the span is 4 + 4 + 31 + 4 + 8 = 51 bytes.
    zone = Data::Decoder(decoder.GetCursor(), probe.GetCursor());
    decoder = probe;
    return true;
}

// The record comes by value, so the caller's cursor stays put. After false the state may be partly
// filled and must not be used.
bool ReadLegacyState(Data::Decoder record, LegacyState601& state)
{
    record.Skip(3);
    state.rootKey = record.Read<u8>();
    if (record.HasFailed() || !SkipLegacyZone(record, state.zone)) return false;
    record.Skip(4);
    state.outputs = record.Read<u8>();
    state.polyphony = record.Read<u16>();
    const u32 count = record.Read<u16>();
    // A group record is 28 bytes at least.
    if (record.HasFailed() || !record.CanHold(count, 28)) return false;
    state.groups.Clear();
    for (u32 g = 0; g < count; ++g)
    {
        LegacyGroup601 group;
        // With an empty text a record takes 2 + 4 + 4 + 12 + 4 + 2 = 28 bytes, the minimum tested
        // above.
        record.Skip(2);
        group.output = static_cast<u8>(record.Read<u32>());
        group.position = record.Read<s32>();
        record.Skip(12);
        if (record.HasFailed() || !SkipText(record, true) || !record.Skip(2)) return false;
        state.groups.Push(group);
    }
    return true;
}

bool ReadLegacyState(Data::Decoder record, LegacyState4601& state)
{
    record.Skip(5);
    state.outputs = record.Read<u8>();
    state.polyphony = record.Read<u16>();
    const u32 zones = record.Read<u16>();
    if (record.HasFailed() || !record.CanHold(zones, 3 + 3 + kZoneSettings + 4)) return false;
    state.zones.Clear();
    for (u32 z = 0; z < zones; ++z)
    {
        Data::Decoder zone;
        if (!SkipLegacyZone(record, zone)) return false;
        state.zones.Push(zone);
    }
    const u32 groups = record.Read<u16>();
    record.Skip(2);
    // Five bytes are the output, an empty text's u16 count and the two skipped at the end.
    if (record.HasFailed() || !record.CanHold(groups, 5)) return false;
    state.groupOutputs.Clear();
    for (u32 g = 0; g < groups; ++g)
    {
        const u8 output = record.Read<u8>();
        if (record.HasFailed() || !SkipText(record, false) || !record.Skip(2)) return false;
        state.groupOutputs.Push(output);
    }
    return true;
}

u32 LegacyChunkCount(u32 version, u32 groups)
{
    // Two groups need 8 sub-chunks in version 0x601 and 11 in 0x4601, which has one more up front
    // and one more per group.
    if (version == kLegacyVersion601) return groups ? 2 + 3 * groups : 2;
    return 3 + 4 * groups;
}

LegacySwitches ReadLegacySwitches(Data::Decoder chunk)
{
    LegacySwitches switches;
    if (!chunk.Skip(6)) return switches;
    Zove::Param::Component::Legacy values;
    Zove::Param::Component::ExportLegacy64(chunk, values);
    auto read = [&values](u64 code)
    {
        const DSP::Integral32* value = values.SearchValue(code);
        if (!value) return LegacySwitches::kAbsent;
        // Only the lowest byte counts, so a value of 0x100 reads as off.
        return (value->bits & 0xFFu) ? LegacySwitches::kOn : LegacySwitches::kOff;
    };
    switches.ampEnv = read(kAmpEnvOn);
    switches.ampSustain = read(kAmpEnvGate);
    switches.modSustain = read(kModEnvGate);
    return switches;
}
} // namespace Zirv
