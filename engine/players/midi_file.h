#pragma once
#include "strova/core/array.h"
#include "strova/core/sequence.h"

namespace Tessaline
{
// Events by tick; each word is one message, low byte first: status, first data byte, second
// data byte, and (for the writer) the message length in bytes.
using MidiSequence = Strova::Sequence<unsigned int, Strova::Array<unsigned int>>;

inline constexpr wchar_t kMid[] = L"mid";

// A format-0 file of one track at the given ticks per quarter note. Every event carries its
// own status byte; a gap longer than one delta time holds is bridged by empty text events.
Strova::Array<Strova::u8> PackMidiFile(unsigned int ticksPerBeat, const MidiSequence& sequence);

// The header the reader takes: "MThd" and a division other than 0, in 16 bytes at least.
bool IsMidiFile(Strova::ArrayViewOfType<const unsigned char> file);

// One sequence per track and channel that holds events, by track then channel, with ticks
// rescaled to the resolution wanted. System-exclusive and meta events are passed over. Reading
// stops at a broken chunk, keeping what was read; anything that is not a standard MIDI file
// gives nothing.
Strova::Array<MidiSequence> UnpackMidiFile(Strova::ArrayViewOfType<const unsigned char> file,
                                           unsigned int ticksPerBeat);
} // namespace Tessaline
