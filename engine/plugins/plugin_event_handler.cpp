/*
 * Turns the events waiting on an input stream into calls on the plug-in's handlers, in stream
 * order. Process handles notes, controllers and clocks and keeps a record of the notes left
 * sounding, which it needs when the pin's source changes; ProcessTransport handles clocks alone.
 * With kOut set, both first empty the output stream and then copy clock events into it, and
 * nothing else.
 */
#include "engine/plugins/plugin_event_handler.h"

namespace Tessaline::Engine
{
using Strova::u32;

// The qualified call runs EventStream's own OnClear, never an override.
void ClearEvents(Zove::EventStream& stream) { stream.EventStream::OnClear(); }

template <bool kOut> Zove::EventStream* PluginEventHandler::Process()
{
    if constexpr (kOut) ClearEvents(*output);
    Zove::EventStream& in = *input;
    if (in.GetUID() != inputUid)
    {
        // Another stream feeds the pin: what it switched on would never be switched off.
        inputUid = in.GetUID();
        // Each choke carries the note id stored at its note-on, so this must run before the held
        // bits are cleared.
        for (u32 note = 0; note < 128; ++note)
            if (sounding.IsHeld(note))
                OnRelease(Zove::ControlEvent(Zove::kEventChoke, 0, sounding.values[note], Strova::u16(note), 0.0f));
        sounding.held[0] = sounding.held[1] = 0;
        ++sounding.changes;
    }
    bool clocked = false;
    const u32 count = in.GetCount();
    for (u32 i = 0; i < count; ++i)
    {
        const Zove::Event& event = in.Get(i);
        switch (event.type)
        {
        case Zove::kEventClock:
            // Only the first clock reaches the handler: three clocks in the stream give one
            // OnClockEvent but, with kOut, three inserted events.
            if (!clocked) OnClockEvent(static_cast<const Zove::ClockEvent&>(event));
            clocked = true;
            if constexpr (kOut) output->Insert(event);
            break;
        case Zove::kEventNoteOn:
        {
            const auto& e = static_cast<const Zove::ControlEvent&>(event);
            OnTrigger(e);
            // Numbers from 128 up still trigger but are not recorded, so a change of stream sends
            // them no choke.
            if (e.number < 128) sounding.Hold(e.number, e.noteId);
            ++sounding.changes;
            break;
        }
        case Zove::kEventNoteAftertouch:
            OnAfterTouch(static_cast<const Zove::ControlEvent&>(event));
            break;
        case Zove::kEventNoteOff:
        case Zove::kEventChoke:
        {
            const auto& e = static_cast<const Zove::ControlEvent&>(event);
            OnRelease(e);
            if (e.number < 128) sounding.Release(e.number);
            ++sounding.changes;
            break;
        }
        case Zove::kEventController:
            OnController(static_cast<const Zove::ControlEvent&>(event));
            break;
        case Zove::kEventProgramChange:
            OnProgramChange(static_cast<const Zove::ControlEvent&>(event));
            break;
        default:
            break;
        }
    }
    return output;
}

// Leaves inputUid and the held notes alone, so a changed stream is still noticed by the next
// Process.
template <bool kOut> void PluginEventHandler::ProcessTransport()
{
    if constexpr (kOut) ClearEvents(*output);
    Zove::EventStream& in = *input;
    bool clocked = false;
    const u32 count = in.GetCount();
    for (u32 i = 0; i < count; ++i)
    {
        const Zove::Event& event = in.Get(i);
        if (event.type != Zove::kEventClock) continue;
        if (!clocked) OnClockEvent(static_cast<const Zove::ClockEvent&>(event));
        clocked = true;
        if constexpr (kOut) output->Insert(event);
    }
}

// The template bodies live here, so other sources link to these instantiations.
template Zove::EventStream* PluginEventHandler::Process<false>();
template Zove::EventStream* PluginEventHandler::Process<true>();
template void PluginEventHandler::ProcessTransport<false>();
template void PluginEventHandler::ProcessTransport<true>();
} // namespace Tessaline::Engine
