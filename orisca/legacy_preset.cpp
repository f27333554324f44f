/*
 * Rebuilds groups, zones, parameters, effects and modulation of the current sampler from two older
 * stored forms. ImportPreset reads a one-group preset and BuildPreset replaces the component's
 * groups with it; OnImportLegacy restores an engine state with any number of groups. Both read the
 * stored form completely before changing the component, create the zones first, and then run
 * ImportParams, ImportVoiceFX and ImportMatrix on each group. The stored version is a template
 * argument, which decides where effects and envelope switches are looked up.
 */
#include "orisca/legacy_preset.h"

#include "orisca/engine_impl.h"
#include "sampler_v3/global.h"
#include "strova/core/debug.h"
#include "strova/core/text.h"
#include "strova/file/path.h"
#include "zove/core_network.h"

#include <cmath>

namespace OriscaX
{
namespace
{
using Legacy::Name;
using Legacy::u64;
using NameMap = Strova::Sequence<u64, Strova::Key>;
using Legacy::WText;
using SamplerV3::kMissingLoop;
using SamplerV3::kMissingTrim;

// A name is up to eight characters packed in a u64, first character in the lowest byte. Unpacking
// stops at the first zero byte, so the default name 0 adds nothing to the line.
void Log(Strova::ArrayViewOfType<const char> text, u64 name = 0)
{
    Strova::Array<char> line(text);
    for (u32 i = 0; i < 8 && ((name >> (8 * i)) & 0xFF); ++i)
        line.Push(char((name >> (8 * i)) & 0xFF));
    Zove::Core::GetLog().Write(Strova::Debug::kLogMessage, line.GetView());
}

// Frame positions are stored as floats, cut toward zero; values outside 32 bits are held at
// the edges and NaN reads 0.
s32 Frames(float v)
{
    // NaN is the only value that differs from itself. The three tests come before the cast because
    // converting a float outside the s32 range is undefined.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31, and 0x7FFFFF80 is the same number as an integer.
    if (v >= 2147483520.0f) return 0x7FFFFF80;
    if (v <= -2147483648.0f) return s32(0x80000000u);
    return s32(v);
}

// Names that ImportParams reads one by one after its loop. They are listed so that finding no
// parameter for them is not logged as a loss.
constexpr u64 kSkipList[9] = {Name("Sustain"), Name("AEnvOn"),   Name("AHDSR"),    Name("EnvMode"), Name("Unison"),
                              Name("Mono"),    Name("Lfo1Sync"), Name("Lfo2Sync"), Name("Enable")};

bool Skipped(u64 name)
{
    for (u64 s : kSkipList)
        if (s == name) return true;
    return false;
}

// Several old names lead to one source: Note and Poly1 both give poly1, which the key map fills
// from the key, and Unison and Poly2 give poly2, which it fills with the unison spread.
NameMap SourceTable()
{
    NameMap t;
    const std::pair<const char*, Strova::Key> rows[13] = {
        {"Note", SamplerV3::kSrcPoly1},       {"Unison", SamplerV3::kSrcPoly2},     {"Random", SamplerV3::kSrcRandom1},
        {"Poly1", SamplerV3::kSrcPoly1},      {"Poly2", SamplerV3::kSrcPoly2},      {"Poly3", SamplerV3::kSrcRandom1},
        {"PB", SamplerV3::kSrcPB},            {"CC1", SamplerV3::kSrcCC1},          {"Velocity", SamplerV3::kSrcVelocity},
        {"Env1", SamplerV3::kSrcModEnv[0]},   {"Env2", SamplerV3::kSrcModEnv[1]},   {"LFO1", SamplerV3::kSrcLfo[0]},
        {"LFO2", SamplerV3::kSrcLfo[1]}};
    for (const auto& [name, key] : rows)
        t.Insert(Name(name), key);
    return t;
}

// Envelope destinations are listed under both old spellings, such as AEnvAtk and EnvAtk, so that
// ImportMatrix needs no version test.
NameMap DestTable()
{
    NameMap t;
    const char* fx[8] = {"FX1-A", "FX1-B", "FX2-A", "FX2-B", "FX3-A", "FX3-B", "FX4-A", "FX4-B"};
    for (u32 i = 0; i < 8; ++i)
        t.Insert(Name(fx[i]), SamplerV3::kDstFX[i]);
    const std::pair<const char*, Strova::Key> rows[20] = {
        {"Start", SamplerV3::kDstStart},           {"Loop", SamplerV3::kDstLoop},
        {"Pitch", SamplerV3::kDstPitch},           {"Amp", SamplerV3::kDstAmp},
        {"Pan", SamplerV3::kDstPan},               {"AEnvAtk", SamplerV3::kDstAmpEnvAtk},
        {"EnvAtk", SamplerV3::kDstAmpEnvAtk},      {"AEnvDcy", SamplerV3::kDstAmpEnvDcy},
        {"EnvDcy", SamplerV3::kDstAmpEnvDcy},      {"MEnv1Atk", SamplerV3::kDstModEnvAtk[0]},
        {"Env1Atk", SamplerV3::kDstModEnvAtk[0]},  {"MEnv1Dcy", SamplerV3::kDstModEnvDcy[0]},
        {"Env1Dcy", SamplerV3::kDstModEnvDcy[0]},  {"MEnv2Atk", SamplerV3::kDstModEnvAtk[1]},
        {"Env2Atk", SamplerV3::kDstModEnvAtk[1]},  {"MEnv2Dcy", SamplerV3::kDstModEnvDcy[1]},
        {"Env2Dcy", SamplerV3::kDstModEnvDcy[1]},  {"LFO1Amp", SamplerV3::kDstLfoAmp[0]},
        {"LFO2Amp", SamplerV3::kDstLfoAmp[1]},     {"Drive", SamplerV3::kDstFX[0]}};
    for (const auto& [name, key] : rows)
        t.Insert(Name(name), key);
    t.Insert(Name("Cut"), SamplerV3::kDstFX[1]);
    return t;
}

// The caller has to read the result as the type it passed for absent: the gain passes 0.0f and
// reads a float, the unison count passes 1u and reads an unsigned.
DSP::Integral32 Value(const Zove::Param::Component::Legacy& params, const char* name, DSP::Integral32 absent)
{
    const DSP::Integral32* v = params.SearchValue(Name(name));
    return v ? *v : absent;
}
// Only the lowest byte decides, so a stored 0x100 reads as false. The default applies only when
// the name is missing, not when it is stored as zero.
bool Low(const Zove::Param::Component::Legacy& params, const char* name, bool absent)
{
    const DSP::Integral32* v = params.SearchValue(Name(name));
    return v ? (v->AsUnsigned() & 0xFF) != 0 : absent;
}

// An index past the end of the set is ignored. Admitted gets the parameter's own properties along
// with the value, as in the loop of ImportParams.
void SetValue(SamplerV3::Group& group, u32 index, DSP::Integral32 value)
{
    const Zove::Param::Allocation& set = group.parameters->GetStorage();
    if (index < set.GetCount()) set.SetValueMT(index, Zove::Param::Admitted(set.GetProperties(index), value));
}

// Slashes are corrected first, so that doubled separators are all of one kind when they are
// joined: "kits//kick.wav" becomes "kits/kick.wav".
Strova::Array<wchar_t> PresetPath(const WText& stored)
{
    const Strova::Array<wchar_t> forward = Strova::File::CorrectStroke(stored.GetView());
    return Strova::Replace(forward.GetView(), Strova::MakeView(L"//"), Strova::MakeView(L"/"));
}

DSP::Sample& Retrieve(const WText& path) { return const_cast<DSP::Sample&>(DSP::Sample::Retrieve(path)); }
} // namespace

template <u32 kVersion> void EngineImpl::ImportParams(SamplerV3::Group& group, const Legacy::Group& stored)
{
    Log(Strova::MakeView("*** import params ***"));
    const Zove::Param::Component::Legacy& params = stored.params;
    // Parameters that the stored group does not name keep the values this reset gives them.
    group.parameters->Reset();
    NameMap renames;
    OnGetProperty2(Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<NameMap>::value), Strova::Key("Params")),
                   &renames);
    const Zove::Param::Allocation& set = group.parameters->GetStorage();
    for (u32 i = 0; i < params.GetSize(); ++i)
    {
        const u64 name = params.GetKey(i);
        const Strova::Key key = Zove::RemapLegacyID(name, renames);
        // Linear search for the remapped key; index equal to the count means the current set has
        // no such parameter.
        u32 index = 0;
        while (index < set.GetCount() && set.keys[index] != key)
            ++index;
        if (index < set.GetCount())
            set.SetValueMT(index, Zove::Param::Admitted(set.GetProperties(index), params.GetValue(i)));
        else if (!Skipped(name))
            Log(Strova::MakeView("did not import "), name);
    }

    // Maps stored gains from -40 to 12 onto 0 to 1: 0 gives about 0.769 and 12 gives 1. It runs
    // after the loop, so it overrides whatever the loop wrote at index 2.
    const float gain = Value(params, "Gain", 0.0f).AsFloat() * 0.01923077f + 0.7692308f;
    // Written as a negated test so that NaN ends up at 0 too.
    SetValue(group, 2, !(gain > 0.0f) ? 0.0f : gain > 1.0f ? 1.0f : gain);
    SetUnison(group, Value(params, "Unison", 1u).AsUnsigned());
    EnableMono(group, Low(params, "Mono", false));
    Enable(group, Low(params, "Enable", true));
    // Versions 1.0 and 1.002 keep their effects among the parameters. They also name the envelope
    // switches differently, with other defaults: a missing AHDSR means sustain on, a missing
    // Sustain means off.
    constexpr bool kParameterEffects = kVersion == Legacy::kVersion10 || kVersion == Legacy::kVersion1002;
    if constexpr (kParameterEffects)
    {
        Zove::VoiceFX::Component& fx = *group.voiceFx;
        fx.Enable(true);
        // With FxOn missing or off, the component stays enabled but its chain is emptied.
        if (!Low(params, "FxOn", false))
            fx.Clear();
        else
        {
            // Slot 0 the shaper, slot 1 the filter the mode names (low-pass, band-pass,
            // high-pass, notch in the order the types are registered).
            const s32 mode = Value(params, "FltMode", 0u).AsInt();
            // Type 0 is the shaper, so filter modes start at type 1: mode 2 picks type 3. A mode
            // outside 0 to 3, or one whose type is not registered, gives an empty key.
            const Zove::VoiceFX::Map& map = fx.GetMap();
            const Strova::Key filter = mode >= 0 && mode <= 3 && u32(mode) + 1 < map.GetNumType()
                                           ? map.GetType(u32(mode) + 1).id
                                           : Strova::Key();
            fx.SetNumSlot(2);
            fx.SetSlot(0, Zove::VoiceFX::Slot{map.GetNumType() ? map.GetType(0).id : Strova::Key(), 1, 0});
            // The count is read back because the chain may keep fewer slots than it was asked for.
            if (fx.GetNumSlot() > 1) fx.SetSlot(1, Zove::VoiceFX::Slot{filter, 1, 0});
            if (fx.GetPageBase() != Zove::VoiceFX::Component::kNoPage)
            {
                // The order matters: name i goes to parameter i of the effects page. A missing
                // name is set to 0.5.
                const char* names[4] = {"ShpComp", "ShpDrv", "FltCut", "FltRes"};
                for (u32 i = 0; i < 4; ++i)
                    SetValue(group, fx.GetPageBase() + i, Value(params, names[i], 0.5f));
            }
        }
        EnableSustain(group, Low(params, "AHDSR", true));
        group.EnableAmpEnv(Low(params, "EnvMode", true));
    }
    else
    {
        EnableSustain(group, Low(params, "Sustain", false));
        group.EnableAmpEnv(Low(params, "AEnvOn", true));
    }
    group.SetLfoSyncMode(0, Value(params, "Lfo1Sync", 0u).AsUnsigned());
    group.SetLfoSyncMode(1, Value(params, "Lfo2Sync", 0u).AsUnsigned());
}

template <u32 kVersion> void EngineImpl::ImportVoiceFX(SamplerV3::Group& group, const Legacy::Group& stored)
{
    const Legacy::Effects& effects = stored.effects;
    Zove::VoiceFX::Component& fx = *group.voiceFx;
    // The chain keeps as many slots as its page has parameters for; the rest are dropped.
    fx.SetNumSlot(effects.slots.GetSize());
    fx.Enable(effects.on);
    // Bounded by the slots the chain kept, since a longer stored list is cut.
    for (u32 i = 0; i < fx.GetNumSlot(); ++i)
        fx.SetSlot(i, effects.slots[i]);
}

// Each end of a connection is looked up by its old name first and then, failing that, as the
// numeric id of a current source or destination.
template <u32 kVersion> void EngineImpl::ImportMatrix(SamplerV3::Group& group, const Legacy::Group& stored)
{
    Zove::Matrix::Component& matrix = *group.matrix;
    matrix.Clear();
    const NameMap sources = SourceTable();
    const NameMap dests = DestTable();
    const Zove::Matrix::Map& map = matrix.GetMap();
    for (const auto& entry : stored.matrix)
    {
        const u64 src = entry.template Get<0>(), dst = entry.template Get<1>();
        Strova::Key source(0u), dest(0u);
        bool haveSource = false, haveDest = false;
        if (const Strova::Key* k = sources.SearchValue(src))
            source = *k, haveSource = true;
        else
            for (u32 i = 0; i < map.GetNumSource() && !haveSource; ++i)
                if (u64(map.GetSource(i).id.value) == src) source = map.GetSource(i).id, haveSource = true;
        if (const Strova::Key* k = dests.SearchValue(dst))
            dest = *k, haveDest = true;
        else
            for (u32 i = 0; i < map.GetNumDest() && !haveDest; ++i)
                if (u64(map.GetDest(i).id.value) == dst) dest = map.GetDest(i).id, haveDest = true;
        // A connection with only one known end is dropped without a log line.
        if (!haveSource || !haveDest) continue;
        matrix.AddConnection(Zove::Matrix::Connection{1, source, dest, entry.template Get<2>()});
    }
}

template <u32 kVersion> void EngineImpl::BuildPreset(const Legacy::Preset& preset)
{
    // Removed as recorded edits, so that the import's one undo step brings them back.
    SamplerV3::ClearGroups(*component);
    SamplerV3::Group& group = SamplerV3::Group::Create(*component);
    component->SetPolyphony(preset.polyphony);
    for (const Legacy::Zone& z : preset.group.zones)
    {
        // AddZone needs a sample, so the path is resolved first. Preset paths are normalised here,
        // while OnImportLegacy uses its paths as stored.
        SamplerV3::Zone& zone = AddZone(group, Retrieve(PresetPath(z.path)));
        // The edit object lives to the end of the loop body, so that the range and root changes
        // below all fall within it.
        const auto edit = zone.Begin();
        SetKeyRange(zone, z.lowKey, z.keyCount);
        // Presets store the root relative to the low key: low key 36 with root 24 gives key 60.
        // The engine state stores it as a plain key.
        SetRootKey(zone, int(z.lowKey) + int(z.root));
        SetVelRange(zone, z.lowVel, z.velCount);
    }
    ImportParams<kVersion>(group, preset.group);
    // Without a stored chain the group keeps what ImportParams left, which for 1.0 and 1.002 may
    // be the two slots built from parameters.
    if (preset.group.effects.present) ImportVoiceFX<kVersion>(group, preset.group);
    ImportMatrix<kVersion>(group, preset.group);
}

bool EngineImpl::ImportPreset(Strova::Data::Decoder& decoder)
{
    Legacy::Preset preset;
    // Read in full before the transaction opens, so a preset that cannot be read changes nothing
    // and leaves no undo step.
    if (!Legacy::ReadPreset(decoder, preset)) return false;
    // Stays open until the function returns, so the removal of the old groups and the whole build
    // fall into one step named Import.
    Zove::Transaction transaction(*this, Strova::MakeView(L"Import"));
    GetUsage().LogEvent(Strova::ArrayViewOfType<const char>(preset.version == Legacy::kVersion10     ? "1.0"
                                                            : preset.version == Legacy::kVersion11   ? "1.1"
                                                            : preset.version == Legacy::kVersion1002 ? "1.002"
                                                                                                      : "1.12"));
    // Turns the version read at run time into the template argument. Whatever is not one of the
    // three named versions is built as 1.12.
    switch (preset.version)
    {
    case Legacy::kVersion10: BuildPreset<Legacy::kVersion10>(preset); break;
    case Legacy::kVersion11: BuildPreset<Legacy::kVersion11>(preset); break;
    case Legacy::kVersion1002: BuildPreset<Legacy::kVersion1002>(preset); break;
    default: BuildPreset<Legacy::kVersion112>(preset); break;
    }
    return true;
}

bool EngineImpl::OnImportLegacy(u32 version, Strova::ArrayViewOfType<const LegacyChunk> chunks, bool, Strova::Array<wchar_t>&)
{
    if (version != Legacy::kEngineState) return false;
    Legacy::EngineState state;
    if (!Legacy::ReadEngineState(chunks, state)) return false;
    // A copy of the decoder, so that reading it does not move the one in the chunk.
    Strova::Data::Decoder standard = chunks.data[0].body;
    ImportRasChunk(standard);
    component->SetPolyphony(state.polyphony);
    // Comes after the standard chunk and before the groups are created, so that the component
    // starts empty for the stored ones.
    component->Clear();
    for (const Legacy::Group& g : state.groups)
    {
        SamplerV3::Group& group = SamplerV3::Group::Create(*component);
        group.SetOutput(g.output);
        for (const Legacy::Zone& z : g.zones)
        {
            DSP::Sample& sample = Retrieve(z.path);
            SamplerV3::Zone& zone = AddZone(group, sample);
            const auto edit = zone.Begin();
            // Start and length, not start and end. Both go through Frames because the state holds
            // them as floats.
            const SamplerV3::FrameRange trim{Frames(z.trimStart), Frames(z.trimLength)};
            const SamplerV3::FrameRange loop{Frames(z.loopStart), Frames(z.loopLength)};
            // The zone cannot take them before its file is there: they wait, and a save keeps them.
            if (SamplerV3::WaitsForFile(sample))
            {
                StorePendingRange(zone.properties, kMissingTrim, trim.start, trim.length);
                StorePendingRange(zone.properties, kMissingLoop, loop.start, loop.length);
            }
            zone.SetTrim(trim);
            zone.SetFadeOut(z.fade);
            // Bit 0 switches the loop on; bits 1 and 2 are the two arguments of the loop mode. A
            // value of 5 is a loop with only the second one set.
            zone.EnableLoop(z.loopFlags & 1);
            zone.SetLoopMode((z.loopFlags & 2) != 0, (z.loopFlags & 4) != 0);
            zone.SetLoop(loop);
            SetRootKey(zone, z.root);
            SetKeyVelRange(zone, z.lowKey, z.keyCount, z.lowVel, z.velCount);
            SetFloatProperty(zone, kZoneAmp, z.gain);
        }
        if (!g.label.Empty()) SamplerV3::SetLabel(group, g.label.GetView());
    }
    // Second walk, once all zones exist. Groups and stored groups are paired by position, so this
    // relies on the component listing its groups in the order they were created.
    u32 index = 0;
    for (SamplerV3::Group& group : component->groups)
    {
        if (index >= state.groups.GetSize()) break;
        const Legacy::Group& g = state.groups[index++];
        // The state uses the 1.12 layout, so effects come from the stored slots. ImportVoiceFX
        // runs without the present test that BuildPreset makes.
        ImportParams<Legacy::kVersion112>(group, g);
        ImportVoiceFX<Legacy::kVersion112>(group, g);
        ImportMatrix<Legacy::kVersion112>(group, g);
    }
    return true;
}
} // namespace OriscaX
