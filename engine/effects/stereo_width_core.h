#pragma once
#include "strova/core/types.h"

namespace Tessaline::Engine
{
// Narrows a stereo signal towards mono (c = 1 - Width; L' = (mid - A) c + A) and swaps the
// channels. The narrowing amount is smoothed once per four frames while it moves. Real-time
// safe.
class StereoWidthCore
{
public:
    float tolerance = 0.0001f;
    float timeMs = 50.0f;
    float coefficient = 0.0f;
    float target = 0.0f; // 1 - Width
    float current = 0.0f;
    Strova::u8 swap = 0;
    Strova::u32 phase = 0; // frames of the current step already processed

    void SetSampleRate(float rate);
    void SetParameters(bool swapChannels, float width)
    {
        swap = swapChannels ? 1 : 0;
        target = 1.0f - width;
    }
    // Smoothing form: steps once per four frames of the stream (a step begun in one call runs on
    // into the next).
    // Returns whether the amount still moves (the smoothing form is needed next block).
    bool ProcessMoving(Strova::u32 frames, const float* inL, const float* inR, float* outL, float* outR);
    // Settled form: every frame at the stored amount.
    void ProcessSettled(Strova::u32 frames, const float* inL, const float* inR, float* outL, float* outR);
};
} // namespace Tessaline::Engine
