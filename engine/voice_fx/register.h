#pragma once
#include "engine/registrations.h"
#include "zove/voice_fx.h"

namespace Tessaline::Engine
{
// Appends the fourteen voice-effect types, in their fixed order, to the map. Main thread,
// while a sampler core sets up, before any processor exists.
void RegisterVoiceFX(Zove::VoiceFX::Map& map);

namespace VoiceFX
{
using Properties = Strova::Reference<Zove::Param::Properties, false>;
using WView = Zove::VoiceFX::WView;

// A 0 .. 1 parameter over the notes lo .. hi (lo may lie above hi), shown as the note's
// frequency; replaces the description in the entry.
void RegisterFrequencyParam(Properties& entry, WView name, float def, float lo, float hi);
// The text of a value: 440 Hz x 2^((note - 69) / 12) for the note lo + (hi - lo) x value.
void DisplayNormalisedFrequency(float value, Zove::Param::WText& text, float lo, float hi);
} // namespace VoiceFX
} // namespace Tessaline::Engine
