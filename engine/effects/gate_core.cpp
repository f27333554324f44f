/*
 * Runs a noise gate whose envelope heads for 1 while the louder channel is above the threshold or
 * the hold counter runs, and for 0 otherwise; one gain then scales both channels. SetParameters
 * turns positions from 0 to 1 into lengths and coefficients at the stored rate, and Process works
 * from those. SetSampleRate leaves the hold length in frames as it was, so SetParameters has to
 * follow it. The text functions map the same positions to dB or milliseconds and back.
 */
#include "engine/effects/gate_core.h"

#include "engine/values.h"
#include "strova/core/convert.h"
#include "strova/data/type_v4.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Tessaline::Engine
{
namespace
{
using Strova::u32;

constexpr float kLog2OneHundredth = -6.643856f;

// 0.01^y with the cubic 2^x of the parameter mappings.
float HundredthPower(float y) { return Strova::Vec::Exp2Cubic(kLog2OneHundredth * y); }

void Append(Strova::Array<wchar_t>& text, const wchar_t* suffix) { text.Push(Strova::MakeView(suffix)); }
} // namespace

void GateCore::UpdateAttack()
{
    // At least one frame, so k stays at or below 1. For 10 ms at 44.1 kHz k is 1/441: a purely
    // exponential attack leaves 1% of the distance after 441 frames, a purely linear one arrives.
    const float k = 1.0f / std::fmax(1.0f, attackTimeMs * 0.001f * sampleRate);
    const float o = 1.0f - exponentialShare;
    exponentialAttackCoefficient = exponentialShare * exponentialShare * (1.0f - HundredthPower(k));
    linearAttackStep = k * o;
}

void GateCore::UpdateRelease()
{
    releaseCoefficient = 1.0f - HundredthPower(1.0f / std::fmax(1.0f, releaseTimeMs * 0.001f * sampleRate));
}

void GateCore::SetSampleRate(float rate)
{
    sampleRate = rate;
    // The mix moves once in four frames, hence a quarter of 0.001: 50 ms at 44.1 kHz is about 551
    // steps.
    mixCoefficient = 1.0f - HundredthPower(1.0f / std::fmax(1.0f, 0.00025f * rate * mixTimeMs));
    UpdateAttack();
    UpdateRelease();
}

void GateCore::SetParameters(float thrshld, float attack, float hold, float release, float mix)
{
    // Position 0 gives 0.01 (-40 dB) and 1 gives 1.0; the curve matches ThresholdToString.
    threshold = std::exp2(thrshld * 6.643935f * (2.0f - thrshld) - 6.643935f);
    const float a = 247.5f * attack * attack + 2.5f;
    // The attack time is added so that a single short peak still gets its full hold after the
    // envelope has risen.
    holdLength = static_cast<u32>(sampleRate * 0.001f * (497.5f * hold * hold + 2.5f + a));
    // Attacks up to 25 ms are purely exponential, those from 50 ms purely linear, with a blend
    // between.
    const float o = std::fmin(std::fmax(9.9f * attack * attack - 0.9f, 0.0f), 1.0f);
    exponentialShare = 1.0f - o;
    attackTimeMs = a;
    UpdateAttack();
    releaseTimeMs = 985.0f * release * release + 15.0f;
    UpdateRelease();
    mixTarget = mix;
}

void GateCore::Process(u32 frames, const float* inL, const float* inR, float* outL, float* outR)
{
    u32 i = 0;
    auto frame = [this, inL, inR, outL, outR](u32 n)
    {
        // Both inputs are read before either output is written, so processing in place works.
        const float l = inL[n], r = inR[n];
        const float peak = std::fmax(std::fabs(l), std::fabs(r));
        float g = 0.0f;
        if (peak > threshold)
        {
            g = 1.0f;
            holdCounter = holdLength;
        }
        else if (holdCounter != 0)
        {
            --holdCounter;
            g = 1.0f;
        }
        const float d = g - envelope;
        if (envelope < g)
            // Never past the target: the step is at most what is left.
            envelope += std::fmin(d, exponentialAttackCoefficient * d + linearAttackStep);
        else
            envelope += d * releaseCoefficient;
        // With a shape of 0 the gain is 1 (dry); with 1 it is the envelope itself.
        const float gain = (envelope - 1.0f) * mixShape + 1.0f;
        outL[n] = l * gain;
        outR[n] = r * gain;
    };
    if (std::fabs(mixTarget - mixCurrent) > mixTolerance)
    {
        // The mix steps every four frames of the stream, so calls of one to three frames glide too.
        u32 at = mixPhase;
        while (i < frames)
        {
            if (at == 0)
            {
                mixCurrent += (mixTarget - mixCurrent) * mixCoefficient;
                mixShape = (2.0f - mixCurrent) * mixCurrent;
            }
            const u32 n = std::min(4u - at, frames - i);
            for (const u32 end = i + n; i < end; ++i)
                frame(i);
            at = (at + n) & 3u;
        }
        mixPhase = at;
    }
    for (; i < frames; ++i)
        frame(i);
}

void GateCore::ThresholdToString(DSP::Integral32 value, Strova::Array<wchar_t>& text)
{
    const float v = value.AsFloat();
    text = Strova::ToWString(8.685785f * (4.605225f * (v * (2.0f - v)) - 4.605225f), 2);
    Append(text, L" dB");
}

DSP::Integral32 GateCore::StringToThreshold(const Strova::Array<wchar_t>& text)
{
    const float x = Strova::ToFloat(text.GetView());
    // This is -x / 40, which equals (1 - v) squared: -10 dB gives 0.25 and so position 0.5.
    const float product = x * -0.0028782657f * 8.685785f;
    // Above 0 dB (a negative product) and at 0 dB the threshold is fully up; below -40 dB down.
    if (!(product >= FLT_MIN)) return DSP::Integral32(1.0f);
    return DSP::Integral32(std::fmax(1.0f - std::sqrt(product), 0.0f));
}

void GateCore::DisplayTime(float v, float base, float top, Strova::Array<wchar_t>& text)
{
    text = Strova::ToWString((top - base) * v * v + base, 1);
    Append(text, L" ms");
}

float GateCore::StringToTime(const Strova::Array<wchar_t>& text, float base, float top)
{
    const float x = (StringToMilliseconds(text) - base) / (top - base);
    if (!(x >= FLT_MIN)) return 0.0f; // shorter than the shortest time, or no number
    return std::sqrt(std::fmin(x, 1.0f));
}
} // namespace Tessaline::Engine
