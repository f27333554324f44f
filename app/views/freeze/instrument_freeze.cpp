#include "app/folders.h"
#include "app/ui/note_names.h"
#include "app/views/freeze/freeze_content.h"
#include "dsp/sample.h"
#include "engine/utilities.h"
#include "orisca/engine.h"
#include "orisca/group_edit.h"
#include "orisca/words.h"
#include "sampler_v3/component.h"
#include "sampler_v3/group.h"
#include "strova/core/convert.h"
#include "strova/data/arguments.h"
#include "strova/file/path.h"

namespace Tessaline
{
using Strova::u32;
using Strova::u8;
using Strova::Data::Detail::Setter;
using Zones = FreezeDialogImpl::InstrumentFreeze::Zones;

namespace
{
// The module at the top of the patch the module sits in.
Engine::Module& ProjectRoot(Engine::Module& module)
{
    Engine::Module* root = &module;
    while (Zove::Module* parent = root->GetParentModule())
    {
        if (!parent->IsKindOf(Engine::Module::kObjectType)) break;
        root = static_cast<Engine::Module*>(parent);
    }
    return *root;
}

template <class T> T Read(const FreezeDialogImpl::Bytes* bytes, T fallback)
{
    if (!bytes || bytes->GetSize() < sizeof(T)) return fallback;
    Strova::Data::Decoder decoder(bytes->GetView());
    return decoder.Read<T>();
}
} // namespace

FreezeDialogImpl::InstrumentFreeze::InstrumentFreeze(iGroup& g, Engine::Module& m) : Content(g, m)
{
    Strova::Array<wchar_t> folder = GetUserPresetsFolder(ProjectRoot(m));
    folder += kLabel;
    folder += Strova::File::kStroke;
    ApplySetting(kFolder, Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(folder));
    const u8 zones[4] = {24, 95, 4, 32};
    ApplySetting(kZones, Bytes(Strova::ArrayViewOfType<const u8>(zones, 4)));
    const float length = 1.0f;
    ApplySetting(kLength, Bytes(Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&length), 4)));
}

Zones FreezeDialogImpl::InstrumentFreeze::GetZones() const
{
    Zones zones;
    if (const Bytes* bytes = GetSetting(kZones); bytes && bytes->GetSize() >= 4)
    {
        const u8* b = bytes->GetData();
        zones = Zones{b[0], b[1], b[2], b[3]};
    }
    return zones;
}

bool FreezeDialogImpl::InstrumentFreeze::IsReady() const
{
    const Zones zones = GetZones();
    // A step of 0 (which a stored record can carry) would render the same note for ever.
    return zones.lo < zones.hi && zones.keyStep != 0 && zones.velocityStep != 0;
}

void FreezeDialogImpl::InstrumentFreeze::Start(Engine::OfflineRenderer& renderer, double bps, Engine::Module&)
{
    Strova::Array<wchar_t> folder = GetFolder(settings);
    folder += Detail::SafeFileName(GetFilename(settings).GetView()).GetView();
    folder += Strova::File::kStroke;
    const double beats = Read<float>(GetSetting(kLength), 0.0f);
    renderer.AddJob(Engine::OfflineRenderer::kJobSilent, {},
                    Strova::Reference<Strova::Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic()));
    const Zones zones = GetZones();
    if (IsReady())
    {
        for (u32 note = zones.lo; note < zones.hi && note <= 127; note += zones.keyStep)
            for (u32 v = zones.velocityStep - 1u; v <= 127; v += zones.velocityStep)
            {
                Strova::Array<wchar_t> path = folder;
                path += NoteNumberToText(note).GetView();
                path += L'_';
                path += Strova::ToWString(v).GetView();
                path += Strova::File::kDot;
                path += DSP::kWav;
                Strova::Reference<Strova::Data::Dynamic> p(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
                Setter<double>::Store(*p, Strova::Key("BPS"), bps);
                Setter<double>::Store(*p, Strova::Key("Beats"), beats);
                Setter<u8>::Store(*p, Strova::Key("Note"), u8(note));
                Setter<u8>::Store(*p, Strova::Key("Velocity"), u8(v));
                Setter<bool>::Store(*p, Strova::Key("Tail"), true);
                renderer.AddJob(Engine::OfflineRenderer::kJobNote, path, p);
            }
    }
    StoreBuilder([this](Zove::Network& network, Zove::Transaction& transaction, const Engine::OfflineRenderer& r,
                        float gain) -> Engine::Module& { return CreateOrisca(network, transaction, r, gain); });
}

Engine::Module& FreezeDialogImpl::InstrumentFreeze::CreateOrisca(Zove::Network& network, Zove::Transaction& transaction,
                                                                const Engine::OfflineRenderer& renderer, float gain)
{
    const Zones zones = GetZones();
    OriscaX::Engine& engine = *OriscaX::Engine::Create(network);
    engine.Reset();
    SamplerV3::Group* group = engine.GetComponent().groups.GetFirst();
    if (group)
    {
        group->parameters->GetStorage().SetValueMT(2, DSP::Integral32(Engine::AmplitudeToNormal(gain)));
        group->EnableAmpEnv(false);
    }
    renderer.EnumerateJobs(
        [&](Engine::OfflineRenderer::JobType type, const Strova::Array<wchar_t>& path, const Strova::Data::Dynamic& p)
        {
            if (type != Engine::OfflineRenderer::kJobNote || !group) return;
            const u8* noteValue = Detail::QueryValue<u8>(p, Strova::Key("Note"));
            const u8* velocityValue = Detail::QueryValue<u8>(p, Strova::Key("Velocity"));
            const u32 note = noteValue ? *noteValue : 60u, v = velocityValue ? *velocityValue : 127u;
            const u32 keyCount = std::min<u32>(zones.keyStep, 128u - std::min(note, 127u));
            const u8 velLo = u8(v - zones.velocityStep + 1u);
            SamplerV3::Zone& zone =
                OriscaX::AddZone(transaction, *group, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(path)));
            zone.SetProperty(OriscaX::kZoneRegion.value,
                             DSP::Integral32(u32(note) | keyCount << 8 | u32(velLo) << 16 | u32(zones.velocityStep) << 24));
            zone.SetProperty(OriscaX::kZoneRoot.value, DSP::Integral32(u32(note)));
        });
    return engine;
}
} // namespace Tessaline
