#pragma once
#include "engine/voice_fx/common.h"

namespace Tessaline::Engine::VoiceFX
{
// An envelope-following compressor ("Compress", not modulated) into a drive and a parabolic
// soft clipper ("Drive").
struct Shape
{
    explicit Shape(float sampleRate);

    // A new voice starts from a mid gain rather than from silence.
    void InitVoice(u32 lane);
    void Update(const V4& key, const float* params, const V4* mods);
    void ProcessMono(V4* x, u32 count);
    void ProcessStereo(StereoV4* x, u32 count);

    F4 compress;
    F4 K = F4(1.0f); // level scale
    F4 release;      // per frame: 40 dB in 2.5 ms
    F4 smoothing;    // of the gain: 99 % in 3 ms
    F4 envelope;
    F4 targetGain;
    F4 gain;
    F4 drive = F4(1.0f);
    F4 dry = F4(1.0f);
    F4 wet = F4(0.0f);
    float sampleRate;
    float releaseTime = 0.0025f;
    float smoothingTime = 0.003f;

private:
    // The compressor's smoothed gain for an envelope input.
    F4 Gain(F4 level);
};
} // namespace Tessaline::Engine::VoiceFX
