#pragma once
#include "dsp/lane_delay.h"
#include "engine/voice_fx/common.h"

namespace Tessaline::Engine::VoiceFX
{
// Two modulated delay lines, one per channel, whose delays move in opposite directions under
// one slow oscillator ("Rate", optionally following the key with "KT") and sweep up to
// 200 ms ("Depth"). "W" gives the delayed signal alone instead of a blend. Stereo only.
struct Chorus
{
    Chorus(float sampleRate, u32 options);
    ~Chorus() = default;
    Chorus(const Chorus&) = delete;
    Chorus& operator=(const Chorus&) = delete;

    void Bind(Callbacks& c, u32 options);
    // The lane's oscillator restarts mid-swing, its lines empty, its delayed signal fades in.
    void InitVoice(u32 lane);
    template <bool kKeyTrack> void Update(const V4& key, const float* params, const V4* mods);
    template <bool kWet> void Stereo(StereoV4* x, u32 count);

    float samplesPerMs;
    F4 excursion;  // the swing the last Update asked for, in samples
    F4 smoothing;  // the swing covers 99 % of a change in 100 ms
    F4 targetExcursion;
    F4 currentExcursion;
    F4 period;
    F4 frequency = F4(1.0f);
    F4 increment;
    F4 phase;
    DSP::Delay::Master master; // before the lines, which it outlives
    DSP::LaneDelay left{master};
    DSP::LaneDelay right{master};
    F4 fadeStep;
    F4 fade; // the delayed signal's level, 0 .. 1, as its cube
};

// Narrows the image towards the mid signal by "Depth" (the width); options swap the channels
// ("SWP") and invert the left ("-L") or right ("-R") input. Stereo only; no parameter B.
struct StereoWidth
{
    StereoWidth(float, u32) {}

    void Bind(Callbacks& c, u32 options);
    void InitVoice(u32) {}
    void Update(const V4& key, const float* params, const V4* mods);
    template <bool kSwap, bool kInvertLeft, bool kInvertRight> void Stereo(StereoV4* x, u32 count);

    F4 a; // the weight of the mid signal, 1 - width
};
} // namespace Tessaline::Engine::VoiceFX
