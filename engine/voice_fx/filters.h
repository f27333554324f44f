#pragma once
#include "dsp/filter_type.h"
#include "dsp/ladder.h"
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
        return Cutoff<kKeyTrack>(key, F4(params[0]) + F4(mods[0]));
    }
    // The same from "Cutoff" already summed with its modulation.
    template <bool kKeyTrack> static F4 Cutoff(const V4& key, F4 modulated)
    {
        F4 s = st_base + st_range * modulated;
        if constexpr (kKeyTrack) s += F4(key);
        return DSP::SemitonesToHz(s);
    }
};

// The two-pole state-variable filter with soft-limited integrators, one voice per lane.
template <int kType> struct SVF : AbstractFilter
{
    using Core = DSP::SVF<F4>;

    // The unrefined reciprocal in the recursion lets it grow once the pre-warped gain gets large,
    // which it does when a cutoff lies far above half the rate: below 22.05 kHz the top cutoff
    // falls with the rate, so the angle never passes that of 21100 Hz at 22.05 kHz.
    static constexpr float kTopRate = 22050.0f;

    SVF(float sampleRate, u32)
        : top(sampleRate >= kTopRate ? Core::Parameters::kMax : Core::Parameters::kMax / kTopRate * sampleRate)
    {
        filter.period = F4(1.0f / sampleRate);
        filter.Update();
    }

    void Bind(Callbacks& c, u32 options)
    {
        c.InitVoice = &InitEntry<SVF, &SVF::InitVoice>;
        c.Update = options ? &UpdateEntry<SVF, &SVF::template Update<true>> : &UpdateEntry<SVF, &SVF::template Update<false>>;
        c.ProcessMono = &MonoEntry<SVF, &SVF::Mono>;
        c.ProcessStereo = &StereoEntry<SVF, &SVF::Stereo>;
        c.ProcessMono2 = &Mono2Entry<SVF>;
    }

    void InitVoice(u32 lane)
    {
        for (Core::State& ch : channels)
            for (F4* v : {&ch.hp, &ch.s1, &ch.s2})
                v->Set(static_cast<int>(lane), 0.0f);
    }

    template <bool kKeyTrack> void Update(const V4& key, const float* params, const V4* mods)
    {
        // A held note's inputs often stay as they were from one control step to the next (an
        // envelope at its sustain, settled parameters): the same bits give the same coefficients.
        // "Cutoff" counts only as its sum with the modulation, so an envelope's long tail far
        // below the parameter's precision leaves the coefficients alone too.
        const F4 modulated = F4(params[0]) + F4(mods[0]);
        const Inputs now{modulated, F4(params[1]), kKeyTrack ? F4(key) : F4(0.0f), kKeyTrack ? 2u : 1u};
        if (now.Same(last)) return;
        last = now;
        filter.cutoff = Strova::Vec::Clamp(Cutoff<kKeyTrack>(key, modulated), F4(1.0f), top);
        // Parameter B takes no modulation; the notch's Depth is the inverse of resonance.
        filter.resonance = kType == kNotch ? F4(1.0f) - F4(params[1]) : F4(params[1]);
        filter.Update();
    }

    static F4 Step(const Core::Parameters& p, Core::State& ch, F4 x, const Core::Limiter& sat)
    {
        const Core::Taps y = Core::Step(p, sat, ch, x);
        if constexpr (kType == kLowPass) return y.lp * p.gain;
        if constexpr (kType == kBandPass) return y.bp * F4(2.0f) * p.bandGain;
        if constexpr (kType == kHighPass) return y.hp * p.gain;
        return (y.lp + y.hp) * p.gain;
    }

    // The states, coefficients and limits stay in registers over a call: the samples may
    // alias them for all the compiler knows, which would put a store and a load into every
    // frame's recursion and reload every coefficient.
    void Mono(V4* samples, u32 count)
    {
        F4* x = Lanes(samples);
        const Core::Parameters p = filter;
        const Core::Limiter sat = limiter;
        Core::State s = channels[0];
        for (u32 i = 0; i < count; ++i)
            x[i] = Step(p, s, x[i], sat);
        channels[0] = s;
    }
    // Two instances' recursions side by side: each alone leaves most of a frame waiting on its
    // last result. Each instance computes exactly what Mono computes.
    static void Mono2(SVF& a, V4* samplesA, SVF& b, V4* samplesB, u32 count)
    {
        F4* xa = Lanes(samplesA);
        F4* xb = Lanes(samplesB);
        const Core::Parameters pa = a.filter, pb = b.filter;
        const Core::Limiter satA = a.limiter, satB = b.limiter;
        Core::State sa = a.channels[0], sb = b.channels[0];
        for (u32 i = 0; i < count; ++i)
        {
            xa[i] = Step(pa, sa, xa[i], satA);
            xb[i] = Step(pb, sb, xb[i], satB);
        }
        a.channels[0] = sa;
        b.channels[0] = sb;
    }
    void Stereo(StereoV4* samples, u32 count)
    {
        DSP::Stereo<F4>* x = Lanes(samples);
        const Core::Parameters p = filter;
        const Core::Limiter sat = limiter;
        Core::State l = channels[0], r = channels[1];
        for (u32 i = 0; i < count; ++i)
        {
            x[i].left = Step(p, l, x[i].left, sat);
            x[i].right = Step(p, r, x[i].right, sat);
        }
        channels[0] = l;
        channels[1] = r;
    }

    // What the coefficients were last computed from (variant 0: nothing yet): the modulated
    // "Cutoff", parameter B and the tracked key.
    struct Inputs
    {
        F4 cutoff, b, key;
        u32 variant = 0;
        bool Same(const Inputs& o) const
        {
            const auto eq = [](F4 a, F4 b) { return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(a.v), _mm_castps_si128(b.v))); };
            return variant == o.variant && _mm_movemask_ps(_mm_and_ps(_mm_and_ps(eq(cutoff, o.cutoff), eq(b, o.b)),
                                                                      eq(key, o.key))) == 15;
        }
    };

    F4 top;                          // the highest cutoff at this rate
    Core::Parameters filter;         // cutoff 1 Hz and resonance 0 until the first Update
    Core::Limiter limiter{filter};   // the state limit never changes
    Core::State channels[2];         // left, right
    Inputs last;
};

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

    void Coefficients()
    {
        using namespace Strova::Vec;
        gB = DSP::TanRational(Min(F4(DSP::kFilterPi) * cutoff * period, F4(kAngleLimit)));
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
        const F4 uc = F4(4.0f) * DSP::TanhApprox(u * F4(0.25f));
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
