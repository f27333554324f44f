/*
 * Routes one event input to several event outputs, one output per layer, and remembers where each
 * note went. Edits change the component's layer array and then call Compile, which matches the
 * output pins to the layers and asks for a recompile. OnRefresh turns the array into a ProcessData
 * object and picks one of the process function variants for it. That function clears the outputs,
 * chokes held notes of disabled layers once, then dispatches the input events in order. Held notes
 * live in a fixed pool in the module, so they outlast a change of process data.
 */
#include "engine/groups/key_split.h"

#include "engine/groups/pins.h"
#include "strova/core/binder.h"
#include "strova/core/debug.h"
#include "zove/core_network.h"

namespace Tessaline::Engine
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;

namespace
{
using Strova::Detail::Heap;
constexpr s32 kMaxTranspose = 36;

// Both limits must hold: the index needs a free entry and the byte buffer must fit the whole
// event. With an index capacity of 4, a stream holding 3 events passes and one holding 4 does not.
bool HasRoom(const Zove::EventStream& stream, u32 length)
{
    return stream.GetCount() < stream.GetIndex().GetCapacity() &&
           stream.GetByteCount() + length <= stream.GetBytes().GetCapacity();
}

// Audio thread: an output that is full drops the event rather than growing.
void Send(Zove::EventStream& stream, const Zove::Event& event)
{
    if (HasRoom(stream, event.length)) stream.Insert(event);
}

// The cast relies on Compile creating the output pins with the event stream type.
Zove::EventStream& Output(iComponent::ProcessInfo& info, u32 index)
{
    return static_cast<Zove::EventStream&>(*info.outputs[index]);
}

// Returns ~0u when the stream is not among the current outputs; callers test for that before using
// the result as an index.
u32 FindOutput(iComponent::ProcessInfo& info, const Zove::EventStream* stream)
{
    for (u32 i = 0; i < info.numOutputs; ++i)
        if (info.outputs[i] == stream) return i;
    return ~0u;
}

// Moves a slot from the held list to the free list, so heldCount plus freeCount stays 32. The slot
// number is saved first because the shift overwrites its position; shifting rather than swapping
// keeps the oldest note first.
void FreeHeld(KeySplit& split, u32 position)
{
    split.freeNotes[split.freeCount++] = split.held[position];
    for (u32 i = position + 1; i < split.heldCount; ++i)
        split.held[i - 1] = split.held[i];
    --split.heldCount;
}

// Sends a note-on to each matching enabled layer and takes one pool slot per layer reached, so a
// key covered by three layers uses three slots.
template <bool kAllNotes> void ProcessTrigger(KeySplit& split, iComponent::ProcessInfo& info, const Zove::ControlEvent& event)
{
    const auto& data = *static_cast<const KeySplit::ProcessData*>(info.processor);
    const s32 key = event.number & 0x7F;
    for (const u64 entry : data.enabled)
    {
        const u32 index = u32(entry);
        const KeySplit::Layer layer(u32(entry >> 32));
        // A layer with its notes switch off gets width 0, which makes the range test below fail
        // for every key.
        const s32 width = kAllNotes || (layer.flags & KeySplit::kLayerNotes) ? layer.keyCount : 0;
        // The upper bound is exclusive: lowKey 60 with keyCount 12 accepts 60 to 71.
        if (key < layer.lowKey || key >= s32(layer.lowKey) + width) continue;
        const s32 sent = key + layer.transpose;
        // Transposed keys outside 0 to 127 are skipped, not wrapped: key 120 with transpose 12
        // gives 132 and sends nothing.
        if (sent < 0 || sent > 127 || index >= info.numOutputs) continue;
        // Without a free slot the note-on is not sent, since no record could route its release.
        if (!split.freeCount) continue;
        const u8 slot = split.freeNotes[--split.freeCount];
        Zove::ControlEvent copy = event;
        copy.number = u16(sent);
        Zove::EventStream& stream = Output(info, index);
        Send(stream, copy);
        // The record keeps the key as sent, so later edits do not affect the release. Key 60 sent
        // as 72 is released as 72 even if the transpose has become 0 meanwhile.
        split.notes[slot] = KeySplit::Note{event.noteId, u8(index), u8(sent), &stream};
        split.held[split.heldCount++] = slot;
    }
}

void ProcessRelease(KeySplit& split, iComponent::ProcessInfo& info, const Zove::ControlEvent& event)
{
    // No early exit, because one note id can be held on several layers. The index advances only
    // past notes that stay, as FreeHeld moves the next one into the current position.
    for (u32 i = 0; i < split.heldCount;)
    {
        const KeySplit::Note& note = split.notes[split.held[i]];
        if (note.id != event.noteId)
        {
            ++i;
            continue;
        }
        // A layer removed since the note-on no longer has its stream among the outputs.
        if (FindOutput(info, note.stream) != ~0u)
        {
            Zove::ControlEvent copy = event;
            copy.number = note.key;
            Send(*note.stream, copy);
        }
        FreeHeld(split, i);
    }
}

// Copies an event to every enabled layer with the switch (all of them when kAll).
template <bool kAll> void Distribute(iComponent::ProcessInfo& info, const Zove::Event& event, u8 flag)
{
    const auto& data = *static_cast<const KeySplit::ProcessData*>(info.processor);
    for (const u64 entry : data.enabled)
    {
        const u32 index = u32(entry);
        if (index >= info.numOutputs) continue;
        // With kAll the switch is not tested, which is why the default case can pass flag 0.
        if (kAll || (u32(entry >> 32) & flag)) Send(Output(info, index), event);
    }
}
} // namespace

template <bool kFlushed, bool kAllNotes, bool kAllControllers, bool kAllPrograms>
void KeySplit::Component::OnProcessBinder<kFlushed, kAllNotes, kAllControllers, kAllPrograms>::Call(ProcessInfo& info)
{
    auto& split = static_cast<KeySplit&>(*info.module);
    const auto& data = *static_cast<const ProcessData*>(info.processor);
    // Clearing comes before the flush, which already writes chokes into these streams.
    for (u32 i = 0; i < info.numOutputs; ++i)
        Output(info, i).OnClear();
    if constexpr (!kFlushed)
    {
        // Notes of layers disabled by the refresh are choked on the stream they went to; the
        // layer they are on now is found by that stream, as layers may have moved down.
        for (u32 i = 0; i < split.heldCount;)
        {
            Note& note = split.notes[split.held[i]];
            const u32 layer = FindOutput(info, note.stream);
            // Notes whose stream is gone stay held until their release frees the slot. If layer 1
            // is disabled, bit 1 of the mask is clear and only notes on that output go on to the
            // choke.
            if (layer == ~0u || layer >= 32 || (data.mask >> layer) & 1u)
            {
                if (layer != ~0u) note.layer = u8(layer);
                ++i;
                continue;
            }
            Send(*note.stream, Zove::ControlEvent(Zove::kEventChoke, 0, note.id, note.key, 0.0f));
            FreeHeld(split, i);
        }
        // Later calls use the variant without the flush, until a refresh installs a function
        // again.
        info.process = &OnProcessBinder<true, kAllNotes, kAllControllers, kAllPrograms>::Call;
    }
    if (!info.numInputs) return;
    const auto& in = static_cast<const Zove::EventStream&>(*info.inputs[0]);
    for (u32 i = 0, n = in.GetCount(); i < n; ++i)
    {
        const Zove::Event& event = in.Get(i);
        switch (event.type)
        {
        case Zove::kEventNoteOn:
            // The length is checked before the downcast, so a shorter event is ignored instead of
            // being read past its end.
            if (event.length >= sizeof(Zove::ControlEvent))
                ProcessTrigger<kAllNotes>(split, info, static_cast<const Zove::ControlEvent&>(event));
            break;
        case Zove::kEventNoteOff:
        case Zove::kEventChoke:
            if (event.length >= sizeof(Zove::ControlEvent))
                ProcessRelease(split, info, static_cast<const Zove::ControlEvent&>(event));
            break;
        case Zove::kEventController: Distribute<kAllControllers>(info, event, kLayerControllers); break;
        case Zove::kEventProgramChange: Distribute<kAllPrograms>(info, event, kLayerProgramChange); break;
        // Other event types reach all enabled layers, whatever their switches.
        default: Distribute<true>(info, event, 0); break;
        }
    }
}

// ---- the component ----

KeySplit::Component::Component(Zove::Core::Access& access) : EngineComponent(access, kKeySplitClass.classID, kPersistent)
{
}

// Must run after every change to the layer array, as output i serves layer i.
void KeySplit::Component::Compile()
{
    KeySplit& split = Owner();
    if (split.GetOutputs().GetCount() != layers.GetSize())
        SetNumPins(split.GetOwnAccess(), false, Zove::EventStream::kObjectType, layers.GetSize());
    split.MarkRecompile();
}

// Resets the values but keeps the number of layers, and so the pins.
void KeySplit::Component::OnReset()
{
    for (Layer& layer : layers)
        layer = Layer();
    Compile();
}

void KeySplit::Component::OnDecode(u16, Strova::Data::Decoder& body, bool)
{
    u32 count = body.Read<u16>();
    // OnEncode writes a zero before the count, so three layers are stored as 0, 3 and three words.
    // A nonzero first value is itself the count.
    if (count == 0) count = body.Read<u16>();
    if (count > kMaxLayers)
    {
        // Only 16 layers have a bit in the masks and a pin.
        Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogWarning, "KeySplit: dropped", count - kMaxLayers,
                                     "stored layers beyond", kMaxLayers);
    }
    const u32 kept = count < kMaxLayers ? count : kMaxLayers;
    const u32 before = layers.GetSize();
    layers.SetSize(kept);
    for (u32 i = before; i < kept; ++i)
        layers[i] = Layer();
    for (u32 i = 0; i < kept; ++i)
        layers[i] = Layer(body.Read<u32>());
    Compile();
}

u16 KeySplit::Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(u16(0));
    encoder.Append(u16(layers.GetSize()));
    for (const Layer& layer : layers)
        encoder.Append(layer.Word());
    return 1;
}

void KeySplit::Component::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor)
{
    auto* data = new (Heap()) ProcessData();
    Strova::Reference<Strova::Object> hold(data);
    // Starts with all four switches set and keeps those that every layer has. Layers with flags 15
    // and 11 give 11, so the controller switch must be tested per layer. Disabled layers count
    // too, which clears bit 0 and brings in the flush.
    u32 all = 15;
    for (u32 i = 0; i < layers.GetSize(); ++i)
    {
        const u32 word = layers[i].Word();
        if (word & kLayerEnabled)
            data->enabled.Push(u64(i) | (u64(word) << 32));
        else
            data->mask &= ~(1u << i);
        all &= word & 15u;
    }
    process = Strova::Detail::TBinder<OnProcessBinder, 4>::kFunctions[all];
    processor = hold;
}

// ---- the module ----

KeySplit::KeySplit(Zove::Core::Network& network) : Module(network, kKeySplitClass)
{
    m_component = new (Heap()) Component(GetOwnAccess());
    RegisterStaticComponent_(*m_component);
    new (Heap()) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true);
    // Filled in descending order because slots are taken from the end, so slot 0 is handed out
    // first.
    for (u32 i = 0; i < kMaxNotes; ++i)
        freeNotes[i] = u8(kMaxNotes - 1 - i);
    // A new module starts with one default layer: all switches on, no transpose, keys 0 to 127.
    // Compile then creates its output.
    m_component->layers.Push(Layer());
    m_component->Compile();
}

KeySplit::~KeySplit() = default;

Zove::Core::Pin* KeySplit::AddLayer()
{
    if (GetOutputs().GetCount() >= kMaxLayers) return nullptr;
    Zove::Component::Record record(*m_component, L"Add Layer");
    m_component->layers.Push(Layer());
    m_component->Compile();
    return GetOutputs().GetLast();
}

void KeySplit::RemoveLayer(u32 index)
{
    if (!GetOutputs().GetCount() || index >= m_component->layers.GetSize()) return;
    Zove::Component::Record record(*m_component, L"Remove Layer");
    // The pin is taken out before Compile, which passes on only a count and could not tell which
    // output belonged to the removed layer.
    if (Zove::Core::Pin* pin = GetPinAt(GetOutputs(), index))
    {
        pin->Disconnect(GetOwnAccess());
        pin->Leave();
    }
    m_component->layers.Remove(index);
    m_component->Compile();
}

u32 KeySplit::GetNumLayer() const { return GetOutputs().GetCount(); }

void KeySplit::SetLayer(u32 index, const Layer& layer)
{
    if (index >= m_component->layers.GetSize()) return;
    Zove::Component::Record record(*m_component, L"Edit Layer");
    // Only the transpose is limited; the key range is stored as given. A range reaching beyond 127
    // does no harm, as incoming keys are masked to 7 bits.
    Layer kept = layer;
    if (kept.transpose > kMaxTranspose) kept.transpose = kMaxTranspose;
    if (kept.transpose < -kMaxTranspose) kept.transpose = -kMaxTranspose;
    m_component->layers[index] = kept;
    m_component->Compile();
}

// The index must be below the layer count. The reference points into the layer array, so do not
// keep it across adding, removing or decoding layers.
const KeySplit::Layer& KeySplit::GetLayer(u32 index) const
{
    return m_component->layers[index];
}

Strova::Reference<Zove::Component::Record, false> KeySplit::CreateTransaction(Strova::ArrayViewOfType<const wchar_t> label)
{
    return Strova::Reference<Zove::Component::Record, false>(new (Heap()) Zove::Component::Record(*m_component, label));
}

void KeySplit::OnGetProperty2(Strova::Address address, void* value)
{
    // Answers this one address itself; any other address, or a null value, goes to the base class.
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<ModuleCategoryTag>::value, Strova::Key()))
    {
        *static_cast<ModuleCategory*>(value) = 2;
        return;
    }
    Module::OnGetProperty2(address, value);
}
} // namespace Tessaline::Engine
