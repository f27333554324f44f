#pragma once
// The voice-block render kernels' definition, compiled in parts by the voice_render_*.cpp files.
#include "dsp/lane_constants.h"
#include "sampler_v3/component.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/lanes.h"

#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <type_traits>

namespace SamplerV3::VoiceRender
{
using F4 = Strova::Vec::F4;
using Strova::Vec::Max;
using Strova::Vec::Min;
using Strova::Vec::Select;

inline constexpr u32 kMaxFrames = 32;

// The four lanes' positions or increments, lanes 0-1 and 2-3.
struct Doubles
{
    __m128d lo, hi;
    static Doubles Load(const double* d) { return {_mm_load_pd(d), _mm_load_pd(d + 2)}; }
    static Doubles From(F4 f) { return {_mm_cvtps_pd(f.v), _mm_cvtps_pd(_mm_movehl_ps(f.v, f.v))}; }
    void Store(double* d) const
    {
        _mm_store_pd(d, lo);
        _mm_store_pd(d + 2, hi);
    }
    F4 ToFloat() const { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }
    friend Doubles operator+(Doubles a, Doubles b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
    friend Doubles operator-(Doubles a, Doubles b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
    friend Doubles operator*(Doubles a, Doubles b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
    // b in the lanes of the float mask, a elsewhere (as Select).
    static Doubles Select(F4 mask, Doubles a, Doubles b)
    {
        const __m128d lo = _mm_castps_pd(_mm_unpacklo_ps(mask.v, mask.v));
        const __m128d hi = _mm_castps_pd(_mm_unpackhi_ps(mask.v, mask.v));
        return {_mm_or_pd(_mm_and_pd(lo, b.lo), _mm_andnot_pd(lo, a.lo)),
                _mm_or_pd(_mm_and_pd(hi, b.hi), _mm_andnot_pd(hi, a.hi))};
    }
};

// (x0 + x2) + (x1 + x3).
[[gnu::always_inline]] inline float Sum(F4 x)
{
    const __m128 pairs = _mm_add_ps(x.v, _mm_movehl_ps(x.v, x.v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Sum of four frames at once: lane k is frame k's (x0 + x2) + (x1 + x3), as Sum gives it, from
// the pairs of frames 0-1 and 2-3 that Pair made.
[[gnu::always_inline]] inline F4 Pair(F4 a, F4 b)
{
    return _mm_add_ps(_mm_unpacklo_ps(a.v, b.v), _mm_unpackhi_ps(a.v, b.v));
}
[[gnu::always_inline]] inline F4 Sums(F4 pair01, F4 pair23)
{
    return _mm_add_ps(_mm_movelh_ps(pair01.v, pair23.v), _mm_movehl_ps(pair23.v, pair01.v));
}

inline F4 Truncated(F4 x, __m128i& index)
{
    index = _mm_cvttps_epi32(x.v);
    return _mm_cvtepi32_ps(index);
}

// The 4-point Hermite (Catmull-Rom) value between frames i and i + 1 of each lane at t.
[[gnu::always_inline]] inline F4 Interpolate(const float* const* data, const Strova::s32* index, F4 t)
{
    __m128 ym1 = _mm_loadu_ps(data[0] + index[0] - 1);
    __m128 y0 = _mm_loadu_ps(data[1] + index[1] - 1);
    __m128 y1 = _mm_loadu_ps(data[2] + index[2] - 1);
    __m128 y2 = _mm_loadu_ps(data[3] + index[3] - 1);
    _MM_TRANSPOSE4_PS(ym1, y0, y1, y2);
    const F4 half(0.5f);
    const F4 c = (F4(y1) - F4(ym1)) * half;
    const F4 v = F4(y0) - F4(y1);
    const F4 w = c + v;
    const F4 a = ((F4(y2) - F4(y0)) * half + v) + w;
    const F4 b = w + a;
    return ((a * t - b) * t + c) * t + F4(y0);
}

// The linear value of each lane between frames j and j + 1 at t (the crossfade's partner).
[[gnu::always_inline]] inline F4 Linear(const float* const* data, const Strova::s32* j, F4 t)
{
    const F4 s0(data[0][j[0]], data[1][j[1]], data[2][j[2]], data[3][j[3]]);
    const F4 s1(data[0][j[0] + 1], data[1][j[1] + 1], data[2][j[2] + 1], data[3][j[3] + 1]);
    return s0 + (s1 - s0) * t;
}

// The block's own playback: read positions, interpolation, fade, crossfade and the advance
// of each loop mode, kept in registers over one call.
template <bool kStereo, bool kFade, u32 kLoopMode> struct Playback
{
    explicit Playback(const VoiceBlockImpl& b)
        : block(b), position(Doubles::Load(b.position)), increment(Doubles::Load(b.increment)),
          forward(Lanes::LoadMask(b.forward)), startPos(b.startPos), endPos(b.endPos), fadeScale(b.fadeScale),
          loopStart(b.loopStart), loopLength(b.loopLength), loopEnd(b.loopEnd), crossfadeLength(b.crossfadeLength),
          crossfadeScale(b.crossfadeScale), loopOn(Lanes::LoadMask(b.loopOn)), current(position.ToFloat())
    {
        if constexpr (kLoopMode == 1 || kLoopMode == 2) loopRcp = F4(1.0f) / loopLength;
        if constexpr (kLoopMode == 2)
        {
            // A crossfade longer than the loop would still be mixing when the wrap lands on the
            // loop's start, a jump at every turn: it plays as the longest one the loop holds.
            const F4 over = loopLength < crossfadeLength;
            crossfadeLength = Select(over, crossfadeLength, loopLength);
            crossfadeScale = Select(over, crossfadeScale, F4(1.0f) / loopLength);
        }
        if constexpr (kLoopMode == 3)
            for (u32 l = 0; l < 4; ++l)
                Lanes::At(playsForward, l) = std::bit_cast<float>(b.laneReverse[l] ? 0 : -1);
    }

    // For frames that go to a buffer (Frame<..., kBuffered>): a vector store may alias anything, so
    // the block's sample pointers would be loaded again after every frame. In registers all
    // through, a frame reads the block's once and the copies would only take registers.
    void CopySamplePointers()
    {
        for (int c = 0; c < (kStereo ? 2 : 1); ++c)
            for (int l = 0; l < 4; ++l)
                data[c][l] = block.sampleData[c][l];
    }

    // Whether, over the next `frames` frames, every lane of a wrapping loop stays on its side of
    // the loop's far end (with room for rounding): the wrap then keeps each position as it is,
    // and the advance can leave it out of the chain that runs from one frame to the next.
    bool Inside(u32 frames) const
    {
        if constexpr (kLoopMode != 1 && kLoopMode != 2) return false;
        using Strova::Vec::Abs;
        const F4 p = position.ToFloat(), inc = increment.ToFloat();
        const F4 reach = Abs(inc) * F4(static_cast<float>(frames));
        const F4 slack = reach + (Abs(p) + reach) * F4(1.0f / 65536.0f);
        // Written so that a lane with a NaN anywhere fails.
        const F4 inside = Select(F4(0.0f) < inc, loopStart < p - slack, p + slack < loopEnd);
        return _mm_movemask_ps(inside.v) == 15;
    }

    // Whether a lane that does not loop may reach either end of its range over the next `frames`
    // frames (with room for rounding); only then do the frames test for the end.
    void PrepareEnd(u32 frames)
    {
        using Strova::Vec::Abs;
        const F4 p = current, inc = increment.ToFloat();
        const F4 reach = Abs(inc) * F4(static_cast<float>(frames));
        const F4 slack = reach + (Abs(p) + reach) * F4(1.0f / 65536.0f);
        // Written so that a lane with a NaN anywhere tests.
        const F4 clear = (startPos < p - slack) & (p + slack < endPos);
        mayEnd = _mm_movemask_ps((clear | loopOn).v) != 15;
    }

    // One frame: the lane values (left, and right in stereo) and, with the fade, its factor
    // (applied to the values in mode 2, left to the caller otherwise). kInside: as Inside said;
    // kBuffered: the frame goes to a buffer, so the read positions go through memory (see below)
    // and the sample pointers are CopySamplePointers' copies.
    template <bool kInside = false, bool kBuffered = false> [[gnu::always_inline]] void Frame(F4& left, F4& right, F4& fade)
    {
        // A NaN position reads at startPos: the bound is the second operand of the max.
        const F4 p = Min(Max(current, startPos), endPos);
        __m128i ii;
        const F4 t = p - Truncated(p, ii);
        alignas(16) Strova::s32 index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), ii);
        // Read back from memory, GCC would take each lane out with shuffles, twelve instructions
        // for five; where the whole frame stays in registers (no buffer) that costs spills instead.
        if constexpr (kBuffered) asm("" : "+m"(index));
        const float* const* sample[2] = {kBuffered ? data[0] : block.sampleData[0], kBuffered ? data[1] : block.sampleData[1]};
        left = Interpolate(sample[0], index, t);
        if constexpr (kStereo) right = Interpolate(sample[1], index, t);
        if constexpr (kFade)
        {
            // Towards the end the lane plays to: fading by the way it moves would step the level
            // at every turn of a flip loop.
            const F4 d = Select(Heading(), p - startPos, endPos - p);
            // Kept inside 0..1: a range that has turned over never inverts or amplifies.
            fade = Max(Min(d * fadeScale, F4(1.0f)), F4(0.0f));
        }
        if constexpr (kLoopMode == 2)
        {
            if constexpr (kFade)
            {
                left = left * fade;
                if constexpr (kStereo) right = right * fade;
            }
            const F4 depth = Select(forward, (crossfadeLength - p) + loopStart, (crossfadeLength + p) - loopEnd);
            const F4 m = Min(Max(depth * crossfadeScale, F4(0.0f)), F4(1.0f));
            const F4 q = Min(Max(Select(forward, p + loopLength, p - loopLength), F4(0.0f)), endPos);
            __m128i jj;
            Truncated(q, jj);
            alignas(16) Strova::s32 j[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(j), jj);
            const F4 keep = F4(1.0f) - m;
            left = Linear(sample[0], j, t) * m + keep * left;
            if constexpr (kStereo) right = Linear(sample[1], j, t) * m + keep * right;
        }
        // A lane that does not loop is silent from its end frame on, as the end test has it, so
        // the frames until its retirement (the next buffer) never hold the last value.
        if (mayEnd)
        {
            const F4 past = Select(Heading(), current <= startPos, endPos <= current);
            const __m128 silent = _mm_andnot_ps(loopOn.v, past.v);
            left = _mm_andnot_ps(silent, left.v);
            if constexpr (kStereo) right = _mm_andnot_ps(silent, right.v);
        }
        Advance<kInside>();
    }

    // The end each lane plays to. A flip loop moving back has not turned its lane round: it
    // turns again at its loop's start, which may be the range's first frame, and only the
    // range's end in its own direction ends it once the loop is let go.
    F4 Heading() const
    {
        if constexpr (kLoopMode == 3) return playsForward;
        return forward;
    }

    template <bool kInside> [[gnu::always_inline]] void Advance()
    {
        const Doubles next = position + increment;
        if constexpr (kLoopMode == 0)
        {
            position = next;
            current = next.ToFloat();
        }
        else if constexpr (kInside)
        {
            // What the wrap below gives a lane inside its loop.
            forward = F4(0.0f) < increment.ToFloat();
            position = next;
            current = next.ToFloat();
        }
        else if constexpr (kLoopMode == 1 || kLoopMode == 2)
        {
            const F4 p = next.ToFloat();
            const F4 inc = increment.ToFloat();
            forward = F4(0.0f) < inc;
            const F4 d = p - loopStart;
            const F4 x = d * loopRcp;
            const F4 q = (d - loopLength * x) * loopRcp + x;
            __m128i nn;
            const F4 n = Truncated(q, nn);
            // The count of loops comes from the float estimate, the wrap itself is taken in
            // double: a position rebuilt from floats every frame would round each step to the
            // float spacing there, and far into a long sample the loop would play off pitch.
            const Doubles start = Doubles::From(loopStart), length = Doubles::From(loopLength);
            const Doubles r = (next - start) - Doubles::From(n) * length;
            const F4 below = r.ToFloat() < F4(0.0f);
            const Doubles wrapped = (r + start) + Doubles::From(loopLength & below);
            const F4 inside = Select(forward, loopStart <= p, p <= loopEnd);
            position = Doubles::Select(inside, wrapped, next);
            current = position.ToFloat();
        }
        else
        {
            const F4 p = next.ToFloat();
            const F4 inc = increment.ToFloat();
            forward = F4(0.0f) < inc;
            const F4 backward = inc <= F4(0.0f);
            const F4 overEnd = forward & (loopEnd < p);
            const F4 overStart = backward & (p < loopStart);
            const F4 e = ((p - loopEnd) & overEnd) + ((p - loopStart) & overStart);
            const F4 minusTwo = DSP::Detail::Constants<F4>::f_minus_two;
            position = next + Doubles::From(minusTwo * e);
            current = position.ToFloat();
            increment = Doubles::From(inc + ((minusTwo * inc) & (overEnd | overStart)));
            // One reflection lands inside only while a step is no longer than the loop; a
            // higher pitch or a shorter loop would walk off a little further at every turn.
            const F4 turned = overEnd | overStart;
            const F4 outside = turned & ((current < loopStart) | (loopEnd < current));
            if (_mm_movemask_ps(outside.v) != 0) [[unlikely]]
                Fold(next, inc, forward, outside);
        }
    }

    // Folds each lane in `outside` back into its flip loop as if it had turned at every bound on
    // the way: from where the step took it (p'd, unreflected, moving by inc), the turns follow
    // one another a loop's span apart.
    [[gnu::noinline]] void Fold(Doubles next, F4 inc, F4 wasForward, F4 outside)
    {
        const int lanes = _mm_movemask_ps(outside.v), up = _mm_movemask_ps(wasForward.v);
        alignas(16) double pos[4], step[4], unreflected[4];
        position.Store(pos);
        increment.Store(step);
        next.Store(unreflected);
        for (u32 l = 0; l < 4; ++l)
        {
            if ((lanes >> l & 1) == 0) continue;
            const double start = Lanes::At(loopStart, l), end = Lanes::At(loopEnd, l), span = end - start;
            const bool rising = (up >> l & 1) != 0;
            // Distance travelled from the bound the lane moved away from.
            const double x = rising ? unreflected[l] - start : end - unreflected[l];
            const double u = span > 0.0 ? std::fmod(x, 2.0 * span) : 0.0;
            const bool turnedBack = u > span;
            const double along = turnedBack ? 2.0 * span - u : u;
            pos[l] = rising ? start + along : end - along;
            step[l] = turnedBack || span <= 0.0 ? -Lanes::At(inc, l) : Lanes::At(inc, l);
        }
        position = Doubles::Load(pos);
        increment = Doubles::Load(step);
        current = position.ToFloat();
    }

    // Writes the advanced state back and rewrites alive: a lane lives while it loops or lies
    // inside its range in its direction of play.
    void Finish(VoiceBlockImpl& b) const
    {
        position.Store(b.position);
        if constexpr (kLoopMode == 3) increment.Store(b.increment);
        if constexpr (kLoopMode != 0) Lanes::StoreMask(b.forward, forward);
        const F4 p = position.ToFloat();
        const F4 inRange = Select(Heading(), b.startPos < p, p < b.endPos);
        Lanes::StoreMask(b.alive, Lanes::LoadMask(b.loopOn) | inRange);
    }

    const VoiceBlockImpl& block;
    Doubles position, increment;
    F4 forward, startPos, endPos, fadeScale, loopStart, loopLength, loopEnd, crossfadeLength, crossfadeScale;
    F4 loopOn;
    bool mayEnd = true; // PrepareEnd's answer
    F4 loopRcp;
    F4 playsForward; // flip loops: the lane's own direction, from the group's reverse switch
    F4 current; // the position in single precision, as each frame reads it: the advance has it at hand
    const float* data[2][4]; // CopySamplePointers' copies
};

// The amplitude envelope of the four lanes, one step per frame.
struct Amplitude
{
    explicit Amplitude(const VoiceBlockImpl& b)
        : increment(b.ampEnvParams.attackIncrement), holdEnd(b.ampEnvParams.holdEnd), phase(b.ampEnv.phase),
          multiplier(b.ampEnv.multiplier), factor(b.ampEnv.factor), target(b.ampEnv.target), range(b.ampEnv.range),
          level(b.ampEnv.level)
    {
    }
    // Whether every lane's level stays where it is for as long as its phase runs on: the factor
    // is where its multiplier leaves it (a decay down to zero) and the phase, which only grows,
    // is past the attack. A held note spends most of its life so; Step<true> then only counts.
    bool AtRest()
    {
        const __m128i kept = _mm_cmpeq_epi32(_mm_castps_si128((factor * multiplier).v), _mm_castps_si128(factor.v));
        const F4 grown = (F4(1.0f) <= phase) & (F4(0.0f) <= increment);
        if (_mm_movemask_ps(_mm_and_ps(_mm_castsi128_ps(kept), grown.v)) != 15) return false;
        // What the step computes there: min(phase, 1) is exactly 1.
        rest = F4(1.0f) * (factor * range + target);
        return true;
    }
    template <bool kRest = false> [[gnu::always_inline]] F4 Step()
    {
        phase = phase + increment;
        if constexpr (kRest)
            level = rest;
        else
        {
            factor = Select(holdEnd <= phase, factor, factor * multiplier);
            level = Min(phase, F4(1.0f)) * (factor * range + target);
        }
        return level;
    }
    void Finish(VoiceBlockImpl& b) const
    {
        b.ampEnv.phase = phase;
        b.ampEnv.factor = factor;
        b.ampEnv.level = level;
    }
    F4 increment, holdEnd, phase, multiplier, factor, target, range, level;
    F4 rest;
};

// The group's outputs for one call: each pair is written only when it has both channels.
struct Outputs
{
    float* left[3];
    float* right[3];
};

template <bool kAux1, bool kAux2> struct Mixer
{
    Mixer(const VoiceBlockImpl& b, const Slice& s)
        : panLeft(b.panGainLeft), panRight(b.panGainRight), level1(b.groupAmp[2]), level2(b.groupAmp[3]),
          main(s.mainLeft && s.mainRight), aux1(kAux1 && s.aux1Left && s.aux1Right),
          aux2(kAux2 && s.aux2Left && s.aux2Right), out{{s.mainLeft, s.aux1Left, s.aux2Left}, {s.mainRight, s.aux1Right, s.aux2Right}}
    {
    }
    [[gnu::always_inline]] void Add(u32 f, F4 vl, F4 vr) const
    {
        if (main)
        {
            out.left[0][f] += Sum(vl * panLeft);
            out.right[0][f] += Sum(vr * panRight);
        }
        if constexpr (kAux1)
            if (aux1)
            {
                out.left[1][f] += Sum((vl * level1) * panLeft);
                out.right[1][f] += Sum((vr * level1) * panRight);
            }
        if constexpr (kAux2)
            if (aux2)
            {
                out.left[2][f] += Sum((vl * level2) * panLeft);
                out.right[2][f] += Sum((vr * level2) * panRight);
            }
    }
    // Two frames' products for each output channel in use (main, then the sends; left, right),
    // paired for Sums: the four-frame form of Add, which keeps only these between frames.
    struct Pairs
    {
        F4 v[3][2];
    };
    [[gnu::always_inline]] Pairs Pair2(F4 vl0, F4 vr0, F4 vl1, F4 vr1) const
    {
        Pairs p;
        p.v[0][0] = Pair(vl0 * panLeft, vl1 * panLeft);
        p.v[0][1] = Pair(vr0 * panRight, vr1 * panRight);
        if constexpr (kAux1)
        {
            p.v[1][0] = Pair((vl0 * level1) * panLeft, (vl1 * level1) * panLeft);
            p.v[1][1] = Pair((vr0 * level1) * panRight, (vr1 * level1) * panRight);
        }
        if constexpr (kAux2)
        {
            p.v[2][0] = Pair((vl0 * level2) * panLeft, (vl1 * level2) * panLeft);
            p.v[2][1] = Pair((vr0 * level2) * panRight, (vr1 * level2) * panRight);
        }
        return p;
    }
    // Frames f to f + 3 from the pairs of frames f, f + 1 and f + 2, f + 3: each output frame gets
    // exactly what Add would add.
    [[gnu::always_inline]] void Add4(u32 f, const Pairs& p01, const Pairs& p23) const
    {
        const auto add = [f, &p01, &p23](float* to, int bus, int ch)
        { _mm_storeu_ps(to + f, _mm_add_ps(_mm_loadu_ps(to + f), Sums(p01.v[bus][ch], p23.v[bus][ch]).v)); };
        if (main)
        {
            add(out.left[0], 0, 0);
            add(out.right[0], 0, 1);
        }
        if constexpr (kAux1)
            if (aux1)
            {
                add(out.left[1], 1, 0);
                add(out.right[1], 1, 1);
            }
        if constexpr (kAux2)
            if (aux2)
            {
                add(out.left[2], 2, 0);
                add(out.right[2], 2, 1);
            }
    }
    // The used pointers move on by the frames rendered.
    static void Advance(Slice& s, u32 frames)
    {
        auto move = [frames](float*& p)
        {
            if (p) p += frames;
        };
        move(s.mainLeft);
        move(s.mainRight);
        if constexpr (kAux1)
        {
            move(s.aux1Left);
            move(s.aux1Right);
        }
        if constexpr (kAux2)
        {
            move(s.aux2Left);
            move(s.aux2Right);
        }
    }
    F4 panLeft, panRight, level1, level2;
    bool main, aux1, aux2;
    Outputs out;
};

// The steps of a buffered render (an engine's playback or voice effects): the block's playback
// into a scratch of 32 frames, its effects there, then the levels and the mix.
template <bool... kFlags> struct Buffered
{
    static_assert(sizeof...(kFlags) == 8);
    static constexpr bool kBits[8] = {kFlags...};
    static constexpr bool kStereo = kBits[0], kEngine = kBits[4], kVoiceFx = kBits[5], kAux1 = kBits[6], kAux2 = kBits[7];
    // An engine owns fades and loops.
    static constexpr bool kFade = kBits[1] && !kEngine;
    static constexpr u32 kLoopMode = kEngine ? 0u : (kBits[2] ? 1u : 0u) + (kBits[3] ? 2u : 0u);
    using Stereo = VoiceBlockX::StereoF4;

    [[gnu::always_inline]] static void Source(VoiceBlockImpl& block, float* scratch, u32 n)
    {
        F4* mono = reinterpret_cast<F4*>(scratch);
        Stereo* stereo = reinterpret_cast<Stereo*>(scratch);
        if constexpr (kEngine)
        {
            VoiceBlockX& x = *block.engineBlock;
            const Strova::Vec::B4 playing = kStereo ? x.processStereo(x, n, stereo) : x.processMono(x, n, mono);
            _mm_store_ps(reinterpret_cast<float*>(block.alive), playing.v);
        }
        else
        {
            Playback<kStereo, kFade, kLoopMode> play(block);
            play.CopySamplePointers();
            const auto run = [&](auto inside) __attribute__((always_inline))
            {
                for (u32 f = 0; f < n; ++f)
                {
                    F4 left, right, fade;
                    play.template Frame<decltype(inside)::value, true>(left, right, fade);
                    if constexpr (kFade && kLoopMode != 2)
                    {
                        left = left * fade;
                        if constexpr (kStereo) right = right * fade;
                    }
                    if constexpr (kStereo)
                        stereo[f] = Stereo{left, right};
                    else
                        mono[f] = left;
                }
            };
            play.PrepareEnd(n);
            if (play.Inside(n))
                run(std::true_type{});
            else
                run(std::false_type{});
            play.Finish(block);
        }
    }

    static auto* Chain(const GroupImpl& g, const VoiceBlockImpl& block)
    {
        return kVoiceFx && !g.currentVoiceFx.IsNull() ? static_cast<Zove::VoiceFX::Processor::Entry*>(block.voiceFxEntry)
                                                      : nullptr;
    }
    static u32 ChainLength(const GroupImpl& g)
    {
        return static_cast<const Zove::VoiceFX::Processor&>(*g.currentVoiceFx).activeEntryCount;
    }

    [[gnu::always_inline]] static void Effects(const GroupImpl& g, VoiceBlockImpl& block, float* scratch, u32 n)
    {
        if constexpr (kVoiceFx)
            if (auto* entry = Chain(g, block))
                for (u32 i = 0, count = ChainLength(g); i < count; ++i, entry = entry->GetNext())
                {
                    if constexpr (kStereo)
                        entry->callbacks.ProcessStereo(entry->GetState(), reinterpret_cast<Zove::VoiceFX::StereoV4*>(scratch), n);
                    else
                        entry->callbacks.ProcessMono(entry->GetState(), reinterpret_cast<Strova::Vec::V4*>(scratch), n);
                }
    }

    // Two mono blocks of this variant in one group: each chain in its own order, an effect that
    // can run two instances side by side getting both at once.
    [[gnu::always_inline]] static void Effects2(const GroupImpl& g, VoiceBlockImpl& a, float* scratchA, VoiceBlockImpl& b, float* scratchB, u32 n)
    {
        static_assert(!kStereo);
        auto* ea = Chain(g, a);
        auto* eb = Chain(g, b);
        if (!ea || !eb)
        {
            Effects(g, a, scratchA, n);
            Effects(g, b, scratchB, n);
            return;
        }
        auto* xa = reinterpret_cast<Strova::Vec::V4*>(scratchA);
        auto* xb = reinterpret_cast<Strova::Vec::V4*>(scratchB);
        for (u32 i = 0, count = ChainLength(g); i < count; ++i, ea = ea->GetNext(), eb = eb->GetNext())
        {
            const auto both = ea->callbacks.ProcessMono2;
            if (both && both == eb->callbacks.ProcessMono2)
                both(ea->GetState(), xa, eb->GetState(), xb, n);
            else
            {
                ea->callbacks.ProcessMono(ea->GetState(), xa, n);
                eb->callbacks.ProcessMono(eb->GetState(), xb, n);
            }
        }
    }

    // The levels and the mix of the scratch's n frames into the slice's outputs, which then move
    // on. The mixer and envelope are made only here: nothing of theirs is kept across the
    // effects' calls.
    [[gnu::always_inline]] static void Mix(VoiceBlockImpl& block, Slice& slice, const float* scratch, u32 n)
    {
        const Mixer<kAux1, kAux2> mixer(block, slice);
        Amplitude amp(block);
        const F4* mono = reinterpret_cast<const F4*>(scratch);
        const Stereo* stereo = reinterpret_cast<const Stereo*>(scratch);
        const auto run = [&](auto rest) __attribute__((always_inline))
        {
            // Nothing reads the scratch after the mix: the levelled values are not stored back.
            const auto levelled = [&](u32 f, F4& vl, F4& vr) __attribute__((always_inline))
            {
                const F4 level = amp.template Step<decltype(rest)::value>();
                vl = (kStereo ? stereo[f].left : mono[f]) * level;
                vr = kStereo ? stereo[f].right * level : vl;
            };
            const auto pair = [&](u32 f) __attribute__((always_inline))
            {
                F4 vl0, vr0, vl1, vr1;
                levelled(f, vl0, vr0);
                levelled(f + 1, vl1, vr1);
                return mixer.Pair2(vl0, vr0, vl1, vr1);
            };
            u32 f = 0;
            for (; f + 4 <= n; f += 4)
            {
                const auto p01 = pair(f);
                mixer.Add4(f, p01, pair(f + 2));
            }
            for (; f < n; ++f)
            {
                F4 vl, vr;
                levelled(f, vl, vr);
                mixer.Add(f, vl, vr);
            }
        };
        if (amp.AtRest())
            run(std::true_type{});
        else
            run(std::false_type{});
        amp.Finish(block);
        Mixer<kAux1, kAux2>::Advance(slice, n);
    }
};
} // namespace SamplerV3::VoiceRender

namespace SamplerV3
{
// Renders the four lanes of one block for one call of at most 32 frames and adds them into the
// slice's outputs: playback (own or the engine's), voice effects, the amplitude envelope, the
// pan gains and the two sends. Without an engine or effects every frame stays in registers.
template <bool... kFlags>
void OnProcessVoiceBlockRtBinder<kFlags...>::Call(GroupImpl& g, VoiceBlockImpl& block, Slice& slice)
{
    using namespace VoiceRender;
    using Steps = Buffered<kFlags...>;
    constexpr bool kStereo = Steps::kStereo, kAux1 = Steps::kAux1, kAux2 = Steps::kAux2, kFade = Steps::kFade;
    constexpr u32 kLoopMode = Steps::kLoopMode;
    constexpr bool kBuffered = Steps::kEngine || Steps::kVoiceFx;

    const u32 frames = slice.frames;
    if constexpr (!kBuffered)
    {
        const Mixer<kAux1, kAux2> mixer(block, slice);
        Amplitude amp(block);
        Playback<kStereo, kFade, kLoopMode> play(block);
        const auto run = [&](auto inside, auto rest)
        {
            for (u32 f = 0; f < frames; ++f)
            {
                F4 left, right, fade;
                play.template Frame<decltype(inside)::value>(left, right, fade);
                F4 level = amp.template Step<decltype(rest)::value>();
                // Without the crossfade the fade joins the level (the stored level never holds it).
                if constexpr (kFade && kLoopMode != 2) level = level * fade;
                const F4 vl = left * level;
                const F4 vr = kStereo ? right * level : vl;
                mixer.Add(f, vl, vr);
            }
        };
        const bool inside = play.Inside(frames);
        play.PrepareEnd(frames);
        if (amp.AtRest())
            inside ? run(std::true_type{}, std::true_type{}) : run(std::false_type{}, std::true_type{});
        else
            inside ? run(std::true_type{}, std::false_type{}) : run(std::false_type{}, std::false_type{});
        play.Finish(block);
        amp.Finish(block);
        Mixer<kAux1, kAux2>::Advance(slice, frames);
    }
    else
    {
        const u32 n = frames < kMaxFrames ? frames : kMaxFrames;
        Steps::Source(block, slice.scratch, n);
        Steps::Effects(g, block, slice.scratch, n);
        Steps::Mix(block, slice, slice.scratch, n);
    }
}

// Two blocks of one variant with voice effects, mono: both play into halves of the scratch,
// their effects run side by side, then each is mixed as it would be alone (a before b, as the
// group's list has them). Any other variant renders the two one after the other.
template <bool... kFlags>
void OnProcessVoiceBlockPairRtBinder<kFlags...>::Call(GroupImpl& g, VoiceBlockImpl& a, Slice& sa, VoiceBlockImpl& b,
                                                       Slice& sb)
{
    using Steps = VoiceRender::Buffered<kFlags...>;
    using Single = OnProcessVoiceBlockRtBinder<kFlags...>;
    if constexpr (!Steps::kVoiceFx || Steps::kStereo)
    {
        Single::Call(g, a, sa);
        Single::Call(g, b, sb);
    }
    else
    {
        static_assert(2 * 4 * VoiceRender::kMaxFrames <= 256, "two mono scratches fit the component's");
        if (sa.frames != sb.frames || sa.scratch != sb.scratch)
        {
            Single::Call(g, a, sa);
            Single::Call(g, b, sb);
            return;
        }
        const u32 frames = sa.frames, n = frames < VoiceRender::kMaxFrames ? frames : VoiceRender::kMaxFrames;
        float* scratchA = sa.scratch;
        float* scratchB = sa.scratch + 4 * VoiceRender::kMaxFrames;
        Steps::Source(a, scratchA, n);
        Steps::Source(b, scratchB, n);
        Steps::Effects2(g, a, scratchA, b, scratchB, n);
        Steps::Mix(a, sa, scratchA, n);
        Steps::Mix(b, sb, scratchB, n);
    }
}
} // namespace SamplerV3
