/*
 * Pure functions of their arguments, which the view calls with numbers read from the deck, the
 * sample and its own fields.
 */
#include "app/module_views/audio_deck/audio_deck_rules.h"

#include "strova/core/convert.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::AudioDeckRules
{
// A peak of 0 makes the logarithm minus infinity, which the clamp turns into 0; a peak of 1 gives
// 40/52, about 0.77.
float MeterFill(float peak) { return std::clamp((20.0f * std::log10(peak) + 40.0f) / 52.0f, 0.0f, 1.0f); }

float DecibelsToAmplitude(float decibels) { return std::exp2(decibels * 0.16609839f); }

Strova::u32 PatternWidth(const PatternTiming& t)
{
    const double len = std::max(double(t.beats), 1.0);
    double b = len;
    // With both flags set b stays len, so the width is the region itself; otherwise 48000 frames
    // at 48000 Hz and tempo 2 are 2 beats, and a 4-beat pattern is 96000 frames wide.
    if (!(t.drenn && t.sync))
    {
        b = t.sampleRate > 0.0 ? t.regionFrames / t.sampleRate * t.tempo : 0.0;
        if (t.drenn) b /= t.speed;
    }
    if (!(std::isfinite(b) && b > 0.0)) return 0;
    const double width = len * t.regionFrames / b;
    return width >= 0.0 && width < 4294967296.0 ? Strova::u32(width) : 0;
}

Strova::Array<wchar_t> BeatLabel(float position, float framesPerBeat)
{
    const Strova::s64 u = Strova::s64(framesPerBeat);
    if (u == 0) return {};
    const Strova::s64 b = Strova::s64(position) / u;
    const Strova::s64 bar = b / 4 + 1;
    // The added 4 keeps the beat in 1..4 when b is negative.
    const Strova::s64 beat = ((b % 4) + 4) % 4 + 1;
    Strova::Array<wchar_t> text;
    if (bar < 0) text.Push(L'-');
    text.Push(Strova::ToWString(Strova::u32(bar < 0 ? -bar : bar)).GetView());
    text.Push(L':');
    text.Push(Strova::ToWString(Strova::u32(beat)).GetView());
    return text;
}

Strova::u32 TimelineSongPosition(Strova::s64 x, Strova::u32 ppq, Strova::u32 songPosition)
{
    const Strova::s64 p = ppq ? Strova::s64(ppq) : 384;
    const Strova::s64 at = std::max<Strova::s64>(x, 0);
    return Strova::u32(at - at % p + Strova::s64(songPosition) % p);
}

Strova::u32 StoredLoopLength(Strova::u32 length, Strova::u32 frames) { return length == frames ? 0 : length; }
} // namespace Tessaline::AudioDeckRules
