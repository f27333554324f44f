/*
 * Samples an instrument across keys and velocities and rebuilds the result as a sampler engine.
 * The settings record is the shared state: the constructor fills it, OnMessage edits it, OnUpdate
 * shows it, and Start and CreateOrisca work from it. Start queues one render per key and velocity
 * step and stores a builder, which runs CreateOrisca once the files exist. Because CreateOrisca
 * reads the zones from the record again, the steps must not change between the two calls. The
 * zones record is four bytes in the order low key, high key, key step, velocity step, and the high
 * key is exclusive.
 */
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
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/file_system.h"

#include <algorithm>

namespace Tessaline
{
using Strova::u32;
using Strova::u8;
using Strova::Data::Detail::Setter;
using Zones = FreezeDialogImpl::InstrumentFreeze::Zones;
using WView = FreezeDialogImpl::WView;
using Bytes = FreezeDialogImpl::Bytes;

namespace
{
// The module at the top of the patch the module sits in.
Engine::Module& ProjectRoot(Engine::Module& module)
{
    // Climbs until there is no parent or the parent is not an Engine::Module. The IsKindOf test
    // has to come before the static_cast, which checks nothing itself.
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
    // A missing or short record yields the fallback, so the decoder does not read past the end. A
    // longer record is accepted and its first bytes are used.
    if (!bytes || bytes->GetSize() < sizeof(T)) return fallback;
    Strova::Data::Decoder decoder(bytes->GetView());
    return decoder.Read<T>();
}
} // namespace

namespace
{
// Item i means 2^i quarter beats, from 0.25 beats at index 0 to 16 beats at index 6. LengthText
// and the menu handler both compute with this order, so reordering the items would break both.
constexpr WView kLengthItems[7] = {L"1/16", L"1/8", L"1/4", L"1/2", L"1/1", L"2/1", L"4/1"};
// The menu index also picks the step from kZoneSizes, so the two tables must stay in the same
// order.
constexpr WView kKeyZoneItems[6] = {L"1 octave", L"6 semitones", L"4 semitones", L"3 semitones", L"2 semitones", L"1 semitones"};
// These texts are numbers of zones, while the record stores the width of one zone. The index leads
// from one to the other through kVelocitySizes.
constexpr WView kVelocityZoneItems[5] = {L"1", L"2", L"4", L"8", L"16"};
} // namespace

FreezeDialogImpl::InstrumentFreeze::InstrumentFreeze(iGroup& g, Engine::Module& m)
    : Content(g, m), keyLo(Quib::Graphics::Aquire(), WView(L"Key Lo"), WView(L"24")),
      keyHi(Quib::Graphics::Aquire(), WView(L"Key Hi"), WView(L"95")),
      keyZones(Quib::Graphics::Aquire(), WView(L"Key Zones")),
      velocityZones(Quib::Graphics::Aquire(), WView(L"Velocity Zones")),
      noteLength(Quib::Graphics::Aquire(), WView(L"Note Length"))
{
    for (Strova::RAZ::Object* row : std::initializer_list<Strova::RAZ::Object*>{&keyLo, &keyHi, &keyZones, &velocityZones, &noteLength})
        Detail::AppendRow(*row, *this);
    Strova::Array<wchar_t> folder = GetUserPresetsFolder(ProjectRoot(m));
    folder += kLabel;
    folder += Strova::File::kStroke;
    ApplySetting(kFolder, Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(folder));
    // With these values Start queues keys 24, 28 and so on up to 92 at velocities 31, 63, 95 and
    // 127, which is 18 times 4, or 72 renders.
    const u8 zones[4] = {24, 95, 4, 32};
    ApplySetting(kZones, Bytes(Strova::ArrayViewOfType<const u8>(zones, 4)));
    const float length = 1.0f;
    ApplySetting(kLength, Bytes(Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&length), 4)));
}

// The singular is not treated apart: a step of 1 gives "1 semitones", the same text as the menu
// item.
Strova::Array<wchar_t> FreezeDialogImpl::InstrumentFreeze::KeyZoneText(u8 size)
{
    if (size == 12) return Strova::Array<wchar_t>(L"1 octave");
    Strova::Array<wchar_t> text = Strova::ToWString(u32(size));
    text += WView(L" semitones");
    return text;
}

Strova::Array<wchar_t> FreezeDialogImpl::InstrumentFreeze::VelocityZoneText(u8 size)
{
    // Turns a zone width into a number of zones: 32 gives 4 and 128 gives 1. A width of 0 shows as
    // 0 instead of dividing by it.
    return Strova::ToWString(size ? 128u / size : 0u);
}

Strova::Array<wchar_t> FreezeDialogImpl::InstrumentFreeze::LengthText(float beats)
{
    // Counts quarter beats and looks for a power of two. 1.0 gives 4, which is 1 << 2, so the text
    // is "1/4"; 1.5 gives 6, which matches no item and reads "1.5 beats".
    const int n = int(beats * 4.0f);
    for (u32 i = 0; i < 7; ++i)
        if (n == 1 << i) return Strova::Array<wchar_t>(kLengthItems[i]);
    Strova::Array<wchar_t> text = Strova::ToWString(double(beats), 1);
    text += WView(L" beats");
    return text;
}

void FreezeDialogImpl::InstrumentFreeze::OnUpdate()
{
    Content::OnUpdate();
    const Zones zones = GetZones();
    Quib::Detail::SetEditorText(*keyLo.editor, NoteNumberToText(unsigned(zones.lo)).GetView());
    Quib::Detail::SetEditorText(*keyHi.editor, NoteNumberToText(unsigned(zones.hi)).GetView());
    Strova::RAZ::SetText(*keyZones.editor, KeyZoneText(zones.keyStep));
    Strova::RAZ::SetText(*velocityZones.editor, VelocityZoneText(zones.velocityStep));
    Strova::RAZ::SetText(*noteLength.editor, LengthText(Read<float>(GetSetting(kLength), 1.0f)));
}

bool FreezeDialogImpl::InstrumentFreeze::OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message)
{
    namespace RAZ = Strova::RAZ;
    const bool lo = Detail::IsFromField(source, *keyLo.editor), hi = Detail::IsFromField(source, *keyHi.editor);
    if (message.key == RAZ::Keys::kTransaction && (lo || hi))
    {
        // The other phases of a key edit are consumed without touching the record, so a half-typed
        // note name is not stored.
        if (RAZ::IsTransaction(message) == RAZ::kTransactionEnd)
        {
            const RAZ::TextEdit& field = lo ? *keyLo.editor : *keyHi.editor;
            // Starts from the stored record so that the other three bytes are written back
            // unchanged.
            Zones zones = GetZones();
            (hi ? zones.hi : zones.lo) = u8(TextToNoteNumber(RAZ::GetText(field.GetContent()).GetView()));
            const u8 bytes[4] = {zones.lo, zones.hi, zones.keyStep, zones.velocityStep};
            ApplySetting(kZones, Bytes(Strova::ArrayViewOfType<const u8>(bytes, 4)));
            Update();
        }
        return true;
    }
    RAZ::Menu* menu = RAZ::GetPopupMenu(message);
    if (!menu) return Content::OnMessage(source, message);
    // Each menu sets one value and keeps the others.
    if (&source == &noteLength)
    {
        for (WView item : kLengthItems) menu->AddItem(item, RAZ::Text::Clip(0));
        RAZ::SetOnMenuSelect(*menu, [this](RAZ::Object&, u32 index) {
            // Index 2 gives 0.25 * 4 = 1 beat. The clamp to 6 keeps the shift inside the range of
            // the item table.
            const float length = 0.25f * float(1u << std::min(index, 6u));
            ApplySetting(kLength, Bytes(Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&length), 4)));
            Update();
        });
        return true;
    }
    if (&source == &keyZones || &source == &velocityZones)
    {
        const bool keys = &source == &keyZones;
        for (WView item : keys ? Strova::ArrayViewOfType<const WView>(kKeyZoneItems, 6)
                               : Strova::ArrayViewOfType<const WView>(kVelocityZoneItems, 5))
            menu->AddItem(item, RAZ::Text::Clip(0));
        // The handler outlives this call, so it copies the local flag and reads the zones when an
        // item is chosen. An index outside its table leaves both steps as they were. It holds a
        // plain this pointer, so the content must still exist by then.
        RAZ::SetOnMenuSelect(*menu, [this, keys](RAZ::Object&, u32 index) {
            Zones zones = GetZones();
            if (keys && index < 6) zones.keyStep = kZoneSizes[index];
            if (!keys && index < 5) zones.velocityStep = kVelocitySizes[index];
            const u8 bytes[4] = {zones.lo, zones.hi, zones.keyStep, zones.velocityStep};
            ApplySetting(kZones, Bytes(Strova::ArrayViewOfType<const u8>(bytes, 4)));
            Update();
        });
        return true;
    }
    return Content::OnMessage(source, message);
}

Zones FreezeDialogImpl::InstrumentFreeze::GetZones() const
{
    Zones zones;
    // A record under four bytes counts as none, and the default values of Zones apply.
    if (const Bytes* bytes = GetSetting(kZones); bytes && bytes->GetSize() >= 4)
    {
        const u8* b = bytes->GetData();
        zones = Zones{b[0], b[1], b[2], b[3]};
    }
    return zones;
}

// The high key is exclusive, so equal keys would leave nothing to render.
bool FreezeDialogImpl::InstrumentFreeze::IsReady() const
{
    const Zones zones = GetZones();
    // A step of 0 (which a stored record can carry) would render the same note for ever.
    return zones.lo < zones.hi && zones.keyStep != 0 && zones.velocityStep != 0;
}

// A freeze writes a folder named by the stem and a preset beside it, so either one makes the name
// taken. The stem is appended directly, so the folder must end with a separator.
bool FreezeDialogImpl::InstrumentFreeze::IsNameTaken(WView folder, WView stem) const
{
    Strova::Array<wchar_t> path(folder);
    path += stem;
    if (Strova::System::Exists(path.GetView())) return true;
    path = Strova::File::CorrectExtension(path.GetView(), OriscaX::Engine::kClass.extension);
    return Strova::System::Exists(path.GetView());
}

void FreezeDialogImpl::InstrumentFreeze::Start(Engine::OfflineRenderer& renderer, double bps, Engine::Module&)
{
    Strova::Array<wchar_t> folder = GetFolder(settings);
    folder += GetFileStem().GetView();
    folder += Strova::File::kStroke;
    const double beats = Read<float>(GetSetting(kLength), 0.0f);
    renderer.AddJob(Engine::OfflineRenderer::kJobSilent, {},
                    Strova::Reference<Strova::Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic()));
    const Zones zones = GetZones();
    if (IsReady())
    {
        // A file is rendered at the top velocity of its zone, hence the start at step - 1. Both
        // counters are u32 because a u8 would wrap: with a step of 128, velocity runs 127, 255 and
        // then 127 again, and the loop would not end.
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
    // The builder runs after rendering and reaches this content through the captured pointer, so
    // the content has to live until the freeze is completed.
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
    // The group's level gives back what the renders were scaled down by, up to its own top;
    // the zones give back the rest, or a loud instrument would freeze quieter than it plays.
    const float groupTop = Engine::NormalToAmplitude(1.0f);
    // The two factors multiply back to the gain. If the group's top were 2, a gain of 6 would put
    // 2 on the group and 3 on the zones, while a gain of 1.5 would stay on the group alone.
    const float groupGain = std::min(gain, groupTop), zoneGain = gain > groupTop ? gain / groupTop : 1.0f;
    if (group)
    {
        group->parameters->GetStorage().SetValueMT(2, DSP::Integral32(Engine::AmplitudeToNormal(groupGain)));
        group->EnableAmpEnv(false);
        // Renders over several velocity zones already carry the velocity's level; the voice
        // would scale them by it again. One zone keeps the envelope's velocity response.
        if (zones.velocityStep < 128u)
        {
            // The distance between the two pages' value pointers turns a place on the envelope
            // page into an index into the group's storage. The count check makes sure the page has
            // a sixth value.
            const SamplerV3::Group::PageView main = group->GetMainPage(), env = group->GetAmpEnvPage();
            if (env.count > 5)
                group->parameters->GetStorage().SetValueMT(u32(env.values - main.values) + 5u, DSP::Integral32(0.0f));
        }
    }
    renderer.EnumerateJobs(
        [&](Engine::OfflineRenderer::JobType type, const Strova::Array<wchar_t>& path, const Strova::Data::Dynamic& p)
        {
            if (type != Engine::OfflineRenderer::kJobNote || !group) return;
            const u8* noteValue = Detail::QueryValue<u8>(p, Strova::Key("Note"));
            const u8* velocityValue = Detail::QueryValue<u8>(p, Strova::Key("Velocity"));
            const u32 note = noteValue ? *noteValue : 60u, v = velocityValue ? *velocityValue : 127u;
            // Cuts the last zone at key 127: note 124 with a step of 12 keeps 4 keys. The inner
            // minimum keeps the count at 1 or more.
            const u32 keyCount = std::min<u32>(zones.keyStep, 128u - std::min(note, 127u));
            // The zone reaches down from the rendered velocity: 63 with a step of 32 starts at 32,
            // right above the zone that ends at 31.
            const u8 velLo = u8(v - zones.velocityStep + 1u);
            SamplerV3::Zone& zone =
                OriscaX::AddZone(transaction, *group, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(path)));
            // Packs first key, number of keys, first velocity and number of velocities from the
            // low byte up. Note 24, 4 keys and velocities 32 to 63 give 0x20200418. The step is
            // widened to u32 first because 128 << 24 does not fit a signed int.
            zone.SetProperty(OriscaX::kZoneRegion.value,
                             DSP::Integral32(u32(note) | keyCount << 8 | u32(velLo) << 16 | u32(zones.velocityStep) << 24));
            zone.SetProperty(OriscaX::kZoneRoot.value, DSP::Integral32(u32(note)));
            if (zoneGain != 1.0f) OriscaX::SetFloatProperty(zone, OriscaX::kZoneAmp, zoneGain);
        });
    return engine;
}
} // namespace Tessaline
