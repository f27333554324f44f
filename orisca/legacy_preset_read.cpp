/*
 * Decodes older presets and older engine states from byte decoders into plain structs, without
 * touching the engine. The preset reader picks a section order by version, the state reader pairs
 * one component chunk with three chunks per group, and both share the parameter, effect, matrix
 * and text readers. Counts are checked against the bytes left before their records are read, and a
 * failure travels up as false. On false the output may be partly filled, so a caller should use it
 * after true alone.
 */
#include "engine/registrations.h"
#include "orisca/legacy_preset.h"

#include <cstring>

namespace OriscaX::Legacy
{
namespace
{
using Decoder = Strova::Data::Decoder;

// A block that holds a u16 count of records of the size must hold them all.
bool Counted(const Decoder& decoder, u32 size)
{
    // The copy takes the count, so the caller's decoder stays in front of it for the real reader.
    // Three records of 12 bytes need 36 bytes after the count.
    Decoder look = decoder;
    const u32 n = look.Read<u16>();
    return !look.HasFailed() && look.GetRemaining() >= u64(n) * size;
}

// The shared readers leave a short block unread without failing; here it fails the read.
template <class T> bool ReadCounted(Decoder& decoder, u32 size, void (*read)(Decoder&, T&), T& out)
{
    if (!Counted(decoder, size))
    {
        decoder.Fail();
        return false;
    }
    read(decoder, out);
    return !decoder.HasFailed();
}

// The whole number must match, case and zero padding included: "LP" is 0x4C + (0x50 << 8) =
// 0x504C, so any byte after the P makes another code. An unmatched code gives a default key.
Strova::Key EffectType(u64 code)
{
    using namespace Tessaline::Engine;
    const std::pair<u64, Strova::Key> table[8] = {{Name("Shape"), kFxShape},       {Name("LP"), kFxLP12},
                                                   {Name("BP"), kFxBP12},          {Name("HP"), kFxHP12},
                                                   {Name("AM"), kFxAM},            {Name("FreqShft"), kFxFreqShifter},
                                                   {Name("SmpR"), kFxSampleRate},  {Name("BitD"), kFxBitDepth}};
    for (const auto& [name, key] : table)
        if (name == code) return key;
    return Strova::Key();
}

bool ReadPresetZones(Decoder& decoder, Strova::Array<Zone>& zones)
{
    const u32 count = decoder.Read<u16>();
    // Each zone takes at least its text count and its record.
    if (decoder.HasFailed() || !decoder.CanHold(count, 48)) return false;
    for (u32 i = 0; i < count; ++i)
    {
        Zone zone;
        if (!ReadText(decoder, zone.path)) return false;
        // Taken whole, so one null check covers each offset used below, up to 43.
        const u8* record = decoder.Take(44);
        if (!record) return false;
        zone.lowKey = record[36];
        zone.keyCount = record[37];
        zone.root = record[38];
        zone.lowVel = record[42];
        zone.velCount = record[43];
        zones.Push(std::move(zone));
    }
    return true;
}

// Copied bytewise because the offsets, such as 1 and 5, need not be aligned for a float.
float FloatAt(const u8* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

bool ReadStateZones(Decoder& decoder, Strova::Array<Zone>& zones)
{
    const u32 count = decoder.Read<u16>();
    // The least a zone can take: a text count with no text, then its three records, 51 bytes in
    // all.
    if (decoder.HasFailed() || !decoder.CanHold(count, 4 + 29 + 10 + 8)) return false;
    for (u32 i = 0; i < count; ++i)
    {
        Zone zone;
        if (!ReadText(decoder, zone.path)) return false;
        const u8* playback = decoder.Take(29);
        const u8* mapping = decoder.Take(10);
        const u8* level = decoder.Take(8);
        if (!playback || !mapping || !level) return false;
        zone.trimStart = FloatAt(playback + 1);
        zone.trimLength = FloatAt(playback + 5);
        zone.fade = FloatAt(playback + 9);
        zone.loopFlags = playback[13];
        zone.loopStart = FloatAt(playback + 17);
        zone.loopLength = FloatAt(playback + 21);
        zone.root = mapping[1];
        zone.lowKey = mapping[2];
        zone.keyCount = mapping[3];
        zone.lowVel = mapping[6];
        zone.velCount = mapping[7];
        zone.gain = FloatAt(level);
        zones.Push(std::move(zone));
    }
    return true;
}
} // namespace

bool ReadText(Decoder& decoder, WText& text)
{
    const u32 n = decoder.Read<u32>();
    // Checked before the reserve, so a damaged count cannot ask for more memory than the data
    // could fill. On this failure the old text stays.
    if (decoder.HasFailed() || !decoder.CanHold(n, 2)) return false;
    text.Clear();
    text.Reserve(n);
    for (u32 i = 0; i < n; ++i)
        text.Push(wchar_t(decoder.Read<u16>()));
    return !decoder.HasFailed();
}

// An entry is eight bytes, a u32 length and that many bytes: length 5 takes 17 in all. The failure
// test in the loop ends it early when a length runs past the data.
bool SkipRegistry(Decoder& decoder)
{
    const u32 count = decoder.Read<u16>();
    for (u32 i = 0; i < count && !decoder.HasFailed(); ++i)
    {
        decoder.Skip(8);
        decoder.Skip(decoder.Read<u32>());
    }
    return !decoder.HasFailed();
}

bool ReadParams(Decoder& decoder, Zove::Param::Component::Legacy& params)
{
    return ReadCounted(decoder, 12, &Zove::Param::Component::ExportLegacy64, params);
}

bool ReadEffects(Decoder& decoder, Effects& effects)
{
    decoder.Skip(2);
    const u32 n = decoder.Read<u8>();
    effects.on = decoder.Read<u8>() != 0;
    // Eleven bytes per effect: the code, a flag byte and a u16.
    if (decoder.HasFailed() || !decoder.CanHold(n, 11)) return false;
    // Set even for a count of zero, which tells an empty chain from a preset version that has no
    // effects section.
    effects.present = true;
    for (u32 i = 0; i < n; ++i)
    {
        const u64 code = decoder.Read<u64>();
        Zove::VoiceFX::Slot slot;
        slot.type = EffectType(code);
        slot.enabled = decoder.Read<u8>() & 1;
        slot.properties = decoder.Read<u16>();
        effects.slots.Push(slot);
        // Pushed in step with the slots, so equal indices belong together and the code of an
        // unmatched type is still at hand.
        effects.codes.Push(code);
    }
    return !decoder.HasFailed();
}

bool ReadMatrix(Decoder& decoder, Zove::Matrix::Component::Exported& matrix)
{
    return ReadCounted(decoder, 21, &Zove::Matrix::Component::Export, matrix);
}

bool ReadPreset(Decoder& decoder, Preset& preset)
{
    const u32 size = decoder.Read<u32>();
    preset.version = decoder.Read<u32>();
    if (decoder.HasFailed()) return false;
    // Worked out before the sections move the cursor. Comparing with the remaining bytes first
    // keeps the pointer inside the data.
    const u8* bodyEnd = decoder.GetRemaining() >= size ? decoder.GetCursor() + size : decoder.GetEnd();
    Group& g = preset.group;
    bool ok = false;
    switch (preset.version)
    {
    case kVersion10:
        preset.polyphony = 64;
        // The && chain runs left to right, so its order is the byte order of the payload, and the
        // first failure stops it.
        ok = ReadParams(decoder, g.params) && SkipRegistry(decoder) && ReadPresetZones(decoder, g.zones) &&
             SkipRegistry(decoder) && ReadMatrix(decoder, g.matrix) && SkipRegistry(decoder);
        break;
    case kVersion11:
        ok = ReadPresetZones(decoder, g.zones) && SkipRegistry(decoder);
        preset.polyphony = decoder.Read<u16>();
        ok = ok && ReadEffects(decoder, g.effects) && SkipRegistry(decoder) && ReadParams(decoder, g.params) &&
             SkipRegistry(decoder) && ReadMatrix(decoder, g.matrix) && SkipRegistry(decoder);
        break;
    case kVersion1002:
        preset.polyphony = decoder.Read<u16>();
        decoder.Skip(2);
        ok = ReadPresetZones(decoder, g.zones) && SkipRegistry(decoder) && ReadParams(decoder, g.params) &&
             SkipRegistry(decoder) && ReadMatrix(decoder, g.matrix) && SkipRegistry(decoder);
        break;
    case kVersion112:
    {
        decoder.Skip(13);
        decoder.Skip(decoder.Read<u8>());
        decoder.Skip(4);
        // Read just to get past it, as its length is known from its own count.
        WText dropped;
        ok = ReadText(decoder, dropped);
        decoder.Skip(12);
        preset.polyphony = decoder.Read<u16>();
        decoder.Skip(12);
        // In this version fixed gaps of 12 bytes stand between the sections, where the other
        // versions have registry blocks.
        ok = ok && ReadPresetZones(decoder, g.zones) && decoder.Skip(12) && ReadParams(decoder, g.params) &&
             decoder.Skip(12) && ReadEffects(decoder, g.effects) && decoder.Skip(12) && ReadMatrix(decoder, g.matrix);
        break;
    }
    default:
        break;
    }
    ok = ok && !decoder.HasFailed();
    // Done for unknown versions and failed sections too, so the caller can go on after the body
    // whatever was read of it.
    decoder = Decoder(bodyEnd, decoder.GetEnd());
    return ok;
}

bool ReadEngineState(Strova::ArrayViewOfType<const SamplerV3::Engine::LegacyChunk> chunks, EngineState& state)
{
    if (chunks.size < 2) return false;
    Decoder component = chunks.data[1].body;
    component.Skip(1);
    state.polyphony = component.Read<u16>();
    const u32 count = component.Read<u16>();
    component.Skip(2);
    // Two groups need 2 + 3 * 2 = 8 chunks. This makes the chunk indices in the loop valid.
    if (component.HasFailed() || u64(chunks.size) < 2 + 3 * u64(count) || !component.CanHold(count, 8)) return false;
    for (u32 g = 0; g < count; ++g)
    {
        Group group;
        group.output = component.Read<u8>();
        component.Skip(3);
        if (!ReadStateZones(component, group.zones) || !ReadText(component, group.label) || !component.Skip(2))
            return false;
        // Group 0 uses chunks 2, 3 and 4, group 1 uses 5, 6 and 7. Its zones and label come from
        // the shared component chunk, which must be read in group order.
        Decoder params = chunks.data[2 + 3 * g].body;
        Decoder effects = chunks.data[3 + 3 * g].body;
        Decoder matrix = chunks.data[4 + 3 * g].body;
        if (!ReadParams(params, group.params) || !ReadEffects(effects, group.effects) || !ReadMatrix(matrix, group.matrix))
            return false;
        state.groups.Push(std::move(group));
    }
    return true;
}
} // namespace OriscaX::Legacy
