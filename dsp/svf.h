#pragma once
#include "strova/data/type_v4.h"

namespace DSP
{
// tan(w) cut after the w^5 term: the pre-warping of the filters' cutoffs (w is not clamped).
template <class V> inline V TanApprox(V w)
{
    return w + w * w * w * (V(1.0f / 3.0f) + w * w * V(0.13333334f));
}

// Pi as the filters round it: pi times a cutoff and a period gives the pre-warp angle.
inline constexpr float kFilterPi = 3.14159f;

// The two-pole state-variable filter (trapezoidal integrators) of the effects, one channel or
// voice per lane, with a soft limiter on its integrator states.
template <class V> struct SVF
{
    struct Parameters
    {
        static constexpr float kMinus3db = 0.707844f;
        static constexpr float kMax = 21100.0f;

        V period = V(1.0f);
        V cutoff = V(1.0f); // Hz
        V resonance = V(0.0f);
        V limit = V(250.0f);
        V g, c0, c1, d, gain, bandGain;

        Parameters() { Update(); }

        // The coefficients from cutoff, resonance and period; d is the unrefined reciprocal
        // estimate, as the sound has always had it.
        void Update()
        {
            g = TanApprox(V(kFilterPi) * cutoff * period);
            const V k = V(2.0f) * (V(1.0f) - resonance);
            c0 = k + V(2.0f) * g;
            c1 = g * (k + g);
            d = Strova::Vec::RcpEstimate(V(1.0f) + c1);
            const V r2 = resonance * resonance;
            gain = bandGain = V(1.0f) + V(kMinus3db - 1.0f) * r2 * r2;
        }
    };

    struct State
    {
        V hp, s1, s2;
    };

    struct Taps
    {
        V lp, bp, hp;
    };

    // The limiter of the states: v clamped to +-2 limit, then v (1 - |v| / (4 limit)), which
    // holds +-2 limit at +-limit and leaves small values almost as they are.
    struct Limiter
    {
        V top, quarterRcp;
        explicit Limiter(const Parameters& p)
            : top(V(2.0f) * p.limit), quarterRcp(Strova::Vec::Rcp(p.limit) * V(0.25f))
        {
        }
        // With top >= 0, |clamped v| is min(|v|, top) (a NaN clamps to -top): taken from v, it no
        // longer waits for the clamp, which lies on the filter's recursion.
        V operator()(V v) const
        {
            const V magnitude = Strova::Vec::Min(Strova::Vec::Abs(v), top);
            return Strova::Vec::Clamp(v, -top, top) * (V(1.0f) - magnitude * quarterRcp);
        }
    };

    // One frame of the recurrence; bp and lp are taken before the limiter.
    static Taps Step(const Parameters& p, const Limiter& sat, State& s, V x)
    {
        const V hpNew = (x - (p.c0 * s.s1 + p.c1 * s.hp + s.s2)) * p.d;
        const V bp = s.s1 + p.g * (s.hp + hpNew);
        const V lp = s.s2 + p.g * (s.s1 + bp);
        s.hp = hpNew;
        s.s1 = sat(bp);
        s.s2 = sat(lp);
        return {lp, bp, hpNew};
    }
};
} // namespace DSP
