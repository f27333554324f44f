/*
 * Decodes stored sampler chunks into an engine. OnDecodeChunk picks the path by version: the
 * current one goes to the base module, two older ones to the DecodeChunkOfVersion specialisations,
 * and other numbers are split into pieces for OnImportLegacy. Both specialisations read strictly
 * in stored order: module data, header, zones, groups, group counter. The header empties the
 * component, so zones and groups must follow it. Failure is carried by the decoder's state and the
 * bool results, while DecodeKeeping deals with a half-filled engine.
 */
#include "sampler/legacy.h"

#include "sampler/chunk.h"
#include "sampler_v3/shared.h"

namespace Sampler
{
namespace
{
// Session flags (kept only when restoring a session), a skipped byte, outputs and polyphony,
// then no zones and no groups.
void ReadHeader(ComponentImpl& c, Strova::Data::Decoder& decoder, bool session)
{
    // Read even outside a session, since the bytes are there either way and the fields after them
    // depend on the position.
    const u32 flags = decoder.Read<u32>();
    if (session && !decoder.HasFailed()) c.sessionFlags = flags;
    decoder.Skip(1);
    const u8 outputs = decoder.Read<u8>();
    const u16 polyphony = decoder.Read<u16>();
    // Outputs and polyphony are applied only once both have been read, so a header cut short sets
    // neither and clears nothing.
    if (decoder.HasFailed()) return;
    c.SetNumOutput(outputs);
    c.SetPolyphony(polyphony);
    c.Clear();
}

// Reads a u16 count, then calls decode once per zone. A count of 0 succeeds; a failed read of the
// count skips the loop and returns false.
template <class F> bool ReadZones(ComponentImpl& c, Strova::Data::Decoder& decoder, F&& decode)
{
    const u16 count = decoder.Read<u16>();
    for (u32 i = 0; i < count && !decoder.HasFailed(); ++i)
        if (!decode(c, decoder)) return false;
    return !decoder.HasFailed();
}
} // namespace

void ImportPropertySet(Engine& engine, Strova::Data::Decoder& decoder)
{
    SamplerV3::Shared::ReadPairs(decoder, engine);
}

void ImportPropertySet(Group& group, Strova::Data::Decoder& decoder)
{
    SamplerV3::Shared::ReadPairs(decoder, group.properties->GetSet());
    // Counted and announced once, after the whole list is in, so listeners don't see a half-read
    // set from here.
    group.properties->CountChange();
    group.properties->Notify();
}

template <>
bool Engine::Decoder::DecodeChunkOfVersion<0x2004000>(Engine& engine, Strova::Data::Decoder& decoder, bool session)
{
    ComponentImpl& c = *engine.component;
    decoder.Skip(4);
    engine.ImportRasChunk(decoder);
    ReadHeader(c, decoder, session);
    if (!ReadZones(c, decoder, &DecodeZone)) return false;
    const u16 groups = decoder.Read<u16>();
    u32 largest = 0;
    // A group's record opens with a two-byte id and a one-byte output, hence the 3. A count of
    // 65535 over a nearly spent chunk ends the loop early instead of making that many groups.
    for (u32 g = 0; g < groups && decoder.CanHold(1, 3); ++g)
    {
        const u16 id = decoder.Read<u16>();
        GroupImpl* group = MakeStoredGroup(c, id, largest);
        if (!group) return false;
        group->output = decoder.Read<u8>();
        // The array order is the stored order: swapping two entries would make each part decode
        // the other's bytes.
        Zove::Component* parts[4] = {group->properties.Get(), group->parameters.Get(), group->voiceFx.Get(),
                                     group->matrix.Get()};
        for (Zove::Component* part : parts)
            Tessaline::Engine::Module::LegacyDecodeComponent(*part, decoder, false);
    }
    SetStoredCounter(c, decoder.Read<u16>(), largest);
    // Set last, when the groups that replace the cleared ones exist.
    c.triggeringGroup = c.groups.GetFirst();
    return !decoder.HasFailed();
}

template <>
bool Engine::Decoder::DecodeChunkOfVersion<0x2000000>(Engine& engine, Strova::Data::Decoder& decoder, bool session)
{
    ComponentImpl& c = *engine.component;
    decoder.Skip(12);
    engine.ImportRasChunk(decoder);
    engine.GetStandard().ClearLabel();
    decoder.Skip(12);
    ReadHeader(c, decoder, session);
    if (!ReadZones(c, decoder, &LegacyDecodeZone)) return false;
    const u16 groups = decoder.Read<u16>();
    u32 largest = 0;
    for (u32 g = 0; g < groups && decoder.CanHold(1, 7); ++g)
    {
        const u16 id = decoder.Read<u16>();
        GroupImpl* group = MakeStoredGroup(c, id, largest);
        if (!group) return false;
        group->output = decoder.Read<u8>();
        if (!SamplerV3::Shared::ReadOldLabel(decoder, group->properties->GetSet())) return false;
        decoder.Skip(2); // the label's terminator
    }
    SetStoredCounter(c, decoder.Read<u16>(), largest);
    decoder.Skip(12);
    ImportPropertySet(engine, decoder);
    // This version stores groups in two passes: id, output and label above, settings here. The
    // second pass carries no ids, so it matches settings to groups purely by list order, which
    // must be the order they were made in.
    for (Group& group : c.groups)
    {
        if (decoder.HasFailed()) break;
        decoder.Skip(12);
        ImportPropertySet(group, decoder);
        SamplerV3::Shared::ReadOlderChunk(*group.parameters, decoder);
        SamplerV3::Shared::ReadOlderChunk(*group.voiceFx, decoder);
        SamplerV3::Shared::ReadOlderChunk(*group.matrix, decoder);
    }
    c.triggeringGroup = c.groups.GetFirst();
    return !decoder.HasFailed();
}

bool Engine::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error)
{
    if (version == kFileVersion || version == 0x2004000 || version == 0x2000000)
        // A damaged chunk leaves the engine as it was.
        return SamplerV3::Shared::DecodeKeeping(*this, kFileVersion, decoder, error, [&]
        {
            // The current version falls through both tests to the base module's decoder.
            if (version == 0x2004000) return Decoder::DecodeChunkOfVersion<0x2004000>(*this, decoder, session);
            if (version == 0x2000000) return Decoder::DecodeChunkOfVersion<0x2000000>(*this, decoder, session);
            return Tessaline::Engine::Module::OnDecodeChunk(version, decoder, session, error);
        });
    Strova::Array<LegacyChunk> chunks;
    if (!SamplerV3::Shared::SplitLegacyChunks(decoder, chunks))
    {
        SamplerV3::Shared::SayDamaged(error);
        return false;
    }
    return OnImportLegacy(version, chunks.GetView(), session, error);
}

// Refuses every version and leaves error untouched, so pieces that split correctly still end in a
// failed load, without the damaged-chunk message.
bool Engine::OnImportLegacy(u32, Strova::ArrayViewOfType<const LegacyChunk>, bool, Strova::Array<wchar_t>&)
{
    return false;
}
} // namespace Sampler
