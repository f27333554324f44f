/*
 * Turns parameter values into the derived fields the audio code runs on: envelope steps, smoothing
 * targets, loop bounds and the masks that choose render routines. UpdateParameters exists in 256
 * variants, one per combination of parameter groups, and kUpdateParameters holds them by mask.
 * UpdateRates redoes what depends on the sample rate. Both share the small constant helpers, which
 * read fields of the engine, so those fields must be stored before the helpers run. A changed mask
 * takes effect through the Select call that follows it.
 */
#include "dsp/exp2.h"
#include "ferrisk/engine_impl.h"
#include "strova/core/binder.h"

#include <algorithm>
#include <cmath>

namespace Ferrisk
{
using Strova::u32;
using Strova::u8;
using Strova::Vec::Exp2Cubic;
using Private = EngineImpl::Private;

namespace
{
constexpr float kLog2Of005 = 1.44269504f * -2.9957323f;
constexpr float kLog2Of1_05925 = 0.0830482f; // log2(1.05925): half a decibel of shelf per unit


// Attack is a linear step per control tick and release a factor per tick. An attack of 1250 ms at
// a control rate of 11025 Hz takes 13781 ticks. The lower limit of one tick avoids a division by
// zero, so an attack of 0 gives a step of 1.
void EnvelopeConstants(EngineImpl& e)
{
    e.attackStep = 1.0f / std::max(e.attackMs * e.controlRate * 0.001f, 1.0f);
    const float n = e.releaseMs * e.controlRate * 0.001f;
    // The level falls to 5 percent over n - 1 ticks. A release of 0 still counts as one tick,
    // which gives a factor of 0.05.
    e.releaseFactor = DSP::FastExp2(kLog2Of005 / std::max(n - 1.0f, 1.0f));
}

// The follower and the gain are timed in audio frames, not control ticks, and each uses its own
// rate. Rate and time must be set before this runs. The gain stores one minus the per-frame
// factor.
void LimiterConstants(EngineImpl& e)
{
    ReleaseFollower& f = e.shapeFollower;
    f.factor = Exp2Cubic(DSP::kLog2OneHundredth / std::max(f.rate * f.releaseMs * 0.001f, 1.0f));
    SmoothedValue& g = e.shapeGain;
    g.coefficient = 1.0f - Exp2Cubic(DSP::kLog2OneHundredth / std::max(g.rate * g.timeMs * 0.001f, 1.0f));
}
} // namespace

const F4 EngineImpl::st_filterlow(-36.0f, 0.0f, 0.0f, 0.0f);
const F4 EngineImpl::st_filterhigh(76.0f, 0.85f, 1.0f, 1.0f);

// Recomputes the effect settings only where a modulated value differs from the one last applied,
// and keeps the gliding bit current on every call.
void Private::UpdateEffects(EngineImpl& e)
{
    // Shape and tone, with their recorded modulation.
    const float s = Clamp(e.Value(kShapeAmount) + e.Row(15), 0.0f, 1.0f);
    const float c = Clamp(e.Value(kFilterTone) + e.Row(20), -1.0f, 1.0f);
    // A NaN equals nothing, so it counts as a change.
    if (!(s == e.lastShapeTone[0]) || !(c == e.lastShapeTone[1]))
    {
        e.lastShapeTone = F4(s, c, 0.0f, 0.0f);
        // The drive goes from 1 at s = 0 to 2^3.986 = 15.85 at s = 1, which is 24 dB.
        e.shapeDrive.target = Exp2Cubic(3.9863613f * s);
        e.shapeFollower.releaseMs = 100.0f;
        e.shapeGain.timeMs = 0.25f * Exp2Cubic(5.3f);
        LimiterConstants(e);
        // A is the square root of the shelf's gain. At c = 1 it is 2.818 (9 dB), so A * A is 7.943
        // (18 dB); at c = 0 it is 1 and the shelf amount A * A - 1 is zero. The corner moves with
        // A.
        const float A = Exp2Cubic(18.0f * c * kLog2Of1_05925);
        const float corner = A * e.colourCornerHz;
        e.colourShelf.target = F4(corner, corner, A * A - 1.0f, A * A - 1.0f);
    }
    // The reverb: Size, Time, Tone, Mix with rows 16 to 19.
    const DSP::Integral32* r = e.reverbValues;
    const float x = Clamp(EngineImpl::Load(r).AsFloat() + e.Row(16), 0.0f, 1.0f);
    const float y = Clamp(EngineImpl::Load(r + 1).AsFloat() + e.Row(17), 0.0f, 1.0f);
    const float z = Clamp(EngineImpl::Load(r + 2).AsFloat() + e.Row(18), -1.0f, 1.0f);
    const float m = Clamp(EngineImpl::Load(r + 3).AsFloat() + e.Row(19), 0.0f, 1.0f);
    if (!(x == e.lastReverb[0]) || !(y == e.lastReverb[1]) || !(z == e.lastReverb[2]) || !(m == e.lastReverb[3]))
    {
        e.lastReverb = F4(x, y, z, m);
        e.reverb.SetParameters(x, y, z, m);
    }
    // The targets above must be set before this asks what is still moving. The bit clears on the
    // first call after the glides have ended.
    const bool gliding = e.shapeDrive.Moving() || e.colourShelf.Moving() || e.reverb.IsGliding();
    e.sampleRoutineMask = u8((e.sampleRoutineMask & ~0x20u) | (gliding ? 0x20u : 0u));
    e.SelectSampleRoutine();
}

void Private::UpdateRates(EngineImpl& e, float rate)
{
    // Set first, because the envelope constants and the three SetRate calls below read it. One
    // control tick is four frames, so 44100 Hz gives 11025.
    e.controlRate = rate * 0.25f;
    EnvelopeConstants(e);
    e.shapeDrive.SetRate(e.controlRate);
    e.colourShelf.SetRate(e.controlRate);
    e.outputGain.SetRate(e.controlRate);
    e.shapeFollower.rate = rate;
    e.shapeGain.rate = rate;
    LimiterConstants(e);
    ToneCoefficients(e, rate);
}

// Uses the shelf's current values, not its targets, so the coefficients are right only for this
// moment of a glide. g approximates tan(pi * corner / rate) by a series: at 4410 Hz and 44100 Hz
// it is 0.32490 against 0.32492. A rate of 0 or less is replaced by 1 to avoid the division.
void Private::ToneCoefficients(EngineImpl& e, float rate)
{
    const F4 w = F4(e.colourShelf.current[0]) * F4(3.14159f / (rate > 0.0f ? rate : 1.0f));
    const F4 w2 = w * w;
    const F4 g = w + w * w2 * (F4(1.0f / 3.0f) + w2 * F4(1.0f / 7.5f));
    // At 0 Hz (no Tone yet) the section would only integrate its input, to burst out when the
    // corner first moves: it keeps no state there.
    e.toneNorm = e.colourShelf.current[0] > 0.0f ? Strova::Vec::Rcp(F4(1.0f) + g) : F4(0.0f);
    e.toneFeedback = g - F4(1.0f);
    const float amount = e.colourShelf.current[2];
    e.toneAmount = F4(amount);
    // A boost is scaled down by its own shelf gain, 1 / 7.943 at full Tone. A cut has 1 + amount
    // below 1, so the limit leaves it unscaled.
    e.toneScale = F4(Strova::Vec::RcpEstimate(std::max(1.0f + amount, 1.0f)));
}

// Each flag compiles in the section of one parameter group. The position of a flag is its bit in
// the table index, so 0x04 is the grain group, and reordering the flags would change what the
// callers' masks mean.
template <bool kGlobal, bool kSample, bool kGrain, bool kShape, bool kLofi, bool kFilter, bool kReverb, bool kFx>
void Private::UpdateParameters(EngineImpl& e)
{
    if constexpr (kGlobal)
    {
        e.sampleRoutineMask = u8((e.sampleRoutineMask & ~0x10u) | (e.Gate() ? 0x10u : 0u));
        // A stored Retrig beyond the list reads as its last entry.
        const u32 mode = std::min<u32>(u32(e.Integer(kRetrig)), 2u);
        // A negative stored value becomes a huge u32 before the limit, so it also ends on the last
        // row.
        e.resetOnTrigger = kTriggerModes[mode][0];
        e.triggerEveryKey = kTriggerModes[mode][1];
        const float a = e.Value(kGlobalAttack), r = e.Value(kRelease);
        // The cube gives fine control over short times: 0.1 is 10 ms, 0.5 is 1250 ms and 1 is ten
        // seconds.
        e.attackMs = 10000.0f * a * a * a;
        e.releaseMs = 10000.0f * r * r * r;
        EnvelopeConstants(e);
        // The factor is close to log2(10) / 20, which turns decibels into a power of two: 6 gives
        // about 1.995.
        e.outputGain.target = Exp2Cubic(e.Value(kGain) * 0.16609839f);
    }
    if constexpr (kSample)
    {
        SampleHolder::Read ref(*e.sample);
        const double frames = double(ref->sample->GetFrameCount());
        const double s = EngineImpl::Load(e.sampleValues).AsFloat(), l = EngineImpl::Load(e.sampleValues + 1).AsFloat();
        e.loopStart = s * frames;
        // A loop that would pass the end is cut there. With 44100 frames, start 0.75 and length
        // 0.5 it becomes 0.25 * 44100 = 11025 frames. It is at least one frame long, even with the
        // start at the very end.
        e.loopLength = std::max((s + l > 1.0 ? 1.0 - s : l) * frames, 1.0);
    }
    if constexpr (kGrain)
    {
        e.chord.wrapIndex = std::min<u32>(u32(e.Integer(kWrap)), 3u);
        e.chord.UpdateCycleLength();
        ++e.chord.generation;
        e.reverse = e.Integer(kReverse) != 0 ? 1 : 0;
    }
    if constexpr (kShape || kFilter || kReverb) UpdateEffects(e);
    if constexpr (kFx)
    {
        const bool shape = e.Integer(kShapeEnable) != 0, sr = e.Integer(kSampleRate) != 0;
        const bool filter = e.Integer(kFilterEnable) != 0, reverb = e.Integer(kReverbEnable) != 0;
        // Only the low four bits are replaced; the gate (0x10) and gliding (0x20) bits belong to
        // other sections.
        e.sampleRoutineMask =
            u8((e.sampleRoutineMask & 0xF0u) | (shape ? 1u : 0u) | (sr ? 2u : 0u) | (filter ? 4u : 0u) | (reverb ? 8u : 0u));
        const u32 mode = u32(e.Integer(kFilterMode)) & 0xFFu;
        // Modes 0, 1 and 2 give 0x40, 0x80 and 0xC0. Mode 3 would shift out of the two bits and
        // leave 0, the same as no filter.
        const u32 f = filter ? ((mode + 1u) << 6) & 0xC0u : 0u;
        e.voiceBlockMask = u8((e.voiceBlockMask & 0x0Fu) | (shape ? 0x10u : 0u) | (sr ? 0x20u : 0u) | f);
        e.SelectVoiceBlockRoutine();
    }
    // Runs last, after the sections that may have changed the mask. A change of the sample group
    // alone does not touch it.
    if constexpr (kGlobal || kGrain || kShape || kLofi || kFilter || kReverb || kFx) e.SelectSampleRoutine();
}

const std::array<void (*)(EngineImpl&), 256> Private::kUpdateParameters =
    Strova::Detail::TBinder<Private::UpdateParametersBinder, 8>::kFunctions;
} // namespace Ferrisk
