/*
 * Builds a sampler group from its stored settings, parameters, voice effects and modulation
 * matrix, and turns edits of them into the state its voices play from. Setters only store byte
 * records in the settings set under an undo record. Refresh then compares change counts with the
 * stamps of the last derivation and recomputes the stale parts. Results collect in `derived` until
 * Apply copies them to the playing fields, while tables and processors are published through their
 * own holders. Methods ending in Rt act on the group directly, most of them by walking its active
 * voice blocks.
 */
#include "sampler_v3/group.h"

#include "dsp/param_glide.h"

#include "sampler_v3/engine.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/registrations.h"
#include "strova/core/convert.h"
#include "sampler_v3/undo.h"
#include "strova/data/arguments.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "zove/transaction.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace SamplerV3
{
namespace
{
using Strova::Detail::Heap;
// Each of these keys names a small byte record: a four-byte engine key, one output byte, four
// bytes of envelope flags, five aux bytes and four LFO mode bytes. Readers check the size first
// and fall back to a default when a record is absent or too short.
constexpr Strova::Key kEngineSetting{"Engine"}, kOutputSetting{"Output"}, kEnvelopeFlags{"EnvelopeFlags"},
    kAuxSetting{"Aux"}, kLfoModes{"LfoModes"};

// The address pairs the key with the byte array type, which is what lets readers cast the object
// found straight to ByteArray.
Strova::Address SettingAddress(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

// Drops const so that const getters can reach the implementation; the downcast holds only while
// the component passed in is a ComponentImpl.
ComponentImpl& Owner(const Component& component) { return const_cast<ComponentImpl&>(static_cast<const ComponentImpl&>(component)); }
} // namespace

const float GroupImpl::kDefaultReleaseTime = std::bit_cast<float>(0x3E4985ABu);

Group::Group(Component& owner, u16 identifier)
    : id(identifier), component(owner), groupData(&Strova::Detail::gNullObject), idUses(Owner(owner).groupIdUses)
{
    ComponentImpl& c = Owner(owner);
    // The use taken here is given back in the destructor; Create consults these counts to avoid
    // handing out an identifier that is still held.
    idUses->Take(identifier);
    Zove::Core::Access& access = *c.access;
    // The identifier fills the high half of the key and the low bits tell the four components
    // apart. Group 2 gets 0x20000 for settings, 0x20001 for parameters, 0x20002 for voice effects
    // and 0x20003 for the matrix, so unique identifiers mean unique keys.
    const u32 base = u32(identifier) << 16;
    settings = new (Heap()) Zove::PropertySet(access, Strova::Key(base));
    parameters = new (Heap()) Zove::Param::Component(access, Strova::Key(base | 1));
    voiceFx = new (Heap()) Zove::VoiceFX::Component(access, c.global->voiceFxMap, *parameters, Strova::Key(base | 2));
    matrix = new (Heap()) Zove::Matrix::Component(access, c.global->matrixMap, Strova::Key(base | 3));
}

Group::~Group()
{
    groupData = &Strova::Detail::gNullObject;
    // The loop takes the last zone afresh each time, so it ends only because Leave removes that
    // zone from the list.
    while (Zone* zone = zones.GetLast())
        zone->Leave();
    idUses->Give(id);
}

GroupImpl::GroupImpl(ComponentImpl& c, u16 identifier)
    : Group(c, identifier), lastVoice(&c.voiceManager.storage[0].voices[0]), access(c.access), engine(c.standardEngine)
{
    // DeriveEngine compares against this value. When the stored key resolves to the standard
    // engine it sees no change and leaves the generic engine page descriptions in place.
    derived.engine = c.standardEngine;
    const Global& global = *c.global;
    const Config& config = c.classRecord.config;

    // Processors for the audio thread, published before anything can read them.
    voiceFxProcessor = new DSP::ReferenceMT<Zove::VoiceFX::Processor>(
        *new (Heap()) Zove::VoiceFX::Processor(*access, *voiceFx, c.voiceManager.blockCount, c.sampleRate));
    matrixProcessor = new DSP::ReferenceMT<Zove::Matrix::Processor>(*new (Heap()) Zove::Matrix::Processor(*access, *matrix));
    tableProcessor = new DSP::ReferenceMT<TableProcessor>(*new (Heap()) TableProcessor());
    currentVoiceFx = voiceFxProcessor->GetCurrent();
    currentMatrix = matrixProcessor->GetCurrent();
    currentTables = tableProcessor->GetCurrent();

    // Runs before the parameter set, the page views and the derived settings exist, so an engine's
    // group data must not depend on them.
    groupData = static_cast<Engine&>(c.GetModule()).OnCreateGroupData(*this);

    // The parameter set, page by page.
    Strova::Reference<Zove::Param::Allocation, false> set(new (Heap()) Zove::Param::Allocation(96));
    Tessaline::Engine::ParameterSetInitaliser init{*access, *set};
    const Properties* main[6] = {&global.pitch, &global.reverse, &global.gain, &global.pan, &global.send1, &global.send2};
    const u8 mainMasks[6] = {0x01, 0x01, 0x02, 0x02, 0x02, 0x02};
    // The order of these additions fixes the parameter indices, and the page views further down
    // walk the values in the same order. A parameter added or moved here needs the same change
    // there. DeriveSettings also counts on the two aux sends being at indices 4 and 5.
    for (u32 i = 0; i < 6; ++i)
        init.AddParam(mainMasks[i], kMainParamIDs[i], *main[i]);
    if (config.populateParameters) config.populateParameters(init, 0x01);
    // Counted after the class's own additions, so those belong to the main page.
    const u32 mainCount = set->GetCount();
    const Properties* engineProps[3] = {&global.engineA, &global.engineB, &global.engineC};
    for (u32 i = 0; i < 3; ++i)
        init.AddParam(0x01, kEngineXParamIDs[i], *engineProps[i]);
    const u32 fxCount = voiceFx->CreatePage(*set, 0x04);
    const bool sustain = config.envelopeSustain != 0;
    // Without sustain an envelope has four parameters, attack, hold, decay and velocity, instead
    // of six, and its hold takes a different description. The page sizes below make the same
    // choice.
    const Properties& holdProps = sustain ? global.hold : global.holdNoSustain;
    init.AddParam(0x08, kAmpEnvParamIDs[0], global.ampAttack);
    init.AddParam(0x08, kAmpEnvParamIDs[1], holdProps);
    init.AddParam(0x08, kAmpEnvParamIDs[2], global.decay);
    if (sustain)
    {
        init.AddParam(0x08, kAmpEnvParamIDs[3], global.ampSustain);
        init.AddParam(0x08, kAmpEnvParamIDs[4], global.release);
    }
    init.AddParam(0x08, kAmpEnvParamIDs[5], global.velocity);
    if (config.xyPad)
    {
        const Properties* pads[3] = {&global.padX, &global.padY, &global.padZ};
        for (u32 i = 0; i < 3; ++i)
            init.AddParam(0x10, kXyParamIDs[i], *pads[i]);
    }
    // The key tables and the page arrays have room for three of each, so a larger configured count
    // is cut to three.
    const u32 modEnvs = std::min<u32>(config.modEnvCount, 3), lfoCount = std::min<u32>(config.lfoCount, 3);
    for (u32 i = 0; i < modEnvs; ++i)
    {
        init.AddParam(0x20, kModEnvParamIDs[i][0], global.modAttack);
        init.AddParam(0x20, kModEnvParamIDs[i][1], holdProps);
        init.AddParam(0x20, kModEnvParamIDs[i][2], global.decay);
        if (sustain)
        {
            init.AddParam(0x20, kModEnvParamIDs[i][3], global.modSustain);
            init.AddParam(0x20, kModEnvParamIDs[i][4], global.release);
        }
        init.AddParam(0x20, kModEnvParamIDs[i][5], global.velocity);
    }
    for (u32 i = 0; i < lfoCount; ++i)
    {
        init.AddParam(0x40, kLfoParamIDs[i][0], global.lfoShape);
        init.AddParam(0x40, kLfoParamIDs[i][1], global.lfoPhase);
        init.AddParam(0x40, kLfoParamIDs[i][2], global.lfoSpeed);
        init.AddParam(0x40, kLfoParamIDs[i][3], global.lfoMult);
    }
    parameters->Populate(*access, *set);
    parameterView = new (Heap()) Zove::Param::Component::View(*parameters);
    // The page views are raw pointers into these values, so the view must stay alive for as long
    // as the pages are used.
    values = parameterView->values;

    // Running index of the next page's first value. With no class additions the main page covers 0
    // to 5, the engine page 6 to 8, and the effects start at 9; five effect parameters would put
    // the amp envelope at 14.
    u32 at = 0;
    auto page = [&](u32 count)
    {
        const PageView view{values + at, count};
        at += count;
        return view;
    };
    mainPage = page(mainCount);
    enginePage = page(3);
    fxPage = page(fxCount);
    ampEnvPage = page(sustain ? 6 : 4);
    // A class without a pad gets a view of three stand-alone values, so code reading the page
    // needs no special case, and `at` does not advance because no pad parameters were added.
    xyPage = config.xyPad ? page(3) : PageView{noPad, 3};
    for (u32 i = 0; i < modEnvs; ++i)
        modEnvPages[i] = page(sustain ? 6 : 4);
    for (u32 i = 0; i < lfoCount; ++i)
    {
        lfoPages[i] = page(4);
        lfos[i].lfoPageValues = lfoPages[i].values;
    }
    // Engine starts take the values the engine's Prepare keeps (quality, jitter, ...), not the
    // engine page's parameters, which reach them as their own argument.
    engineIntParams = engineValues;

    SetControlRate(c.controlRate);
    // Needs the pages and values set up above, since it marks envelope and LFO parameters as
    // changed by their index.
    DeriveSettings();
    // The processors created above were built from these same components, so their present counts
    // are recorded as already derived.
    matrixStamp = matrix->GetChangeCount();
    voiceFxStamp = voiceFx->GetChangeCount();
    // Not yet reachable from the audio thread: its fields take the derived state at once.
    Apply(derived);

    // The group joins the list last, once each field a reader could reach has its value.
    c.groups.Append(*this);
    c.Notify();
    c.UpdateMap(*access);
}

GroupImpl::~GroupImpl()
{
    // Voice blocks leave before the processors and tables are deleted, and the current references
    // are cleared before the holders they came from.
    while (Zove::VoiceManagerBase::AbstractVoiceBlock* block = activeBlocks.GetLast())
        block->Leave();
    token.Leave();
    currentTables = nullptr;
    currentVoiceFx = nullptr;
    currentMatrix = nullptr;
    delete voiceFxProcessor;
    delete matrixProcessor;
    delete tableProcessor;
    parameterView = nullptr;
}

// Recomputes what depends on the control rate: the glide coefficient and each LFO's step. At a
// rate of 500 the step is 0.002, so an LFO rate of 2 advances by 0.004. The rate is a divisor and
// must not be zero.
void GroupImpl::SetControlRate(float rate)
{
    controlRateV4 = F4(rate);
    glideCoefV4 = DSP::GlideCoefficient(controlRateV4, glideTimeV4);
    const F4 step = F4(1.0f) / controlRateV4;
    for (LfoState& lfo : lfos)
    {
        lfo.lfoTimeScale = step;
        lfo.lfoIncrement = lfo.lfoRate * step;
    }
}

// Returns null when nothing is stored under the key. The pointer is borrowed, so use it at once
// and do not keep it across an edit of the same setting.
const Strova::File::ByteArray* GroupImpl::GetSetting(Strova::Key key) const
{
    Strova::Object* found = nullptr;
    settings->GetSet().OnQueryObject(SettingAddress(key), found);
    return found ? static_cast<const Strova::File::ByteArray*>(found) : nullptr;
}

u32 GroupImpl::GetEngineKey() const
{
    const Strova::File::ByteArray* bytes = GetSetting(kEngineSetting);
    if (!bytes || bytes->GetValue().GetSize() < 4) return Strova::Key().value;
    u32 key;
    // Copied bytewise because the record's data has no promised alignment for a u32.
    std::memcpy(&key, bytes->GetValue().GetData(), 4);
    return key;
}

u32 GroupImpl::GetEnvelopeFlags() const
{
    // Bit 0 enables the amp envelope, bit 1 its sustain, and bits 2 to 4 the sustain of the three
    // mod envelopes. Without a stored record a sustaining class starts with them all set; other
    // classes start with 2, which is amp sustain set and the amp envelope off.
    u32 flags = Owner(component).classRecord.config.envelopeSustain ? 0xFFFFFFFFu : 2u;
    if (const Strova::File::ByteArray* env = GetSetting(kEnvelopeFlags); env && env->GetValue().GetSize() >= 4)
        std::memcpy(&flags, env->GetValue().GetData(), 4);
    return flags;
}

void GroupImpl::GetAuxRecord(u8 (&aux)[5]) const
{
    // Byte 0 switches both auxes, bytes 1 and 2 hold the first one's switch and output, and bytes
    // 3 and 4 the second one's. The defaults therefore read as auxes enabled, each one off, aimed
    // at outputs 6 and 7.
    const u8 defaults[5] = {1, 0, 6, 0, 7};
    std::memcpy(aux, defaults, 5);
    // A record shorter than its layout counts as absent.
    if (const Strova::File::ByteArray* record = GetSetting(kAuxSetting); record && record->GetValue().GetSize() >= 5)
        std::memcpy(aux, record->GetValue().GetData(), 5);
}

void GroupImpl::DeriveEngine()
{
    ComponentImpl& c = Owner(component);
    const u32 key = GetEngineKey();
    EngineX* chosen = EngineX::Aquire(c, Strova::Key(key));
    if (chosen != derived.engine)
    {
        derived.engine = chosen;
        // The engine page shows the new engine's descriptions over the generic ones.
        const Global& global = *c.global;
        // Starts from the generic descriptions, so a slot the new engine leaves alone returns to
        // the generic one and does not keep the previous engine's.
        Properties slots[3] = {global.engineA, global.engineB, global.engineC};
        chosen->GetParameters(slots);
        const u32 first = static_cast<u32>(enginePage.values - values);
        for (u32 i = 0; i < 3; ++i)
            if (slots[i].Get()) InstallProperties(first + i, slots[i]);
        for (Zone& zone : zones)
            static_cast<ZoneImpl&>(zone).SetEngineData(derived.engine->Prepare(zone));
    }
    // Runs on each settings derivation, even when the engine is the same, whereas the zones are
    // prepared again here only after a change of engine.
    derived.engine->Prepare(*this);
    // Only an engine that renders itself takes the self-rendering kernels; a key no engine
    // knows plays through a standard engine and keeps its key.
    const bool own = derived.engine->selfRendering != 0;
    // Rewrites only its own bit. Bit 1 of these flags belongs to DeriveSettings and bit 0 to
    // DeriveVoiceFx, so a plain assignment would wipe their results.
    derived.triggerSetupFlags = u8((derived.triggerSetupFlags & ~0x20) | (own ? 0x20 : 0));
    derived.blockFlags = u8((derived.blockFlags & ~0x10) | (own ? 0x10 : 0));
}

void GroupImpl::InstallProperties(u32 index, const Properties& properties)
{
    Zove::Param::Allocation& storage = parameters->GetStorage();
    // Compares by identity and assigns only on a difference, so installing the same description
    // again has no effect.
    if (storage.properties[index].Get() != properties.Get()) storage.properties[index] = properties;
}

void GroupImpl::DeriveLfos()
{
    ComponentImpl& c = Owner(component);
    const Global& global = *c.global;
    const u32 count = std::min<u32>(c.classRecord.config.lfoCount, 3);
    bool swapped = false;
    for (u32 i = 0; i < count; ++i)
    {
        const Strova::s32 mode = static_cast<Strova::s32>(GetLfoSyncMode(i));
        derived.lfoSyncMode[i] = mode;
        // The rate is the third parameter of an LFO page and its multiplier the fourth, hence the
        // offset of 2 and the use of `rate + 1` below.
        const u32 rate = static_cast<u32>(lfoPages[i].values - values) + 2;
        const Zove::Param::Allocation& storage = parameters->GetStorage();
        const Zove::Param::Properties* before[2] = {&storage.GetProperties(rate), &storage.GetProperties(rate + 1)};
        // A synced rate reads as a division with its multiplier; a free one in hertz, its
        // multiplier not offered for assignment.
        if (mode != 0)
        {
            InstallProperties(rate, global.lfoSyncSpeed);
            InstallProperties(rate + 1, global.lfoMult);
        }
        else
        {
            InstallProperties(rate, global.lfoSpeed);
            Zove::SetFlags(*access, *parameters, rate + 1, 2);
        }
        swapped |= before[0] != &storage.GetProperties(rate) || before[1] != &storage.GetProperties(rate + 1);
        // Marks the whole page as updated, starting at `rate - 2`, because the same stored rate
        // value means something else once the mode changes.
        for (u32 k = 0; k < lfoPages[i].count; ++k)
            storage.UpdateMT(rate - 2 + k);
    }
    // One notification covers all the LFOs, and none is sent when the descriptions stayed the
    // same.
    if (swapped) c.Notify();
}

namespace
{
// A step-table record, or null when it is shorter than its own point count says.
bool ParseTable(const Strova::Array<u8>& bytes, TableProcessor::State& state, float& length, float& step, u8& retrigger)
{
    // The fixed parts take 21 bytes: 8 skipped, the length, the point count, the step and one
    // retrigger byte. Each point adds 8 more. A record with two points needs 37 bytes, with its
    // step at offset 32 and its retrigger byte at 36.
    if (bytes.GetSize() < 21) return false;
    u32 points;
    std::memcpy(&length, bytes.GetData() + 8, 4);
    std::memcpy(&points, bytes.GetData() + 12, 4);
    // Dividing the space that remains, instead of multiplying the count, keeps a huge count from
    // overflowing the check. It fails before any point is inserted, though `length` has already
    // been overwritten by then.
    if (points > (bytes.GetSize() - 21) / 8) return false;
    for (u32 k = 0; k < points; ++k)
    {
        float at, value;
        std::memcpy(&at, bytes.GetData() + 16 + 8 * k, 4);
        std::memcpy(&value, bytes.GetData() + 20 + 8 * k, 4);
        state.points.Insert(at, value);
    }
    std::memcpy(&step, bytes.GetData() + 16 + 8 * points, 4);
    retrigger = bytes[20 + 8 * points];
    return true;
}

const Strova::Array<u8>& TableBytes(const GroupImpl& g, u32 i)
{
    const Strova::File::ByteArray* stored = g.GetSetting(GroupImpl::kTableIDs[i]);
    return stored ? stored->GetValue() : Owner(g.component).global->defaultTable->GetValue();
}
} // namespace

void GroupImpl::DeriveTables()
{
    // A complete new set is built and then published in one go, so the tables already in use are
    // not edited in place. Tables beyond the class's count keep their initial state.
    auto* tables = new (Heap()) TableProcessor();
    const u32 count = std::min<u32>(Owner(component).classRecord.config.tableCount, 3);
    for (u32 t = 0; t < count; ++t)
    {
        float length = 4.0f, step = 1.0f;
        u8 retrigger = 1;
        TableProcessor::State parsed;
        if (!ParseTable(TableBytes(*this, t), parsed, length, step, retrigger))
        {
            parsed = TableProcessor::State();
            ParseTable(Owner(component).global->defaultTable->GetValue(), parsed, length, step, retrigger);
        }
        // The whole state is assigned first, since it would otherwise overwrite the length, step
        // and mask set after it.
        tables->tables[t] = parsed;
        tables->tables[t].length = F4(length);
        tables->tables[t].step = F4(step);
        // Turns the byte into a mask: 1 gives 0, and 0 gives -1, which has all bits set.
        tables->tables[t].retriggerMask = static_cast<Strova::s32>(retrigger) - 1;
    }
    tableProcessor->Publish(*tables);
}

void GroupImpl::DeriveSettings()
{
    ComponentImpl& c = Owner(component);
    DeriveEngine();
    // At least one, because the stored outputs are reduced modulo this number.
    const u8 outputs = std::max<u8>(c.numOutputs, 1);
    const Strova::File::ByteArray* out = GetSetting(kOutputSetting);
    const u8 stored = out && out->GetValue().GetSize() >= 1 ? out->GetValue()[0] : 0;
    // With four outputs a stored 5 plays on output 1. The record keeps its 5, which is also what
    // GetOutput reports.
    derived.output = u8(stored % outputs);
    const u32 flags = GetEnvelopeFlags();
    derived.ampEnvEnabled = flags & 1;
    derived.ampSustain = (flags >> 1) & 1;
    for (u32 i = 0; i < 3; ++i)
        derived.modEnvSustain[i] = (flags >> (2 + i)) & 1;
    derived.triggerSetupFlags = u8((derived.triggerSetupFlags & ~0x02) | (derived.ampEnvEnabled ? 0x02 : 0));
    // The envelope kernels recompute their stages for the new switches.
    auto markChanged = [&](const PageView& page)
    {
        for (u32 i = 0; i < page.count; ++i)
            parameters->GetStorage().UpdateMT(static_cast<u32>(page.values - values) + i);
    };
    markChanged(ampEnvPage);
    for (u32 i = 0; i < std::min<u32>(c.classRecord.config.modEnvCount, 3); ++i)
        markChanged(modEnvPages[i]);
    DeriveLfos();
    DeriveTables();

    // Aux routing; an aux output is taken modulo the output count like the main one, so a
    // lowered count never leaves a group naming a missing stream.
    u8 aux[5];
    GetAuxRecord(aux);
    const bool enabled = aux[0] != 0;
    derived.aux1On = enabled && aux[1] != 0;
    derived.aux2On = enabled && aux[3] != 0;
    derived.aux1Output = derived.aux1On ? u8(aux[2] % outputs) : 0;
    derived.aux2Output = derived.aux2On ? u8(aux[4] % outputs) : 0;
    derived.blockFlags = u8((derived.blockFlags & ~0xC0) | (derived.aux1On ? 0x40 : 0) | (derived.aux2On ? 0x80 : 0));
    // The aux send's flags gain bit 0 only while its aux is on. They are compared first, so an
    // unchanged routing does not touch the descriptions.
    const u8 wanted[2] = {u8(derived.aux1On ? 3 : 2), u8(derived.aux2On ? 3 : 2)};
    for (u32 k = 0; k < 2; ++k)
        if (parameters->GetStorage().GetProperties(4 + k).GetFlags() != wanted[k])
            Zove::SetFlags(*access, *parameters, 4 + k, wanted[k]);
    // Stamped at the end, after all the records have been read, so the next Refresh skips this
    // work until a setting changes.
    settingsStamp = settings->GetChangeCount();
}

// ---- edits ----

Group& Group::Create(Component& component)
{
    auto& c = Owner(component);
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(Strova::Key("AddGroup").value);
    // Opened before the group is constructed, so the construction falls inside the undo record.
    Zove::Component::Record record(c, arguments.GetView());
    // Identifiers wrap at 65536, and a decode or a clear lowers the counter; one still in use
    // would give two groups the same component keys. The counts answer without walking the
    // groups, so a session's thousandth import costs what its first did.
    u16 id = c.nextGroupId;
    // `id` is 16 bits wide and wraps from 65535 to 0, so the search can pass the end of the range;
    // the try count stops it after one full circle.
    for (u32 tries = 0; tries < 65536 && c.groupIdUses->Held(id); ++tries)
        ++id;
    c.nextGroupId = u16(id + 1);
    return *new (Heap()) GroupImpl(c, id);
}

// Being in the component's list is itself the state: Park moves a removed group to another list,
// and no separate flag has to be kept in step.
bool GroupImpl::IsPendingDeletion() const { return GetList() != &component.groups; }

void GroupImpl::Discard(bool choke)
{
    ComponentImpl& c = Owner(component);
    // A second discard of the same group does nothing and leaves no empty undo record.
    if (IsPendingDeletion()) return;
    WText label(Strova::MakeView(L"Remove "));
    label.Push(c.classRecord.config.groupLabel);
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kRemoveGroup.value, id);
    Zove::Component::Record record(c, label.GetView(), arguments.GetView());
    // Raised before Park, so the request is already visible when the group leaves the list.
    if (choke) chokeRequested.store(1, std::memory_order_release);
    Park();
}

void GroupImpl::Park()
{
    ComponentImpl& c = Owner(component);
    settings->Detach(*access);
    parameters->Detach(*access);
    voiceFx->Detach(*access);
    matrix->Detach(*access);
    // Between Leave and Append no list holds the group, so this reference keeps it alive during
    // the move.
    Strova::Reference<Group, false> keep(this);
    Leave();
    c.discardedGroups.Append(*this);
    c.Notify();
    c.UpdateMap(*access);
}

// Moves the group in its list without an undo record, component reordering or map update. The
// qualified call is needed because GroupImpl's own SetIndex hides the list item's and would call
// back into this method.
void GroupImpl::MoveTo(u32 index) { Strova::Item<Group, Strova::ListPolicy<true, true>>::SetIndex(index); }

void OrderGroupComponents(ComponentImpl& c)
{
    // Sends each group's four components to the top in list order, so a later group ends above an
    // earlier one. For groups A and B the result is A's four followed by B's four.
    for (Group& g : c.groups)
    {
        g.settings->SendTop(*c.access);
        g.parameters->SendTop(*c.access);
        g.voiceFx->SendTop(*c.access);
        g.matrix->SendTop(*c.access);
    }
}

void GroupImpl::SetIndex(u32 index)
{
    ComponentImpl& c = Owner(component);
    // The record identifies the group by its id, which stays the same when its index changes.
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kSetGroupIndex.value, id);
    Zove::Component::Record record(c, Strova::MakeView(L"Set Group Index"), arguments.GetView());
    MoveTo(index);
    OrderGroupComponents(c);
    c.UpdateMap(*access);
}

void GroupImpl::StoreSetting(Strova::Key key, Strova::ArrayViewOfType<const u8> bytes, Strova::ArrayViewOfType<const wchar_t> label)
{
    Zove::Component::Record record(*settings, label);
    // Stores a fresh byte array instead of editing the old one. Nothing derived is touched here;
    // playback follows at the next Refresh, once the settings' change count has moved.
    auto* value = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(value);
    value->GetValue() = Strova::Array<u8>(bytes);
    settings->GetSet().OnStoreObject(SettingAddress(key), std::move(hold));
}

void GroupImpl::SetEngine(u32 key)
{
    StoreSetting(kEngineSetting, Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&key), 4),
                 Strova::MakeView(L"Set Engine"));
}

Strova::ArrayViewOfType<const EngineProperty> GroupImpl::GetEngineProperties() const
{
    const Global& global = *Owner(component).global;
    // Goes by the stored key and not by the derived engine, so the answer is right straight after
    // SetEngine. Other engines get an empty view.
    const u32 key = GetEngineKey();
    if (key == Strova::Key("Granular").value) return global.granularProperties.GetView();
    if (key == Strova::Key("Drenn").value) return global.drennProperties.GetView();
    return {};
}

void GroupImpl::SetOutput(u8 pair) { StoreSetting(kOutputSetting, Strova::ArrayViewOfType<const u8>(&pair, 1), {}); }

u8 GroupImpl::GetOutput() const
{
    const Strova::File::ByteArray* out = GetSetting(kOutputSetting);
    return out && out->GetValue().GetSize() >= 1 ? out->GetValue()[0] : 0;
}

void GroupImpl::EnableAuxes(bool on)
{
    u8 aux[5];
    // The whole record is read, changed in one byte and stored again, so switching the auxes off
    // and on keeps both routes.
    GetAuxRecord(aux);
    aux[0] = on ? 1 : 0;
    StoreSetting(kAuxSetting, Strova::ArrayViewOfType<const u8>(aux, 5), {});
}

bool GroupImpl::AuxesEnabled() const
{
    u8 aux[5];
    GetAuxRecord(aux);
    return aux[0] != 0;
}

void GroupImpl::SetAux(u8 index, bool on, u8 pair)
{
    if (index > 1) return;
    u8 aux[5];
    GetAuxRecord(aux);
    // Index 0 writes bytes 1 and 2, index 1 writes bytes 3 and 4. The output is stored as given
    // and reduced to the available outputs only when derived.
    aux[1 + 2 * index] = on ? 1 : 0;
    aux[2 + 2 * index] = pair;
    StoreSetting(kAuxSetting, Strova::ArrayViewOfType<const u8>(aux, 5), {});
}

u16 GroupImpl::GetAux(u8 index) const
{
    if (index > 1) return 0;
    u8 aux[5];
    GetAuxRecord(aux);
    // The low byte is the aux's own switch and the high byte its output: on with output 7 gives
    // 0x0701. The common switch in byte 0 is not included.
    return u16(aux[1 + 2 * index] | (aux[2 + 2 * index] << 8));
}

namespace
{
void StoreFlags(GroupImpl& g, u32 flags)
{
    g.StoreSetting(kEnvelopeFlags, Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&flags), 4), {});
}
} // namespace

// Starts from the stored flags or the class default, so the first edit also writes the untouched
// default bits into the record. From a default of 2, enabling the amp envelope stores 3.
void GroupImpl::EnableAmpEnv(bool on) { StoreFlags(*this, (GetEnvelopeFlags() & ~1u) | (on ? 1u : 0u)); }
void GroupImpl::EnableSustain(bool on) { StoreFlags(*this, (GetEnvelopeFlags() & ~2u) | (on ? 2u : 0u)); }

void GroupImpl::EnableModEnvSustain(u32 i, bool on)
{
    if (i >= 3) return;
    const u32 bit = 4u << i;
    StoreFlags(*this, (GetEnvelopeFlags() & ~bit) | (on ? bit : 0u));
}

void GroupImpl::SetLfoSyncMode(u32 i, u32 mode)
{
    if (i > 3) return;
    // The record has four bytes, one per index, so index 3 is accepted although at most three LFOs
    // are derived. Modes are kept as one byte, with 0 for a free rate.
    u8 modes[4] = {0, 0, 0, 0};
    if (const Strova::File::ByteArray* stored = GetSetting(kLfoModes); stored && stored->GetValue().GetSize() >= 4)
        std::memcpy(modes, stored->GetValue().GetData(), 4);
    modes[i] = u8(mode);
    StoreSetting(kLfoModes, Strova::ArrayViewOfType<const u8>(modes, 4), {});
}

u32 GroupImpl::GetLfoSyncMode(u32 i) const
{
    if (i > 3) return 0;
    const Strova::File::ByteArray* stored = GetSetting(kLfoModes);
    return stored && stored->GetValue().GetSize() >= 4 ? stored->GetValue()[i] : 0;
}

void GroupImpl::SetTable(u32 i, const DSP::Table& table, float step, bool retrigger)
{
    if (i > 2) return;
    Strova::Array<u8> bytes;
    {
        // Writes the layout ParseTable reads, in the same order. Table positions are divided by
        // four on the way in and multiplied back in GetTable, so a length of 16 is stored as 4.0.
        Strova::Data::Encoder encoder(bytes);
        encoder.Append(u64(0));
        encoder.Append(static_cast<float>(table.GetLength()) * 0.25f);
        encoder.Append(static_cast<u32>(table.GetBreakpoints().GetSize()));
        for (const auto& point : table.GetBreakpoints())
        {
            encoder.Append(static_cast<float>(point.key) * 0.25f);
            encoder.Append(point.value.level);
        }
        encoder.Append(step);
        encoder.Append(u8(retrigger ? 1 : 0));
    }
    StoreSetting(kTableIDs[i], bytes.GetView(), Strova::MakeView(L"Edit Table"));
}

GroupImpl::TableRecord GroupImpl::GetTable(u32 i) const
{
    TableRecord out;
    out.table = new (Heap()) DSP::Table();
    if (i > 2) return out;
    TableProcessor::State state;
    float length = 4.0f, step = 1.0f;
    u8 retrigger = 0;
    // A failed parse has inserted no points, so the default table can be read into the same state.
    if (!ParseTable(TableBytes(*this, i), state, length, step, retrigger))
        ParseTable(Owner(component).global->defaultTable->GetValue(), state, length, step, retrigger);
    out.table->Clear();
    out.table->SetLength(static_cast<int>(std::lround(length * 4.0f)));
    for (const auto& point : state.points)
        if (point.key > -2147483648.0f) out.table->SetValue(static_cast<int>(std::lround(point.key * 4.0f)), {0, point.value});
    out.step = step;
    out.retrigger = (retrigger & 1) != 0;
    return out;
}

void GroupImpl::Reset()
{
    ComponentImpl& c = Owner(component);
    WText label(Strova::MakeView(L"Reset "));
    label.Push(c.classRecord.config.groupLabel);
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kRestoreGroup.value, id);
    // All four components reset inside one record, so undo brings them back together.
    Zove::Component::Record record(c, label.GetView(), arguments.GetView());
    settings->Reset();
    parameters->Reset();
    voiceFx->Reset();
    matrix->Reset();
}

Strova::Array<u8> GroupImpl::Copy() const
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    // Paste must decode in this same order: settings, parameters, voice effects, matrix.
    settings->Encode(encoder);
    parameters->Encode(encoder);
    voiceFx->Encode(encoder);
    matrix->Encode(encoder);
    return bytes;
}

void GroupImpl::Paste(Strova::ArrayViewOfType<const u8> bytes)
{
    ComponentImpl& c = Owner(component);
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kRestoreGroup.value, id);
    Zove::Component::Record record(c, arguments.GetView());
    Strova::Data::Decoder decoder(bytes);
    settings->Decode(decoder, false);
    parameters->Decode(decoder, false);
    voiceFx->Decode(decoder, false);
    matrix->Decode(decoder, false);
}

// ---- audio thread ----

void GroupImpl::ReleaseVoicesRt()
{
    // The kernel index joins the block's play mode byte, the group's release flags and a lane mask
    // in bits 4 to 7. 0xF0 selects all four lanes.
    const Kernels& k = GetKernels();
    for (auto* b = activeBlocks.GetFirst(); b; b = b->GetNext())
    {
        auto& block = static_cast<VoiceBlockImpl&>(*b);
        k.release[((block.playMode >> 8) & 0xFF) | releaseFlags | releaseEnvFlags | 0xF0](block);
    }
}

void GroupImpl::ReleaseVoicesRt(u16 note)
{
    const Kernels& k = GetKernels();
    for (auto* b = activeBlocks.GetFirst(); b; b = b->GetNext())
    {
        auto& block = static_cast<VoiceBlockImpl&>(*b);
        // Collects the busy lanes playing this note. Lanes 0 and 2 give 5, which becomes 0x50 in
        // the kernel index; a block with no match is skipped.
        u32 lanes = 0;
        for (u32 lane = 0; lane < 4; ++lane)
            if (block.laneBusy[lane] && block.laneNote[lane] == note) lanes |= 1u << lane;
        if (lanes) k.release[((block.playMode >> 8) & 0xFF) | releaseFlags | releaseEnvFlags | (lanes << 4)](block);
    }
}

void GroupImpl::ChokeVoicesRt(Zove::Core::Access&)
{
    for (auto* b = activeBlocks.GetFirst(); b; b = b->GetNext())
        static_cast<VoiceBlockImpl*>(b)->FastRelease(0xF);
}

void GroupImpl::SetGlideTimeRt(float ms)
{
    glideTimeV4 = F4(ms);
    glideCoefV4 = DSP::GlideCoefficient(controlRateV4, glideTimeV4);
}

void SetLabel(Group& group, Strova::ArrayViewOfType<const wchar_t> text)
{
    auto& g = static_cast<GroupImpl&>(group);
    // Empty text removes the record, after which GetLabel falls back to the class's label and
    // number.
    if (text.GetSize() == 0)
    {
        Zove::Component::Record record(*g.settings, Strova::MakeView(L"Set Label"));
        g.settings->GetSet().OnRemoveObject(SettingAddress(kGroupLabel));
        return;
    }
    // UTF-16 units: a character beyond U+FFFF takes a surrogate pair, which the reader joins.
    const Strova::Array<u8> bytes = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(text));
    g.StoreSetting(kGroupLabel, bytes.GetView(), Strova::MakeView(L"Set Label"));
}

void ClearLabel(Group& group)
{
    auto& g = static_cast<GroupImpl&>(group);
    Zove::Component::Record record(*g.settings, Strova::MakeView(L"Clear Label"));
    g.settings->GetSet().OnRemoveObject(SettingAddress(kGroupLabel));
}

void ClearGroups(Component& component)
{
    // The enclosing transaction gathers the separate removals into one.
    Zove::Transaction transaction(component.GetModule(), Strova::MakeView(L"Clear Groups"));
    for (Group* g = component.groups.GetFirst(); g;)
    {
        // Fetched before the discard, which moves the group to another list where its next link no
        // longer leads through this one.
        Group* next = g->GetNext();
        static_cast<GroupImpl*>(g)->Discard(true);
        g = next;
    }
}

// The one place where the derived settings and flags reach the playing fields. The Derive methods
// may run in several steps, so call this only when `derived` is complete and nothing is reading
// those fields.
void GroupImpl::Apply(const Derived& d)
{
    output = d.output;
    aux1On = d.aux1On;
    aux1Output = d.aux1Output;
    aux2On = d.aux2On;
    aux2Output = d.aux2Output;
    engine = d.engine;
    ampEnvEnabled = d.ampEnvEnabled;
    ampSustain = d.ampSustain;
    for (u32 i = 0; i < 3; ++i)
    {
        modEnvs[i].sustain = d.modEnvSustain[i];
        lfos[i].lfoSyncMode = d.lfoSyncMode[i];
    }
    activeModEnvs = d.activeModEnvs;
    activeLfos = d.activeLfos;
    activeTables = d.activeTables;
    processFlags = d.processFlags;
    triggerSetupFlags = d.triggerSetupFlags;
    triggerFlags = d.triggerFlags;
    releaseFlags = d.releaseFlags;
    blockFlags = d.blockFlags;
}

void GroupImpl::DeriveVoiceFx(float sampleRate, u32 blockCount)
{
    voiceFxProcessor->Publish(*new (Heap()) Zove::VoiceFX::Processor(*access, *voiceFx, blockCount, sampleRate));
    // Read from the processor just published, so both effect bits match what will play.
    const bool effects = voiceFxProcessor->GetCurrent()->active != 0;
    derived.triggerSetupFlags = u8((derived.triggerSetupFlags & ~0x01) | (effects ? 0x01 : 0));
    derived.blockFlags = u8((derived.blockFlags & ~0x20) | (effects ? 0x20 : 0));
    voiceFxStamp = voiceFx->GetChangeCount();
}

void GroupImpl::DeriveMatrix()
{
    const Global& global = *Owner(component).global;
    // Cleared first, so a connection that was removed or disabled leaves no bits behind; the
    // initialisers of the enabled connections then fill them in again.
    derived.processFlags = derived.triggerFlags = derived.releaseFlags = 0;
    derived.activeModEnvs = derived.activeLfos = derived.activeTables = 0;
    for (u32 i = 0; i < matrix->GetNumConnection(); ++i)
    {
        const Zove::Matrix::Connection& connection = matrix->GetConnection(i);
        if (!connection.enabled) continue;
        if (const MatrixInitialiser* init = global.sourceInitialisers.SearchValue(connection.source))
            init->function(*this, init->argument);
        if (const MatrixInitialiser* init = global.destInitialisers.SearchValue(connection.dest))
            init->function(*this, init->argument);
    }
    matrixProcessor->Publish(*new (Heap()) Zove::Matrix::Processor(*access, *matrix));
    matrixStamp = matrix->GetChangeCount();
}

void GroupImpl::Refresh(bool force)
{
    ComponentImpl& c = Owner(component);
    if (force || settings->GetChangeCount() != settingsStamp) DeriveSettings();
    if (force || voiceFx->GetChangeCount() != voiceFxStamp) DeriveVoiceFx(c.sampleRate, c.voiceManager.blockCount);
    if (force || matrix->GetChangeCount() != matrixStamp) DeriveMatrix();
    // Depends on both the engine and the current effects processor, so it comes after their
    // derivations, and it is worked out on each call because either may have changed.
    const bool stereo = (derived.engine && (derived.engine->alwaysStereo & 1)) || voiceFxProcessor->GetCurrent()->stereo != 0;
    derived.blockFlags = u8((derived.blockFlags & ~0x01) | (stereo ? 0x01 : 0));
}

WText GetLabel(const Group& group)
{
    Strova::Object* found = nullptr;
    group.settings->GetSet().OnQueryObject(SettingAddress(kGroupLabel), found);
    WText text;
    // A record that does not unpack, or unpacks to nothing, is treated like a missing one.
    if (found && Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(
                     static_cast<const Strova::File::ByteArray*>(found)->GetValue().GetView(), text) &&
        !text.Empty())
        return text;
    text = WText(group.component.classRecord.config.groupLabel);
    text.Push(L' ');
    // Numbers start at one, so id 0 shows as 1. Widening to u32 first lets id 65535 show as 65536.
    text.Push(Strova::ToWString(u32(group.id) + 1, 2).GetView());
    return text;
}

// The mask keeps the index within 0 to 7, so pair 9 gives the same label as pair 1.
WView GetOutputLabel(u32 pair) { return Detail::kOutputLabels[pair & 7]; }

} // namespace SamplerV3
