/*
 * Connects one real-time routine and its bypass to a module's component, stored state and undo.
 * The setters change the component's flag, routine or data and ask for a recompile; OnRefresh
 * later hands over routine and data, but only when the enabled flag differs from the copy taken
 * last time. Setting that copy to 0xFF forces the hand-over where something other than the flag
 * changed. Stored state passes through the same component, and OnDecodeChunk also reads the older
 * layouts. FxBase and AbstractEventProcessor add a pin on each side and a bypass that copies input
 * to output.
 */
#include "engine/groups/processor.h"

#include "engine/groups/module_type.h"
#include "quib/interface_slot.h"
#include "strova/data/codec.h"
#include "zove/event_stream.h"
#include "zove/module.h"

#include <cstring>

namespace Tessaline::Engine
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

namespace
{
using Strova::Detail::Heap;
constexpr Strova::Key kParameterSetChunk{"ParameterSet"};
// Three 32-bit words: the body size, the key and one that is skipped.
constexpr u32 kLegacyHeader = 12;


// Steps over one older component chunk; false when its header does not fit.
bool SkipLegacyChunk(Strova::Data::Decoder& decoder, u32& key)
{
    if (decoder.GetRemaining() < kLegacyHeader) return false;
    // The size counts the body alone, so a size of 20 moves the decoder 32 bytes in all. If the
    // body does not fit, the header has been consumed by the time false is returned.
    const u32 size = decoder.Read<u32>();
    key = decoder.Read<u32>();
    decoder.Skip(4);
    if (size > decoder.GetRemaining()) return false;
    decoder.Skip(size);
    return true;
}
} // namespace

// ---- the processor component ----

AbstractProcessor::Component::Component(Zove::Core::Access& access, Strova::Key key, ProcessFunction b)
    : EngineComponent(access, key, kPersistent), bypass(b), process(b), data(&Strova::Detail::gNullObject)
{
}

void AbstractProcessor::Component::OnReset()
{
    // The refreshed copy is left alone, so a module that was bypassed (0) now differs from it and
    // switches at the next refresh.
    enabled = 1;
    Owner().OnReset();
}

void AbstractProcessor::Component::OnDecode(u16 version, Strova::Data::Decoder& body, bool)
{
    if (version != 1) return;
    // Keeping just the lowest bit holds the flag to 0 or 1, so it can never equal the 0xFF that
    // forces a refresh.
    enabled = body.Read<u8>() & 1;
    // The state carries no length of its own: it is whatever follows the flag. OnRestore is not
    // called when nothing does.
    if (const u32 rest = body.GetRemaining())
        Owner().OnRestore(Strova::ArrayViewOfType<const u8>(body.Take(rest), rest));
}

u16 AbstractProcessor::Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(Strova::Data::kBool_2_Char[enabled ? 1 : 0]);
    const Strova::Array<u8> state = Owner().OnStore();
    encoder.Append(state.GetData(), state.GetSize());
    // This is the one version OnDecode accepts, so the two must change together.
    return 1;
}

void AbstractProcessor::Component::OnRefresh(ProcessFunction& slot, Strova::Reference<Strova::Object>& processor)
{
    // On this early return both arguments keep the caller's values. Otherwise the same data goes
    // out with either routine.
    if (enabled == refreshed) return;
    refreshed = enabled;
    processor = data;
    slot = enabled ? process : bypass;
}

// ---- the processor module ----

AbstractProcessor::AbstractProcessor(Zove::Core::Network& network, const Class& record, ProcessFunction bypass)
    : Module(network, record)
{
    // Made here because deriving constructors call SetProcessCallback, which writes straight into
    // the component.
    m_component = new (Heap()) Component(GetOwnAccess(), record.classID, bypass);
    RegisterStaticComponent_(*m_component);
    Quib::DeclareInterface<iBypass>(*this, this);
}

AbstractProcessor::~AbstractProcessor() = default;

Zove::Param::Component& AbstractProcessor::AquireParameters()
{
    if (!m_parameters)
    {
        m_parameters = new (Heap()) Zove::Param::Component(GetOwnAccess(), Strova::Key(""));
        RegisterStaticComponent_(*m_parameters);
    }
    return *m_parameters;
}

void AbstractProcessor::SetProcessCallback(ProcessFunction process)
{
    // The other overload stores its own reference in the component, which keeps the view alive
    // after this local one ends.
    Strova::Reference<Strova::Object> view(new (Heap()) Zove::Param::Component::View(AquireParameters()));
    SetProcessCallback(process, *view);
}

void AbstractProcessor::SetProcessCallback(ProcessFunction process, Strova::Object& data)
{
    m_component->data = &data;
    m_component->process = process;
    // The enabled flag may be unchanged, 1 before and 1 now, and OnRefresh would then keep the old
    // routine; 0xFF matches neither value.
    m_component->refreshed = 0xFF;
    MarkRecompile();
}

Strova::Reference<Zove::Component::Record, false> AbstractProcessor::CreateTransaction(
    Strova::ArrayViewOfType<const wchar_t> label)
{
    return Strova::Reference<Zove::Component::Record, false>(new (Heap()) Zove::Component::Record(*m_component, label));
}

void AbstractProcessor::Enable(bool enable)
{
    {
        // The inner scope ends the record as soon as the flag is set, so the edit is complete
        // before the recompile is requested.
        Zove::Component::Record record(*m_component, Strova::ArrayViewOfType<const wchar_t>(enable ? L"Enable" : L"Bypass"));
        m_component->enabled = enable ? 1 : 0;
    }
    MarkRecompile();
}

bool AbstractProcessor::Enabled() const { return m_component->enabled != 0; }

void AbstractProcessor::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    Module::OnSetVariable(key, value);
    if (key == Zove::kSampleRate)
        OnSetSampleRate(value.AsFloat());
    else if (key == Zove::kBufferSize)
        OnSetMaxBufferSize(value.AsUnsigned());
}

void AbstractProcessor::OnGetProperty2(Strova::Address address, void* value)
{
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value,
                                            Lirrow::kModuleType))
    {
        // Without a stereo first input the value stays as the caller left it. The base class is
        // not asked in either case.
        const Zove::Core::Pin* first = GetInputs().GetFirst();
        if (first && first->GetStreamClass().record == &Zove::StereoStream::kObjectType)
            *static_cast<Strova::ArrayViewOfType<const char>*>(value) = Lirrow::kTypeFX;
        return;
    }
    Module::OnGetProperty2(address, value);
}

bool AbstractProcessor::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session,
                                      Strova::Array<wchar_t>& error)
{
    if (version == 4) return Module::OnDecodeChunk(version, decoder, session, error);
    if (version == 2 || version == 3)
    {
        // The calls follow the order of the data, since each one reads on from where the last
        // stopped: standard component, bypass state, then parameters.
        LegacyImportComponentChunk(GetStandard(), decoder, session);
        m_component->enabled = DecodeLegacyBypass(GetOwnAccess(), decoder) ? 1 : 0;
        if (m_parameters) LegacyImportComponentChunk(*m_parameters, decoder, session);
        m_component->refreshed = 0xFF;
        return true;
    }
    if (version == 1)
    {
        // The first chunk held the older property set, which this module keeps nothing of.
        u32 key = 0;
        if (!SkipLegacyChunk(decoder, key)) return false;
        while (decoder.GetRemaining() >= kLegacyHeader)
        {
            // A second decoder looks past the size word at the key, so the real one still stands
            // at the start of the chunk, where the code below needs it.
            Strova::Data::Decoder peek(decoder.GetCursor(), decoder.GetRemaining());
            peek.Skip(4);
            if (peek.Read<u32>() == kParameterSetChunk.value)
            {
                if (m_parameters)
                    LegacyImportComponentChunk(*m_parameters, decoder, session);
                else
                    SkipLegacyChunk(decoder, key);
                return true;
            }
            if (!SkipLegacyChunk(decoder, key)) return false;
        }
        // Running out of chunks without meeting a parameter set refuses the data.
        return false;
    }
    return false;
}

// ---- stereo and event processors ----

namespace
{
Zove::PinOf<Zove::StereoStream>& StereoPin(Zove::Core::Access& access, bool input)
{
    // The cast holds because AudioPin creates exactly this pin type.
    return static_cast<Zove::PinOf<Zove::StereoStream>&>(SetNumPins::Create::AudioPin(access, input));
}
} // namespace

FxBase::FxBase(Zove::Core::Network& network, const Class& record)
    : AbstractProcessor(network, record, &OnBypass), input(StereoPin(GetOwnAccess(), true)),
      output(StereoPin(GetOwnAccess(), false))
{
}

void FxBase::OnBypass(iComponent::ProcessInfo& info)
{
    if (!info.numInputs || !info.numOutputs) return;
    const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    // Shared buffers need no copy. If only one channel is shared, memmove onto itself changes
    // nothing; 64 frames move 256 bytes per channel.
    if (in.left == out.left && in.right == out.right) return;
    std::memmove(out.left, in.left, sizeof(float) * info.frames);
    std::memmove(out.right, in.right, sizeof(float) * info.frames);
}

AbstractEventProcessor::AbstractEventProcessor(Zove::Core::Network& network, const Class& record)
    : AbstractProcessor(network, record, &OnBypass), input(SetNumPins::Create::EventPin(GetOwnAccess(), true)),
      output(SetNumPins::Create::EventPin(GetOwnAccess(), false))
{
}

void AbstractEventProcessor::OnBypass(iComponent::ProcessInfo& info)
{
    // When both sides are one stream the events are already in place, and the OnClear below would
    // erase them.
    if (!info.numInputs || !info.numOutputs || info.inputs[0] == info.outputs[0]) return;
    const auto& in = static_cast<const Zove::EventStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::EventStream&>(*info.outputs[0]);
    out.OnClear();
    const u32 entries = out.GetIndex().GetCapacity();
    const u32 bytes = out.GetBytes().GetCapacity();
    for (u32 i = 0, n = in.GetCount(); i < n; ++i)
    {
        const Zove::Event& event = in.Get(i);
        // Stopping, rather than skipping one event, keeps the output an unbroken start of the
        // input. With room for 100 bytes, 90 used and an event of 20 next, that event and those
        // after it are dropped, even if a later one would fit.
        if (out.GetCount() + 1 > entries || out.GetByteCount() + event.length > bytes) break;
        out.Insert(event);
    }
}
} // namespace Tessaline::Engine
