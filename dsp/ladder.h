#pragma once
#include "dsp/svf.h"
#include "strova/data/type_v4.h"

namespace DSP
{
// tan(v) for 0 <= v <= 1.50845 as a rational function; the quotient is a refined reciprocal.
template <class V> inline V TanRational(V v)
{
    const V num = v * (V(1.00005f) + v * (V(0.0388452f) - V(0.0896638f) * v));
    const V den = V(1.0f) + v * (V(0.0404318f) - V(0.430871f) * v);
    return num * Strova::Vec::Rcp(den);
}

// tanh(x) from e^(2x) through the quartic 2^x; small values take the series, large the sign.
template <class V> inline V TanhApprox(V x)
{
    using namespace Strova::Vec;
    const V ax = Abs(x);
    const V e = Exp2(Min(ax, V(20.0f)) * V(2.0f * 1.44269504f));
    V t = (e - V(1.0f)) * Rcp(e + V(1.0f));
    t = Select(ax <= V(0.05f), t, ax - ax * ax * ax * V(1.0f / 3.0f));
    t = Select(ax > V(20.0f), t, V(1.0f));
    return t | (x & V(-0.0f)); // the sign of x
}

// The four-stage ladder filter solved without delay in its feedback loop, one channel or voice
// per lane: four trapezoidal one-poles at G, the loop input soft-clipped as 4 tanh(u / 4), and
// a 50 Hz one-pole on the feedback path.
template <class V> struct Ladder
{
    struct Parameters
    {
        V period = V(1.0f / 44100.0f);
        V cutoff = V(500.0f);
        V resonance = V(0.5f);
        V gB, minusGB, rcpB, G;
        V gA, minusGA, rcpA, G4;
        V loopNorm, loopGain;
        V feedback = V(-2.0f);
        V driveLP, driveHP;

        Parameters() { Update(); }

        void Update()
        {
            using namespace Strova::Vec;
            const V top(1.50845f);
            gA = TanRational(Min(V(kFilterPi * 50.0f) * period, top));
            minusGA = -gA;
            rcpA = RcpEstimate(V(1.0f) + gA);
            gB = TanRational(Min(V(kFilterPi) * cutoff * period, top));
            minusGB = -gB;
            rcpB = RcpEstimate(V(1.0f) + gB);
            G = gB * rcpB;
            const V g2 = G * G;
            G4 = g2 * g2;
            loopGain = feedback * (G4 * rcpA * gA + G4 * rcpA);
            loopNorm = RcpEstimate(V(1.0f) - loopGain);
            // dB x log2(10) / 20: +12 dB and -3 dB at full resonance, held from 0.75 up.
            const V r = Min(resonance, V(0.75f));
            const V dbToOctaves(1.44269504f * 0.11513064f);
            driveLP = Exp2(V(12.0f) * r * dbToOctaves);
            driveHP = Exp2(V(-3.0f) * r * dbToOctaves);
        }
    };

    struct State
    {
        V s1, s2, s3, s4; // the stages
        V sA;             // the feedback one-pole
    };

    // One frame of input already scaled by driveLP or driveHP; the fourth stage, or with
    // HighPass the mix u - 4 y1 + 6 y2 - 4 y3 + y4.
    template <bool HighPass> static V Step(const Parameters& p, State& s, V x)
    {
        using namespace Strova::Vec;
        // A stage is y = s + G (x - s), keeping y + G (x - s): unity gain at DC whatever the
        // rounding of G. What the cascade gives from its states alone (u = 0) is o4; the loop
        // feeds it back through the low and high outputs of the 50 Hz one-pole, whose
        // instantaneous gains add up to loopGain / (feedback G^4), so its state cancels.
        const V G = p.G;
        const V o1 = s.s1 - G * s.s1;
        const V o2 = s.s2 + G * (o1 - s.s2);
        const V o3 = s.s3 + G * (o2 - s.s3);
        const V o4 = s.s4 + G * (o3 - s.s4);
        const V held = (p.rcpA * p.gA + p.rcpA) * o4;
        // (x + feedback held) / (1 - loopGain), written so that only the loop's share of u
        // carries the reciprocal estimate's error: u is x itself without resonance.
        V u = x + (p.loopGain * x + p.feedback * held) * p.loopNorm;
        u = V(4.0f) * TanhApprox(u * V(0.25f));

        const V v1 = G * (u - s.s1), y1 = s.s1 + v1;
        s.s1 = y1 + v1;
        const V v2 = G * (y1 - s.s2), y2 = s.s2 + v2;
        s.s2 = y2 + v2;
        const V v3 = G * (y2 - s.s3), y3 = s.s3 + v3;
        s.s3 = y3 + v3;
        const V v4 = G * (y3 - s.s4), y4 = s.s4 + v4;
        s.s4 = y4 + v4;
        s.sA += V(2.0f) * p.gA * ((y4 - s.sA) * p.rcpA);
        if constexpr (HighPass)
            return u - V(4.0f) * y1 + V(6.0f) * y2 - V(4.0f) * y3 + y4;
        else
            return y4;
    }
};
} // namespace DSP
