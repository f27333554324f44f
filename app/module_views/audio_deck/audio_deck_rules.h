#pragma once
// The audio deck editor's arithmetic apart from widgets: the meter fill, gain in decibels as
// the stored amplitude, the pattern's width in frames and its beat grid's labels, and the loop
// length the sample info keeps.
#include "strova/core/array.h"
#include "strova/core/types.h"

namespace Tessaline::AudioDeckRules
{
// A peak on the meter's -40 dB .. +12 dB scale, 0..1.
float MeterFill(float peak);
// 2^(dB x 0.16609839).
float DecibelsToAmplitude(float decibels);

struct PatternTiming
{
    bool drenn = false;
    bool sync = false;
    float beats = 1.0f;        // the pattern's length in beats
    double sampleRate = 0.0;   // R; 0 without a sample
    double regionFrames = 0.0; // L
    double tempo = 0.0;        // the transport's beats per second
    double speed = 1.0;
};
// The pattern's length in frames; 0 when its beat length in seconds of tempo is not a finite
// positive number (no sample, or a tempo of 0).
Strova::u32 PatternWidth(const PatternTiming& timing);
// "bar:beat" of a grid position at u frames a beat (four beats a bar); empty when u is 0.
Strova::Array<wchar_t> BeatLabel(float position, float framesPerBeat);
// The song position a click at x (ticks along the timeline) moves to: the start of x's step of
// ppq ticks plus the song position's phase within its step. A ppq of 0 counts as 384.
Strova::u32 TimelineSongPosition(Strova::s64 x, Strova::u32 ppq, Strova::u32 songPosition);
// The loop length kept in the sample info: 0 when the region is the whole sample.
Strova::u32 StoredLoopLength(Strova::u32 length, Strova::u32 frames);
} // namespace Tessaline::AudioDeckRules
