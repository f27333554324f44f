#pragma once
#include "strova/core/tuple.h"
#include "zove/core_module.h"

namespace Tessaline::Engine
{
// Pin counts, always in this order: event inputs, event outputs, audio inputs, audio outputs.
using PinCounts = Strova::Tuple<Strova::u8, Strova::u8, Strova::u8, Strova::u8>;

// The counts packed in a word, the first in the lowest byte (the stored form).
Strova::u32 PackPinCounts(const PinCounts& counts);
PinCounts UnpackPinCounts(Strova::u32 word);
bool operator==(const PinCounts& a, const PinCounts& b);

// These change the access module's pins without undo records: the caller brings the
// transaction. Main thread, under the network's edit access.

// Event pins are kept at the front of each list and stereo pins at its end: missing event
// pins go in front, surplus ones leave from the front; stereo pins join and leave at the
// end. Returns the counts that now hold.
PinCounts AllocatePins(Zove::Core::Access& access, const PinCounts& counts);

// For a list of one stream class (stereo or event): leaves `count` pins, removing from the
// end and appending new ones.
struct SetNumPins
{
    struct Create
    {
        static Zove::Core::Pin& AudioPin(Zove::Core::Access& access, bool input);
        static Zove::Core::Pin& EventPin(Zove::Core::Access& access, bool input);
    };
    SetNumPins(Zove::Core::Access& access, bool input, const Strova::ObjectClass& streamClass, Strova::u32 count);
};

// The pin at that position of the list, or null.
Zove::Core::Pin* GetPinAt(Zove::Core::Pin::PinList& list, Strova::u32 index);

// Releases every pin of the list, last first.
void ClearPins(Zove::Core::Access& access, bool input);
} // namespace Tessaline::Engine
