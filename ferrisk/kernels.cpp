/*
 * Renders the engine's voices and finishes the stereo output. ProcessSamples has the selected
 * voice block routine write the raw mix into the output buffers, then works on them in place:
 * shaping, gain and gate, then reverb, then tone shelf and meter. RenderBlock carries a block's
 * state from its fields into locals and back, so consecutive calls join up. Block and stage
 * choices are template flags, and the two tables at the end hold an instantiation for each
 * combination. The VoiceBlock methods keep lanes and coefficients in the form the kernels expect.
 */
#include "ferrisk/engine_impl.h"
#include "strova/core/binder.h"

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <algorithm>

namespace Ferrisk
{
using Strova::s32;
using Strova::u32;
using Strova::u8;
using namespace Strova::Vec;
using Private = EngineImpl::Private;

namespace
{
// An idle lane reads indices -1 to 3 for positions 0 to 1; starting four floats in keeps those
// taps within the 16 zeros.
const float* Silence() { return kSilence + 4; }

// The series of tan t to the fifth power.
F4 TanSeries(F4 t)
{
    const F4 t2 = t * t;
    return t + t * t2 * (F4(1.0f / 3.0f) + t2 * F4(1.0f / 7.5f));
}
F4 SinSeries(F4 w)
{
    const F4 w2 = w * w;
    return w * (F4(1.0f) +
                w2 * (F4(-0.166667f) +
                      w2 * (F4(0.00833333f) + w2 * (F4(-0.000198409f) + w2 * (F4(2.7526e-6f) - F4(2.39e-8f) * w2)))));
}
F4 CosSeries(F4 w)
{
    const F4 w2 = w * w;
    return F4(1.0f) +
           w2 * (F4(-0.499923f) + w2 * (F4(0.0416666f) + w2 * (F4(-0.00138884f) + w2 * (F4(2.47609e-5f) - F4(2.605e-7f) * w2))));
}
// An odd soft limit: slope 1 at 0, +-limit at +-2 limit and beyond.
F4 Limit(F4 v, F4 limit, F4 quarterRcp)
{
    // The last argument must be 1 / (4 * limit). With limit 1, an input of 1 gives 0.75, and 2 or
    // more gives 1.
    const F4 c = Clamp(v, -(limit + limit), limit + limit);
    return c * (F4(1.0f) - Abs(c) * quarterRcp);
}
} // namespace

alignas(16) const float kSilence[16] = {};

bool VoiceBlock::OnLanePlays(u32 lane) const { return windowPhase[int(lane)] < 1.0f && engine->triggerActive; }

// The kernel renders the four lanes without testing which are in use, so an idle lane must stay
// readable: it gets silence, a read range of 0 to 1 and a window phase of 1, which marks it as
// finished.
void VoiceBlock::ResetLane(u32 lane)
{
    const int j = int(lane);
    laneData[lane] = Silence();
    readLow.Set(j, 0.0f);
    readHigh.Set(j, 1.0f);
    increment[lane] = 0.0;
    position[lane] = 0.0;
    // The holder's list keeps the reference alive: the last release happens on the main thread.
    if (laneSampleRef[lane]) SampleHolder::Release(laneSampleRef[lane]);
    laneSampleRef[lane] = nullptr;
    windowPhase.Set(j, 1.0f);
}

void VoiceBlock::OnEndLane(u32 lane)
{
    ResetLane(lane);
    // The ending lane's own bit is left out, so it does not matter whether the mask still shows
    // it. When no other lane remains, the block leaves voiceBlockMask (block 2 turns 0b0101 into
    // 0b0001) and the routine is selected again to match.
    if ((GetMask() & ~(1u << lane)) == 0 && engine)
    {
        engine->voiceBlockMask = u8(engine->voiceBlockMask & ~(1u << blockIndex));
        engine->SelectVoiceBlockRoutine();
    }
}

void VoiceBlock::UpdateFilterCoefficients()
{
    // State-variable filter.
    const F4 k = F4(2.0f) * (F4(1.0f) - svfRes);
    svfG = TanSeries(F4(3.14159f) * svfCutoff * svfRateRecip);
    svfBandCoef = k + svfG + svfG;
    svfHighCoef = svfG * (k + svfG);
    svfNorm = RcpEstimate(F4(1.0f) + svfHighCoef);
    const F4 r2 = svfRes * svfRes;
    svfOutGain = F4(1.0f) + F4(0.7078440f - 1.0f) * r2 * r2;
    // Peaking biquad.
    const F4 w = Clamp(peakFreq, peakFreqLow, peakFreqHigh) * peakOmegaScale;
    const F4 A = Exp2(F4(0.07804825f) * peakGainDb);
    const F4 alpha = (F4(1.0f) - peakRes) * SinSeries(w);
    const F4 cosw = CosSeries(w);
    const F4 alphaOverA = alpha * Rcp(A);
    const F4 a0 = Rcp(F4(1.0f) + alphaOverA);
    peakB0 = (F4(1.0f) + alpha * A) * a0;
    peakB1 = F4(-2.0f) * cosw * a0;
    peakB2 = (F4(1.0f) - alpha * A) * a0;
    peakA1 = F4(2.0f) * cosw * a0;
    peakA2 = -(F4(1.0f) - alphaOverA) * a0;
}

void VoiceBlock::SetRate(float rate)
{
    rateRecip = 1.0f / rate;
    for (u32 lane = 0; lane < 4; ++lane)
    {
        laneData[lane] = Silence();
        increment[lane] = 0.0;
        position[lane] = 0.0;
    }
    readLow = F4(0.0f);
    readHigh = F4(1.0f);
    windowPhase = F4(1.0f);
    hostRate = rate;
    const F4 g = TanSeries(F4(3.14159f * 550.0f / rate));
    crossoverNorm = Rcp(F4(1.0f) + g);
    crossoverFeedback = g - F4(1.0f);
    lofiHostRate = F4(rate);
    lofiHostRateRecip = F4(1.0f / rate);
    peakOmegaScale = F4(6.28319f / rate);
    peakFreqLow = F4(rate * 4.069011e-5f);
    peakFreqHigh = F4(rate * 0.4705882f);
    svfRateRecip = F4(1.0f / rate);
    // Comes last because it reads svfRateRecip, peakOmegaScale and the peak frequency limits set
    // above.
    UpdateFilterCoefficients();
}

namespace
{
// One block's four lanes over a run of frames: read, shape, lofi, filter, window, pan, added
// into the run's accumulators. What changes per frame is held in locals (no store can alias
// them), and written back once at the end.
template <bool kShape, bool kSR, bool kLow, bool kHigh>
inline void RenderBlock(VoiceBlock& b, u32 frames, F4* accL, F4* accR)
{
    // The read position from the double position, so the fraction stays fine deep into a
    // long sample; the position itself runs on unclamped.
    __m128d p01 = _mm_load_pd(b.position), p23 = _mm_load_pd(b.position + 2);
    const __m128d inc01 = _mm_load_pd(b.increment), inc23 = _mm_load_pd(b.increment + 2);
    const __m128d lo01 = _mm_cvtps_pd(b.readLow.v), lo23 = _mm_cvtps_pd(_mm_movehl_ps(b.readLow.v, b.readLow.v));
    const __m128d hi01 = _mm_cvtps_pd(b.readHigh.v), hi23 = _mm_cvtps_pd(_mm_movehl_ps(b.readHigh.v, b.readHigh.v));
    const float* const d0 = b.laneData[0];
    const float* const d1 = b.laneData[1];
    const float* const d2 = b.laneData[2];
    const float* const d3 = b.laneData[3];
    F4 phase = b.windowPhase;
    const F4 step = b.windowStep, peak = b.windowPeak, rise = b.windowRise, fall = b.windowFall;
    const F4 gainL = b.gainLeft, gainR = b.gainRight;
    F4 crossover = b.crossoverState;
    F4 lofiPhase = b.lofiPhase, lofiHeld = b.lofiHeld;
    F4 svfHighPrev = b.svfHighPrev, svfBand = b.svfBand, svfLow = b.svfLow;
    F4 x1 = b.peakX1, x2 = b.peakX2, z1 = b.peakY1, z2 = b.peakY2;
    const F4 quarter = Rcp(b.svfLimit) * F4(0.25f);
    const F4 sixteenth(1.0f / 16.0f);
    // Coefficients in locals too: the accumulators are vectors as well, so the compiler would
    // otherwise reload every field after each store.
    const F4 xFeedback = b.crossoverFeedback, xNorm = b.crossoverNorm;
    const F4 lowDrive = b.lowDrive, lowWeight = b.lowWeight, wetWeight = b.wetWeight, dryWeight = b.dryWeight;
    const F4 lofiStep = b.lofiStep, lofiDry = b.lofiDry, lofiGain = b.lofiGain, lofiWet = b.lofiWet;
    const F4 svfG = b.svfG, svfBandCoef = b.svfBandCoef, svfHighCoef = b.svfHighCoef, svfNorm = b.svfNorm;
    const F4 svfLimit = b.svfLimit, svfOutGain = b.svfOutGain, mix = b.filterMix;
    const F4 b0 = b.peakB0, b1 = b.peakB1, b2 = b.peakB2, a1 = b.peakA1, a2 = b.peakA2;
    for (u32 i = 0; i < frames; ++i)
    {
        // Raised to readLow, lowered to readHigh, and raised once more so that no NaN survives.
        const __m128d c01 = _mm_max_pd(_mm_min_pd(_mm_max_pd(p01, lo01), hi01), lo01);
        const __m128d c23 = _mm_max_pd(_mm_min_pd(_mm_max_pd(p23, lo23), hi23), lo23);
        // Truncation gives the index and the rest is the fraction: 5.25 reads around index 5 with
        // t = 0.25. The taps run from one before the index to two after it, so the sample data
        // needs that margin around the read range.
        const __m128i n01 = _mm_cvttpd_epi32(c01), n23 = _mm_cvttpd_epi32(c23);
        const __m128 t01 = _mm_cvtpd_ps(_mm_sub_pd(c01, _mm_cvtepi32_pd(n01)));
        const __m128 t23 = _mm_cvtpd_ps(_mm_sub_pd(c23, _mm_cvtepi32_pd(n23)));
        const F4 t = _mm_movelh_ps(t01, t23);
        p01 = _mm_add_pd(p01, inc01);
        p23 = _mm_add_pd(p23, inc23);
        // One unaligned load a lane, turned into the four taps of all lanes.
        __m128 xm1 = _mm_loadu_ps(d0 + _mm_cvtsi128_si32(n01) - 1);
        __m128 x0 = _mm_loadu_ps(d1 + _mm_cvtsi128_si32(_mm_shuffle_epi32(n01, 1)) - 1);
        __m128 xp1 = _mm_loadu_ps(d2 + _mm_cvtsi128_si32(n23) - 1);
        __m128 xp2 = _mm_loadu_ps(d3 + _mm_cvtsi128_si32(_mm_shuffle_epi32(n23, 1)) - 1);
        _MM_TRANSPOSE4_PS(xm1, x0, xp1, xp2);
        const F4 ym1 = xm1, y0 = x0, y1 = xp1, y2 = xp2;
        // A cubic between the middle taps: t = 0 gives y0 and t = 1 gives y1, with slopes taken
        // from the neighbours. Taps of 0, 1, 2, 3 make c2 and c3 zero and yield 1 + t.
        const F4 c1 = (y1 - ym1) * F4(0.5f);
        const F4 d = y0 - y1;
        const F4 c3 = (y2 - y0) * F4(0.5f) + d + d + c1;
        const F4 c2 = -(c1 + d + c3);
        F4 y = ((c3 * t + c2) * t + c1) * t + y0;

        if constexpr (kShape)
        {
            // Below, h is the one-pole high-pass part and l the remainder. The bands are
            // soft-limited apart: 2 becomes 1.75, and 8 or more becomes 4.
            const F4 s = crossover;
            const F4 u = (y - xFeedback * s) * xNorm;
            crossover = u;
            const F4 h = u - s;
            const F4 l = y - h;
            const F4 ch = Clamp(h, F4(-8.0f), F4(8.0f));
            const F4 cl = Clamp(l * lowDrive, F4(-8.0f), F4(8.0f));
            y = (ch * (F4(1.0f) - Abs(ch) * sixteenth) + cl * lowWeight * (F4(1.0f) - Abs(cl) * sixteenth)) * wetWeight +
                y * dryWeight;
        }
        if constexpr (kSR)
        {
            // Select gives its last argument where the mask is set. A lane takes a new input value
            // only when its phase wraps; with a step of 0.25 that is one frame in four, and the
            // others repeat the held value.
            const F4 p = lofiPhase + lofiStep;
            const F4 wrap = p >= F4(1.0f);
            lofiPhase = Select(wrap, p, p - F4(1.0f));
            const F4 o = lofiHeld;
            const F4 n = Select(wrap, o, y);
            lofiHeld = n;
            const F4 held = o + (n - o) * p;
            y = y * lofiDry + held * lofiGain * lofiWet;
        }
        // kLow alone gives the low-pass, kLow with kHigh the high-pass of the same filter, and
        // kHigh alone the peaking biquad.
        if constexpr (kLow)
        {
            const F4 g = svfG;
            const F4 hp = (y - svfBandCoef * svfBand - svfHighCoef * svfHighPrev - svfLow) * svfNorm;
            const F4 band = svfBand + g * (svfHighPrev + hp);
            const F4 low = svfLow + g * (svfBand + band);
            svfHighPrev = hp;
            // Only the stored states are limited, which bounds what feeds back into the next
            // frame; the output uses the values from before limiting.
            svfBand = Limit(band, svfLimit, quarter);
            svfLow = Limit(low, svfLimit, quarter);
            const F4 out = (kHigh ? hp : low) * svfOutGain;
            y = ((F4(1.0f) - mix) * y + mix * out) * F4(1.41f);
        }
        else if constexpr (kHigh)
        {
            const F4 z = b0 * y + b1 * x1 + b2 * x2 + a1 * z1 + a2 * z2;
            x2 = x1;
            x1 = y;
            z2 = z1;
            z1 = z;
            // At mix 1 this leaves z - y, what the peak adds to the input; at mix 0 the input is
            // unchanged.
            y = y + mix * (z - y - y);
        }

        // Phase stops at 1, where the falling slope is 0, so with a peak below 1 a finished lane
        // adds nothing. With peak 0.25, rise 4 and fall 4/3, phases 0.125 and 0.625 both give 0.5.
        phase = Min(phase + step, F4(1.0f));
        const F4 w = Select(phase <= peak, (F4(1.0f) - phase) * fall, phase * rise);
        const F4 v = w * y;
        accL[i] += gainL * v;
        accR[i] += gainR * v;
    }
    _mm_store_pd(b.position, p01);
    _mm_store_pd(b.position + 2, p23);
    b.windowPhase = phase;
    b.crossoverState = crossover;
    b.lofiPhase = lofiPhase;
    b.lofiHeld = lofiHeld;
    b.svfHighPrev = svfHighPrev;
    b.svfBand = svfBand;
    b.svfLow = svfLow;
    b.peakX1 = x1;
    b.peakX2 = x2;
    b.peakY1 = z1;
    b.peakY2 = z2;
}

float Sum(F4 a)
{
    // (e0 + e2) + (e1 + e3)
    const __m128 s = _mm_add_ps(a.v, _mm_movehl_ps(a.v, a.v));
    return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
}
} // namespace

// b0 to b3 choose the blocks, b4 to b7 the stages that the chosen blocks share. The outputs are
// assigned, not added to, so with no block chosen they are filled with zeros. Runs of 64 bound the
// accumulators on the stack: 150 frames go as 64, 64 and 22.
template <bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6, bool b7>
void EngineImpl::ProcessVoiceBlocks(u32 frames, float* left, float* right)
{
    constexpr u32 kRun = 64;
    VoiceBlock* blocks = voices.storage;
    alignas(16) F4 accL[kRun], accR[kRun];
    for (u32 done = 0; done < frames; done += kRun)
    {
        const u32 n = std::min(frames - done, kRun);
        for (u32 i = 0; i < n; ++i)
            accL[i] = accR[i] = F4();
        if constexpr (b0) RenderBlock<b4, b5, b6, b7>(blocks[0], n, accL, accR);
        if constexpr (b1) RenderBlock<b4, b5, b6, b7>(blocks[1], n, accL, accR);
        if constexpr (b2) RenderBlock<b4, b5, b6, b7>(blocks[2], n, accL, accR);
        if constexpr (b3) RenderBlock<b4, b5, b6, b7>(blocks[3], n, accL, accR);
        for (u32 i = 0; i < n; ++i)
        {
            left[done + i] = Sum(accL[i]);
            right[done + i] = Sum(accR[i]);
        }
    }
}

template <bool kShape, bool kSR, bool kFilter, bool kReverb, bool kGate, bool kGlide>
void Private::ProcessSamples(EngineImpl& e, u32 first, u32 frames)
{
    float* left = e.outLeft + first;
    float* right = e.outRight + first;
    e.voiceBlockRoutine(e, frames, left, right);
    const bool released = e.releasedFlag != 0;

    // Gain, gate and the Shape stage's drive and limiter, stepped every four frames.
    auto gainFrame = [&e](float& l, float& r)
    {
        if constexpr (kShape)
        {
            const F4 d = F4(l, r, l, r) * e.shapeInputGain;
            // The follower jumps up to a new peak and otherwise decays by its factor. It measures
            // the driven signal: an envelope of 2 sets a target gain of 0.5, and 1 or less a
            // target of 1. This part moves on each frame, while drive, output gain and gate move
            // once in four.
            const float level = std::max(std::fabs(d[0]), std::fabs(d[1]));
            ReleaseFollower& f = e.shapeFollower;
            f.envelope = level > f.envelope ? level : f.envelope * f.factor;
            e.shapeGain.target = 1.0f / std::max(f.envelope, 1.0f);
            e.shapeGain.Step();
            const F4 y = d * e.stepGain * e.shapeOutputGain * F4(e.shapeGain.current);
            l = y[0];
            r = y[1];
        }
        else
        {
            const float g = e.stepGain[0];
            l *= g;
            r *= g;
        }
    };
    // A call that starts or ends inside a step continues it, so that calls of fewer than four
    // frames still glide the gain and move the gate.
    const u32 phase = e.stepPhase;
    // With phase 3 and 6 frames: one frame without a step, a step and four frames, then a step and
    // one frame, leaving phase 1. Both passes need the same starting phase, so stepPhase is
    // advanced only after the second.
    auto inSteps = [&](auto&& step, auto&& frame)
    {
        u32 at = phase;
        for (u32 i = 0; i < frames;)
        {
            if (at == 0) step();
            const u32 n = std::min(4u - at, frames - i);
            for (const u32 end = i + n; i < end; ++i)
                frame(left[i], right[i]);
            at = (at + n) & 3u;
        }
    };
    inSteps(
        [&e, released]
        {
            if constexpr (kShape && kGlide)
            {
                e.shapeDrive.Step();
                const float drive = e.shapeDrive.current;
                e.shapeInputGain = F4(drive);
                // Takes back part of the drive's gain: drive 1 gives about 1, drive 2 about 0.51.
                // The drive must not be 0, since its reciprocal is taken.
                e.shapeOutputGain = F4(1.0f + 0.65f * (RcpEstimate(drive * drive) - 1.0f));
            }
            e.outputGain.Step();
            if constexpr (kGate)
                e.level = released ? e.level * e.releaseFactor : std::min(e.level + e.attackStep, 1.0f);
            e.stepGain = F4(kGate ? e.outputGain.current * e.level : e.outputGain.current);
        },
        gainFrame);

    // The reverb takes the whole span at once, which is why the stepped work is split into a pass
    // before it and one after.
    if constexpr (kReverb) e.reverb.Process(frames, left, right, left, right);

    // The Filter Tone shelf and the meter.
    Meter& m = e.meter;
    auto outFrame = [&](float& l, float& r)
    {
        F4 y(l, r, l, r);
        if constexpr (kFilter)
        {
            // As in the Shape split, v - s is the high-pass part; toneAmount sets how much of it
            // is added to the input, and toneScale levels the sum.
            const F4 s = e.toneState;
            const F4 v = (y - e.toneFeedback * s) * e.toneNorm;
            e.toneState = v;
            y = (y + (v - s) * e.toneAmount) * e.toneScale;
        }
        const F4 a = Abs(y);
        // The peak rises at once and otherwise decays by peakDecay. While it is above 1, clipHold
        // is reloaded from holdLength; afterwards it counts down one a frame to 0.
        m.peakState = Select(a <= m.peakState, a, m.peakState * m.peakDecay);
        m.peak = m.peakState;
        m.clipHold = Max(Select(m.peakState <= F4(1.0f), m.holdLength, m.clipHold) - F4(1.0f), F4(0.0f));
        l = y[0];
        r = y[1];
    };
    inSteps(
        [&e]
        {
            if constexpr (kFilter && kGlide)
            {
                e.colourShelf.Step();
                ToneCoefficients(e, e.sampleRate);
            }
        },
        outFrame);
    e.stepPhase = (phase + frames) & 3u;

    FlushReleases(e, frames);
    e.elapsedFrames += float(frames) * e.speed;
}

// Eight flags make 256 entries here and six make 64 below. A template flag that is added or moved
// changes which entry means what, so the code that forms the index must change with it.
const std::array<EngineImpl::VoiceBlockRoutine, 256> EngineImpl::kVoiceBlockRoutines =
    Strova::Detail::TBinder<EngineImpl::ProcessVoiceBlocksInfo, 8>::kFunctions;
const std::array<EngineImpl::SampleRoutine, 64> EngineImpl::kSampleRoutines =
    Strova::Detail::TBinder<Private::ProcessSamplesBinder, 6>::kFunctions;
} // namespace Ferrisk
