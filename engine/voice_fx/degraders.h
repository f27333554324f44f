#pragma once
#include "dsp/bitrate.h"
#include "dsp/samplerate.h"
#include "engine/voice_fx/common.h"

namespace Tessaline::Engine::VoiceFX
{
// Sample-and-hold at a lower rate: "Rate" from 44100 Hz down to about 99.5 Hz (following the
// voice's key with "KT"), blended by "Depth".
struct SampleRate
{
    SampleRate(float sampleRate, u32 options);

    void Bind(Callbacks& c, u32 options);
    void InitVoice(u32) {}
    template <bool kKeyTrack> void Update(const V4& key, const float* params, const V4* mods);
    void Mono(V4* x, u32 count);
    void Stereo(StereoV4* x, u32 count);

    float sampleRate;
    float rcpSampleRate;
    F4 holdRate = F4(440.0f);
    F4 gain = F4(0.0f); // lift of the held signal
    DSP::SampleRate<F4> hold;
    F4 held[2];
    F4 dry = F4(1.0f);
    F4 wet = F4(0.0f);
};

// Word-length reduction from 12 bits ("Bits" 0) to 1 bit, mixed by "Mix".
struct BitDepth
{
    explicit BitDepth(float) {}

    void Update(const V4& key, const float* params, const V4* mods);
    void ProcessMono(V4* x, u32 count);
    void ProcessStereo(StereoV4* x, u32 count);

    DSP::BitRate<F4> quantiser;
    F4 dry = F4(1.0f);
    F4 wet = F4(0.0f);
};
} // namespace Tessaline::Engine::VoiceFX
