#pragma once
#include "strova/data/type_v4.h"

namespace DSP
{
// log2(0.01), formed as log2(e) x ln(0.01) so every user rounds it alike.
inline constexpr float kLog2OneHundredth = 1.44269504f * -4.6051702f;

// Four parameters gliding at once, one per lane: a step moves `current` the share `coefficient`
// of the way to `target`, once per group of four frames. `current` is never snapped to `target`.
struct ParamGlide
{
    using F4 = Strova::Vec::F4;

    F4 rate = F4(1.0f); // steps per second
    F4 threshold;
    F4 timeMs;
    F4 coefficient;
    F4 target;
    F4 current;

    ParamGlide() = default;
    ParamGlide(F4 laneThreshold, F4 laneTimeMs) : threshold(laneThreshold), timeMs(laneTimeMs) {}

    // rate = steps per second; after timeMs a step has covered 99 % of the way.
    void SetRate(F4 stepsPerSecond)
    {
        rate = stepsPerSecond;
        const F4 steps = Strova::Vec::Max(rate * timeMs * F4(0.001f), F4(1.0f));
        coefficient = F4(1.0f) - Strova::Vec::Exp2(F4(kLog2OneHundredth) / steps);
    }
    void SetSampleRate(float sampleRate) { SetRate(F4(sampleRate * 0.25f)); }

    void Step() { current += (target - current) * coefficient; }
    // True while some lane is further from its target than its threshold.
    bool IsMoving() const { return (Strova::Vec::Abs(target - current) > threshold).Mask() != 0; }
};
} // namespace DSP
