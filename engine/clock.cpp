#include "engine/clock.h"

#include "strova/core/object_of.h"
#include "strova/system/base/atomic.h"
#include "zove/core_network.h"
#include "zove/event.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <cmath>

namespace Tessaline::Engine
{
using Strova::u32;

const Strova::ObjectClass EmulatedClock::kObjectType(&Zove::Component::kObjectType,
                                                     &Strova::RunTimeTypeIndex<EmulatedClock>::value, "EmulatedClock",
                                                     Strova::Key("EmulatedClock"));

namespace
{
// What one connection's process function works with: the module's inputs, with the clock
// stream in place of its first event input.
class ClockInputs : public Strova::Object
{
public:
    ClockInputs(u32 count, u32 clockInput) : inputs(count), clockInput(clockInput) {}
    Strova::Array<Zove::Core::Stream*> inputs;
    u32 clockInput;
};

double SamplesPerTick(const Zove::Core::Network& network, float tempo)
{
    const double rate = network.GetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f)).AsFloat();
    const double ppq = network.GetVariable(Zove::kPPQ, DSP::Integral32(384u)).AsUnsigned();
    return rate / (ppq * tempo);
}
} // namespace

EmulatedClock::EmulatedClock(Zove::Core::Access& access)
    : EngineComponent(access, Strova::Key(), kTransient), m_clock(new (*Strova::Detail::kStandardAllocator) Zove::EventStream())
{
    m_class = &kObjectType;
    float tempo = 2.0f;
    Zove::Module& module = static_cast<Zove::Module&>(GetModule());
    if (Zove::Module* ext = Zove::RetrieveModule(module.GetTopNetwork()))
    {
        m_in = static_cast<Zove::ExtIn*>(ext);
        tempo = m_in->tempo;
        m_heardTempo = tempo;
        m_heardPlaying = Strova::System::AtomicLoad(m_in->playing, Strova::System::kRelaxed);
        m_transport = [this](bool playing, float t) { OnTransport(playing, t); };
        static_cast<Zove::ExtIn*>(ext)->AttachTransportListener(m_transport);
    }
    SetTempo(tempo);
}

EmulatedClock::~EmulatedClock() = default;

void EmulatedClock::SetTempo(float tempo)
{
    const double spt = SamplesPerTick(GetModule().GetNetwork(), tempo);
    // A tempo that gives no finite positive tick keeps the last good one.
    if (!(spt > 0.0 && std::isfinite(spt))) return;
    m_samplesPerTick.store(spt, std::memory_order_relaxed);
    m_tempo.store(tempo, std::memory_order_relaxed);
}

void EmulatedClock::OnTransport(bool playing, float tempo)
{
    SetTempo(tempo);
    if (playing != m_playing)
    {
        m_playing = playing;
        GetModule().MarkRecompile();
    }
}

Strova::Object& EmulatedClock::operator()(Strova::Key key, Strova::Object& argument)
{
    // The rate and the ticks per beat come as variables, with no transport notice (which only
    // the UI clock delivers, and some hosts never run it): the ticks keep the tempo they had.
    if (key == Strova::Key("OnSetVariable"))
    {
        using Variable = Strova::ObjectOf<Strova::Tuple<Strova::Key, DSP::Integral32>>;
        const Strova::Key name = Strova::Get<0>(static_cast<Variable&>(argument).GetValue());
        if (name == Zove::kSampleRate || name == Zove::kPPQ) SetTempo(m_tempo.load(std::memory_order_relaxed));
    }
    return EngineComponent::operator()(key, argument);
}

void EmulatedClock::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor)
{
    process = nullptr;
    if (m_playing) return;
    u32 index = 0, count = 0, found = ~0u;
    for (const Zove::Core::Pin& pin : GetModule().GetInputs())
    {
        if (found == ~0u && pin.GetStreamClass().record == &Zove::EventStream::kObjectType) found = index;
        ++index;
        ++count;
    }
    if (found == ~0u) return;
    m_clockInput = found;
    processor = Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ClockInputs(count, found));
    process = &OnProcess;
}

void EmulatedClock::OnProcess(ProcessInfo& info)
{
    auto& self = static_cast<EmulatedClock&>(*info.component);
    auto& list = static_cast<ClockInputs&>(*info.processor);
    const u32 n = info.numInputs < list.inputs.GetSize() ? info.numInputs : list.inputs.GetSize();
    if (list.clockInput >= n) return;
    if (Zove::ExtIn* in = self.m_in)
    {
        using namespace Strova::System;
        // As the notices say it: a change of the input's transport.
        const u32 playing = AtomicLoad(in->playing, kRelaxed);
        if (playing != self.m_heardPlaying)
        {
            self.m_heardPlaying = playing;
            self.m_hostPlays = playing != 0;
        }
        const float tempo = AtomicLoad(in->tempo, kRelaxed);
        if (tempo != self.m_heardTempo)
        {
            self.m_heardTempo = tempo;
            // At the same rate and ticks per beat a tick lasts inversely as long as the beat.
            const float had = self.m_tempo.load(std::memory_order_relaxed);
            const double spt = self.m_samplesPerTick.load(std::memory_order_relaxed) * double(had) / double(tempo);
            if (tempo > 0.0f && std::isfinite(tempo) && spt > 0.0 && std::isfinite(spt))
            {
                self.m_samplesPerTick.store(spt, std::memory_order_relaxed);
                self.m_tempo.store(tempo, std::memory_order_relaxed);
            }
        }
        // The host plays: its clock reaches the components, as after the notice's recompile.
        if (self.m_hostPlays) return;
    }
    Zove::EventStream& clock = *self.m_clock;
    clock.OnClear();
    const auto& real = static_cast<const Zove::EventStream&>(*info.inputs[list.clockInput]);
    for (u32 i = 0; i < real.GetCount(); ++i)
    {
        const Zove::Event& event = real.Get(i);
        // A real clock is running: this block keeps its own inputs.
        if (event.type == Zove::kEventClock) return;
        clock.Insert(event);
    }
    const double step = Zove::TickStep(self.m_samplesPerTick.load(std::memory_order_relaxed));
    const float tempo = self.m_tempo.load(std::memory_order_relaxed);
    while (self.m_tickPhase < info.frames)
    {
        Zove::ClockEvent tick(static_cast<Strova::u16>(self.m_tickPhase), tempo, self.m_tick++);
        tick.key = kEmulator.value;
        clock.Insert(tick);
        self.m_tickPhase += step;
    }
    self.m_tickPhase -= info.frames;
    for (u32 i = 0; i < n; ++i)
        list.inputs[i] = info.inputs[i];
    list.inputs[list.clockInput] = &clock;
    info.inputs = list.inputs.GetData();
}

Zove::Component* Detail::CreateEmulatedClock(Zove::Core::Access& access)
{
    return new (*Strova::Detail::kStandardAllocator) EmulatedClock(access);
}
} // namespace Tessaline::Engine
