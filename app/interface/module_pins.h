/*
 * Packs four pin counts into one 32-bit value and back, so that entries can be compared and stored
 * as a single number.
 */
#pragma once
#include "strova/core/types.h"

#include <cstring>

namespace Tessaline
{
// The pin counts of a module database entry: four unsigned bytes, ordered (and stored) as one
// little-endian signed 32-bit value.
// Reached as ModuleDatabase::Pins where the module database is declared.
struct ModulePins
{
    Strova::u8 eventIn = 0;
    Strova::u8 eventOut = 0;
    Strova::u8 audioIn = 0;
    Strova::u8 audioOut = 0;

    static ModulePins Make(Strova::u8 eventIn, Strova::u8 eventOut, Strova::u8 audioIn, Strova::u8 audioOut)
    {
        ModulePins pins;
        pins.eventIn = eventIn;
        pins.eventOut = eventOut;
        pins.audioIn = audioIn;
        pins.audioOut = audioOut;
        return pins;
    }
    // The value becomes unsigned before it is shifted, so no sign bits are drawn in: -1 gives 255
    // in all four counts.
    static ModulePins FromValue(Strova::s32 value)
    {
        ModulePins pins;
        const auto word = static_cast<Strova::u32>(value);
        pins.eventIn = Strova::u8(word);
        pins.eventOut = Strova::u8(word >> 8);
        pins.audioIn = Strova::u8(word >> 16);
        pins.audioOut = Strova::u8(word >> 24);
        return pins;
    }
    // Make(1, 0, 0, 2) gives 0x02000001, or 33554433. From 128 audio outputs up the sign bit is
    // set, so such an entry sorts before all those with fewer.
    Strova::s32 GetValue() const
    {
        const Strova::u32 word = Strova::u32(eventIn) | Strova::u32(eventOut) << 8 | Strova::u32(audioIn) << 16 |
                                 Strova::u32(audioOut) << 24;
        return static_cast<Strova::s32>(word);
    }
    // Follows the byte order of the value; an index of 3 or more gives audioOut.
    Strova::u8 operator[](unsigned i) const { return i == 0 ? eventIn : i == 1 ? eventOut : i == 2 ? audioIn : audioOut; }
    friend bool operator==(const ModulePins& a, const ModulePins& b) { return a.GetValue() == b.GetValue(); }
    friend bool operator<(const ModulePins& a, const ModulePins& b) { return a.GetValue() < b.GetValue(); }
};
static_assert(sizeof(ModulePins) == 4, "the entry's pin counts are one 32-bit word");
} // namespace Tessaline
