#pragma once
#include "strova/core/reference.h"
#include "zove/param.h"

namespace Tessaline::Engine
{
using WText = Zove::Param::WText;

// A normalised value from outside (a host, a script, a typed text) held to 0..1, NaN as 0, so
// that no parameter leaves its range.
inline float HoldToUnit(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

// Parameter kinds many engine modules share; the caller holds the result.
Strova::Reference<Zove::Param::Properties, false> CreatePitchParam(float range);
Strova::Reference<Zove::Param::Properties, false> CreateGainParam2(Strova::ArrayViewOfType<const wchar_t> name, float def);
Strova::Reference<Zove::Param::Properties, false> CreateSpeedParam();
// A gain whose factor is (1.4124 v)^2, the mixer's: its texts are that factor's decibels.
Strova::Reference<Zove::Param::Properties, false> CreateSquaredGainParam(Strova::ArrayViewOfType<const wchar_t> name, float def);

// A gain normal (the curve of AmplitudeToNormal) as decibels, and back. "-inf dB" reads as
// silence; a typed level is held to the range 0..1.
void VolumeToString(DSP::Integral32 value, WText& text);
DSP::Integral32 StringToVolume(const WText& text);
// The same for the squared gain; a typed level is held to the range 0..1.
void SquaredGainToString(DSP::Integral32 value, WText& text);
DSP::Integral32 StringToSquaredGain(const WText& text);

WText MillisecondsToString(float ms);
float StringToMilliseconds(const WText& text);

WText FrequencyToString(float hz, bool withUnit);
float StringToFrequency(const WText& text);
// Semitones above the note 9 below 440 Hz, less the offset, in units of the range.
float StringToNormalisedFrequency(const WText& text, float offset, float range);

// Speed normal 0..1: 0.5 is 100 %, 1 is 1600 %, 0 is 6.25 %.
void SpeedToString(DSP::Integral32 value, WText& text);
} // namespace Tessaline::Engine
