#pragma once
#include "dsp/allpass.h"
#include "engine/voice_fx/common.h"

namespace Tessaline::Engine::VoiceFX
{
// Single-sideband shifting: two all-pass chains 90 degrees apart (a Hilbert pair) times a
// quadrature oscillator at "Frequency", blended with the input by "Depth".
struct FrequencyShifter
{
    static const F4 st_base; // -72 semitones
    static const F4 st_range; // 108 semitones
    static constexpr int kSections = 12;

    explicit FrequencyShifter(float sampleRate);

    // The chains run on from the lane's last voice, unless that voice left them infinite or NaN
    // (a float sample's point near the float range overflows them): then the lane starts from
    // silence, which it could never reach again by itself.
    void InitVoice(u32 lane);
    void Update(const V4& key, const float* params, const V4* mods);
    void ProcessMono(V4* x, u32 count);
    void ProcessStereo(StereoV4* x, u32 count);

    // Even corners form chain A, odd ones chain B.
    DSP::AllPass1P<F4> sections[kSections];
    F4 previous[2]; // the effect's previous input, left and right
    F4 frequency = F4(1.0f);
    F4 increment;
    F4 phase;
    F4 dry = F4(1.0f);
    F4 wet = F4(0.0f);
    float period;

private:
    F4 Shift(F4 x, int channel, F4 sine, F4 cosine);
};
} // namespace Tessaline::Engine::VoiceFX
