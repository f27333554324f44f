#pragma once
#include "dsp/integral32.h"
#include "strova/core/array.h"

namespace Tessaline::Engine
{
// The noise gate's state: a stereo-linked envelope that opens (exponential and linear attack)
// while the louder channel exceeds the threshold and for the hold time after, then releases,
// blended with the dry signal by a smoothed mix. Process is real-time safe.
class GateCore
{
public:
    float sampleRate = 1.0f;
    float mixTolerance = 0.0001f;
    float mixTimeMs = 50.0f;
    float mixCoefficient = 0.0f;
    float mixTarget = 0.0f;
    float mixCurrent = 0.0f;
    float mixShape = 0.0f; // (2 - current) current
    Strova::u32 mixPhase = 0; // frames of the current mix step already processed
    float attackTimeMs = 1.0f;
    float exponentialShare = 0.0f;
    float linearAttackStep = 0.0f;
    float exponentialAttackCoefficient = 0.0f;
    float releaseTimeMs = 1.0f;
    float releaseCoefficient = 0.0f;
    float threshold = 1.0f;
    Strova::u32 holdLength = 0;
    Strova::u32 holdCounter = 0;
    float envelope = 0.0f;

    // Mix, attack and release coefficients for the rate from the stored times.
    void SetSampleRate(float rate);
    // The parameters' values, each 0..1: threshold, attack, hold, release, mix.
    void SetParameters(float thrshld, float attack, float hold, float release, float mix);
    void Process(Strova::u32 frames, const float* inL, const float* inR, float* outL, float* outR);

    // Texts: the threshold in dB, and times as top and base map them.
    static void ThresholdToString(DSP::Integral32 value, Strova::Array<wchar_t>& text);
    static DSP::Integral32 StringToThreshold(const Strova::Array<wchar_t>& text);
    static void DisplayTime(float v, float base, float top, Strova::Array<wchar_t>& text);
    static float StringToTime(const Strova::Array<wchar_t>& text, float base, float top);

    static constexpr float kTimeBase = 2.5f;
    static constexpr float kAttackTop = 250.0f, kHoldTop = 500.0f;
    // The release runs from 15 to 1000 ms, and its text says so.
    static constexpr float kReleaseBase = 15.0f, kReleaseTop = 1000.0f;

private:
    void UpdateAttack();
    void UpdateRelease();
};
} // namespace Tessaline::Engine
