/*
 * Builds a group on its four network components, wraps edits in records, and turns the stored
 * state into the flags and kernels its voices run with. Edits touch only the components and the
 * output bus; Refresh later compares change counts and rebuilds what differs into derived.
 * BindBlock and Rebind work from flags and choose kernels by them. The order in which the
 * constructor adds parameters fixes the page layout that the refresh code indexes, so the two have
 * to change together.
 */
#include "sampler/group_impl.h"

#include "dsp/param_glide.h"
#include "sampler/component.h"
#include "sampler/engine.h"
#include "sampler/kernels.h"
#include "sampler_v3/shared.h"
#include "strova/data/arguments.h"
#include "strova/core/convert.h"

#include <bit>
#include <cstring>

namespace Sampler
{
namespace
{
using Strova::Detail::Heap;
Strova::Address PropertyAddress(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

template <class T> ByteView BytesOf(const T& value) { return ByteView(reinterpret_cast<const u8*>(&value), sizeof value); }
} // namespace

const float GroupImpl::kDefaultReleaseTime = std::bit_cast<float>(0x3E4985ABu);

// Group 2, for example, takes keys 131072 to 131075. The parameters have to exist before the
// effects component, whose constructor is given a reference to them.
Group::Group(ComponentImpl& owner, u16 groupId) : id(groupId), component(owner), groupData(&Strova::Detail::gNullObject)
{
    Zove::Core::Access& access = *owner.access;
    const u32 base = u32(groupId) << 16;
    properties = new (Heap()) Zove::PropertySet(access, Strova::Key(base));
    parameters = new (Heap()) Zove::Param::Component(access, Strova::Key(base | 1));
    voiceFx = new (Heap()) Zove::VoiceFX::Component(access, owner.global->voiceFxMap, *parameters, Strova::Key(base | 2));
    matrix = new (Heap()) Zove::Matrix::Component(access, owner.global->matrixMap, Strova::Key(base | 3));
}

Group::~Group() { groupData = &Strova::Detail::gNullObject; }

GroupImpl::GroupImpl(ComponentImpl& c, u16 groupId) : Group(c, groupId), access(c.access)
{
    const Global& global = *c.global;
    const Config& config = c.classRecord.config;
    voiceFxProcessor = new DSP::ReferenceMT<Zove::VoiceFX::Processor>(
        *new (Heap()) Zove::VoiceFX::Processor(*access, *voiceFx, c.voices.blockCount, c.timing.sampleRate));
    matrixProcessor = new DSP::ReferenceMT<Zove::Matrix::Processor>(*new (Heap()) Zove::Matrix::Processor(*access, *matrix));
    // The engine is handed a group whose components and processors exist but whose pages are not
    // yet set, so its override must not read parameter values here.
    groupData = static_cast<Engine&>(c.GetModule()).OnCreateGroupData(*this);
    // Starting one short of the current count makes the first Refresh run RefreshProperties even
    // without force, which is what sets engine. The effects and matrix counts start level, so
    // those two wait for a change or a forced refresh.
    propertySeen = properties->GetChangeCount() - 1;
    voiceFxSeen = voiceFx->GetChangeCount();
    matrixSeen = matrix->GetChangeCount();
    triggerKernel = GetKernels().trigger[0];
    lastVoice = &c.voices.blocks[0].voices[0];

    // The pages, in this order: main, engine, effects, amp envelope, pad, mod envelopes, LFOs.
    Strova::Reference<Zove::Param::Allocation, false> set(new (Heap()) Zove::Param::Allocation(96));
    auto add = [&](u8 mask, Strova::Key key, const Properties& p) { set->AddParam(*access, mask, key, p); };
    const Properties* main[6] = {&global.pitch, &global.reverse, &global.gain, &global.pan, &global.send1, &global.send2};
    const u8 mainMasks[6] = {1, 1, 2, 2, 2, 2};
    for (u32 i = 0; i < 6; ++i)
        add(mainMasks[i], kMainParamIDs[i], *main[i]);
    if (config.mainPageHook) config.mainPageHook(*access, *set, 1);
    // Taken after the hook and before the engine pair, so whatever the hook adds belongs to the
    // main page. With no hook the count is 6 and the engine values sit at 6 and 7.
    const u32 mainCount = set->GetCount();
    add(1, kMainParamIDs[6], global.engineX);
    add(1, kMainParamIDs[7], global.engineY);
    const u32 fxCount = voiceFx->CreatePage(*set, 4);
    const bool extended = config.extendedEnvelopes != 0;
    const Properties& hold = extended ? global.hold : global.holdNoSustain;
    // The short form leaves out sustain and release but still ends with velocity, so it fills keys
    // 0, 1, 2 and 5: four values against six. envelopeCount below has to agree with this.
    auto envelope = [&](u8 mask, const Strova::Key* keys, const Properties& attack, const Properties& sustain)
    {
        add(mask, keys[0], attack);
        add(mask, keys[1], hold);
        add(mask, keys[2], global.decay);
        if (extended)
        {
            add(mask, keys[3], sustain);
            add(mask, keys[4], global.release);
        }
        add(mask, keys[5], global.velocity);
    };
    envelope(8, kAmpEnvParamIDs, global.ampAttack, global.ampSustain);
    if (config.xyPad)
    {
        const Properties* pads[3] = {&global.padX, &global.padY, &global.padZ};
        for (u32 i = 0; i < 3; ++i)
            add(16, kXyParamIDs[i], *pads[i]);
    }
    const u32 modEnvs = std::min<u32>(config.modEnvCount, 3), lfoCount = std::min<u32>(config.lfoCount, 3);
    for (u32 i = 0; i < modEnvs; ++i)
        envelope(32, kModEnvParamIDs[i], global.modAttack, global.modSustain);
    for (u32 i = 0; i < lfoCount; ++i)
    {
        add(64, kLfoParamIDs[i][0], global.lfoShape);
        add(64, kLfoParamIDs[i][1], global.lfoPhase);
        add(64, kLfoParamIDs[i][2], global.lfoSpeed);
        add(64, kLfoParamIDs[i][3], global.lfoMult);
    }
    parameters->Populate(*access, *set);
    parameterView = new (Heap()) Zove::Param::Component::View(*parameters);
    values = parameterView->values;
    u32 at = 0;
    // Cuts the next count values off the front of what is left, so the calls must follow the order
    // of the adds above. With no hook and three effect values, the pages start at 0, 6, 8 and, for
    // the amp envelope, 11.
    auto page = [&](u32 count)
    {
        const PageView view{values + at, count};
        at += count;
        return view;
    };
    const u32 envelopeCount = extended ? 6 : 4;
    mainPage = page(mainCount);
    enginePage = page(2);
    fxPage = page(fxCount);
    ampEnvPage = page(envelopeCount);
    // Without a pad the page still has three values, kept outside the parameter view; code that
    // turns a page into an index must test for noPad first.
    xyPage = config.xyPad ? page(3) : PageView{noPad, 3};
    for (u32 i = 0; i < modEnvs; ++i)
        modEnvPages[i] = page(envelopeCount);
    for (u32 i = 0; i < lfoCount; ++i)
        lfoPages[i] = page(4);

    SetControlRate(c.timing.controlRate);
    c.groups.Append(*this);
    c.Notify();
    c.UpdateMap(*access);
}

GroupImpl::~GroupImpl()
{
    while (Zove::VoiceManagerBase::AbstractVoiceBlock* block = blocks.GetLast())
        block->Leave();
    token.Leave();
    // These references are dropped before the holders that published the processors are deleted.
    voiceFxRt = nullptr;
    matrixRt = nullptr;
    delete voiceFxProcessor;
    delete matrixProcessor;
    parameterView = nullptr;
}

void GroupImpl::SetControlRate(float rate)
{
    controlRate = F4(rate);
    glideCoefficient = DSP::GlideCoefficient(controlRate, glideTime);
    // A group not yet past its first LFO pass steps at 1 cycle per second.
    for (Lfo& lfo : lfos)
    {
        lfo.rcpControlRate = F4(1.0f / rate);
        // At a rate of 500, an LFO running at 2 cycles per second moves on by 0.004 of a cycle per
        // control step. Only the first lane of rate is read and then spread over all four.
        lfo.phaseStep = F4(lfo.rate[0] != 0.0f ? lfo.rate[0] : 1.0f) * lfo.rcpControlRate;
    }
}

// ---- group list ----

Group& Group::Create(Engine& engine)
{
    ComponentImpl& c = engine.GetComponent();
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kAddGroup.value);
    Zove::Component::Record record(c, arguments.GetView());
    // The u16 counter wraps onto ids still listed: those are skipped.
    const u16 groupId = TakeGroupId(c.groupIdCounter, [&c](u16 candidate) { return c.FindGroup(candidate) != nullptr; });
    // The constructor appends the group to the list itself, and does so while the record is still
    // open, since locals are destroyed after the return value is made.
    return *new (Heap()) GroupImpl(c, groupId);
}

bool GroupImpl::IsPendingDeletion() const { return GetList() != &component.groups; }

void GroupImpl::Park()
{
    properties->Detach(*access);
    parameters->Detach(*access);
    voiceFx->Detach(*access);
    matrix->Detach(*access);
    // Between Leave and Append the group is on no list, so this reference keeps it alive across
    // the move.
    Strova::Reference<Group, false> keep(this);
    Leave();
    component.pendingDeletion.Append(*this);
    component.Notify();
    component.UpdateMap(*access);
}

void GroupImpl::Discard(bool choke)
{
    if (IsPendingDeletion()) return;
    Strova::Array<wchar_t> label(Strova::MakeView(L"Remove "));
    label.Push(component.classRecord.config.groupNoun);
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kRemoveGroup.value, id);
    Zove::Component::Record record(component, label.GetView(), arguments.GetView());
    // Set before Park notifies the component, so the request is already there when the group turns
    // up on pendingDeletion.
    if (choke) chokePending.fetch_or(1, std::memory_order_acq_rel);
    Park();
}

// Names the base class's SetIndex because the plain name would reach the override below, which
// calls MoveTo again without end.
void GroupImpl::MoveTo(u32 position) { Strova::Item<Group, Strova::ListPolicy<true, true>>::SetIndex(position); }

void GroupImpl::SetIndex(u32 position)
{
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kSetGroupIndex.value, id);
    Zove::Component::Record record(component, Strova::MakeView(L"Set Group Index"), arguments.GetView());
    MoveTo(position);
    component.SendGroupsTop();
    component.UpdateMap(*access);
}

void GroupImpl::SetOutput(u8 bus)
{
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kSetGroupOutput.value, id);
    Zove::Component::Record record(component, Strova::MakeView(L"Set Group Output"), arguments.GetView());
    output = std::min<u8>(bus, kLastOutput);
    component.UpdateMap(*access);
}

// ---- properties ----

ByteView GroupImpl::GetProperty(Strova::Key key) const
{
    // A missing entry gives an empty view, which the readers take as the default. Otherwise the
    // view points into the stored object itself, so it should be used up before the same key is
    // stored again.
    Strova::Object* found = nullptr;
    properties->GetSet().OnQueryObject(PropertyAddress(key), found);
    if (!found) return {};
    return static_cast<const Strova::File::ByteArray*>(found)->GetValue().GetView();
}

void GroupImpl::StoreProperty(Strova::Key key, ByteView bytes, WView label)
{
    Zove::Component::Record record(*properties, label);
    auto* value = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(value);
    value->GetValue() = Strova::Array<u8>(bytes);
    properties->GetSet().OnStoreObject(PropertyAddress(key), std::move(hold));
}

namespace GP = GroupProperties;

void GroupImpl::EnableAuxes(bool on)
{
    // All five bytes are read, changed and written back, so the sends keep their settings while
    // the auxes are off. With nothing stored, switching off writes 0, 0, 6, 0, 7.
    GP::Aux aux = GP::ReadAux(GetProperty(GP::kAux));
    aux.bytes[0] = on ? 1 : 0;
    StoreProperty(GP::kAux, ByteView(aux.bytes, 5), {});
}

bool GroupImpl::AuxesEnabled() const { return GP::ReadAux(GetProperty(GP::kAux)).bytes[0] != 0; }

void GroupImpl::SetAux(u8 index, bool on, u8 bus)
{
    GP::Aux aux = GP::ReadAux(GetProperty(GP::kAux));
    if (aux.Set(index, on, bus)) StoreProperty(GP::kAux, ByteView(aux.bytes, 5), {});
}

u16 GroupImpl::GetAux(u8 index) const { return GP::ReadAux(GetProperty(GP::kAux)).Get(index); }

namespace
{
u32 SetBit(u32 word, u32 bit, bool on) { return on ? word | (1u << bit) : word & ~(1u << bit); }
} // namespace

void GroupImpl::EnableAmpEnv(bool on)
{
    // Bit 0 is the amp envelope, bit 1 sustain, and bits 2 to 31 the mod envelopes. With no entry,
    // switching on starts from 2 and stores 3, or stores all ones when the envelopes are extended.
    const u32 options = SetBit(GP::ReadEnvelopeOptions(GetProperty(GP::kEnvelopeOptions), component.classRecord.config), 0, on);
    StoreProperty(GP::kEnvelopeOptions, BytesOf(options), {});
}

bool GroupImpl::AmpEnvEnabled() const
{
    return GP::ReadEnvelopeOptions(GetProperty(GP::kEnvelopeOptions), component.classRecord.config) & 1u;
}

void GroupImpl::EnableSustain(bool on)
{
    const u32 options = SetBit(GP::ReadEnvelopeOptions(GetProperty(GP::kEnvelopeOptions), component.classRecord.config), 1, on);
    StoreProperty(GP::kEnvelopeOptions, BytesOf(options), {});
}

bool GroupImpl::SustainEnabled() const
{
    return (GP::ReadEnvelopeOptions(GetProperty(GP::kEnvelopeOptions), component.classRecord.config) >> 1) & 1u;
}

void GroupImpl::EnableModEnvSustain(u32 envelope, bool on)
{
    const u32 before = GP::ReadEnvelopeOptions(GetProperty(GP::kEnvelopeOptions), component.classRecord.config);
    const u32 options = GP::SetModEnvSustain(before, envelope, on);
    if (envelope < 30) StoreProperty(GP::kEnvelopeOptions, BytesOf(options), {});
}

bool GroupImpl::ModEnvSustainEnabled(u32 envelope) const
{
    return GP::ModEnvSustain(GP::ReadEnvelopeOptions(GetProperty(GP::kEnvelopeOptions), component.classRecord.config), envelope);
}

void GroupImpl::SetLfoSyncMode(u32 lfo, u32 mode)
{
    if (lfo >= 4) return;
    const u32 modes = GP::SetLfoSyncMode(GP::ReadLfoSyncModes(GetProperty(GP::kLfoSyncModes)), lfo, mode);
    StoreProperty(GP::kLfoSyncModes, BytesOf(modes), {});
}

u32 GroupImpl::GetLfoSyncMode(u32 lfo) const { return GP::LfoSyncMode(GP::ReadLfoSyncModes(GetProperty(GP::kLfoSyncModes)), lfo); }

void SetLabel(Group& group, WView text) { SamplerV3::Shared::StoreLabel(*group.properties, text, Strova::MakeView(L"Set Label")); }

void ClearLabel(Group& group) { SamplerV3::Shared::RemoveLabel(*group.properties, Strova::MakeView(L"Clear Label")); }

Strova::Array<wchar_t> GetLabel(const Group& group)
{
    // The cast holds only while every Group is a GroupImpl, as those made by Create are.
    const ByteView bytes = static_cast<const GroupImpl&>(group).GetProperty(kGroupLabel);
    Strova::Array<wchar_t> text;
    if (bytes.GetSize() >= 2 && Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(bytes, text) && !text.Empty())
        return text;
    return GetDefaultLabel(group.component.classRecord.config, group.id);
}

void ClearGroups(Engine& engine, bool)
{
    ComponentImpl& c = engine.GetComponent();
    Zove::Transaction transaction(c.GetModule(), Strova::MakeView(L"Clear Groups"));
    for (Group* g = c.groups.GetFirst(); g;)
    {
        // Read before Discard, which moves g to the other list and so changes what its next is.
        Group* next = g->GetNext();
        g->Discard(true);
        g = next;
    }
}

// ---- snapshots ----

void GroupImpl::Stream(Strova::Data::Encoder& encoder) const
{
    // The order here is the format: Unstream has to read the same five parts in the same sequence,
    // and Paste relies on bytes laid out as Copy writes them.
    encoder.Append(output);
    properties->Encode(encoder);
    parameters->Encode(encoder);
    voiceFx->Encode(encoder);
    matrix->Encode(encoder);
}

void GroupImpl::Unstream(Strova::Data::Decoder& decoder)
{
    output = decoder.Read<u8>();
    properties->Decode(decoder, true);
    parameters->Decode(decoder, true);
    voiceFx->Decode(decoder, true);
    matrix->Decode(decoder, true);
}

void GroupImpl::Reset()
{
    Strova::Array<wchar_t> label(Strova::MakeView(L"Reset "));
    label.Push(component.classRecord.config.groupNoun);
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kRestoreGroup.value, id);
    Zove::Component::Record record(component, label.GetView(), arguments.GetView());
    properties->Reset();
    parameters->Reset();
    voiceFx->Reset();
    matrix->Reset();
}

Strova::Array<u8> GroupImpl::Copy() const
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    Stream(encoder);
    return bytes;
}

void GroupImpl::Paste(ByteView bytes)
{
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kRestoreGroup.value, id);
    Zove::Component::Record record(component, arguments.GetView());
    Strova::Data::Decoder decoder(bytes);
    Unstream(decoder);
}

// ---- refresh ----

void GroupImpl::RefreshProperties()
{
    propertySeen = properties->GetChangeCount();
    const Global& global = *component.global;
    const Config& config = component.classRecord.config;
    Zove::Param::Allocation& storage = parameters->GetStorage();
    derived.triggerA &= u8(~0x20);
    derived.block &= u8(~0x10);
    engine = &EngineX::Aquire(component, Strova::Key());
    // A page's distance from values is also its index in storage, as both follow the order of the
    // constructor's adds.
    const u32 engineFirst = static_cast<u32>(enginePage.values - values);
    Properties engineSlots[2] = {storage.properties[engineFirst], storage.properties[engineFirst + 1]};
    engine->GetParameters(engineSlots);
    for (u32 i = 0; i < 2; ++i)
        if (storage.properties[engineFirst + i].Get() != engineSlots[i].Get()) storage.properties[engineFirst + i] = engineSlots[i];
    engine->Prepare(*this);

    const u32 options = GP::ReadEnvelopeOptions(GetProperty(GP::kEnvelopeOptions), config);
    derived.ampEnvOn = options & 1;
    derived.sustainOn = (options >> 1) & 1;
    derived.triggerA = u8((derived.triggerA & ~0x02) | (derived.ampEnvOn ? 0x02 : 0));
    auto resend = [&storage, this](const PageView& page)
    {
        for (u32 i = 0; i < page.count && page.values != noPad; ++i)
            storage.UpdateMT(static_cast<u32>(page.values - values) + i);
    };
    resend(ampEnvPage);
    for (u32 i = 0; i < std::min<u32>(config.modEnvCount, 3); ++i)
    {
        derived.modEnvSustain[i] = GP::ModEnvSustain(options, i) ? 1 : 0;
        resend(modEnvPages[i]);
    }
    for (u32 i = 0; i < std::min<u32>(config.lfoCount, 3); ++i)
    {
        const u32 mode = GetLfoSyncMode(i);
        derived.lfoSyncMode[i] = static_cast<u8>(mode);
        // Speed and multiplier are the third and fourth of an LFO's four values, so a page at
        // index 20 has them at 22 and 23.
        const u32 speed = static_cast<u32>(lfoPages[i].values - values) + 2;
        if (mode != 0)
        {
            storage.properties[speed] = global.lfoSyncSpeed;
            storage.properties[speed + 1] = global.lfoMult;
        }
        else
        {
            storage.properties[speed] = global.lfoSpeed;
            Zove::SetFlags(*access, *parameters, speed + 1, 2);
        }
        resend(lfoPages[i]);
        component.Notify();
    }

    // Auxes: present and off leaves both off on bus 0; a bus of an aux that is off reads 0.
    const ByteView auxBytes = GetProperty(GP::kAux);
    const GP::Aux aux = GP::ReadAux(auxBytes);
    const bool enabled = auxBytes.GetSize() < 5 || aux.bytes[0] != 0;
    // Stored bytes 1, 1, 5, 0, 3 give aux 1 on with bus 5 and aux 2 off with bus 0, although 3 is
    // stored; block gains 0x40 but not 0x80.
    derived.aux1On = enabled && aux.bytes[1] ? 1 : 0;
    derived.aux1Bus = derived.aux1On ? aux.bytes[2] : 0;
    derived.aux2On = enabled && aux.bytes[3] ? 1 : 0;
    derived.aux2Bus = derived.aux2On ? aux.bytes[4] : 0;
    derived.block = u8((derived.block & ~0xC0) | (derived.aux1On ? 0x40 : 0) | (derived.aux2On ? 0x80 : 0));
    // Indexes 4 and 5 are the two sends on the main page, which starts at 0. The low flag bit
    // follows the aux: 3 when on, 2 when off.
    Zove::SetFlags(*access, *parameters, 4, u8(2 | derived.aux1On));
    Zove::SetFlags(*access, *parameters, 5, u8(2 | derived.aux2On));
}

void GroupImpl::RefreshVoiceFx()
{
    voiceFxSeen = voiceFx->GetChangeCount();
    voiceFxProcessor->Publish(*new (Heap()) Zove::VoiceFX::Processor(*access, *voiceFx, component.voices.blockCount,
                                                                     component.timing.sampleRate));
    // Worked out after Publish, so that both effect bits describe the new processor and not the
    // one it replaces.
    const bool effects = voiceFxProcessor->GetCurrent()->active != 0;
    derived.triggerA = u8((derived.triggerA & ~0x01) | (effects ? 0x01 : 0));
    derived.block = u8((derived.block & ~0x20) | (effects ? 0x20 : 0));
}

void GroupImpl::RefreshMatrix()
{
    matrixSeen = matrix->GetChangeCount();
    const Global& global = *component.global;
    // The features start from nothing and the enabled connections switch theirs back on; without
    // this, a removed connection would leave its LFO or envelope marked as used.
    derived.triggerB = 0;
    derived.processA = 0;
    derived.modEnvsUsed = derived.lfosUsed = derived.tablesUsed = 0;
    for (u32 i = 0; i < matrix->GetNumConnection(); ++i)
    {
        const Zove::Matrix::Connection& connection = matrix->GetConnection(i);
        if (!connection.enabled) continue;
        if (const MatrixInitialiser* init = global.sourceInitialisers.SearchValue(connection.source))
            init->function(*this, init->instance);
        if (const MatrixInitialiser* init = global.destInitialisers.SearchValue(connection.dest))
            init->function(*this, init->instance);
    }
    matrixProcessor->Publish(*new (Heap()) Zove::Matrix::Processor(*access, *matrix));
}

void GroupImpl::Refresh(bool force)
{
    // Value 1 of the main page is reverse, the second add in the constructor. Only a change in its
    // raw bits asks for a new map.
    const u32 reverse = mainPage.values[1].AsUnsigned();
    if (reverse != reverseSeen)
    {
        reverseSeen = reverse;
        component.UpdateMap(*access);
    }
    if (force || properties->GetChangeCount() != propertySeen) RefreshProperties();
    if (force || voiceFx->GetChangeCount() != voiceFxSeen) RefreshVoiceFx();
    if (force || matrix->GetChangeCount() != matrixSeen) RefreshMatrix();
    // Comes after the three refreshes because engine is set by RefreshProperties and the processor
    // by RefreshVoiceFx. Either one being stereo is enough.
    const bool stereo = (engine && (engine->flags & 1)) || voiceFxProcessor->GetCurrent()->stereo != 0;
    derived.block = u8((derived.block & ~0x01) | (stereo ? 0x01 : 0));
    derived.output = output;
    derived.engine = engine;
}

// ---- binding (audio thread) ----

void GroupImpl::BindBlock(VoiceBlock& block) const
{
    // The flags and the low byte of playMode are combined into one table index: stereo (0x01) with
    // aux 1 (0x40) and a playMode of 2 gives 0x43. A playMode bit that is also a flag would merge
    // with it and pick another entry.
    block.renderKernel = GetKernels().block[flags.block | (block.playMode & 0xFF)];
    const Zove::VoiceFX::Processor* fx =
        voiceFxRt.IsNull() ? nullptr : static_cast<const Zove::VoiceFX::Processor*>(voiceFxRt.Get());
    block.effectChain = fx ? fx->GetChain(block.index) : nullptr;
}

void GroupImpl::Rebind(bool parametersPending)
{
    // The masks given to AddParam run from 1 to 64, seven bits in all, so the table is indexed by
    // combination: pitch and gain together make 3. With nothing changed no kernel runs.
    if (parametersPending)
        if (const u8 sections = parameters->GetStorage().TakeChanged()) kParameterKernels[sections & 0x7F](*this);
    triggerKernel = GetKernels().trigger[flags.triggerA | flags.triggerB];
    // Blocks hold pointers picked from earlier flags, so each one has to be bound again when the
    // flags change.
    for (auto* b = blocks.GetFirst(); b; b = b->GetNext())
        BindBlock(static_cast<VoiceBlock&>(*b));
}
} // namespace Sampler
