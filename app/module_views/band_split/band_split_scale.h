#pragma once
// The band split display's logarithmic frequency axis (50 Hz at the left edge, 22 kHz at the
// right), its grid, and which crossover the pointer is over.
#include "strova/core/array.h"
#include "strova/core/types.h"

namespace Tessaline::BandSplitScale
{
inline constexpr float kGrid[9] = {50.0f, 100.0f, 200.0f, 400.0f, 750.0f, 1500.0f, 3000.0f, 6000.0f, 12000.0f};
inline constexpr const wchar_t* kSlopes[2] = {L"6db", L"12db"};
// Points either side of the pointer that still grab a crossover.
inline constexpr float kGrabReach = 8.0f;

float MinLog();
float MaxLog();
// The point column of a frequency on a display of that width.
float ToPosition(float hz, float width);
// The frequency at a point column, through the table-based exp2.
float ToFrequency(float x, float width);
// The first crossover (lowest first) within reach of the column, or -1.
Strova::s32 HoveredCrossover(const float* frequencies, Strova::u32 count, float x, float width);
} // namespace Tessaline::BandSplitScale
