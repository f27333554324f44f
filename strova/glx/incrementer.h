#pragma once
#include "strova/core/types.h"

namespace Strova::RAZ::Detail
{
// One axis of a relative drag: a whole range of pointer travel moves the value from minimum
// to maximum. The offset is the displacement since the press, as drag messages carry it.
struct Incrementer
{
    float range = 1.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float value = 0.0f;
    float lastOffset = 0.0f;

    // Fine mode travels the range times thirty for the same change.
    float Step(float offset, bool fine)
    {
        const float travel = fine ? range * 30.0f : range;
        value += (offset - lastOffset) * (maximum - minimum) / travel;
        if (value < minimum) value = minimum;
        if (value > maximum) value = maximum;
        lastOffset = offset;
        return value;
    }
};
} // namespace Strova::RAZ::Detail
