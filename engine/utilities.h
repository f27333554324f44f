#pragma once
#include "strova/core/array.h"
#include "strova/core/tuple.h"
#include "zove/core_module.h"

namespace Tessaline::Engine
{
// Tempo and beats: sample rate in Hz, lengths in samples.
double BeatsToBpm(double sampleRate, double frames, double beats);
double BpmToBeats(double sampleRate, double frames, double bpm);
// The fewest of 4, 8, 16, ... beats that put the loop at 70.5 beats per minute or more.
double EstimateNumBeats(double sampleRate, double frames);

// The curve of gain controls: amplitude 0 is 0, amplitude 1 is about 0.75.
float AmplitudeToNormal(float amplitude);
float NormalToAmplitude(float normal);
// The decibels that region records carry between sample engines, on the product's curve
// (amplitude 0 is -inf dB), and back.
float AmplitudeToDecibels(float amplitude);
float DecibelsToAmplitude(float decibels);
// The gain controls' curve in those decibels, and back.
float NormalToDecibels(float normal);
float DecibelsToNormal(float decibels);

// Pin counts: event inputs, event outputs, other inputs, other outputs (each wrapping at 256).
Strova::Tuple<Strova::u8, Strova::u8, Strova::u8, Strova::u8> GetIO(const Zove::Core::Module& module);
// The input (or output) pins whose stream class is exactly the given one, in pin order.
Strova::Array<Zove::Core::Pin*> CollectPins(Zove::Core::Module& module, bool inputs, const Strova::ObjectClass& streamClass);
} // namespace Tessaline::Engine
