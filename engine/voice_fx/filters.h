#pragma once
#include "dsp/filter_type.h"
#include "dsp/oscillator.h"
#include "engine/voice_fx/common.h"

namespace Tessaline::Engine::VoiceFX
{
using DSP::kBandPass;
using DSP::kHighPass;
using DSP::kLowPass;
using DSP::kNotch;

// What the cutoff/resonance filters share: "Cutoff" on the note scale -36 .. 76 semitones above
// middle C (notes 24 to 136), not clamped before the frequency limits.
struct AbstractFilter
{
    static const F4 st_base;  // -36
    static const F4 st_range; // 112

    // The option "KT", "Cutoff" (notes 24 to 136, default 0.5) and "Resonance" (not modulated).
    static void Register(Strova::Reference<Zove::Param::Properties, false>* parameters,
                         Strova::Array<Zove::VoiceFX::WView>& labels);

    // The cutoff of each lane in Hz, before the filter's own limits.
    template <bool kKeyTrack> static F4 Cutoff(const V4& key, const float* params, const V4* mods)
    {
        F4 s = st_base + st_range * (F4(params[0]) + F4(mods[0]));
        if constexpr (kKeyTrack) s += F4(key);
        return DSP::SemitonesToHz(s);
    }
};

// The two-pole state-variable filter with soft-limited integrators, one voice per lane.
template <int kType> struct SVF : AbstractFilter
{
    static constexpr float kMax = 21100.0f;
    static constexpr float kMinus3db = 0.707844f;

    struct Channel
    {
        F4 hp, s1, s2;
    };

    SVF(float sampleRate, u32) : period(1.0f / sampleRate) { Coefficients(); }

    void Bind(Callbacks& c, u32 options)
    {
        c.InitVoice = &InitEntry<SVF, &SVF::InitVoice>;
        c.Update = options ? &UpdateEntry<SVF, &SVF::template Update<true>> : &UpdateEntry<SVF, &SVF::template Update<false>>;
        c.ProcessMono = &MonoEntry<SVF, &SVF::Mono>;
        c.ProcessStereo = &StereoEntry<SVF, &SVF::Stereo>;
    }

    void InitVoice(u32 lane)
    {
        for (Channel& ch : channels)
        {
            ch.hp.Set(static_cast<int>(lane), 0.0f);
            ch.s1.Set(static_cast<int>(lane), 0.0f);
            ch.s2.Set(static_cast<int>(lane), 0.0f);
        }
    }

    template <bool kKeyTrack> void Update(const V4& key, const float* params, const V4* mods)
    {
        cutoff = Strova::Vec::Clamp(Cutoff<kKeyTrack>(key, params, mods), F4(1.0f), F4(kMax));
        // Parameter B takes no modulation; the notch's Depth is the inverse of resonance.
        resonance = kType == kNotch ? F4(1.0f) - F4(params[1]) : F4(params[1]);
        Coefficients();
    }

    void Coefficients()
    {
        const F4 w = F4(3.14159265f) * cutoff * period, w2 = w * w;
        g = w + w * w2 * (F4(1.0f / 3.0f) + w2 * F4(1.0f / 7.5f));
        const F4 k = F4(2.0f) * (F4(1.0f) - resonance);
        c0 = k + F4(2.0f) * g;
        c1 = g * (k + g);
        d = Strova::Vec::RcpEstimate(F4(1.0f) + c1);
        const F4 r2 = resonance * resonance;
        gain = bandGain = F4(1.0f) + F4(kMinus3db - 1.0f) * r2 * r2;
    }

    F4 Step(Channel& ch, F4 x, F4 q) const
    {
        using namespace Strova::Vec;
        const F4 hpNew = (x - (c0 * ch.s1 + c1 * ch.hp + ch.s2)) * d;
        const F4 bp = ch.s1 + g * (ch.hp + hpNew);
        const F4 lp = ch.s2 + g * (ch.s1 + bp);
        const F4 top = F4(2.0f) * limit;
        const auto sat = [&](F4 v) {
            v = Clamp(v, -top, top);
            return v * (F4(1.0f) - Abs(v) * q);
        };
        ch.hp = hpNew;
        ch.s1 = sat(bp);
        ch.s2 = sat(lp);
        if constexpr (kType == kLowPass) return lp * gain;
        if constexpr (kType == kBandPass) return bp * F4(2.0f) * bandGain;
        if constexpr (kType == kHighPass) return hpNew * gain;
        return (lp + hpNew) * gain;
    }

    void Mono(V4* samples, u32 count)
    {
        F4* x = Lanes(samples);
        const F4 q = Strova::Vec::Rcp(limit) * F4(0.25f);
        for (u32 i = 0; i < count; ++i)
            x[i] = Step(channels[0], x[i], q);
    }
    void Stereo(StereoV4* samples, u32 count)
    {
        DSP::Stereo<F4>* x = Lanes(samples);
        const F4 q = Strova::Vec::Rcp(limit) * F4(0.25f);
        for (u32 i = 0; i < count; ++i)
        {
            x[i].left = Step(channels[0], x[i].left, q);
            x[i].right = Step(channels[1], x[i].right, q);
        }
    }

    F4 period;
    F4 cutoff = F4(1.0f);
    F4 resonance = F4(0.0f);
    F4 limit = F4(250.0f);
    F4 g, c0, c1, d;
    F4 gain = F4(1.0f);
    F4 bandGain = F4(1.0f);
    Channel channels[2]; // left, right
};

// tanh through e^(2x) and the quartic 2^x; the series near 0, the sign far out.
inline F4 FastTanh(F4 x)
{
    using namespace Strova::Vec;
    const F4 ax = Abs(x);
    const F4 e = Exp2(Min(ax, F4(20.0f)) * F4(2.0f * 1.442695f));
    F4 t = (e - F4(1.0f)) * Rcp(e + F4(1.0f));
    t = Select(ax <= F4(0.05f), t, ax - ax * ax * ax * F4(1.0f / 3.0f));
    t = Select(ax > F4(20.0f), t, F4(1.0f));
    return t | (x & F4(-0.0f));
}

// The four-pole zero-delay-feedback ladder with a soft-clipped first stage, one voice per lane.
template <int kType> struct Ladder : AbstractFilter
{
    static constexpr float kMax = 22000.0f;
    static constexpr float kAngleLimit = 1.50845003f;

    Ladder(float sampleRate, u32) : period(1.0f / sampleRate) { Coefficients(); }

    void Bind(Callbacks& c, u32 options)
    {
        c.InitVoice = &InitEntry<Ladder, &Ladder::InitVoice>;
        c.Update = options ? &UpdateEntry<Ladder, &Ladder::template Update<true>>
                           : &UpdateEntry<Ladder, &Ladder::template Update<false>>;
        c.ProcessMono = &MonoEntry<Ladder, &Ladder::Mono>;
        c.ProcessStereo = &StereoEntry<Ladder, &Ladder::Stereo>;
    }

    void InitVoice(u32 lane)
    {
        for (auto& ch : stages)
            for (F4& s : ch)
                s.Set(static_cast<int>(lane), 0.0f);
    }

    template <bool kKeyTrack> void Update(const V4& key, const float* params, const V4* mods)
    {
        cutoff = Strova::Vec::Clamp(Cutoff<kKeyTrack>(key, params, mods), F4(1.0f), F4(kMax));
        resonance = Strova::Vec::Max(F4(params[1]), F4(0.0f));
        Coefficients();
    }

    // tan(v) as a rational function, its quotient refined.
    static F4 TanR(F4 v)
    {
        const F4 num = v * (F4(1.00004995f) + v * (F4(0.0388452001f) - F4(0.0896638036f) * v));
        const F4 den = F4(1.0f) + v * (F4(0.0404318012f) - F4(0.43087101f) * v);
        return num * Strova::Vec::Rcp(den);
    }

    void Coefficients()
    {
        using namespace Strova::Vec;
        gB = TanR(Min(F4(3.14159265f) * cutoff * period, F4(kAngleLimit)));
        minusGB = -gB;
        rcpB = RcpEstimate(F4(1.0f) + gB);
        G = gB * rcpB;
        const F4 g2 = G * G;
        G4 = g2 * g2;
        feedback = F4(-4.0f) * resonance;
        loopGain = feedback * G4;
        loopNorm = RcpEstimate(F4(1.0f) - loopGain);
        const F4 m = Min(resonance, F4(0.75f)), dbToOctaves(1.44269504f * 0.11513064f);
        driveLP = Exp2(F4(12.0f) * m * dbToOctaves);
        driveHP = Exp2(F4(-3.0f) * m * dbToOctaves);
    }

    F4 Step(F4 (&s)[4], F4 in) const
    {
        const F4 x = in * (kType == kLowPass ? driveLP : driveHP);
        // The stages' outputs for no input predict the loop's feedback.
        const F4 y1 = s[0] - G * s[0];
        const F4 y2 = s[1] + G * (y1 - s[1]);
        const F4 y3 = s[2] + G * (y2 - s[2]);
        const F4 y4 = s[3] + G * (y3 - s[3]);
        const F4 u = x + loopNorm * (loopGain * x + feedback * y4);
        const F4 uc = F4(4.0f) * FastTanh(u * F4(0.25f));
        const auto stage = [this](F4 in, F4& state) {
            const F4 v = gB * (in + (minusGB * in - state) * rcpB);
            const F4 y = state + v;
            state = y + v;
            return y;
        };
        const F4 o1 = stage(uc, s[0]), o2 = stage(o1, s[1]), o3 = stage(o2, s[2]), o4 = stage(o3, s[3]);
        if constexpr (kType == kLowPass) return o4;
        return uc - F4(4.0f) * o1 + F4(6.0f) * o2 - F4(4.0f) * o3 + o4;
    }

    void Mono(V4* samples, u32 count)
    {
        F4* x = Lanes(samples);
        for (u32 i = 0; i < count; ++i)
            x[i] = Step(stages[0], x[i]);
    }
    void Stereo(StereoV4* samples, u32 count)
    {
        DSP::Stereo<F4>* x = Lanes(samples);
        for (u32 i = 0; i < count; ++i)
        {
            x[i].left = Step(stages[0], x[i].left);
            x[i].right = Step(stages[1], x[i].right);
        }
    }

    F4 period;
    F4 cutoff = F4(500.0f);
    F4 resonance = F4(0.5f);
    F4 gB, minusGB, rcpB, G, G4;
    F4 feedback, loopGain, loopNorm;
    F4 driveLP, driveHP;
    F4 stages[2][4]; // left, right
};
} // namespace Tessaline::Engine::VoiceFX
