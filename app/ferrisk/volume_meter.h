#pragma once
// The granular editor's level meter: two channel bars in decibels over the last 60 dB, their
// over lights, and the pointer at the master level, laid out in pixels of the volume control.
// The decibels come from a fast logarithm, as the meter redraws on every clock tick.
#include "strova/core/types.h"

namespace Ferrisk
{
struct Meter;

// Its colours are Graphics::kDisplayBackground, kIndicator and kShadow (graphics.h).
// 20 log10(level) as 6.0206 log2(level), log2(2^e (1 + m)) ~ e + m (1.34625 - 0.346247 m).
// Levels at or below 0 (and NaN) are silence.
float FastDecibels(float level);
// The bar of a level over a track of the width: -60 dB and below nothing, 0 dB and above all
// of it, whole pixels to the nearest.
Strova::u32 MeterLength(float level, Strova::u32 width);

// Where the meter draws, for a volume control of the width and its value's place in its range.
struct MeterLayout
{
    struct Channel
    {
        float y;
        Strova::u32 length; // the level bar over the background track
        bool over;          // the light at x = width - 4 shows the indicator colour
    };
    float trackWidth; // W = control width - 6; every bar and track is 4 high
    float overX;
    Channel channels[2];
    float pointerX; // the pointer's shadow sits at (x + 1, 1), the pointer at (x, 0)
};
MeterLayout LayOutMeter(float controlWidth, float value, float minimum, float maximum, const float (&levels)[2],
                        const float (&overs)[2]);
} // namespace Ferrisk
