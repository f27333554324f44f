#pragma once
#include "engine/effects/scope_core.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"

namespace Tessaline::Engine
{
// Passes stereo audio through unchanged and keeps the peak columns its view draws. Runs even
// with nothing connected to its output. Main thread, apart from the process routine; the view
// reads the core's rings and counter without a lock.
class Scope : public FxBase
{
public:
    static inline const Class& kClass = kScopeClass;
    static constexpr Strova::Key kWindowSizeKey{"WindowSize"};
    struct Private;

    explicit Scope(Zove::Core::Network& network);

    // Seconds across the 1024 columns, kept in the module's property set; the rings restart.
    // A window that is not positive and finite is not used.
    void SetWindowSize(float seconds);

    void OnReset() override { scope.windowSize = 8.0f; }
    void OnRestore(Strova::ArrayViewOfType<const Strova::u8> state) override { scope.Restore(state); }
    Strova::Array<Strova::u8> OnStore() const override { return scope.Store(); }
    void OnSetSampleRate(float rate) override { scope.SetSampleRate(rate); }
    // Only the current chunk version is read; others restore nothing.
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;

    ScopeCore scope;
};

// Passes events through unchanged and keeps the last 32 that are neither null nor clock
// events. Main thread, apart from the process routine; the view reads the ring and counter.
class EventMonitor : public AbstractEventProcessor
{
public:
    static inline const Class& kClass = kEventMonitorClass;

    explicit EventMonitor(Zove::Core::Network& network);
    // Audio thread.
    static void OnProcess(iComponent::ProcessInfo& info);

    EventMonitorCore monitor;
};
} // namespace Tessaline::Engine
