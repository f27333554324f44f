#pragma once
#include "strova/core/key.h"
#include "zove/voice_fx.h"

namespace Tessaline::Engine
{
// The identifiers of the voice-effect types; slots store them in patches.
inline constexpr Strova::Key kFxShape{"Shape"};
inline constexpr Strova::Key kFxLP12{"LP"};
inline constexpr Strova::Key kFxBP12{"BP"};
inline constexpr Strova::Key kFxHP12{"HP"};
inline constexpr Strova::Key kFxNotch12{"Notch"};
inline constexpr Strova::Key kFxLP24{"LP24"};
inline constexpr Strova::Key kFxHP24{"HP24"};
inline constexpr Strova::Key kFxAM{"AM"};
inline constexpr Strova::Key kFxFM{"FM"};
// Stored values, not keys of the types' texts.
inline constexpr Strova::Key kFxFreqShifter{0x50e7b168u};
inline constexpr Strova::Key kFxSampleRate{0x7c8c7167u};
inline constexpr Strova::Key kFxBitDepth{0x7c830e68u};
inline constexpr Strova::Key kFxChorus{"Chorus"};
inline constexpr Strova::Key kFxStereoWidth{"StereoWidth"};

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
