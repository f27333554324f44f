#pragma once
// The block render kernels' definition, compiled in parts by the block_render_*.cpp files.
#include "sampler/component.h"
#include "sampler/engine_x.h"
#include "sampler/kernels.h"
#include "zove/voice_fx.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

// One call renders up to 32 frames of a block's four lanes: Hermite reads of one or two planes,
// fade towards the bound ahead, loop crossfade, advance with wrap or ping-pong, the voice
// effects, the amp envelope and the pan-law gains, summed into the main and send buses. Lane
// differences are masks; the stages a block does not need are compiled out. Audio thread only:
// nothing here allocates, locks or waits.
namespace Sampler::BlockRender
{
using V4 = __m128;

inline V4 Pick(V4 mask, V4 whenClear, V4 whenSet) { return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, whenClear)); }
inline V4 Narrow(__m128d low, __m128d high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }
inline V4 Clamp(V4 x, V4 low, V4 high) { return _mm_min_ps(_mm_max_ps(x, low), high); }

// Frames at-1 .. at+2 of each lane's plane, one unaligned load per lane, transposed so that
// vector k holds frame at-1+k of every lane.
struct Taps
{
    V4 m1, y0, y1, y2;
};
inline Taps Gather(const float* const (&plane)[4], __m128i at)
{
    alignas(16) Strova::s32 i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), at);
    V4 a = _mm_loadu_ps(plane[0] + i[0] - 1);
    V4 b = _mm_loadu_ps(plane[1] + i[1] - 1);
    V4 c = _mm_loadu_ps(plane[2] + i[2] - 1);
    V4 d = _mm_loadu_ps(plane[3] + i[3] - 1);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return {a, b, c, d};
}

// The 4-point Catmull-Rom spline between y0 and y1 at the fraction f.
inline V4 Hermite(const Taps& t, V4 f)
{
    const V4 half = _mm_set1_ps(0.5f);
    const V4 c = _mm_mul_ps(_mm_sub_ps(t.y1, t.m1), half);
    const V4 v = _mm_sub_ps(t.y0, t.y1);
    const V4 w = _mm_add_ps(c, v);
    const V4 a = _mm_add_ps(_mm_add_ps(w, v), _mm_mul_ps(_mm_sub_ps(t.y2, t.y0), half));
    const V4 b = _mm_add_ps(w, a);
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(a, f), b), f), c), f), t.y0);
}

// Adds the lane sums (0 + 2) + (1 + 3) of both vectors to one frame of a pair of channels.
inline void Mix(float*& left, float*& right, V4 l, V4 r)
{
    const V4 t = _mm_add_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r));
    const V4 s = _mm_add_ps(t, _mm_movehl_ps(t, t));
    *left++ += _mm_cvtss_f32(s);
    *right++ += _mm_cvtss_f32(_mm_shuffle_ps(s, s, 1));
}

// What stays fixed through a call, and the lane state the frames move.
struct Lanes
{
    const float* const (&left)[4];
    const float* const (&right)[4];
    V4 lower, upper, fadeRate, loopStart, loopEnd, loopLength, crossfadeSpan, crossfadeRate;
    V4 forward;
    __m128d position[2], increment[2];
    V4 playsForward; // flip loops: each lane's own direction of play, from its reverse switch
};

// The end each lane plays to. A flip loop moving back has not turned its lane round: fading and
// ending by the way it moves would step the level at every turn and end a lane let go while
// moving back at the range's first frame, where it turns.
template <u32 kLoop> inline V4 Heading(const Lanes& s)
{
    if constexpr (kLoop == 3) return s.playsForward;
    return s.forward;
}

// The read of one frame: both planes (the right one with kStereo) after fade and crossfade.
template <bool kStereo, bool kFade, u32 kLoop> inline void Read(const Lanes& s, V4& outLeft, V4& outRight)
{
    const V4 p = Clamp(Narrow(s.position[0], s.position[1]), s.lower, s.upper);
    const __m128i i = _mm_cvttps_epi32(p);
    const V4 f = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
    V4 l = Hermite(Gather(s.left, i), f);
    V4 r = kStereo ? Hermite(Gather(s.right, i), f) : l;
    if constexpr (kFade)
    {
        const V4 d = Pick(Heading<kLoop>(s), _mm_sub_ps(p, s.lower), _mm_sub_ps(s.upper, p));
        const V4 fade = _mm_min_ps(_mm_mul_ps(d, s.fadeRate), _mm_set1_ps(1.0f));
        l = _mm_mul_ps(l, fade);
        if constexpr (kStereo) r = _mm_mul_ps(r, fade);
    }
    if constexpr (kLoop == 2)
    {
        const V4 t = Pick(s.forward, _mm_sub_ps(_mm_add_ps(s.loopStart, s.crossfadeSpan), p),
                          _mm_sub_ps(_mm_add_ps(p, s.crossfadeSpan), s.loopEnd));
        const V4 w = _mm_min_ps(_mm_max_ps(_mm_mul_ps(t, s.crossfadeRate), _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const V4 rest = _mm_sub_ps(_mm_set1_ps(1.0f), w);
        const V4 q = Clamp(Pick(s.forward, _mm_add_ps(p, s.loopLength), _mm_sub_ps(p, s.loopLength)), _mm_setzero_ps(), s.upper);
        const __m128i m = _mm_cvttps_epi32(q);
        // The partner lies between frames m-1 and m, at the main read's fraction.
        const Taps a = Gather(s.left, m);
        const V4 partnerLeft = _mm_add_ps(a.m1, _mm_mul_ps(_mm_sub_ps(a.y0, a.m1), f));
        l = _mm_add_ps(_mm_mul_ps(partnerLeft, w), _mm_mul_ps(l, rest));
        if constexpr (kStereo)
        {
            const Taps b = Gather(s.right, m);
            const V4 partnerRight = _mm_add_ps(b.m1, _mm_mul_ps(_mm_sub_ps(b.y0, b.m1), f));
            r = _mm_add_ps(_mm_mul_ps(partnerRight, w), _mm_mul_ps(r, rest));
        }
        else
            r = l;
    }
    outLeft = l;
    outRight = r;
}

// Folds the lanes in `lanes` back into their flip loops as if they had turned at every bound on
// the way: from where the step took them (`next`, unreflected, moving by `step`), the turns
// follow one another a loop's span apart. Returns `steps` with those lanes' steps after their
// last turn.
template <u32 kLoop> [[gnu::noinline]] V4 Fold(Lanes& s, const __m128d (&next)[2], V4 step, V4 steps, int lanes)
{
    alignas(16) double pos[4], unreflected[4];
    alignas(16) float inc[4], start[4], end[4];
    _mm_store_pd(pos, s.position[0]);
    _mm_store_pd(pos + 2, s.position[1]);
    _mm_store_pd(unreflected, next[0]);
    _mm_store_pd(unreflected + 2, next[1]);
    _mm_store_ps(inc, step);
    _mm_store_ps(start, s.loopStart);
    _mm_store_ps(end, s.loopEnd);
    alignas(16) float turned[4];
    _mm_store_ps(turned, steps);
    for (u32 l = 0; l < 4; ++l)
    {
        if ((lanes >> l & 1) == 0) continue;
        const double first = start[l], last = end[l], span = last - first;
        const bool rising = 0.0f < inc[l];
        // Distance travelled from the bound the lane moved away from.
        const double x = rising ? unreflected[l] - first : last - unreflected[l];
        const double u = span > 0.0 ? std::fmod(x, 2.0 * span) : 0.0;
        const bool turnedBack = u > span;
        const double along = turnedBack ? 2.0 * span - u : u;
        pos[l] = rising ? first + along : last - along;
        turned[l] = turnedBack || span <= 0.0 ? -inc[l] : inc[l];
    }
    s.position[0] = _mm_load_pd(pos);
    s.position[1] = _mm_load_pd(pos + 2);
    return _mm_load_ps(turned);
}

// Position plus increment, then the loop: 0 none, 1 and 2 wrap into the loop, 3 ping-pong.
template <u32 kLoop> inline void Advance(Lanes& s)
{
    const __m128d next[2] = {_mm_add_pd(s.position[0], s.increment[0]), _mm_add_pd(s.position[1], s.increment[1])};
    if constexpr (kLoop == 0)
    {
        s.position[0] = next[0];
        s.position[1] = next[1];
        return;
    }
    const V4 step = Narrow(s.increment[0], s.increment[1]);
    s.forward = _mm_cmplt_ps(_mm_setzero_ps(), step);
    const V4 n = Narrow(next[0], next[1]);
    if constexpr (kLoop == 1 || kLoop == 2)
    {
        const V4 inside = Pick(s.forward, _mm_cmple_ps(s.loopStart, n), _mm_cmple_ps(n, s.loopEnd));
        V4 moved = n;
        // Most frames wrap no lane: the division stays off the position's chain from frame to frame.
        if (_mm_movemask_ps(inside) != 0xF)
        {
            // An exact division, so the wrap is the same on every processor.
            const V4 d = _mm_sub_ps(n, s.loopStart);
            const V4 k = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_div_ps(d, s.loopLength)));
            V4 rem = _mm_sub_ps(d, _mm_mul_ps(k, s.loopLength));
            rem = _mm_add_ps(rem, _mm_and_ps(_mm_cmplt_ps(rem, _mm_setzero_ps()), s.loopLength));
            moved = Pick(inside, _mm_add_ps(s.loopStart, rem), n);
        }
        s.position[0] = _mm_cvtps_pd(moved);
        s.position[1] = _mm_cvtps_pd(_mm_movehl_ps(moved, moved));
    }
    else
    {
        const V4 atEnd = _mm_and_ps(s.forward, _mm_cmplt_ps(s.loopEnd, n));
        const V4 atStart = _mm_and_ps(_mm_cmple_ps(step, _mm_setzero_ps()), _mm_cmplt_ps(n, s.loopStart));
        const V4 turns = _mm_or_ps(atEnd, atStart);
        V4 turned = step;
        // A lane that does not turn moves by -0.0, which leaves every position as it is.
        if (_mm_movemask_ps(turns) == 0)
        {
            s.position[0] = next[0];
            s.position[1] = next[1];
        }
        else
        {
            const V4 over = _mm_or_ps(_mm_and_ps(atEnd, _mm_sub_ps(n, s.loopEnd)), _mm_and_ps(atStart, _mm_sub_ps(n, s.loopStart)));
            const V4 back = _mm_mul_ps(over, _mm_set1_ps(-2.0f));
            s.position[0] = _mm_add_pd(next[0], _mm_cvtps_pd(back));
            s.position[1] = _mm_add_pd(next[1], _mm_cvtps_pd(_mm_movehl_ps(back, back)));
            turned = _mm_xor_ps(step, _mm_and_ps(turns, _mm_set1_ps(-0.0f)));
            // One reflection lands inside only while a step is no longer than the loop; a
            // higher pitch or a shorter loop would walk off a little further at every turn.
            const V4 landed = Narrow(s.position[0], s.position[1]);
            const V4 off = _mm_or_ps(_mm_cmplt_ps(landed, s.loopStart), _mm_cmplt_ps(s.loopEnd, landed));
            const V4 outside = _mm_and_ps(turns, off);
            if (_mm_movemask_ps(outside) != 0) [[unlikely]]
                turned = Fold<kLoop>(s, next, step, turned, _mm_movemask_ps(outside));
        }
        s.increment[0] = _mm_cvtps_pd(turned);
        s.increment[1] = _mm_cvtps_pd(_mm_movehl_ps(turned, turned));
    }
}

// Strictly inside its bound in its direction, or looping: a lane on its end bound is done.
template <u32 kLoop> inline V4 Inside(const Lanes& s, V4 loopMask)
{
    const V4 p = Narrow(s.position[0], s.position[1]);
    return _mm_or_ps(Pick(Heading<kLoop>(s), _mm_cmplt_ps(s.lower, p), _mm_cmplt_ps(p, s.upper)), loopMask);
}

// The amp envelope's per-frame step: returns the new output level.
struct Envelope
{
    V4 phase, factor, rate, holdEnd, multiplier, range, target;

    V4 Step()
    {
        phase = _mm_add_ps(phase, rate);
        factor = _mm_mul_ps(factor, Pick(_mm_cmple_ps(holdEnd, phase), _mm_set1_ps(1.0f), multiplier));
        return _mm_mul_ps(_mm_min_ps(phase, _mm_set1_ps(1.0f)), _mm_add_ps(_mm_mul_ps(factor, range), target));
    }
    // Before its stage end or above the floor: what the activity step keeps.
    V4 Sounding(V4 level) const
    {
        return _mm_or_ps(_mm_cmplt_ps(phase, holdEnd), _mm_cmpgt_ps(level, DSP::EnvelopeAHDSR<Strova::Vec::F4>::st_floor.v));
    }
};
} // namespace Sampler::BlockRender

namespace Sampler
{
template <bool... kFlags>
void OnProcessVoiceBlockRtBinder<kFlags...>::Call(GroupImpl& g, VoiceBlock& b, BufferInfo& info, u32 count)
{
    static_assert(sizeof...(kFlags) == 8);
    using namespace BlockRender;
    constexpr bool kBit[] = {kFlags...};
    constexpr bool kStereo = kBit[0], kFade = kBit[1], kEngine = kBit[4], kEffects = kBit[5];
    constexpr bool kAux1 = kBit[6], kAux2 = kBit[7];
    constexpr u32 kLoop = (kBit[2] ? 1u : 0u) | (kBit[3] ? 2u : 0u);
    constexpr bool kTwoPass = kEngine || kEffects;

    DSP::SamplePlayerV4& player = b.player;
    Lanes s{player.dataLeft,
            player.dataRight,
            _mm_loadu_ps(player.lower),
            _mm_loadu_ps(player.upper),
            b.fadeStep.v,
            b.loopStart.v,
            b.loopEnd.v,
            b.modulatedLoopLength.v,
            b.crossfadeLength.v,
            b.crossfadeStep.v,
            _mm_load_ps(reinterpret_cast<const float*>(player.forward)),
            {_mm_loadu_pd(player.position), _mm_loadu_pd(player.position + 2)},
            {_mm_loadu_pd(player.increment), _mm_loadu_pd(player.increment + 2)},
            _mm_setzero_ps()};
    if constexpr (kLoop == 2)
    {
        // A crossfade longer than the loop would still be mixing when the wrap lands on the
        // loop's start, a jump at every turn: it plays as the longest one the loop holds.
        const V4 over = _mm_cmplt_ps(s.loopLength, s.crossfadeSpan);
        s.crossfadeSpan = Pick(over, s.crossfadeSpan, s.loopLength);
        s.crossfadeRate = Pick(over, s.crossfadeRate, _mm_div_ps(_mm_set1_ps(1.0f), s.loopLength));
    }
    if constexpr (kLoop == 3)
        s.playsForward = _mm_castsi128_ps(_mm_cmpeq_epi32(
            _mm_setr_epi32(player.reverse[0], player.reverse[1], player.reverse[2], player.reverse[3]), _mm_setzero_si128()));
    Envelope e{b.ampEnv.phase.v,
               b.ampEnv.factor.v,
               b.ampEnvParams.attackIncrement.v,
               b.ampEnvParams.holdEnd.v,
               b.ampEnv.multiplier.v,
               b.ampEnv.range.v,
               b.ampEnv.target.v};
    V4 level = b.ampEnv.level.v;
    const V4 leftGain = b.laneLeftGain.v, rightGain = b.laneRightGain.v;
    const V4 send1 = _mm_set1_ps(b.amplitudeSmoothed[2]), send2 = _mm_set1_ps(b.amplitudeSmoothed[3]);

    // A group bound to no stream (no outputs) still runs its lanes; what it mixes goes nowhere.
    alignas(16) float sink[32];
    BufferInfo out = info;
    if (!out.mainLeft || !out.mainRight || (kAux1 && (!out.aux1Left || !out.aux1Right)) ||
        (kAux2 && (!out.aux2Left || !out.aux2Right)))
    {
        std::memset(sink, 0, sizeof(sink));
        for (float** p : {&out.mainLeft, &out.mainRight, &out.aux1Left, &out.aux1Right, &out.aux2Left, &out.aux2Right})
            if (!*p) *p = sink;
    }

    const auto mix = [&](V4 l, V4 r) {
        Mix(out.mainLeft, out.mainRight, _mm_mul_ps(l, leftGain), _mm_mul_ps(r, rightGain));
        if constexpr (kAux1)
            Mix(out.aux1Left, out.aux1Right, _mm_mul_ps(_mm_mul_ps(l, send1), leftGain),
                _mm_mul_ps(_mm_mul_ps(r, send1), rightGain));
        if constexpr (kAux2)
            Mix(out.aux2Left, out.aux2Right, _mm_mul_ps(_mm_mul_ps(l, send2), leftGain),
                _mm_mul_ps(_mm_mul_ps(r, send2), rightGain));
    };

    // A lane sounds from its start to the frame where the activity step would free it, frame
    // by frame, so where it stops does not hang on where the host's calls begin and end: the
    // frames after its sample's end (the clamped edge, an effect's tail) and after its envelope
    // falls below the floor are silent. A lane that ended stays so until it is freed.
    const V4 loopMask = _mm_load_ps(reinterpret_cast<const float*>(b.loopMask));
    V4 alive = _mm_load_ps(reinterpret_cast<const float*>(b.laneAlive));
    if constexpr (!kTwoPass)
    {
        for (u32 n = 0; n < count; ++n)
        {
            V4 l, r;
            Read<kStereo, kFade, kLoop>(s, l, r);
            Advance<kLoop>(s);
            level = e.Step();
            const V4 gain = _mm_and_ps(level, alive);
            mix(_mm_mul_ps(l, gain), kStereo ? _mm_mul_ps(r, gain) : _mm_mul_ps(l, gain));
            alive = _mm_and_ps(alive, _mm_and_ps(Inside<kLoop>(s, loopMask), e.Sounding(level)));
        }
    }
    else
    {
        float* scratch = reinterpret_cast<float*>(info.effectScratch);
        constexpr u32 kFrame = kStereo ? 8 : 4;
        // Per lane, the frames its position leaves it sounding; the envelope joins in below.
        __m128i live = _mm_set1_epi32(static_cast<int>(count));
        if constexpr (kEngine)
        {
            if constexpr (kStereo)
                alive = b.engineBlock->ProcessSamples(count, reinterpret_cast<Zove::VoiceFX::StereoV4*>(scratch)).v;
            else
                alive = b.engineBlock->ProcessSamples(count, reinterpret_cast<Zove::VoiceFX::V4*>(scratch)).v;
        }
        else
        {
            live = _mm_setzero_si128();
            for (u32 n = 0; n < count; ++n)
            {
                V4 l, r;
                live = _mm_sub_epi32(live, _mm_castps_si128(alive));
                Read<kStereo, kFade, kLoop>(s, l, r);
                Advance<kLoop>(s);
                alive = _mm_and_ps(alive, Inside<kLoop>(s, loopMask));
                _mm_store_ps(scratch + n * kFrame, l);
                if constexpr (kStereo) _mm_store_ps(scratch + n * kFrame + 4, r);
            }
        }
        if constexpr (kEffects)
        {
            const auto* fx = g.voiceFxRt.IsNull() ? nullptr : static_cast<const Zove::VoiceFX::Processor*>(g.voiceFxRt.Get());
            if (fx && b.effectChain)
            {
                auto* entry = static_cast<Zove::VoiceFX::Processor::Entry*>(const_cast<void*>(b.effectChain));
                for (u32 i = 0; i < fx->activeEntryCount; ++i, entry = entry->GetNext())
                {
                    if constexpr (kStereo)
                        entry->callbacks.ProcessStereo(entry->GetState(), reinterpret_cast<Zove::VoiceFX::StereoV4*>(scratch), count);
                    else
                        entry->callbacks.ProcessMono(entry->GetState(), reinterpret_cast<Zove::VoiceFX::V4*>(scratch), count);
                }
            }
        }
        V4 sounding = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (u32 n = 0; n < count; ++n)
        {
            const V4 gate = _mm_and_ps(sounding, _mm_castsi128_ps(_mm_cmpgt_epi32(live, _mm_set1_epi32(static_cast<int>(n)))));
            level = e.Step();
            if constexpr (!kEngine) sounding = _mm_and_ps(sounding, e.Sounding(level));
            const V4 gain = _mm_and_ps(level, gate);
            float* frame = scratch + n * kFrame;
            const V4 l = _mm_mul_ps(_mm_load_ps(frame), gain);
            _mm_store_ps(frame, l);
            V4 r = l;
            if constexpr (kStereo)
            {
                r = _mm_mul_ps(_mm_load_ps(frame + 4), gain);
                _mm_store_ps(frame + 4, r);
            }
            mix(l, r);
        }
        alive = _mm_and_ps(alive, sounding);
    }

    if constexpr (!kEngine)
    {
        _mm_storeu_pd(player.position, s.position[0]);
        _mm_storeu_pd(player.position + 2, s.position[1]);
        if constexpr (kLoop != 0) _mm_store_ps(reinterpret_cast<float*>(player.forward), s.forward);
        if constexpr (kLoop == 3)
        {
            _mm_storeu_pd(player.increment, s.increment[0]);
            _mm_storeu_pd(player.increment + 2, s.increment[1]);
        }
        // A call of no frames still settles the position's part.
        alive = _mm_and_ps(alive, Inside<kLoop>(s, loopMask));
    }
    _mm_store_ps(reinterpret_cast<float*>(b.laneAlive), alive);
    b.ampEnv.phase = e.phase;
    b.ampEnv.factor = e.factor;
    b.ampEnv.level = level;

    if (info.mainLeft)
    {
        info.mainLeft += count;
        info.mainRight += count;
    }
    if constexpr (kAux1)
        if (info.aux1Left)
        {
            info.aux1Left += count;
            info.aux1Right += count;
        }
    if constexpr (kAux2)
        if (info.aux2Left)
        {
            info.aux2Left += count;
            info.aux2Right += count;
        }
}
} // namespace Sampler
