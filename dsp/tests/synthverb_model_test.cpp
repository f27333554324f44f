/*
 * Renders noise and then silence through both SynthVerb and a scalar reference model, and bounds
 * their largest difference over both channels. Map turns the four settings into targets. Process
 * walks the frames and runs Group before every fourth one, which glides the control values towards
 * those targets and sets the read positions that Frame then uses. The model keeps state from call
 * to call, so both sides need the same settings at the same moments and the same call lengths.
 */
#include "dsp/synthverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using Strova::u32;

// The reverb written out lane by lane in plain floats: the mapping, the group update (control
// glide, parabolic LFO, read positions, tone/mix glide, decay gains), the shelf, the three
// all-passes and the main line of each channel, the Catmull-Rom read and the mix. The group
// grid runs on across calls, as the engine's does.
struct ReverbModel
{
    // A power of two, so that `& kMask` wraps any index, negative ones included. A delay plus the
    // three extra taps of Read must stay below it: Size 1 at 96000 reaches about 7980 frames.
    static constexpr int kSize = 32768, kMask = kSize - 1;
    // A delay split for Read: 100.25 gives whole 100 and fraction 0.75, the fraction growing
    // towards the newer sample. The first Group replaces these defaults before any read.
    struct Position
    {
        int whole = 1;
        float fraction = 1.0f;
    };

    float rate, coefficient;
    // control holds input gain, LFO depth in frames, left and right base delay; tone holds shelf
    // gain less one, shelf output scale, dry and wet gain. All start at zero, so the output fades
    // in.
    float controlTarget[4] = {}, control[4] = {}, toneTarget[4] = {}, tone[4] = {};
    float decayTarget[2] = {}, decay[2] = {}, inputGain = 0.0f;
    // Map replaces these at once, without a glide; decayTime is in frames.
    float decayTime = 1.0f, g = 0.5f, w = 0.0f, rcpW1 = 0.0f, wMinus1 = 0.0f, shelf[2] = {};
    float lfoIncrement, lfoPhase[4] = {};
    Position positions[8]; // left all-passes 1-3 and main line, then the right ones
    std::vector<float> lines[8];
    float allPassOut[8] = {}, feedback[2] = {};
    int write = 0;
    u32 phase = 0;

    // The cubic 2^x of the mapping and the quartic one of the glides and decay gains.
    static float Cubic(float x)
    {
        // Rounding to the nearest integer keeps f within half of zero, where the cubic fits.
        const float k = std::nearbyint(x), f = x - k;
        return std::ldexp(1.0f, int(k)) * (((0.056f * f + 0.242f) * f + 0.693f) * f + 1.0f);
    }
    static float Quartic(float x)
    {
        x = std::fmin(std::fmax(x, -126.99999f), 129.0f);
        // The shift by a half makes this a floor, so f runs from 0 to 1: x = 2.3 gives k = 2 and f
        // = 0.3.
        const float k = std::nearbyint(x - 0.5f), f = x - k;
        return std::ldexp(1.0f, int(k)) *
               ((((0.013534167f * f + 0.052011464f) * f + 0.24144275f) * f + 0.69300383f) * f + 1.0000026f);
    }
    static float Hz(float octaves) { return 440.0f * Cubic(octaves); }

    explicit ReverbModel(float r) : rate(r), lfoIncrement(4.0f / r)
    {
        for (std::vector<float>& line : lines)
            line.assign(kSize, 0.0f);
        // Leaves 1% of the distance after 50 ms of groups: at 44100 that is 551.25 groups and a
        // coefficient of about 0.0083.
        coefficient = 1.0f - Quartic(std::log2(0.01f) / std::fmax(r * 0.25f * 0.05f, 1.0f));
    }

    void Map(float s, float t, float n, float m)
    {
        const float I = s + 0.7f * (s * s - s), u = 1.0f - s, K = u * u + s * (u - u * u);
        controlTarget[0] = 0.9f - 0.5f * I * I;
        controlTarget[1] = rate * (0.00025f + 2.0f * s * (0.00075f - 0.0005f * s));
        controlTarget[2] = rate / Hz(2.3333335f * K - 4.5833335f);
        controlTarget[3] = rate / Hz(0.083333336f * (28.0f * K + 2.0f * s) - 4.5f);
        g = 0.25f * u * u * u * u - 0.55f;
        decayTime = rate / Hz(-5.75f - 8.0f * t * (2.0f - t) * I);
        const float F = Cubic(12.0f * n * (1.44269504f * 0.057561107f));
        const float x = 523.2513f * F * 3.14159012f / rate;
        // The first terms of the tangent series, prewarping the shelf's cutoff.
        w = x + x * x * x / 3.0f + x * x * x * x * x / 7.5f;
        rcpW1 = 1.0f / (w + 1.0f);
        wMinus1 = w - 1.0f;
        const float F2 = F * F;
        toneTarget[0] = F2 - 1.0f;
        // Above Tone 0 the scale cancels the high boost, so highs stay at unity and lows drop;
        // below it the scale is 1 and the highs drop.
        toneTarget[1] = 1.0f / std::fmax(F2, 1.0f);
        toneTarget[2] = (1.0f - m) * (1.0f + m);
        toneTarget[3] = (2.0f - m) * m;
    }

    float Read(int line, const Position& at) const
    {
        const std::vector<float>& b = lines[line];
        // The curve runs from y1 at t = 0 to y2 at t = 1; y3, the newest tap, lies exactly `whole`
        // frames behind write.
        const int p = write - at.whole - 3;
        const float y0 = b[p & kMask], y1 = b[(p + 1) & kMask], y2 = b[(p + 2) & kMask], y3 = b[(p + 3) & kMask];
        const float t = at.fraction, r1 = y1 - y2, r0 = (y2 - y0) * 0.5f, r2 = r0 + r1;
        const float r3 = (y3 - y1) * 0.5f + r1 + r2;
        return ((r3 * t - (r2 + r3)) * t + r0) * t + y1;
    }

    void Group(bool gliding)
    {
        for (int i = 0; i < 4; ++i)
            control[i] += (controlTarget[i] - control[i]) * coefficient;
        float left[4], right[4];
        for (int i = 0; i < 4; ++i)
        {
            lfoPhase[i] += lfoIncrement;
            // Wraps the phase to between -0.5 and 0.5; the parabola then gives lfo = 1 at 0.25 and
            // 0 at -0.25.
            lfoPhase[i] -= std::nearbyint(lfoPhase[i]);
            const float lfo = 0.5f + (4.0f - 8.0f * std::fabs(lfoPhase[i])) * lfoPhase[i];
            constexpr float kRatios[4] = {0.506f, 0.803f, 1.0f, 1.498f};
            const float ratio = kRatios[i];
            // The channels swing in opposite directions, as lfo is added on the left and
            // subtracted on the right.
            left[i] = (1.0f + lfo) * control[1] + control[2] * ratio;
            right[i] = (1.0f - lfo) * control[1] + control[3] * ratio;
            for (auto [at, delay] : {std::pair{i, left[i]}, std::pair{4 + i, right[i]}})
            {
                positions[at].whole = int(delay);
                positions[at].fraction = float(positions[at].whole) + 1.0f - delay;
            }
        }
        inputGain = control[0];
        if (gliding)
            for (int i = 0; i < 4; ++i)
                tone[i] += (toneTarget[i] - tone[i]) * coefficient;
        // The constants turn decibels into a power of two, -60 dB being about 2^-9.97. A main line
        // a tenth of decayTime long gets 2^-0.997, about -6 dB per pass.
        const float decibels = -60.0f * (1.44269504f * 0.11513064f);
        decayTarget[0] = Quartic(decibels * left[3] / decayTime);
        decayTarget[1] = Quartic(decibels * right[3] / decayTime);
        for (int c = 0; c < 2; ++c)
            decay[c] += (decayTarget[c] - decay[c]) * coefficient;
    }

    void Frame(float inL, float inR, float& outL, float& outR)
    {
        const float in[2] = {inL, inR};
        float wet[2];
        for (int c = 0; c < 2; ++c)
        {
            const float x = inputGain * in[c] + feedback[c];
            const float h = (x - wMinus1 * shelf[c]) * rcpW1;
            float y = ((h - shelf[c]) * tone[0] + x) * tone[1];
            shelf[c] = h;
            for (int j = 4 * c; j < 4 * c + 3; ++j)
            {
                // allPassOut still holds the previous frame's read. The line is written before it
                // is read again, since a delay below one frame takes in the sample just stored.
                const float v = -g * y + allPassOut[j];
                lines[j][write & kMask] = g * v + y;
                allPassOut[j] = Read(j, positions[j]);
                y = v;
            }
            wet[c] = y;
            lines[4 * c + 3][write & kMask] = y;
        }
        // Read before write advances, because positions count back from it; the result enters the
        // input on the next frame.
        feedback[0] = Read(3, positions[3]) * decay[0];
        feedback[1] = Read(7, positions[7]) * decay[1];
        write = (write + 1) & kMask;
        outL = wet[0] * tone[3] + inL * tone[2];
        outR = wet[1] * tone[3] + inR * tone[2];
    }

    void Process(u32 frames, const float* inL, const float* inR, float* outL, float* outR)
    {
        // Decided once per call and applied to the tone glide alone, so the call length affects
        // when that glide stops.
        bool gliding = false;
        for (int i = 0; i < 4; ++i)
            gliding = gliding || std::fabs(toneTarget[i] - tone[i]) > 1e-4f;
        for (int c = 0; c < 2; ++c)
            gliding = gliding || std::fabs(decayTarget[c] - decay[c]) > 1e-4f;
        // phase outlives the call: after a first call of 61 frames it is 1, and the next group
        // starts at index 3 of the second.
        for (u32 i = 0; i < frames; ++i, phase = (phase + 1) & 3u)
        {
            if (phase == 0) Group(gliding);
            Frame(inL[i], inR[i], outL[i], outR[i]);
        }
    }
};
} // namespace

// Every frame of both channels against the model, from creation through the glides, a change of
// Size, Time and Mix during the sound, and the tail: a wrong delay ratio, LFO direction, read
// offset, all-pass order, shelf tap, decay exponent or mix law shows at once.
TEST(SynthVerbModel, EveryFrameMatchesAModelOfTheTank)
{
    struct Case
    {
        float size, time, tone, mix, rate;
        u32 block;
    };
    // Blocks of 61 and 7 split groups across calls, while 64 and 128 keep them whole.
    const Case cases[] = {{0.25f, 0.25f, 0.25f, 0.25f, 44100.0f, 64}, {1.0f, 1.0f, 1.0f, 1.0f, 48000.0f, 61},
                          {0.0f, 0.5f, 0.0f, 0.7f, 96000.0f, 128}, {0.6f, 0.3f, 0.8f, 0.5f, 22050.0f, 7}};
    for (const Case& c : cases)
    {
        DSP::SynthVerb verb;
        verb.SetSampleRate(c.rate, 4.0f);
        verb.SetParameters(c.size, c.time, c.tone, c.mix);
        ReverbModel model(c.rate);
        model.Map(c.size, c.time, c.tone, c.mix);
        std::mt19937 random(4);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> inL(c.block), inR(c.block), outL(c.block), outR(c.block), modelL(c.block), modelR(c.block);
        float worst = 0.0f;
        const u32 frames = u32(c.rate), change = frames / 4, quiet = frames / 2;
        for (u32 done = 0; done < frames; done += c.block)
        {
            // True for exactly one block, the first to start at or after `change`: with 48000 and
            // 61 that is frame 12017. Tone keeps its value, so the shelf's cutoff does not move.
            if (done >= change && done < change + c.block)
            {
                const float size = 1.0f - c.size, time = 0.5f * c.time, mix = 1.0f - c.mix;
                verb.SetParameters(size, time, c.tone, mix);
                model.Map(size, time, c.tone, mix);
            }
            for (u32 i = 0; i < c.block; ++i)
            {
                inL[i] = done + i < quiet ? noise(random) : 0.0f;
                inR[i] = done + i < quiet ? noise(random) : 0.0f;
            }
            verb.Process(c.block, inL.data(), inR.data(), outL.data(), outR.data());
            model.Process(c.block, inL.data(), inR.data(), modelL.data(), modelR.data());
            for (u32 i = 0; i < c.block; ++i)
                worst = std::max({worst, std::fabs(outL[i] - modelL[i]), std::fabs(outR[i] - modelR[i])});
        }
        EXPECT_LT(worst, 2e-5f) << "Size " << c.size << " Time " << c.time << " Tone " << c.tone << " Mix " << c.mix
                                << " at " << c.rate << " in calls of " << c.block;
    }
}
