#pragma once
#include "dsp/diffusion.h"
#include "dsp/param_glide.h"

namespace DSP
{
// 440 Hz times the cubic 2^x of an octave offset.
inline float PitchToHz(float octaves) { return 440.0f * Strova::Vec::Exp2Cubic(octaves); }

// The synth reverb: per channel a tank of a low shelf, three modulated all-pass diffusers and a
// modulated main line whose decayed output feeds the next input, with glided parameters and a
// dry/wet mix. Left and right ride in lanes 0 and 1. Process is real-time safe; construction,
// SetSampleRate and destruction are not (they allocate or clear the eight lines).
class SynthVerb
{
public:
    using F4 = Strova::Vec::F4;

    // What differs between the users of the engine.
    struct Settings
    {
        float lfoHz = 1.0f;
        float lfoPhases[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Per lane: input gain, modulation depth, left and right base delay.
        float controlGlideMs[4] = {50.0f, 50.0f, 50.0f, 50.0f};
        float toneGlideMs = 50.0f; // shelf, dry and wet gains, decay gains
    };

    static constexpr Delay::BufferSize kLineSize = 32768;

    SynthVerb();
    explicit SynthVerb(const Settings& settings);
    ~SynthVerb();
    SynthVerb(const SynthVerb&) = delete;
    SynthVerb& operator=(const SynthVerb&) = delete;

    // framesPerGroup: frames between control updates (4). Clears the lines and the feedback and
    // maps the stored parameters for the rate; glided values, LFO phases and the write position
    // stay.
    void SetSampleRate(float sampleRate, float framesPerGroup);
    // Size, Time, Tone, Mix, each 0..1: stored and mapped to new targets; the values glide.
    void SetParameters(float size, float time, float tone, float mix);
    void Process(Strova::u32 frames, const float* inL, const float* inR, float* outL, float* outR);

    // Read access for the tests and the views.
    const ParamGlide& GetControlGlide() const { return m_control; }
    const ParamGlide& GetToneGlide() const { return m_tone; }
    // True while the mix glide or a decay gain is further from its target than its threshold.
    bool IsGliding() const;
    float GetDecayTime() const { return m_decayTime[0]; } // samples
    float GetShelfCutoff() const { return m_shelfCutoff[0]; }
    float GetDiffusion() const { return m_diffusers[0].g; }
    // True once every line, the feedback and the shelf hold zeros: silence fed in then gives
    // silence out without running the tank.
    bool IsResting() const { return m_quietFrames >= kLineSize; }

private:
    template <bool Gliding> void GroupUpdate();
    void Frames(Strova::u32 from, Strova::u32 to, const float* inL, const float* inR, float* outL,
                float* outR);
    void Map();
    // The shelf's coefficients from its cutoff and the rate; its memory follows them.
    void UpdateShelf();
    // Zeros in the eight lines, the all-pass outputs and the feedback.
    void ClearLines();
    // ClearLines and the shelf too: the tank from silence.
    void Silence();

    F4 m_ratios = F4(0.506f, 0.803f, 1.0f, 1.498f);
    F4 m_decayLevel = F4(-60.0f);
    float m_sampleRate = 1.0f;
    float m_size = 0.0f, m_time = 0.0f, m_toneParam = 0.0f, m_mix = 0.0f;
    F4 m_decayTime = F4(1.0f);
    ParamGlide m_control; // input gain, modulation depth, left and right base delay
    ParamGlide m_tone;    // shelf gain - 1, shelf normaliser, dry gain, wet gain
    F4 m_shelfGainMinusOne, m_shelfNorm, m_dry, m_wet;
    F4 m_decayTarget, m_decayGain;
    F4 m_inputGain;
    F4 m_piOverRate = F4(1.0f);
    F4 m_shelfCutoff = F4(1.0f);
    F4 m_shelfW, m_shelfRcpW1, m_shelfWm1, m_shelfZ;
    F4 m_lfoRate, m_lfoIncrement, m_lfoPhase;
    Delay::ReadPosition m_reads[8]; // left lines 1-3 and main, then the right ones
    Delay::Master m_master;
    Delay::DiffusionProcessor m_diffusers[6]; // left 1-3, right 1-3
    Delay::Processor<float> m_main[2];
    F4 m_feedback;
    // Frames in a row whose tank input, diffuser outputs and so every write were zero, up to
    // the line size: by then every line holds zeros.
    Strova::u32 m_quietFrames = 0;
    // Frames of the current control group already processed.
    Strova::u32 m_groupPhase = 0;
};
} // namespace DSP
