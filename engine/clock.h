#pragma once
#include "engine/module.h"
#include "strova/core/signal.h"
#include "zove/event_stream.h"

#include <atomic>

namespace Zove
{
class ExtIn;
}

namespace Tessaline::Engine
{
// Keeps a module's tempo-synchronised parts running while the transport is stopped: its
// components see an event input that carries the incoming events plus clock events at the
// current tempo. An optional component (component key "EmulatedClock", instance 5381) that
// saves nothing. Main thread, except the process function.
class EmulatedClock : public EngineComponent
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kKey{"EmulatedClock"};
    static constexpr Strova::Key kEmulator{"Emulator"};

    explicit EmulatedClock(Zove::Core::Access& access);
    ~EmulatedClock() override;

    void OnReset() override {}
    void OnDecode(Strova::u16, Strova::Data::Decoder&, bool) override {}
    Strova::u16 OnEncode(Strova::Data::Encoder&) const override { return 0; }

    WText GetClassName() const override { return WText(L"Emulated Clock"); }
    Strova::s32 GetPriority() const override { return -1; }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;

    // From the external input's transport notification.
    void OnTransport(bool playing, float tempo);
    // Hears the module's network variables: a new rate or tick resolution keeps the tempo.
    Strova::Object& operator()(Strova::Key key, Strova::Object& argument) override;
    static void OnProcess(ProcessInfo& info);

    double GetSamplesPerTick() const { return m_samplesPerTick.load(std::memory_order_relaxed); }
    // Audio-thread state, for tests between blocks.
    double GetTickPhase() const { return m_tickPhase; }
    Strova::u32 GetTickNumber() const { return m_tick; }
    const Zove::EventStream& GetClockStream() const { return *m_clock; }

private:
    void SetTempo(float tempo);

    Strova::SignalListener<bool, float> m_transport;
    Strova::Reference<Zove::EventStream, false> m_clock;
    Strova::u32 m_clockInput = 0;
    // Written on the main thread, read by the audio thread each block.
    std::atomic<double> m_samplesPerTick{0.0};
    std::atomic<float> m_tempo{0.0f};
    // The network's external input (null without one): a host that never runs the UI clock
    // never sends its transport notices, so each block reads its transport here as well.
    Zove::ExtIn* m_in = nullptr;
    // Audio thread only: the input's transport as last read, and whether its change says the
    // host plays.
    float m_heardTempo = 0.0f;
    Strova::u32 m_heardPlaying = 0;
    bool m_hostPlays = false;
    double m_tickPhase = 0.0;
    Strova::u32 m_tick = 0;
    bool m_playing = false;
};

namespace Detail
{
// The caller holds the new component.
Zove::Component* CreateEmulatedClock(Zove::Core::Access& access);
} // namespace Detail
} // namespace Tessaline::Engine
