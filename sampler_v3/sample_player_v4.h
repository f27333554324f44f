#pragma once
#include "strova/data/type_v4.h"

namespace DSP
{
// The four-lane sample reader. The standard voice block keeps this state in its own lanes;
// engines that read with readers of their own (the granular engine's grains) hold these.
struct alignas(16) SamplePlayerV4
{
    // 16 silent floats: a parked lane points 16 bytes in, so reads at frames -1 to 3 give 0.
    static const float st_null[16];

    float rateReciprocal = 1.0f;
    const float* dataLeft[4];
    const float* dataRight[4];
    float rate[4] = {1, 1, 1, 1};
    Strova::u8 reverse[4] = {0, 0, 0, 0};
    float lower[4] = {0, 0, 0, 0};
    float upper[4] = {1, 1, 1, 1};
    alignas(16) Strova::u32 forward[4] = {0, 0, 0, 0};
    double increment[4] = {0, 0, 0, 0};
    double position[4] = {0, 0, 0, 0};

    SamplePlayerV4() { Silence(); }
    // Every lane back to the silent state.
    void Silence()
    {
        for (Strova::u32 lane = 0; lane < 4; ++lane)
            SilenceLane(lane);
    }
    void SilenceLane(Strova::u32 lane)
    {
        dataLeft[lane] = st_null + 4;
        dataRight[lane] = st_null + 4;
        forward[lane] = 0;
        lower[lane] = 0.0f;
        upper[lane] = 1.0f;
        increment[lane] = 0.0;
        position[lane] = 0.0;
    }
};
} // namespace DSP
