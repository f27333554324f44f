#pragma once
#include "platform/midi/midi.h"

namespace Platform::Midi
{
// The ALSA sequencer: its subscribable ports are the sources and destinations, each
// client is a sequencer client of its own, and an input client's thread turns the events
// that reach its ports back into MIDI bytes.
Services& GetAlsaSequencer();
} // namespace Platform::Midi
