/*
 * Brings a module's input and output pin lists to wanted counts by creating and dropping pins one
 * at a time. AllocatePins reads the present counts with GetIO and passes each to a helper that
 * makes up the difference, working on event pins at the front of a list and stereo pins at its
 * end. The lists themselves are the only state, so each step sees what the one before it changed.
 */
#include "engine/groups/pins.h"

#include "engine/utilities.h"
#include "zove/event_stream.h"

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::u8;

namespace
{
using Strova::Detail::Heap;
Zove::Core::Pin::PinList& ListOf(Zove::Core::Access& access, bool input)
{
    return input ? access.module->GetInputs() : access.module->GetOutputs();
}

// SetIndex moves each new pin to position 0, ahead of the stereo pins. The given count must be the
// true number of event pins: with 3 passed and 1 wanted, two pins leave from the front whatever
// their class.
void SetEventPins(Zove::Core::Access& access, bool input, u32 have, u32 want)
{
    Zove::Core::Pin::PinList& list = ListOf(access, input);
    for (; have < want; ++have)
        SetNumPins::Create::EventPin(access, input).SetIndex(access, 0);
    for (; have > want; --have)
        list.GetFirst()->Leave();
}

void SetAudioPins(Zove::Core::Access& access, bool input, u32 have, u32 want)
{
    Zove::Core::Pin::PinList& list = ListOf(access, input);
    for (; have < want; ++have)
        SetNumPins::Create::AudioPin(access, input);
    for (; have > want; --have)
        list.GetLast()->Leave();
}
} // namespace

// Counts of 1, 2, 3 and 4 pack to 0x04030201. Each is widened to 32 bits before its shift, so the
// fourth keeps its top bit.
u32 PackPinCounts(const PinCounts& c)
{
    return u32(c.Get<0>()) | u32(c.Get<1>()) << 8 | u32(c.Get<2>()) << 16 | u32(c.Get<3>()) << 24;
}

PinCounts UnpackPinCounts(u32 w) { return {u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24)}; }

bool operator==(const PinCounts& a, const PinCounts& b) { return PackPinCounts(a) == PackPinCounts(b); }

PinCounts AllocatePins(Zove::Core::Access& access, const PinCounts& counts)
{
    const PinCounts now = GetIO(*access.module);
    if (now == counts) return now;
    SetEventPins(access, true, now.Get<0>(), counts.Get<0>());
    SetEventPins(access, false, now.Get<1>(), counts.Get<1>());
    SetAudioPins(access, true, now.Get<2>(), counts.Get<2>());
    SetAudioPins(access, false, now.Get<3>(), counts.Get<3>());
    // Counted again, so the caller gets what the lists hold rather than an echo of the request.
    return GetIO(*access.module);
}

Zove::Core::Pin& SetNumPins::Create::AudioPin(Zove::Core::Access& access, bool input)
{
    return *new (Heap()) Zove::PinOf<Zove::StereoStream>(access, input);
}

Zove::Core::Pin& SetNumPins::Create::EventPin(Zove::Core::Access& access, bool input)
{
    return *new (Heap()) Zove::PinOf<Zove::EventStream>(access, input);
}

SetNumPins::SetNumPins(Zove::Core::Access& access, bool input, const Strova::ObjectClass& streamClass, u32 count)
{
    Zove::Core::Pin::PinList& list = ListOf(access, input);
    u32 same = 0;
    for (const Zove::Core::Pin& pin : list)
    {
        if (pin.GetStreamClass().record != &streamClass) break;
        ++same;
    }
    while (list.GetCount() > count)
        list.GetLast()->Leave();
    const bool stereo = &streamClass == &Zove::StereoStream::kObjectType;
    // With 5 stereo pins and a count of 3, two have left by now, the number of matches drops from
    // 5 to 3 and the loop adds none.
    if (same > list.GetCount()) same = list.GetCount();
    for (; same < count; ++same)
        stereo ? Create::AudioPin(access, input) : Create::EventPin(access, input);
}

Zove::Core::Pin* GetPinAt(Zove::Core::Pin::PinList& list, u32 index)
{
    // An index at or past the end runs off the last pin and gives null, as an empty list does.
    Zove::Core::Pin* pin = list.GetFirst();
    for (u32 i = 0; pin && i < index; ++i)
        pin = pin->GetNext();
    return pin;
}

void ClearPins(Zove::Core::Access& access, bool input)
{
    Zove::Core::Pin::PinList& list = ListOf(access, input);
    while (Zove::Core::Pin* pin = list.GetLast())
        pin->Leave();
}
} // namespace Tessaline::Engine
