/*
 * Keeps the main-thread side of the mixer: the input and output channel lists, the parameter set
 * laid out from them, the stored chunk, undo, and the handover of a fresh processor. AddChannel
 * and RemoveChannel change the input list inside a Record, whose destructor lays the parameters
 * out again and puts the saved values back by key. OnDecode replaces both lists from a chunk and
 * lays the parameters out as well. Both paths leave the component marked dirty, and the next
 * OnRefresh then builds a processor for the new input count.
 */
#include "engine/groups/module_type.h"
#include "engine/effects/mixer/mixer_impl.h"
#include "engine/values.h"
#include "strova/core/convert.h"
#include "strova/data/codec.h"
#include "zove/stream.h"

#include <cstring>
#include <utility>

namespace Tessaline::Engine
{
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Strova::Data::Decoder;
using Strova::Data::Encoder;

namespace
{
using Strova::Detail::Heap;
// A parameter key is the channel's 16-bit ID with a tag above it, so a key stays the same when its
// channel moves. Channel 3 has its switch at key 3, its gain at 0x10003 and its pan at 0x20003.
constexpr u32 kOutputGainKey = 0xF0000;
constexpr u32 kOutputPanKey = 0x100000;
constexpr u32 kInputGainKey = 0x10000;
constexpr u32 kInputPanKey = 0x20000;
constexpr Strova::Key kParams{"Params"};

// Change bits given to AddParam. The processor takes them as one mask and picks its update by
// them, so the values must agree with the bits that ProcessParametersBinder tests.
enum ChangeMask : u8
{
    kOutputMask = 1,
    kEnableMask = 2,
    kGainMask = 4,
    kPanMask = 8,
};

Strova::Address ParamsAddress()
{
    return Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Zove::Param::Component::RemapTable>::value),
                           kParams);
}

// A channel as a chunk holds it, before the whole chunk is known to be sound.
struct StoredChannel
{
    Strova::Array<wchar_t> name;
    u16 id = 0;
    u8 reserved = 0;
};

// Reads one channel in either layout: version 0 has a 32-bit name length, two skipped bytes and a
// 32-bit ID; the later one has a 16-bit length and a 16-bit ID.
bool ReadChannel(Decoder& body, bool old, StoredChannel& channel)
{
    const u32 n = old ? body.Read<u32>() : body.Read<u16>();
    // The length comes from the chunk, so it is checked against the bytes left before the name is
    // read.
    if (!body.CanHold(n, 2)) return false;
    channel.name = Strova::Data::Detail::TakeText16(body, n);
    if (old)
    {
        body.Skip(2);
        channel.id = static_cast<u16>(body.Read<u32>());
    }
    else
        channel.id = body.Read<u16>();
    channel.reserved = body.Read<u8>();
    return !body.HasFailed();
}

// Must write the fields in the order ReadChannel takes them for the newer layout: name, ID,
// reserved byte.
void WriteChannel(Encoder& encoder, const Mixer::Channel& channel)
{
    // As wide text: a character beyond U+FFFF goes out as a surrogate pair.
    Strova::Data::Encode(encoder, channel.name);
    encoder.Append(channel.id);
    encoder.Append(channel.reserved);
}

// Takes channels off the end, so each one goes while those before it are still in place.
void ReleaseFromLast(Strova::Array<MixerImpl::ChannelRef>& list)
{
    while (!list.Empty())
        list.Remove(list.GetSize() - 1);
}
} // namespace

// ---- construction ----

Mixer::Mixer(Zove::Core::Network& network) : AudioMerger(network, kClass) {}

Mixer& Mixer::Create(Zove::Core::Network& network) { return *new (Heap()) MixerImpl(network); }

// The first two channels draw IDs 1 and 2 from the counter. AllocateParameters comes last because
// it uses both lists, all three property sets and both components.
MixerImpl::MixerImpl(Zove::Core::Network& network)
    : Mixer(network), enableProperties(new (Heap()) Zove::Param::Properties(Strova::Array<wchar_t>(L"Enable"), true, 3)),
      gainProperties(CreateSquaredGainParam(L"Gain", 0.708f)),
      panProperties(new (Heap()) Zove::Param::Properties(Strova::Array<wchar_t>(L"Pan"), -1.0f, 1.0f, 0.0f, 0.0f,
                                                          Zove::kAsPercent, 3))
{
    output = &SetNumPins::Create::AudioPin(GetOwnAccess(), false);
    component = new (Heap()) Component(GetOwnAccess(), kClass.classID);
    RegisterStaticComponent_(*component);
    parameters = new (Heap()) Zove::Param::Component(GetOwnAccess(), Strova::Key(""));
    RegisterStaticComponent_(*parameters);
    component->dirty = true;
    inputs.Push(ChannelRef(new (Heap()) Channel(GetOwnAccess(), false, TakeChannelId())));
    outputs.Push(ChannelRef(new (Heap()) Channel(GetOwnAccess(), true, TakeChannelId())));
    AllocateParameters();
}

MixerImpl::~MixerImpl()
{
    ReleaseFromLast(outputs);
    ReleaseFromLast(inputs);
}

Mixer::Channel::Channel(Zove::Core::Access& a, bool output, u16 identifier) : access(&a), isOutput(output), id(identifier)
{
    // The array has no initial value of its own, and AllocateParameters fills just the slots a
    // channel has, so the rest must say kNone from the start.
    for (u32& slot : paramIndex)
        slot = kNone;
}

// ---- channels ----

u16 MixerImpl::TakeChannelId()
{
    // Inputs and outputs share one range of IDs, since the ID is the low part of every parameter
    // key.
    auto used = [this](u16 id)
    {
        for (const ChannelRef& c : inputs)
            if (c->id == id) return true;
        for (const ChannelRef& c : outputs)
            if (c->id == id) return true;
        return false;
    };
    // At most 17 channels exist, so a free ID is never far.
    u16 id = nextChannelId++;
    // The counter can wrap from 65535 to 0 or be set by a chunk, so the ID it yields may still be
    // in use. With IDs 1 and 2 taken and the counter at 1, the result is 3 and the counter ends at
    // 4.
    while (used(id))
        id = nextChannelId++;
    return id;
}

Zove::Core::Pin* MixerImpl::AddChannel()
{
    // At 16 inputs this returns before a Record exists, so the lists and the values stay as they
    // are.
    if (inputs.GetSize() >= kMaxInputs) return nullptr;
    {
        // The inner block ends the Record before the pin is looked up: its destructor calls
        // AllocateParameters, whose SetNumPins brings the new pin.
        Record record(*this);
        inputs.Push(ChannelRef(new (Heap()) Channel(GetOwnAccess(), false, TakeChannelId())));
    }
    return GetInputs().GetLast();
}

void MixerImpl::RemoveChannel(u32 index)
{
    // One input has to stay, because the processors start at a width of one.
    if (inputs.GetSize() < 2 || index >= inputs.GetSize()) return;
    // Built before the list changes, so that it saves the old values, and destroyed after the pin
    // has left, so that SetNumPins then meets a pin count that already fits.
    Record record(*this);
    inputs.Remove(index);
    Zove::Core::Pin* pin = GetInputs().GetFirst();
    // Pins stand in channel order, so this many steps from the first pin reach the one of the
    // removed channel, and the other channels keep theirs.
    for (u32 i = 0; pin && i < index; ++i)
        pin = pin->GetNext();
    if (pin) pin->Leave();
}

Mixer::Channel* MixerImpl::GetChannel(u32 index) { return index < inputs.GetSize() ? inputs[index].Get() : nullptr; }

Mixer::Channel* MixerImpl::GetOutputChannel(u32 index)
{
    return index < outputs.GetSize() ? outputs[index].Get() : nullptr;
}

void MixerImpl::EnablePeaks(bool on)
{
    // An unchanged setting costs no rebuild. Otherwise the running processor is left alone and
    // OnRefresh passes the setting to its successor.
    if (on == peaksEnabled) return;
    peaksEnabled = on;
    component->dirty = true;
    MarkRecompile();
}

// The order of the AddParam calls is the layout that the processor reads by number: output gain
// and pan, then all switches, all gains and all pans. With three inputs, the second has its values
// at 3, 6 and 9, and the set holds 11.
void MixerImpl::AllocateParameters()
{
    Zove::Core::Access& access = GetOwnAccess();
    Strova::Reference<Zove::Param::Allocation, false> set(new (Heap()) Zove::Param::Allocation(0));
    for (const ChannelRef& c : outputs)
    {
        set->AddParam(access, kOutputMask, Strova::Key(c->id | kOutputGainKey), gainProperties);
        set->AddParam(access, kOutputMask, Strova::Key(c->id | kOutputPanKey), panProperties);
    }
    for (const ChannelRef& c : inputs)
        set->AddParam(access, kEnableMask, Strova::Key(u32(c->id)), enableProperties);
    for (const ChannelRef& c : inputs)
        set->AddParam(access, kGainMask, Strova::Key(c->id | kInputGainKey), gainProperties);
    for (const ChannelRef& c : inputs)
        set->AddParam(access, kPanMask, Strova::Key(c->id | kInputPanKey), panProperties);
    parameters->Populate(access, *set);

    const u32 n = inputs.GetSize();
    for (u32 c = 0; c < n; ++c)
    {
        Channel& channel = *inputs[c];
        channel.index = c;
        // These positions repeat the order of the AddParam calls above and of the reads in
        // UpdateTargets, so the three have to change together.
        channel.paramIndex[Channel::kEnable] = 2 + c;
        channel.paramIndex[Channel::kGain] = 2 + n + c;
        channel.paramIndex[Channel::kPan] = 2 + 2 * n + c;
    }
    for (u32 k = 0; k < outputs.GetSize(); ++k)
    {
        Channel& channel = *outputs[k];
        channel.index = k;
        channel.paramIndex[Channel::kGain] = 2 * k;
        channel.paramIndex[Channel::kPan] = 2 * k + 1;
    }
    SetNumPins(access, true, Zove::StereoStream::kObjectType, n);
    SetNumPins(access, false, Zove::StereoStream::kObjectType, outputs.GetSize());
    component->dirty = true;
    MarkRecompile();
}

// ---- channel records ----

u32 Mixer::Channel::GetParameterIndex(ParamID slot) const
{
    if (slot >= kSlots) return kNone;
    const auto& mixer = static_cast<const MixerImpl&>(*static_cast<Zove::Module*>(access->module));
    const u32 at = paramIndex[slot];
    // kNone is the largest u32 and fails this test too, so one comparison covers both a slot
    // without a parameter and a position outside the set.
    return at < mixer.parameters->GetStorage().GetCount() ? at : kNone;
}

Strova::Array<u8> Mixer::Channel::Copy() const
{
    const auto& mixer = static_cast<const MixerImpl&>(*static_cast<Zove::Module*>(access->module));
    const Zove::Param::Allocation& set = mixer.parameters->GetStorage();
    Strova::Array<u8> bytes;
    Encoder encoder(bytes);
    Strova::Data::Encode(encoder, name);
    // All seven slots are written, used or not, so 28 bytes follow every name and Paste can check
    // the size in advance.
    for (u32 slot = 0; slot < kSlots; ++slot)
    {
        const u32 at = GetParameterIndex(ParamID(slot));
        encoder.Append(at == kNone ? 0u : set.GetValue(at).bits);
    }
    return bytes;
}

void Mixer::Channel::Paste(Strova::ArrayViewOfType<const u8> blob)
{
    Decoder decoder(blob);
    const u32 n = decoder.Read<u16>();
    // Checked before the name is assigned, so a short blob changes nothing. A name of four units
    // needs 8 + 28 = 36 bytes after its length.
    if (decoder.GetRemaining() < 2 * n + 4 * kSlots) return;
    name = Strova::Data::Detail::TakeText16(decoder, n);
    auto& mixer = static_cast<MixerImpl&>(*static_cast<Zove::Module*>(access->module));
    const Zove::Param::Allocation& set = mixer.parameters->GetStorage();
    for (u32 slot = 0; slot < kSlots; ++slot)
    {
        // Read even when this channel lacks the slot, to keep the later slots in step. An input's
        // blob pasted on an output thus loses its switch but keeps gain and pan.
        const u32 value = decoder.Read<u32>();
        const u32 at = GetParameterIndex(ParamID(slot));
        // A blob from the clipboard is outside bytes, read as a stored chunk is.
        if (at != kNone) set.SetValueMT(at, Zove::Param::Admitted(set.GetProperties(at), DSP::Integral32(value)));
    }
}

// ---- module overrides ----

void MixerImpl::OnGetProperty2(Strova::Address address, void* value)
{
    // The label carries the input count, as in "Mixer 4".
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<WText>::value, kDefaultLabel))
    {
        WText label(L"Mixer ");
        label.Push(Strova::ToWString(GetNumChannels()).GetView());
        *static_cast<WText*>(value) = label;
        return;
    }
    // The entries are copied out and also kept here, so the same question can be answered again.
    // After a chunk of the newer layout there are none.
    if (value && address == ParamsAddress())
    {
        auto& table = *static_cast<Zove::Param::Component::RemapTable*>(value);
        for (const auto& entry : legacyKeys)
            table.Insert(entry.key, entry.value);
        return;
    }
    Mixer::OnGetProperty2(address, value);
}

void MixerImpl::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    Mixer::OnSetVariable(key, value);
    // The processor derives its glide and peak times from the sample rate in its constructor, so a
    // new rate needs a new processor.
    if (key == Zove::kSampleRate) component->dirty = true;
}

// ---- the component ----

MixerImpl::Component::Component(Zove::Core::Access& access, Strova::Key key) : EngineComponent(access, key, kPersistent)
{
}

// The eight bytes after the counter are two zeros, the input count, the output count less one and
// four zeros; OnDecode reads them as counts[0] to counts[7]. The returned 1 marks this layout, as
// OnDecode takes version 0 for the older one.
u16 MixerImpl::Component::OnEncode(Encoder& encoder) const
{
    const MixerImpl& mixer = Owner();
    encoder.Append(mixer.nextChannelId);
    encoder.Append(u16(0));
    encoder.Append(static_cast<u8>(mixer.inputs.GetSize()));
    encoder.Append(static_cast<u8>(mixer.outputs.GetSize() - 1));
    encoder.Append(u32(0));
    for (const ChannelRef& c : mixer.inputs)
        WriteChannel(encoder, *c);
    for (const ChannelRef& c : mixer.outputs)
        WriteChannel(encoder, *c);
    return 1;
}

// Reads the whole chunk into locals before the first change to the mixer. The parameters end up at
// their defaults, so their values have to be decoded afterwards, as OnUndo does.
void MixerImpl::Component::OnDecode(u16 version, Decoder& body, bool)
{
    const bool old = version == 0;
    u16 next = 0;
    if (old)
    {
        body.Skip(4);
        next = body.Read<u16>();
        body.Skip(2);
    }
    else
        next = body.Read<u16>();
    u8 counts[8] = {};
    body.Read(counts, 8);
    const u32 n = counts[2];
    // The processor table and the parameter layout know 1 to 16 inputs and one output only;
    // a chunk outside that, or one with two channels of one ID, leaves the mixer as it is.
    if (body.HasFailed() || n < 1 || n > kMaxInputs || counts[3] != 0)
    {
        body.Fail();
        return;
    }
    // One place more than the input limit, for the output, which follows the inputs at index n.
    StoredChannel stored[kMaxInputs + 1];
    for (u32 c = 0; c <= n; ++c)
        if (!ReadChannel(body, old, stored[c]))
        {
            body.Fail();
            return;
        }
    // Equal IDs would give two channels the same parameter keys and leave the pin match below
    // without a clear answer.
    for (u32 a = 0; a <= n; ++a)
        for (u32 b = a + 1; b <= n; ++b)
            if (stored[a].id == stored[b].id)
            {
                body.Fail();
                return;
            }

    MixerImpl& mixer = Owner();
    // Input pins follow their channels by ID: an undone removal brings the channel back between
    // its neighbours on a pin of its own, so the others keep their sources.
    Zove::Core::Pin* held[kMaxInputs] = {};
    u16 heldIds[kMaxInputs] = {};
    u32 numHeld = 0;
    // Notes each pin with its channel's ID while the old list still exists, because the match
    // below needs the old IDs.
    for (Zove::Core::Pin* pin = mixer.GetInputs().GetFirst(); pin && numHeld < mixer.inputs.GetSize(); pin = pin->GetNext())
    {
        heldIds[numHeld] = mixer.inputs[numHeld]->id;
        held[numHeld++] = pin;
    }
    ReleaseFromLast(mixer.inputs);
    ReleaseFromLast(mixer.outputs);
    for (u32 c = 0; c <= n; ++c)
    {
        ChannelRef channel(new (Heap()) Channel(mixer.GetOwnAccess(), c == n, 0));
        channel->name = std::move(stored[c].name);
        channel->id = stored[c].id;
        channel->reserved = stored[c].reserved;
        (c == n ? mixer.outputs : mixer.inputs).Push(channel);
    }
    Zove::Core::Access& access = mixer.GetOwnAccess();
    for (u32 c = 0; c < n; ++c)
    {
        Zove::Core::Pin* pin = nullptr;
        // The swap empties the held entry, so a pin is claimed once. Going from channels 1 and 4
        // to 1, 3 and 4, the pin of channel 1 stays at 0, channel 3 gets a new pin at 1 and the
        // pin of channel 4 goes to 2.
        for (u32 h = 0; h < numHeld && !pin; ++h)
            if (held[h] && heldIds[h] == stored[c].id) std::swap(pin, held[h]);
        if (!pin) pin = &SetNumPins::Create::AudioPin(access, true);
        pin->SetIndex(access, c);
    }
    // Pins that no channel claimed now stand behind the first n and go from the end.
    while (mixer.GetInputs().GetCount() > n)
        mixer.GetInputs().GetLast()->Leave();
    mixer.nextChannelId = next;
    // Older parameter chunks name each value by (channel ID << 32) | djb2 of its name.
    mixer.legacyKeys = Zove::Param::Component::RemapTable();
    if (old)
        for (u32 c = 0; c <= n; ++c)
        {
            const u32 id = stored[c].id;
            if (id >= next) continue;
            const Strova::u64 high = Strova::u64(id) << 32;
            // Every channel entered gets all five names, input or output alike; the names it has
            // no parameter for lead to keys that are not in the set. For ID 3, the older
            // identifier of "Gain" leads to 0x10003.
            mixer.legacyKeys.Insert(high | Strova::Key("On").value, Strova::Key(id));
            mixer.legacyKeys.Insert(high | Strova::Key("Gain").value, Strova::Key(id | kInputGainKey));
            mixer.legacyKeys.Insert(high | Strova::Key("Pan").value, Strova::Key(id | kInputPanKey));
            mixer.legacyKeys.Insert(high | Strova::Key("OutputGain").value, Strova::Key(id | kOutputGainKey));
            mixer.legacyKeys.Insert(high | Strova::Key("OutputPan").value, Strova::Key(id | kOutputPanKey));
        }
    mixer.AllocateParameters();
}

// Writes the state before the change behind its own length, so that OnUndo can step over it. The
// mixer's chunk comes first and the parameters second.
void MixerImpl::Component::OnBeginTransaction(Decoder&, Encoder& undo)
{
    const u32 at = undo.GetSize();
    undo.Append(u32(0));
    Encode(undo);
    Owner().parameters->Encode(undo);
    // The length leaves out its own four bytes: starting at 10 and ending at 110, it is 96. The
    // data pointer is fetched after the appends, since growth may have moved the buffer.
    const u32 length = undo.GetSize() - at - 4;
    std::memcpy(undo.GetOutput().GetData() + at, &length, 4);
}

// Needs no length in front, because OnUndo decodes this state straight from the record.
void MixerImpl::Component::OnEndTransaction(Decoder&, Encoder& redo)
{
    Encode(redo);
    Owner().parameters->Encode(redo);
}

void MixerImpl::Component::OnUndo(Decoder& record, bool redo)
{
    const u32 n = record.Read<u32>();
    // Taking the first state also moves the record on to the second, so a redo decodes from where
    // the record then stands.
    const u8* before = record.Take(n);
    if (!before) return;
    if (redo)
    {
        Decode(record, true);
        Owner().parameters->Decode(record, true);
        return;
    }
    // The lists come back before the values: decoding the component resets the parameters to their
    // defaults, so the other order would lose them.
    Decoder state(before, n);
    Decode(state, true);
    Owner().parameters->Decode(state, true);
}

void MixerImpl::Component::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor)
{
    if (!dirty) return;
    dirty = false;
    MixerImpl& mixer = Owner();
    const u32 n = mixer.inputs.GetSize();
    SetNumPins(mixer.GetOwnAccess(), true, Zove::StereoStream::kObjectType, n);
    SetNumPins(mixer.GetOwnAccess(), false, Zove::StereoStream::kObjectType, mixer.outputs.GetSize());
    // A processor's width is fixed at compile time, so the input count picks the class. A count
    // beyond the table falls back to entry 0.
    AbstractProcessor* next = kCreateProcessor[n <= kMaxInputs ? n : 0](mixer, 0);
    // Set before the processor is handed over, since its flags are changed by the audio thread
    // once it runs.
    next->EnablePeaks(mixer.peaksEnabled);
    process = next->BindRT();
    processor = next;
}

// ---- the edit record ----

MixerImpl::Record::Record(MixerImpl& m) : Zove::Component::Record(*m.component), mixer(m)
{
    Encoder encoder(savedParameters);
    mixer.parameters->Encode(encoder);
}

MixerImpl::Record::~Record()
{
    // The set is laid out for the changed lists first and then filled from the saved bytes:
    // remaining channels find their keys, and a new one keeps the defaults. The base class's
    // destructor runs after this body, so the values are complete by then.
    mixer.AllocateParameters();
    Decoder decoder(savedParameters.GetView());
    mixer.parameters->Decode(decoder, true);
    savedParameters.Clear();
}
} // namespace Tessaline::Engine
