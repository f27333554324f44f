/*
 * Moves zones to other samples when resources are relocated, and lets a save proceed only if the
 * component can be encoded. OnRelocateResources looks up each zone's sample name and either leaves
 * the zone, discards it or hands it to ResolveMissing, which builds a replacement zone from the
 * old one's stored settings.
 */
#include "sampler/chunk.h"
#include "sampler/engine.h"

#include <vector>

namespace Sampler
{
namespace
{
using Strova::Detail::Heap;
Strova::Address At(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

// Fills pair from the first 8 bytes kept under key. When the entry is absent or shorter, it
// returns false and pair stays unset, so callers must test the result.
bool ReadPair(const Zone& zone, Strova::Key key, s32 (&pair)[2])
{
    Strova::Object* found = nullptr;
    zone.properties.OnQueryObject(At(key), found);
    if (!found) return false;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() < 8) return false;
    std::memcpy(pair, bytes.GetData(), 8);
    return true;
}
} // namespace

void ResolveMissing(Zone& zone, DSP::Sample& sample)
{
    // Keeps the old zone alive through Discard, whoever else lets go of it.
    const Strova::Reference<Zone, false> old(&zone);
    auto* made = new (Heap()) Zone(zone.component, sample);
    {
        Strova::Array<u8> settings;
        Strova::Data::Encoder encoder(settings);
        zone.Store(encoder);
        Strova::Data::Decoder decoder(settings.GetView());
        made->Restore(decoder);
    }
    s32 trim[2], loop[2];
    // Trim goes before loop because SetLoop clamps into the current trim: against a trim of (0,
    // 1), a loop of (3000, 500) would shrink to (0, 1).
    if (ReadPair(zone, kMissingTrim, trim)) made->SetTrim(trim[0], trim[1]);
    if (ReadPair(zone, kMissingLoop, loop))
    {
        const auto record = made->Begin();
        // A placeholder keeps the restored loop: its frames are not the file's.
        if (!made->IsMissing()) made->ref.SetLoop(loop[0], loop[1]);
    }
    // Found as a file that does not read, the zone still waits: it keeps the values for the next find.
    if (made->IsMissing())
    {
        made->pendingAdded = zone.pendingAdded;
    }
    else
    {
        // Once applied, the kept pairs must go, or a later relocation would put them back over
        // newer edits.
        made->properties.OnRemoveObject(At(kMissingTrim));
        made->properties.OnRemoveObject(At(kMissingLoop));
    }
    // Comes last, since the kept pairs and pendingAdded are read from the old zone.
    zone.Discard();
}

void Engine::OnRelocateResources(const Relocation& map)
{
    // The loop adds and removes zones: it walks the zones there were.
    std::vector<Strova::Reference<Zone, false>> zones;
    for (Zone& zone : component->zones)
        zones.emplace_back(&zone);
    for (const auto& zone : zones)
    {
        const Strova::Array<wchar_t>* target = map.SearchValue(zone->ref.GetSample().GetName());
        // A name not in the map leaves its zone untouched; an empty target drops the zone.
        if (!target) continue;
        if (target->Empty())
            zone->Discard();
        else
            ResolveMissing(*zone, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(*target)));
    }
}

bool Engine::Save(WView path, bool monolith)
{
    Strova::Array<wchar_t> message;
    // Checked before the base class is called, so a refused save only logs its reason.
    if (!CheckEncodable(*component, message))
    {
        Log(message.GetView());
        return false;
    }
    return Tessaline::Engine::Module::Save(path, monolith);
}

bool Engine::CollectAndSave(WView path)
{
    Strova::Array<wchar_t> message;
    // Repeats the check because this path calls the base class directly, not Save above.
    if (!CheckEncodable(*component, message))
    {
        Log(message.GetView());
        return false;
    }
    return Tessaline::Engine::Module::CollectAndSave(path);
}
} // namespace Sampler
