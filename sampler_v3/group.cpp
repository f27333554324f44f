#include "sampler_v3/group.h"

#include "dsp/param_glide.h"

#include "sampler_v3/engine.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/registrations.h"
#include "strova/core/convert.h"
#include "strova/data/arguments.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace SamplerV3
{
namespace
{
Strova::Detail::Allocator& Heap() { return *Strova::Detail::kStandardAllocator; }

constexpr Strova::Key kEngineSetting{"Engine"}, kOutputSetting{"Output"}, kEnvelopeFlags{"EnvelopeFlags"},
    kAuxSetting{"Aux"};

Strova::Address SettingAddress(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

ComponentImpl& Owner(Component& component) { return static_cast<ComponentImpl&>(component); }
} // namespace

const float GroupImpl::kDefaultReleaseTime = std::bit_cast<float>(0x3E4985ABu);

Group::Group(Component& owner, u16 identifier) : id(identifier), component(owner), groupData(&Strova::Detail::gNullObject)
{
    ComponentImpl& c = Owner(owner);
    Zove::Core::Access& access = *c.access;
    const u32 base = u32(identifier) << 16;
    settings = new (Heap()) Zove::PropertySet(access, Strova::Key(base));
    parameters = new (Heap()) Zove::Param::Component(access, Strova::Key(base | 1));
    voiceFx = new (Heap()) Zove::VoiceFX::Component(access, c.global->voiceFxMap, *parameters, Strova::Key(base | 2));
    matrix = new (Heap()) Zove::Matrix::Component(access, c.global->matrixMap, Strova::Key(base | 3));
}

Group::~Group()
{
    groupData = &Strova::Detail::gNullObject;
    while (Zone* zone = zones.GetLast())
        zone->Leave();
}

GroupImpl::GroupImpl(ComponentImpl& c, u16 identifier)
    : Group(c, identifier), lastVoice(&c.voiceManager.storage[0].voices[0]), access(c.access), engine(c.standardEngine)
{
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

    groupData = static_cast<Engine&>(c.GetModule()).OnCreateGroupData(*this);

    // The parameter set, page by page.
    Strova::Reference<Zove::Param::Allocation, false> set(new (Heap()) Zove::Param::Allocation(96));
    Tessaline::Engine::ParameterSetInitaliser init{*access, *set};
    const Properties* main[6] = {&global.pitch, &global.reverse, &global.gain, &global.pan, &global.send1, &global.send2};
    const u8 mainMasks[6] = {0x01, 0x01, 0x02, 0x02, 0x02, 0x02};
    for (u32 i = 0; i < 6; ++i)
        init.AddParam(mainMasks[i], kMainParamIDs[i], *main[i]);
    if (config.populateParameters) config.populateParameters(init, 0x01);
    const u32 mainCount = set->GetCount();
    const Properties* engineProps[3] = {&global.engineA, &global.engineB, &global.engineC};
    for (u32 i = 0; i < 3; ++i)
        init.AddParam(0x01, kEngineXParamIDs[i], *engineProps[i]);
    const u32 fxCount = voiceFx->CreatePage(*set, 0x04);
    const bool sustain = config.envelopeSustain != 0;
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
    values = parameterView->values;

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
    xyPage = config.xyPad ? page(3) : PageView{noPad, 3};
    for (u32 i = 0; i < modEnvs; ++i)
        modEnvPages[i] = page(sustain ? 6 : 4);
    for (u32 i = 0; i < lfoCount; ++i)
        lfoPages[i] = page(4);

    SetControlRate(c.controlRate);
    DeriveSettings();
    matrixStamp = matrix->GetChangeCount();
    voiceFxStamp = voiceFx->GetChangeCount();

    c.groups.Append(*this);
    c.Notify();
    c.UpdateMap(*access);
}

GroupImpl::~GroupImpl()
{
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

void GroupImpl::SetControlRate(float rate)
{
    controlRateV4 = F4(rate);
    glideCoefV4 = DSP::GlideCoefficient(controlRateV4, glideTimeV4);
    const F4 step = F4(1.0f) / controlRateV4;
    for (LfoState& lfo : lfos)
    {
        lfo.steps[0] = step;
        lfo.steps[2] = lfo.steps[1] * step;
    }
}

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
    std::memcpy(&key, bytes->GetValue().GetData(), 4);
    return key;
}

void GroupImpl::DeriveSettings()
{
    ComponentImpl& c = Owner(component);
    const bool standard = GetEngineKey() == Strova::Key().value;
    triggerSetupFlags = u8((triggerSetupFlags & ~0x20) | (standard ? 0 : 0x20));
    blockFlags = u8((blockFlags & ~0x10) | (standard ? 0 : 0x10));
    const u8 outputs = std::max<u8>(c.numOutputs, 1);
    const Strova::File::ByteArray* out = GetSetting(kOutputSetting);
    const u8 stored = out && out->GetValue().GetSize() >= 1 ? out->GetValue()[0] : 0;
    output = u8(stored % outputs);
    u32 flags = c.classRecord.config.envelopeSustain ? 0xFFFFFFFFu : 2u;
    if (const Strova::File::ByteArray* env = GetSetting(kEnvelopeFlags); env && env->GetValue().GetSize() >= 4)
        std::memcpy(&flags, env->GetValue().GetData(), 4);
    ampEnvEnabled = flags & 1;
    ampSustain = (flags >> 1) & 1;
    for (u32 i = 0; i < 3; ++i)
        modEnvs[i].sustain = (flags >> (2 + i)) & 1;
    triggerSetupFlags = u8((triggerSetupFlags & ~0x02) | (ampEnvEnabled ? 0x02 : 0));

    // Aux routing; an aux output is taken modulo the output count like the main one, so a
    // lowered count never leaves a group naming a missing stream.
    u8 aux[5] = {1, 0, 6, 0, 7};
    if (const Strova::File::ByteArray* record = GetSetting(kAuxSetting))
        std::memcpy(aux, record->GetValue().GetData(), std::min<u32>(record->GetValue().GetSize(), 5));
    const bool enabled = aux[0] != 0;
    aux1On = enabled && aux[1] != 0;
    aux2On = enabled && aux[3] != 0;
    aux1Output = aux1On ? u8(aux[2] % outputs) : 0;
    aux2Output = aux2On ? u8(aux[4] % outputs) : 0;
    blockFlags = u8((blockFlags & ~0xC0) | (aux1On ? 0x40 : 0) | (aux2On ? 0x80 : 0));
    const u8 wanted[2] = {u8(aux1On ? 3 : 2), u8(aux2On ? 3 : 2)};
    for (u32 k = 0; k < 2; ++k)
        if (parameters->GetStorage().GetProperties(4 + k).GetFlags() != wanted[k])
            Zove::SetFlags(*access, *parameters, 4 + k, wanted[k]);
    settingsStamp = settings->GetChangeCount();
}

void GroupImpl::DeriveVoiceFx(float sampleRate, u32 blockCount)
{
    voiceFxProcessor->Publish(*new (Heap()) Zove::VoiceFX::Processor(*access, *voiceFx, blockCount, sampleRate));
    const bool effects = voiceFxProcessor->GetCurrent()->active != 0;
    triggerSetupFlags = u8((triggerSetupFlags & ~0x01) | (effects ? 0x01 : 0));
    blockFlags = u8((blockFlags & ~0x20) | (effects ? 0x20 : 0));
    voiceFxStamp = voiceFx->GetChangeCount();
}

void GroupImpl::DeriveMatrix()
{
    const Global& global = *Owner(component).global;
    processFlags = triggerFlags = releaseFlags = 0;
    activeModEnvs = activeLfos = activeTables = 0;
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
    const bool stereo = (engine && (engine->alwaysStereo & 1)) || voiceFxProcessor->GetCurrent()->stereo != 0;
    blockFlags = u8((blockFlags & ~0x01) | (stereo ? 0x01 : 0));
}

WText GetLabel(const Group& group)
{
    Strova::Object* found = nullptr;
    group.settings->GetSet().OnQueryObject(SettingAddress(kGroupLabel), found);
    WText text;
    if (found && Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(
                     static_cast<const Strova::File::ByteArray*>(found)->GetValue().GetView(), text) &&
        !text.Empty())
        return text;
    text = WText(group.component.classRecord.config.groupLabel);
    text.Push(L' ');
    text.Push(Strova::ToWString(u32(group.id) + 1, 2).GetView());
    return text;
}

WView GetOutputLabel(u32 pair) { return Detail::kOutputLabels[pair & 7]; }

} // namespace SamplerV3
