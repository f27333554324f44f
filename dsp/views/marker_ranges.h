#pragma once
// The edits a marker drag makes to a trim or loop range (start, length), snapped to the zero
// crossings of the sample's first channel within a radius. Every result stays inside the
// bounds and is at least one frame long.
#include "dsp/sample.h"
#include "strova/core/tuple.h"

namespace DSP::Detail
{
using FrameRange = Strova::Tuple<double, double>;

// The start follows the drag, the end stays.
FrameRange SetTrimStart(const Sample& sample, const FrameRange& bounds, const FrameRange& pressed, int snap,
                        double distance);
// The end follows the drag, the start stays.
FrameRange SetTrimLength(const Sample& sample, const FrameRange& bounds, const FrameRange& pressed, int snap,
                         double distance);
// Both ends follow the drag, each snapped on its own.
FrameRange MoveRange(const Sample& sample, const FrameRange& bounds, const FrameRange& pressed, int snap,
                     double distance);
} // namespace DSP::Detail
