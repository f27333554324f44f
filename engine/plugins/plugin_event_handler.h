#pragma once
#include "zove/event.h"
#include "zove/event_stream.h"

namespace Tessaline::Engine
{
// The event walk the plug-in adapters share: it reads the block's input events, keeps the set
// of sounding notes (released when the input pin is connected to another stream) and hands
// each event to the adapter's handler operations. Clock events are passed on to the output.
// Thread: audio thread.
class PluginEventHandler
{
public:
    virtual void OnClockEvent(const Zove::ClockEvent& event) = 0;
    virtual void OnTrigger(const Zove::ControlEvent& event) = 0;
    virtual void OnRelease(const Zove::ControlEvent& event) = 0;
    virtual void OnAfterTouch(const Zove::ControlEvent& event) = 0;
    virtual void OnController(const Zove::ControlEvent& event) = 0;
    virtual void OnProgramChange(const Zove::ControlEvent& event) = 0;

    // Every event of the input to the handler; with kOut the output is cleared first and gets
    // the clock events.
    template <bool kOut> Zove::EventStream* Process();
    // Only the transport: the block's first clock event to OnClockEvent; with kOut every clock
    // event to the cleared output.
    template <bool kOut> void ProcessTransport();

    Zove::EventStream* input = nullptr;
    Zove::EventStream* output = nullptr;
    Strova::u32 inputUid = 0;
    // Notes that got a trigger and no release, with the trigger's id.
    Zove::KeyboardState<Strova::u16> sounding;
    // Notes the plug-in switched on, with the id they went out with.
    Zove::KeyboardState<Strova::u16> outputNotes;

protected:
    ~PluginEventHandler() = default;
};

// The stream clear of an event output: count, last time and bytes to 0.
void ClearEvents(Zove::EventStream& stream);
} // namespace Tessaline::Engine
