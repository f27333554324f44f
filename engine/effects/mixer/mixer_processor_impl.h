/*
 * Mixes N stereo inputs into one stereo output on the audio thread, in groups of four frames where
 * it can. OnProcess takes the changed-parameter bits, has UpdateTargets work out new target gains
 * for them, then runs the bound sample kernel. ProcessSamples moves the current gains towards the
 * targets, mixes, and gathers and publishes peaks when asked. The flags say which of these jobs
 * are due and samplesKernel must match them, so code that changes the flags calls Rebind.
 * UpdateTargets sets a glide flag, and ProcessSamples drops it once the gains have settled.
 */
#pragma once
// The mixer processor's kernels for every input count, included by the files that
// instantiate them: one width is a large unrolled body, so the widths are compiled apart.
#include "engine/effects/mixer/mixer_impl.h"
#include "strova/system/base/atomic.h"
#include "strova/core/binder.h"
#include "zove/core_network.h"
#include "zove/stream.h"

#include <xmmintrin.h>

#include <atomic>
#include <limits>
#include <utility>

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::u8;
using Strova::Vec::F4;

namespace
{
// Brings the default gain to unity: 0.708 * 1.4124 is about 1.0, and so is its square.
constexpr float kGainScale = 1.4124f;
// The pan curve (3 + p)(1 - p) is 3 at the centre, so a third of it leaves a centred channel's
// level alone.
constexpr float kThird = 0.33333334f;
constexpr float kLog2Hundredth = -6.64385619f; // log2(0.01): 40 dB
constexpr float kPeakFallSeconds = 0.75000006f; // the float just above 0.75

// Spreads lane L over all four lanes, so that one side's gain can multiply four frames at once.
template <int L> F4 Lane(F4 v) { return _mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(L, L, L, L)); }

float LargestLane(F4 v)
{
    // Folds the upper two lanes onto the lower two, then lane 1 onto lane 0. For (1, 5, 3, 2) the
    // first step leaves 3 and 5, the second 5.
    const F4 a = Strova::Vec::Max(v, _mm_movehl_ps(v.v, v.v));
    return _mm_cvtss_f32(Strova::Vec::Max(a, Lane<1>(a)).v);
}

// A reader gets a whole float, but relaxed order ties no two meters together: left and right may
// come from different blocks.
void Publish(float& meter, float value) { Strova::System::AtomicStore(meter, value, Strova::System::kRelaxed); }

// Decays a holder and shows it; one that an infinite sample left would fall by no factor, so
// once shown it starts again from the next block's peaks.
void DecayAndPublish(F4& holder, F4 decay, float& meter)
{
    holder *= decay;
    const float shown = LargestLane(holder);
    Publish(meter, shown);
    // A lane that is no number takes the next sample by itself (Max gives its second operand).
    if (shown == std::numeric_limits<float>::infinity()) holder = F4(0.0f);
}

// Calls f(integral_constant<C>) for C = 0 .. N-1, unrolled.
template <u32 N, class Fn> inline __attribute__((always_inline)) void Unroll(Fn&& f)
{
    // The index travels as a type, so the body can use it as a template argument, which Lane
    // needs.
    [&]<std::size_t... C>(std::index_sequence<C...>) { (f(std::integral_constant<u32, u32(C)>()), ...); }
    (std::make_index_sequence<N>());
}
} // namespace

template <u32 N>
MixerImpl::Processor<N>::Processor(MixerImpl& m, u32 index)
    : mixer(m), outputIndex(index), parameters(*m.parameters), settleThreshold(1e-4f), glideMs(50.0f), peakDecay(1.0f)
{
    sampleRate = mixer.GetNetwork().GetVariable(Zove::kSampleRate, DSP::Integral32(1.0f)).AsFloat();
    // Drops the change bits pending so far, as the next line reads every value anyway. Taking them
    // first means that a change arriving during the read is still reported to OnProcess.
    parameters.storage->TakeChanged();
    UpdateTargets<true, true>(*this);
    // The gains start on their targets, so a rebuilt processor does not fade in from zero.
    outputGain = outputTarget;
    for (u32 k = 0; k < kGainVectors; ++k)
        inputGain[k] = inputTarget[k];
    // Glide steps per second, one for every four frames: 12000 at 48 kHz.
    controlRate = F4(sampleRate * 0.25f);
    // The number of steps in 50 ms, 600 at 48 kHz. The lower bound of 1 keeps the division below
    // from a zero or tiny count.
    const F4 steps = Strova::Vec::Max(controlRate * glideMs * F4(0.001f), F4(1.0f));
    // The share of the remaining distance covered by one step, chosen so that a hundredth is left
    // after that many steps. With 600 steps it is about 0.0076.
    glideCoef = F4(1.0f) - Strova::Vec::Exp2(F4(kLog2Hundredth) / steps);
    peakFallSamples = sampleRate * kPeakFallSeconds;
}

template <u32 N> MixerImpl::Processor<N>::~Processor() = default;

namespace
{
template <bool... B> constexpr bool BitOf(u32 k)
{
    // The first bool of the pack stands for bit 0 of the mask, the next for bit 1, and so on.
    const bool flags[] = {B...};
    return flags[k];
}
} // namespace

template <u32 N> template <bool... B> struct MixerImpl::Processor<N>::ProcessParametersBinder
{
    // Masks 2, 4 and 8 all mean "some input changed"; 16 to 128 carry no parameter.
    static void Call(Processor& processor)
    {
        constexpr bool kOutput = BitOf<B...>(0);
        constexpr bool kInputs = BitOf<B...>(1) || BitOf<B...>(2) || BitOf<B...>(3);
        Processor::template UpdateTargets<kOutput, kInputs>(processor);
    }
};

template <u32 N> template <bool... B> struct MixerImpl::Processor<N>::ProcessSamplesBinder
{
    static void Call(Processor& processor, iComponent::ProcessInfo& info)
    {
        constexpr bool kPeakBit = BitOf<B...>(0), kOutGlide = BitOf<B...>(1), kInGlide = BitOf<B...>(2);
        Processor::template ProcessSamples<kPeakBit, kOutGlide, kInGlide>(processor, info);
    }
};

namespace
{
template <u32 N> struct Tables
{
    using P = MixerImpl::Processor<N>;
    // Each table has a compiled function per combination of bits: 8 bits cover the whole u8 change
    // mask, 3 bits the processor's flags. The choice is thus made once per block and not per
    // sample.
    static constexpr auto kParameters = Strova::Detail::TBinder<P::template ProcessParametersBinder, 8>::kFunctions;
    static constexpr auto kSamples = Strova::Detail::TBinder<P::template ProcessSamplesBinder, 3>::kFunctions;
};
} // namespace

template <u32 N>
typename MixerImpl::Processor<N>::SamplesKernel MixerImpl::Processor<N>::SamplesKernelOf(u8 bits)
{
    return Tables<N>::kSamples[bits & 7];
}

template <u32 N> void MixerImpl::Processor<N>::Rebind() { samplesKernel = SamplesKernelOf(flags); }

template <u32 N> void MixerImpl::Processor<N>::EnablePeaks(bool on)
{
    // Replaces the peak bit alone, so a glide that is due stays due.
    flags = u8((flags & ~kPeaks) | (on ? kPeaks : 0));
    Rebind();
}

template <u32 N> iComponent::ProcessFunction MixerImpl::Processor<N>::BindRT() { return &OnProcess; }

template <u32 N> void MixerImpl::Processor<N>::OnProcess(iComponent::ProcessInfo& info)
{
    auto& processor = static_cast<Processor&>(*info.processor);
    // Comes before the samples, so a change seen here already steers the gains of this block.
    const u8 changed = processor.parameters.storage->TakeChanged();
    if (changed) Tables<N>::kParameters[changed](processor);
    processor.samplesKernel(processor, info);
}

template <u32 N>
template <bool kOutput, bool kInputs>
__attribute__((noinline)) void MixerImpl::Processor<N>::UpdateTargets(Processor& p)
{
    const Zove::Param::Component::View& values = p.parameters;
    if constexpr (kOutput)
    {
        // The output's values lead the set. With gain 0.708 and pan -1, left is about 4/3 and
        // right 0, and squaring gives gains of about 1.78 and 0.
        const float g = values.Get(2 * p.outputIndex).AsFloat();
        const float pan = values.Get(2 * p.outputIndex + 1).AsFloat();
        const float left = kGainScale * g * (3.0f + pan) * (1.0f - pan) * kThird;
        const float right = kGainScale * g * (3.0f - pan) * (1.0f + pan) * kThird;
        p.outputTarget = F4(left * left, right * right, 0.0f, 0.0f);
        p.flags |= kOutputGlide;
    }
    if constexpr (kInputs)
    {
        // Lanes: left of channel 2k, right of 2k, left of 2k + 1, right of 2k + 1.
        const F4 side(1.0f, -1.0f, 1.0f, -1.0f);
        for (u32 k = 0; k < kGainVectors; ++k)
        {
            float e[2] = {}, g[2] = {}, pan[2] = {};
            for (u32 j = 0; j < 2; ++j)
            {
                const u32 c = 2 * k + j;
                // Lanes beyond the last input keep zeros, so their target is 0. With N = 3 the
                // second vector holds channel 2 in its lower half and nothing in its upper half.
                if (c >= N) break;
                // The switch is a factor of the target, so turning an input off glides it to
                // silence instead of cutting it.
                e[j] = float(values.Get(2 + c).AsInt());
                g[j] = values.Get(2 + N + c).AsFloat();
                pan[j] = values.Get(2 + 2 * N + c).AsFloat();
            }
            const F4 scaled = F4(kGainScale) * F4(g[0], g[0], g[1], g[1]);
            // The gain is squared here while the pan curve enters once; at gain 0.708, pan -1
            // gives about 4/3 on the left and 0 on the right.
            const F4 base = F4(e[0], e[0], e[1], e[1]) * scaled * scaled;
            const F4 sp = side * F4(pan[0], pan[0], pan[1], pan[1]);
            p.inputTarget[k] = base * (F4(3.0f) + sp) * (F4(1.0f) - sp) * F4(kThird);
        }
        p.flags |= kInputGlide;
    }
    p.Rebind();
}

template <u32 N>
template <bool kPeakBit, bool kOutGlide, bool kInGlide>
void MixerImpl::Processor<N>::ProcessSamples(Processor& p, iComponent::ProcessInfo& info)
{
    const u32 frames = info.frames;
    if (info.numOutputs == 0) return;
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    // With fewer inputs than this width reads, the block is written as silence, and the loop below
    // does not reach past the inputs given.
    if (info.numInputs < N)
    {
        for (u32 i = 0; i < frames; ++i)
            out.left[i] = out.right[i] = 0.0f;
        return;
    }
    for (u32 c = 0; c < N; ++c)
    {
        const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[c]);
        // The cursors restart at each call and are then advanced by the single frames and the
        // groups alike, so the two can follow each other.
        p.inputCursor[c][0] = in.left;
        p.inputCursor[c][1] = in.right;
    }

    if constexpr (kPeakBit)
    {
        for (u32 c = 0; c < N; ++c)
        {
            // Shows what the earlier blocks left in the holders, before this block adds its own
            // peaks.
            DecayAndPublish(p.inputPeak[c][0], p.peakDecay, p.mixer.inputMeters[c].left);
            DecayAndPublish(p.inputPeak[c][1], p.peakDecay, p.mixer.inputMeters[c].right);
        }
        DecayAndPublish(p.outputPeak[0], p.peakDecay, p.mixer.outputMeters[0].left);
        DecayAndPublish(p.outputPeak[1], p.peakDecay, p.mixer.outputMeters[0].right);
        // The factor depends on the block length alone, so it is worked out again just when that
        // changes. At 48 kHz the fall takes 36000 frames; blocks of 512 make that about 70 steps
        // of about 0.94 each. A block longer than the fall counts as one step.
        if (frames != p.lastFrameCount)
        {
            p.lastFrameCount = frames;
            // The holders fall by 40 dB over peakFallSamples frames, one step per block.
            const float blocks = frames ? p.peakFallSamples / float(frames) : 1.0f;
            p.peakDecay = frames ? Strova::Vec::Exp2Cubic(F4(kLog2Hundredth / (blocks > 1.0f ? blocks : 1.0f)))
                                 : F4(1.0f);
        }
    }

    float* outL = out.left;
    float* outR = out.right;
    const F4 coef = p.glideCoef;
    // One frame; with step, the glides step first.
    auto single = [&](bool step)
    {
        if constexpr (kInGlide)
            if (step)
                for (u32 k = 0; k < kGainVectors; ++k)
                    p.inputGain[k] += (p.inputTarget[k] - p.inputGain[k]) * coef;
        float sumL = 0.0f, sumR = 0.0f;
        for (u32 c = 0; c < N; ++c)
        {
            // One vector serves two channels: channel 5 takes vector 2, lanes 2 and 3.
            const F4 gains = p.inputGain[c / 2];
            const float a = *p.inputCursor[c][0]++ * gains[int(2 * (c % 2))];
            const float b = *p.inputCursor[c][1]++ * gains[int(2 * (c % 2) + 1)];
            sumL += a;
            sumR += b;
            if constexpr (kPeakBit)
            {
                // The sample fills all four lanes, which does no harm to the result because
                // LargestLane reduces the holder to one number.
                p.inputPeak[c][0] = Strova::Vec::Max(p.inputPeak[c][0], Strova::Vec::Abs(F4(a)));
                p.inputPeak[c][1] = Strova::Vec::Max(p.inputPeak[c][1], Strova::Vec::Abs(F4(b)));
            }
        }
        if constexpr (kOutGlide)
            if (step) p.outputGain += (p.outputTarget - p.outputGain) * coef;
        sumL *= p.outputGain[0];
        sumR *= p.outputGain[1];
        if constexpr (kPeakBit)
        {
            p.outputPeak[0] = Strova::Vec::Max(p.outputPeak[0], Strova::Vec::Abs(F4(sumL)));
            p.outputPeak[1] = Strova::Vec::Max(p.outputPeak[1], Strova::Vec::Abs(F4(sumR)));
        }
        *outL++ = sumL;
        *outR++ = sumR;
    };
    // The glides step once per four frames of the stream, however the calls cut it: first the
    // frames that finish the step begun in the last call.
    u32 at = p.glidePhase, left = frames;
    // With 3 frames of a step already mixed and 10 frames to do, one frame finishes the step, two
    // groups take eight, and the last frame begins a new step.
    for (; left && at; --left, at = (at + 1) & 3u)
        single(false);
    for (u32 group = left / 4; group; --group)
    {
        if constexpr (kInGlide)
            for (u32 k = 0; k < kGainVectors; ++k)
                p.inputGain[k] += (p.inputTarget[k] - p.inputGain[k]) * coef;
        F4 sumL, sumR;
        Unroll<N>(
            [&](auto channel)
            {
                constexpr u32 c = decltype(channel)::value;
                const F4 gains = p.inputGain[c / 2];
                // The single frames before may leave the cursors anywhere in the buffer, so the
                // loads cannot count on alignment.
                const F4 a = F4::LoadUnaligned(p.inputCursor[c][0]) * Lane<2 * (c % 2)>(gains);
                const F4 b = F4::LoadUnaligned(p.inputCursor[c][1]) * Lane<2 * (c % 2) + 1>(gains);
                sumL += a;
                sumR += b;
                p.inputCursor[c][0] += 4;
                p.inputCursor[c][1] += 4;
                if constexpr (kPeakBit)
                {
                    p.inputPeak[c][0] = Strova::Vec::Max(p.inputPeak[c][0], Strova::Vec::Abs(a));
                    p.inputPeak[c][1] = Strova::Vec::Max(p.inputPeak[c][1], Strova::Vec::Abs(b));
                }
            });
        // The output gain steps after the inputs are summed and before the sum is scaled, in the
        // same order as in single, so both paths give a step the same effect.
        if constexpr (kOutGlide) p.outputGain += (p.outputTarget - p.outputGain) * coef;
        sumL *= Lane<0>(p.outputGain);
        sumR *= Lane<1>(p.outputGain);
        if constexpr (kPeakBit)
        {
            p.outputPeak[0] = Strova::Vec::Max(p.outputPeak[0], Strova::Vec::Abs(sumL));
            p.outputPeak[1] = Strova::Vec::Max(p.outputPeak[1], Strova::Vec::Abs(sumR));
        }
        sumL.StoreUnaligned(outL);
        sumR.StoreUnaligned(outR);
        outL += 4;
        outR += 4;
    }

    // The last frames one by one; a step falls on the first, where the next group would begin.
    for (u32 k = 0; k < left % 4; ++k)
        single(k == 0);
    // If frames were left after the first loop, the last ones have begun a step of their own;
    // otherwise the call ended within the old step or just at its end. The phase is kept without a
    // glide too, so later steps stay on the four-frame grid.
    p.glidePhase = left ? left % 4 : at;

    if constexpr (kOutGlide || kInGlide)
    {
        const F4 threshold = p.settleThreshold;
        // A glide counts as moving while some lane is more than 1e-4 from its target. After that
        // the gain rests where it is.
        const bool outputMoving = (Strova::Vec::Abs(p.outputTarget - p.outputGain) > threshold).Mask() != 0;
        int inputMoving = 0;
        for (u32 k = 0; k < kGainVectors; ++k)
            inputMoving |= (Strova::Vec::Abs(p.inputTarget[k] - p.inputGain[k]) > threshold).Mask();
        // Keeps the peak setting and rebuilds both glide bits, so the next call can run a kernel
        // without the glide code.
        p.flags = u8((p.flags & kPeaks) | (outputMoving ? kOutputGlide : 0) | (inputMoving ? kInputGlide : 0));
        p.Rebind();
    }
}
} // namespace Tessaline::Engine
