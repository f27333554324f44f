#pragma once
#include "dsp/diffusion.h"
#include "dsp/svf.h"

namespace Tessaline::Engine
{
// The beat delay's signal path: a band-pass colour on the way in, two lines of 524288 samples
// with cross feedback through a soft clip, two echo low-pass stages and one high-pass stage,
// and a dry/wet mix. Left and right ride in lanes 0 and 1. Process is real-time safe;
// construction allocates the lines.
class BeatDelayCore
{
public:
    using F4 = Strova::Vec::F4;
    static constexpr DSP::Delay::BufferSize kLineSize = 524288;
    // Thousandths of a beat per "Unit" ("1/16T" is a twelfth of a beat), and the right
    // channel's multiples per "Offset".
    static constexpr float kUnits[3] = {83.333336f, 125.0f, 250.0f};
    static constexpr float kMult[5] = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f};

    struct Settings
    {
        Strova::u32 unit = 2, time = 2, offset = 2;
        float feedback = 0.5f, crossOver = 0.25f, loHi = 0.5f, resonance = 0.25f, mix = 0.5f;
    };

    float secondsPerBeat = 0.5f;
    float sampleRate = 1.0f;
    DSP::SVF<F4>::Parameters band;
    DSP::SVF<F4>::State bandState;
    F4 blendDry = F4(1.0f), blendBand = F4(0.0f);
    F4 feedbackMatrix;
    F4 echoWeights;
    F4 echo;
    DSP::Delay::ReadPosition reads[2];
    F4 piOverRate = F4(1.0f);
    F4 lowCutoff = F4(1.0f), lowW, lowRcpW1, lowWm1, lowZ1, lowZ2;
    F4 highCutoff = F4(1.0f), highW, highRcpW1, highWm1, highZ;
    F4 dry, wet;

    BeatDelayCore();
    BeatDelayCore(const BeatDelayCore&) = delete;
    BeatDelayCore& operator=(const BeatDelayCore&) = delete;

    // False (and the last tempo kept) unless beats per second is positive and finite.
    bool SetTempo(float beatsPerSecond);
    // Filter coefficients for the rate; the delay times follow at the next SetParameters.
    void SetSampleRate(float rate);
    void SetParameters(const Settings& settings);
    void Process(Strova::u32 frames, const float* inL, const float* inR, float* outL, float* outR);

    const DSP::Delay::Master& GetMaster() const { return m_master; }

private:
    void UpdateEchoFilters();
    // The lines, filter states and echo from silence: what a sample that is no number leaves.
    void Silence();

    DSP::Delay::Master m_master;
    DSP::Delay::Processor<float> m_lines[2];
};
} // namespace Tessaline::Engine
