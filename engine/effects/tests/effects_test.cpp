/*
 * Checks the chorus, lofi and saturator effects by calling their process routines directly,
 * without the network's own scheduling. Rig builds one effect on a patch, sets its parameters by
 * index and passes blocks through it, keeping the effect's state from one Run to the next.
 * InBlocks starts a fresh Rig for each block size, so differences between its results come from
 * the block size alone. The tests also read and set the effects' internals, since a glide or a
 * kernel change is hard to judge from the sound. Several of them first run many blocks to let the
 * glides settle, and measure afterwards.
 */
#include "engine/effects/chorus.h"
#include "engine/effects/effect_registrations.h"
#include "engine/effects/lofi.h"
#include "engine/effects/saturator.h"
#include "engine/tests/support.h"
#include "testing/allocation_guard.h"
#include "testing/largest_difference.h"
#include "zove/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Tessaline::Engine;
using Strova::u32;
using Strova::Vec::F4;

namespace
{
// One effect on a network at a sample rate, its process routine called directly.
template <class T> struct Rig
{
    // The effect is attached to the root before the sample rate is set on the network, and the
    // parameter view and process routine are fetched last, once the effect is complete.
    explicit Rig(float rate = 44100.0f)
    {
        fx = new (EngineTest::Heap()) T(*patch.network);
        fx->Attach(patch.network->GetRoot().GetOwnAccess());
        patch.network->SetVariable(Zove::kSampleRate, rate);
        view = new (EngineTest::Heap()) Zove::Param::Component::View(fx->AquireParameters());
        process = fx->GetProcessorComponent().process;
    }
    void Set(u32 index, float value) { Zove::SetReal(fx->AquireParameters(), index, value); }
    // The edit lives only until the method returns, so consecutive calls never hold two
    // transactions open at once.
    void SetDiscrete(u32 index, Strova::s32 value)
    {
        Zove::Param::Component::Transaction edit(fx->AquireParameters(), index, true);
        edit.SetDiscrete(value);
    }

    // One block; the outputs are written over the inputs' copies.
    void Run(std::vector<float>& left, std::vector<float>& right)
    {
        // The left length sets the block for both channels, so right must hold at least as many
        // samples.
        const u32 n = static_cast<u32>(left.size());
        Zove::StereoStream in, out;
        // Both streams are told the block length before any sample is written to them or read from
        // them.
        in.OnSetVariable(Zove::kBufferSize, n);
        out.OnSetVariable(Zove::kBufferSize, n);
        for (u32 i = 0; i < n; ++i)
        {
            in.left[i] = left[i];
            in.right[i] = right[i];
        }
        Zove::Core::Stream* ins[] = {&in};
        Zove::Core::Stream* outs[] = {&out};
        iComponent::ProcessInfo info{fx, ins, 1, outs, 1, n, nullptr, nullptr, view.Get()};
        process(info);
        for (u32 i = 0; i < n; ++i)
        {
            left[i] = out.left[i];
            right[i] = out.right[i];
        }
    }
    // Feeds a constant of opposite sign to each channel and drops the output. It serves to move
    // the effect's time along, and zero frames is a valid length.
    void Run(u32 frames)
    {
        std::vector<float> l(frames, 0.25f), r(frames, -0.25f);
        Run(l, r);
    }

    // Declared first and so destroyed last: the view below is released while the network still
    // exists.
    EngineTest::Patch patch;
    T* fx = nullptr;
    Strova::Reference<Zove::Param::Component::View, false> view;
    iComponent::ProcessFunction process = nullptr;
};

// A fresh effect's output for the two channels fed in blocks of `block` frames, left then right.
template <class T, class Setup>
std::vector<float> InBlocks(Setup&& setup, const std::vector<float>& left, const std::vector<float>& right, u32 block)
{
    // The setup runs before the first frame, so glides begin inside the compared output and not
    // before it.
    Rig<T> rig;
    setup(rig);
    std::vector<float> out;
    std::vector<float> outRight;
    for (std::size_t i = 0; i < left.size(); i += block)
    {
        // The last block may be shorter: 3000 frames in blocks of 17 make 176 full blocks and one
        // of 8.
        const std::size_t end = std::min<std::size_t>(i + block, left.size());
        std::vector<float> l(left.begin() + i, left.begin() + end), r(right.begin() + i, right.begin() + end);
        rig.Run(l, r);
        out.insert(out.end(), l.begin(), l.end());
        outRight.insert(outRight.end(), r.begin(), r.end());
    }
    // Appending the right channel gives one vector of twice the input length, so a single
    // comparison covers both channels.
    out.insert(out.end(), outRight.begin(), outRight.end());
    return out;
}

// Blocks of 1, 2, 3, 5 and 17 frames against one block of the whole input.
template <class T, class Setup>
void ExpectEveryBlockSizeAlike(Setup&& setup, const std::vector<float>& left, const std::vector<float>& right)
{
    const std::vector<float> whole = InBlocks<T>(setup, left, right, u32(left.size()));
    for (u32 block : {1u, 2u, 3u, 5u, 17u})
    {
        // A failed expectation does not end the loop, so one run shows every block size that
        // differs.
        EXPECT_LT(Testing::LargestDifference(InBlocks<T>(setup, left, right, block), whole), 1e-6f)
            << "blocks of " << block;
    }
}

// The step is in radians per frame and the phase starts at zero, so the first sample is 0.
std::vector<float> Sine(u32 n, float step, float amplitude = 0.5f)
{
    std::vector<float> x(n);
    for (u32 i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(step * float(i));
    return x;
}
} // namespace

TEST(ChorusEffect, MappingOfRateDepthAndMix)
{
    struct Case
    {
        float rate, hz, scale;
    };
    // The expected rate grows fourfold for each quarter of the knob: 0.063876 Hz at 0, 0.2555 at
    // 0.25, 1.022 at 0.5, and 256 times the lowest at 1. The scale shrinks the sweep as the rate
    // rises.
    for (const Case& c : {Case{0.0f, 0.063876f, 2.0f}, Case{0.25f, 0.2555f, 2.0f}, Case{0.5f, 1.02201f, 0.5f},
                          Case{0.875f, 8.176f, 0.0625f}, Case{1.0f, 16.3522f, 0.0625f}})
    {
        // The sample rate is passed in kHz. Full depth is 100 ms times the scale, so at 44.1 a
        // scale of 2 gives 8820 samples.
        const F4 t = Chorus::Targets(c.rate, 1.0f, 0.3f, 44.1f);
        EXPECT_NEAR(t[0], c.hz, c.hz * 2e-3f) << c.rate;
        EXPECT_NEAR(t[1], 4410.0f * c.scale, 4410.0f * c.scale * 2e-3f) << c.rate;
        EXPECT_EQ(t[2], 0.3f);
        EXPECT_EQ(t[3], 0.0f);
    }
    // Depth 0 must give exactly zero, not merely a small sweep. The next check asks for 200 ms at
    // 192 kHz, which is 38400 samples, and expects the limit instead.
    EXPECT_EQ(Chorus::Targets(0.3f, 0.0f, 0.5f, 44.1f)[1], 0.0f);
    // Above 81.9 kHz the 200 ms swing would outgrow the lines.
    EXPECT_EQ(Chorus::Targets(0.0f, 1.0f, 0.5f, 192.0f)[1], DSP::Chorus::kMaxDepth);
}

TEST(ChorusEffect, ParametersAndTheirKeys)
{
    Rig<Chorus> rig;
    const Zove::Param::Allocation& storage = rig.fx->AquireParameters().GetStorage();
    ASSERT_EQ(storage.GetCount(), 5u);
    // The key and the displayed name of parameter 0 differ: it is stored under "Mode" but shown as
    // "Quad".
    EXPECT_EQ(storage.keys[0], Strova::Key("Mode"));
    EXPECT_EQ(storage.GetProperties(0).GetName(), Zove::Param::WText(L"Quad").GetView());
    EXPECT_EQ(storage.GetProperties(1).GetValueLabel(DSP::Integral32(2)), Zove::Param::WText(L"Sat"));
    EXPECT_EQ(storage.keys[4], Strova::Key("Mix"));
    EXPECT_EQ(storage.GetValue(2).AsFloat(), 0.5f);
    EXPECT_EQ(storage.masks[3], 0xFF);
    EXPECT_EQ(storage.GetProperties(4).GetFlags(), 3);
    // The depth lane is judged in samples: 0.000882 of a millisecond's worth.
    EXPECT_NEAR(rig.fx->engine.glide.threshold[1], 0.000882f * 44.1f, 1e-7f);
    // The rate lane's threshold is a plain 0.0001, not scaled by the sample rate as the depth
    // lane's is.
    EXPECT_EQ(rig.fx->engine.glide.threshold[0], 0.0001f);
}

TEST(ChorusEffect, GlidesToItsTargetsThenHandsOverToTheSteadyKernel)
{
    Rig<Chorus> rig;
    // Before the first block the wet gain is zero, so a new chorus fades in from the dry signal.
    EXPECT_EQ(rig.fx->engine.wetGain[0], 0.0f);
    rig.Set(Chorus::kRate, 0.25f);
    rig.Set(Chorus::kDepth, 0.1f);
    // 51200 frames, about 1.2 seconds at 44.1 kHz, leave time for each lane to arrive.
    for (int i = 0; i < 100; ++i)
        rig.Run(512);
    const DSP::Chorus& engine = rig.fx->engine;
    // Mix is left at its default here, where the dry and the wet gain both settle at 0.75.
    EXPECT_NEAR(engine.dryGain[0], 0.75f, 1e-4f);
    EXPECT_NEAR(engine.wetGain[1], 0.75f, 1e-4f);
    EXPECT_NEAR(engine.rate, 0.2555f, 1e-3f);
    // Kernels are compared by identity. This one is remembered as the routine for a chorus at
    // rest, and the later checks look for its departure and return.
    const Chorus::Kernel steady = rig.fx->kernel;
    EXPECT_FALSE(engine.glide.IsMoving());

    // A depth glide arrives (0.1 to 0.2 is 8.8 to 70.6 samples).
    rig.Set(Chorus::kDepth, 0.2f);
    rig.Run(3);
    EXPECT_NE(rig.fx->kernel, steady);
    // The limit of 100 blocks turns a glide that never arrives into a failed check below instead
    // of an endless loop.
    for (int i = 0; i < 100 && rig.fx->kernel != steady; ++i)
        rig.Run(512);
    EXPECT_EQ(rig.fx->kernel, steady);
    // Depth acts by its cube: 0.2 gives 0.008, times 4410 and the scale of 2 is 70.56 samples. The
    // tolerance of 0.04 lies just above the depth threshold of 0.0389 within which the glide may
    // stop.
    EXPECT_NEAR(engine.depth, 0.008f * 4410.0f * 2.0f, 0.04f);

    // A shape-only change hands over at once, even in a call that meets no glide step.
    rig.SetDiscrete(Chorus::kShape, 1);
    // Copied by value, because engine refers to the live object and its glide could change during
    // the next call.
    const F4 before = engine.glide.current;
    rig.fx->engine.glidePhase = 1; // the call ends where the next step would fall
    rig.Run(3);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(engine.glide.current[lane], before[lane]);
    EXPECT_NE(rig.fx->kernel, steady);
    // A call of no frames must not bring back the kernel of the earlier shape.
    rig.Run(0);
    EXPECT_NE(rig.fx->kernel, steady);
}

TEST(ChorusEffect, DepthZeroDelaysTheWetSignalByOneSample)
{
    for (Strova::s32 quad : {0, 1})
        for (Strova::s32 shape : {0, 1, 2})
        {
            Rig<Chorus> rig;
            rig.Set(Chorus::kDepth, 0.0f);
            rig.Set(Chorus::kMix, 1.0f);
            rig.SetDiscrete(Chorus::kQuad, quad);
            rig.SetDiscrete(Chorus::kShape, shape);
            // The depth and mix have to finish gliding first, or the measured delay and gain would
            // still be moving.
            for (int i = 0; i < 60; ++i)
                rig.Run(512);
            std::vector<float> l = Sine(300, 0.05f), r = Sine(300, 0.031f);
            const std::vector<float> l0 = l, r0 = r;
            rig.Run(l, r);
            // With Quad on, the wet sum comes out at one and a half times the input.
            const float gain = quad ? 1.5f : 1.0f;
            // Frame 0 is skipped because its output is the last sample of the settling run, not
            // part of the sine.
            for (u32 i = 1; i < 300; ++i)
            {
                ASSERT_NEAR(l[i], gain * l0[i - 1], 2e-4f) << i;
                ASSERT_NEAR(r[i], gain * r0[i - 1], 2e-4f) << i;
            }
        }
}

TEST(ChorusEffect, EveryReadStaysInsideItsLineAt192kHz)
{
    Rig<Chorus> rig(192000.0f);
    rig.Set(Chorus::kRate, 0.0f);
    rig.Set(Chorus::kDepth, 1.0f);
    // The second shape starts with the depth already at its limit, since the rig is kept between
    // passes.
    for (Strova::s32 shape : {0, 2})
    {
        rig.SetDiscrete(Chorus::kShape, shape);
        for (int i = 0; i < 200; ++i)
            rig.Run(1024);
        EXPECT_LE(rig.fx->engine.depth, DSP::Chorus::kMaxDepth);
        // The lower bound shows that the depth really came near the limit. Without it, a sweep
        // that stayed small would pass the check above.
        EXPECT_GT(rig.fx->engine.depth, 16000.0f);
    }
    // Three samples beyond the deepest sweep must still fall within the line.
    EXPECT_LT(rig.fx->engine.depth + 3.0f, float(DSP::Chorus::kLineSize));
}

TEST(ChorusEffect, ASampleRateChangeRescalesTheDepthAndEmptiesTheLines)
{
    Rig<Chorus> rig;
    rig.Set(Chorus::kRate, 0.25f);
    // Fills the lines with non-zero samples, so that the zeros found later prove they were
    // emptied.
    rig.Run(2048);
    const float before = rig.fx->engine.glide.target[1];
    rig.patch.network->SetVariable(Zove::kSampleRate, 88200.0f);
    // Depth is held in samples, so the same milliseconds need twice as many at 88.2 kHz as at
    // 44.1. No block runs in between: the rate change itself must update the target and clear the
    // lines.
    EXPECT_NEAR(rig.fx->engine.glide.target[1], 2.0f * before, 1e-3f);
    for (u32 lane = 0; lane < 4; ++lane)
    {
        const float* line = rig.fx->engine.lines.GetLane(lane);
        for (u32 i = 0; i < 16388; ++i)
            ASSERT_EQ(line[i], 0.0f);
    }
}

// A settled chorus runs the kernel without glide; after a new rate its delays must still sweep
// the milliseconds that Depth asks for. A ramp shows each frame's delay (i - 1 - out).
TEST(ChorusEffect, ASettledChorusSweepsItsDepthInMillisecondsAfterARateChange)
{
    for (float rate : {48000.0f, 96000.0f, 22050.0f})
    {
        Rig<Chorus> rig;
        rig.Set(Chorus::kRate, 0.75f);
        rig.Set(Chorus::kDepth, 1.0f);
        rig.Set(Chorus::kMix, 1.0f);
        for (int i = 0; i < 200; ++i)
            rig.Run(512);
        // The rate may change only once the glide has ended, otherwise a glide step could refresh
        // the depth and hide a stale one.
        ASSERT_FALSE(rig.fx->engine.glide.IsMoving());
        rig.patch.network->SetVariable(Zove::kSampleRate, rate);
        // One second at the new rate refills the lines with input before the ramp begins.
        for (u32 done = 0; done < u32(rate); done += 512)
            rig.Run(512);
        // Rate 0.75: 4.09 Hz, depth scale 1/8, so Depth 1 sweeps 12.5 ms.
        const float depth = 1.0f * 100.0f * rate * 0.001f * 0.125f;
        // 0.3 seconds hold about 1.2 sweeps at 4.09 Hz, enough to meet both the shortest and the
        // longest delay.
        const u32 n = u32(rate * 0.3f);
        std::vector<float> l(n), r(n);
        // Each sample equals its own frame number, so a delayed value tells which frame it was
        // read from.
        for (u32 i = 0; i < n; ++i)
            l[i] = r[i] = float(i);
        rig.Run(l, r);
        // The mix stops gliding within its threshold of 1: a residue of the dry ramp stays.
        const float dry = rig.fx->engine.dryGain[0], wet = rig.fx->engine.wetGain[0];
        float lowest = 1e9f, highest = -1e9f;
        // Until the ramp has run for longer than the deepest delay, reads may still land on the
        // constant fed before it.
        for (u32 i = u32(depth) + 8; i < n; ++i)
        {
            // Removing the dry part and dividing by the wet gain leaves the frame that was read.
            // At frame 1000 a value of 700 means a delay of 299, after the fixed one sample seen
            // at depth zero.
            const float d = float(i - 1) - (l[i] - dry * float(i)) / wet;
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
        EXPECT_NEAR(lowest, 0.0f, 0.5f) << rate;
        EXPECT_NEAR(highest, depth, depth * 2e-3f) << rate;
    }
}

TEST(LofiEffect, HoldRatesAndCoefficientsOfTheGlidedValues)
{
    Rig<Lofi> rig;
    Lofi& fx = *rig.fx;
    struct Case
    {
        float sr, hz;
    };
    for (const Case& c : {Case{0.0f, 44099.9f}, Case{0.25f, 9612.0f}, Case{0.5f, 2095.0f}, Case{0.75f, 457.0f},
                          Case{1.0f, 99.5f}})
    {
        // Writing the glided values directly skips the glide, so the mapping can be tested at
        // exact positions. The lanes are SR, Bits and Mix.
        fx.glide.current = F4(c.sr, 0.5f, 0.5f, 0.0f);
        fx.UpdateCoefficients();
        EXPECT_NEAR(fx.holdRate[0], c.hz, c.hz * 1e-3f) << c.sr;
    }
    // These values belong to the last case of the loop, with Bits and Mix both at 0.5.
    EXPECT_NEAR(fx.drive[0], 1.908f, 1e-3f);
    EXPECT_EQ(fx.dry[0], 0.5f);
    EXPECT_EQ(fx.wet[0], 0.25f);
    fx.glide.current = F4(0.0f, 1.0f, 0.5f, 0.0f);
    fx.UpdateCoefficients();
    EXPECT_NEAR(fx.quantiser.output[0], 0.2f, 1e-3f);

    // The coefficients follow a sample-rate change.
    fx.glide.current = F4(0.25f, 0.5f, 0.5f, 0.0f);
    rig.patch.network->SetVariable(Zove::kSampleRate, 96000.0f);
    // The hold advances by its rate over the sample rate, here about 0.1 per frame or one capture
    // in roughly ten frames. Nothing but the rate change has run since the glide was set.
    EXPECT_NEAR(fx.hold.increment[0], 9612.0f / 96000.0f, 1e-4f);
}

TEST(LofiEffect, GlidesOnTheStreamsGridAndCapturesTheInputItself)
{
    Rig<Lofi> rig;
    Lofi& fx = *rig.fx;
    // Steps fall on frames 0 and 4 of the stream, however the calls cut it.
    rig.Run(3);
    const float once = fx.glide.current[0];
    EXPECT_GT(once, 0.0f);
    rig.Run(1);
    // Exact equality: frame 3 lies between two steps, so the value must not have moved at all.
    EXPECT_EQ(fx.glide.current[0], once);
    rig.Run(1);
    EXPECT_GT(fx.glide.current[0], once);

    // SR 0, Bits 0, Mix 1: every frame captures, and the output is the input at 12 bits.
    rig.Set(0, 0.0f);
    rig.Set(1, 0.0f);
    rig.Set(2, 1.0f);
    for (int i = 0; i < 100; ++i)
        rig.Run(512);
    EXPECT_FALSE(fx.glide.IsMoving());
    std::vector<float> l = Sine(4000, 0.3f, 0.9f), r = Sine(4000, 0.7f, 0.9f);
    const std::vector<float> l0 = l;
    rig.Run(l, r);
    // Twelve bits over the range from -1 to 1 make 4096 steps of 1/2048, and the tolerance is one
    // such step.
    for (u32 i = 0; i < 4000; ++i)
        ASSERT_NEAR(l[i], l0[i], 1.0f / 2048.0f) << i;

    // Mix 0 passes the input unchanged (a glide down to it would leave a residue within its
    // threshold).
    Rig<Lofi> dry;
    // Set before the first block, so this rig never has a wet part to fade out.
    dry.Set(2, 0.0f);
    l = l0;
    dry.Run(l, r);
    // Compared for equality without tolerance, so the dry path may not even round a sample.
    EXPECT_EQ(l, l0);
}

// Hosts call with any frame count: the glides from the defaults sound alike in every block
// size, the chorus's rate, depth and mix and the lofi's rate, bits and mix.
TEST(GlidingEffects, EveryBlockSizeSoundsAlike)
{
    // The inputs differ between channels, so a swap of left and right or a shared state would
    // show.
    const std::vector<float> l = Sine(3000, 0.05f, 0.7f), r = Sine(3000, 0.021f, 0.6f);
    SCOPED_TRACE("chorus");
    ExpectEveryBlockSizeAlike<Chorus>(
        [](Rig<Chorus>& rig)
        {
            rig.Set(Chorus::kDepth, 0.3f);
            rig.Set(Chorus::kMix, 0.8f);
        },
        l, r);
    // The chorus trace is still in scope, so a lofi failure prints both names.
    SCOPED_TRACE("lofi");
    ExpectEveryBlockSizeAlike<Lofi>(
        [](Rig<Lofi>& rig)
        {
            rig.Set(0, 0.2f);
            rig.Set(1, 0.3f);
            rig.Set(2, 1.0f);
        },
        l, r);
}

TEST(SaturatorEffect, MappingOfDriveAndLoHi)
{
    Rig<Saturator> rig;
    Saturator& fx = *rig.fx;
    // One frame is enough for the effect to read its parameters and map them.
    rig.Run(1);
    // Lanes 0 and 1 are the low band of left and right, lanes 2 and 3 the high band. Full drive
    // gives a gain of 10^3, and a LoHi of 0.75 gives the high band 10^2.25, or 177.8.
    EXPECT_NEAR(fx.bandGains[0], 1000.0f, 0.5f);
    EXPECT_NEAR(fx.bandGains[1], 1000.0f, 0.5f);
    EXPECT_NEAR(fx.bandGains[2], 177.8f, 0.1f);
    EXPECT_NEAR(fx.compensation[0], 0.04999f, 1e-5f);
    EXPECT_EQ(fx.wet[0], 0.25f);
    EXPECT_EQ(fx.dry[1], 0.75f);

    // Drive 0.25 is shaped to (2 - 0.25) * 0.25 = 0.4375, which makes the low band's compensation
    // slightly negative. With LoHi 0 the high band is undriven, so its gain is 1.
    fx.Map(0.25f, 0.0f);
    EXPECT_NEAR(fx.compensation[0], -0.0298f, 1e-4f);
    EXPECT_NEAR(fx.bandGains[3], 1.0f, 1e-5f);
    EXPECT_NEAR(fx.compensation[3], 0.3825f, 1e-4f);
}

TEST(SaturatorEffect, DriveZeroPassesExactlyAndAConstantSettlesInTheLowBand)
{
    Rig<Saturator> rig;
    rig.Set(0, 0.0f);
    std::vector<float> l = Sine(2000, 0.1f), r = Sine(2000, 0.37f);
    const std::vector<float> l0 = l, r0 = r;
    rig.Run(l, r);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);

    std::vector<float> dc(20000, 0.5f), dc2(20000, -0.25f);
    rig.Run(dc, dc2);
    const Saturator& fx = *rig.fx;
    // At rest the split's memory no longer changes, and the low band, W times the sum of the old
    // and new memory, becomes 2 W z. It must equal the constant, although drive 0 keeps the bands
    // out of the output.
    EXPECT_NEAR(2.0f * fx.splitW[0] * fx.splitMemory[0], 0.5f, 1e-4f);
    EXPECT_NEAR(2.0f * fx.splitW[1] * fx.splitMemory[1], -0.25f, 1e-4f);
}

// The whole frame against a model in doubles: the 550 Hz one-pole split, each band driven by
// 10^(3 r), clipped at 8 into v (1 - |v| / 16), compensated and blended by the drive.
TEST(SaturatorEffect, SinesMatchAModelOfSplitDriveClipAndBlend)
{
    struct Case
    {
        float drive, lohi, rate;
    };
    for (const Case& c : {Case{1.0f, 0.75f, 44100.0f}, Case{0.25f, 0.5f, 44100.0f}, Case{0.6f, 0.0f, 96000.0f},
                          Case{0.1f, 1.0f, 48000.0f}})
    {
        Rig<Saturator> rig(c.rate);
        rig.Set(0, c.drive);
        rig.Set(1, c.lohi);
        const u32 n = 3000;
        // Left gets a loud tone below the 550 Hz split and right a quiet one above it, so each
        // band dominates in one channel.
        std::vector<float> l = Sine(n, 2.0f * 3.14159265f * 180.0f / c.rate, 0.7f);
        std::vector<float> r = Sine(n, 2.0f * 3.14159265f * 3100.0f / c.rate, 0.02f);
        const std::vector<float> l0 = l, r0 = r;
        rig.Run(l, r);

        const double s = (2.0 - c.drive) * c.drive;
        // W is the series of tan(w) up to the fifth power, which sets the split's corner for the
        // sample rate.
        const double w = 3.14159012 * 550.0 / c.rate, W = w + w * w * w / 3.0 + w * w * w * w * w / 7.5;
        const double wet = std::min(0.25 * s, 1.0), dry = 1.0 - wet;
        double gain[2], comp[2];
        for (int band = 0; band < 2; ++band)
        {
            // The low band takes the full shaped drive and LoHi scales only the high band's share.
            const double drive = band ? s * c.lohi : s, u3 = std::pow(1.0 - drive, 3.0);
            gain[band] = std::pow(10.0, 3.0 * drive);
            comp[band] = 0.95001 * u3 * (u3 - 0.65) + 0.04999;
        }
        const std::vector<float>* ins[2] = {&l0, &r0};
        const std::vector<float>* outs[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch)
        {
            double z = 0.0, worst = 0.0;
            for (u32 i = 0; i < n; ++i)
            {
                const double x = (*ins[ch])[i], k = (x - (W - 1.0) * z) / (W + 1.0);
                // The two bands add up to x again: W (k + z) + k - z is the equation for k, solved
                // for its input.
                const double bands[2] = {W * (k + z), k - z};
                z = k;
                double sat = 0.0;
                for (int band = 0; band < 2; ++band)
                {
                    // The curve v (1 - |v| / 16) is flat at 8, where it reaches 4, so the clip
                    // joins it without a corner.
                    const double v = std::clamp(bands[band] * gain[band], -8.0, 8.0);
                    sat += v * (1.0 - std::fabs(v) / 16.0) * comp[band];
                }
                worst = std::max(worst, std::fabs((*outs[ch])[i] - (sat * wet + x * dry)));
            }
            EXPECT_LT(worst, 2e-5) << c.drive << " " << c.lohi << " " << c.rate << " channel " << ch;
        }
    }
}

TEST(EffectsRealTime, ProcessRoutinesAllocateNothing)
{
    Rig<Chorus> chorus;
    Rig<Lofi> lofi;
    Rig<Saturator> saturator;
    std::vector<float> l = Sine(512, 0.1f), r = Sine(512, 0.2f);
    Zove::StereoStream in, out;
    in.OnSetVariable(Zove::kBufferSize, 512u);
    out.OnSetVariable(Zove::kBufferSize, 512u);
    Zove::Core::Stream* ins[] = {&in};
    Zove::Core::Stream* outs[] = {&out};
    auto run = [&](auto& rig) {
        iComponent::ProcessInfo info{rig.fx, ins, 1, outs, 1, 512, nullptr, nullptr, rig.view.Get()};
        // Counting starts after the streams and the process info exist, so only the process calls
        // are measured. The rigs are fresh, so the first blocks include moving glides.
        Testing::AllocationGuard guard;
        for (int i = 0; i < 8; ++i)
            rig.process(info);
        return guard.GetCount();
    };
    chorus.SetDiscrete(Chorus::kQuad, 1);
    EXPECT_EQ(run(chorus), 0u);
    EXPECT_EQ(run(lofi), 0u);
    EXPECT_EQ(run(saturator), 0u);
}

TEST(EffectModules, ChorusLofiAndSaturatorAreCreatedByClassIdentifier)
{
    EngineTest::Patch patch;
    // The classes must be registered with this network's factory before a module can be created
    // from an identifier.
    RegisterEffectModules(AquireModuleFactory(*patch.network).GetValue());
    for (const Class* record : {&kChorusClass, &kLofiClass, &kSaturatorClass})
    {
        Module* module = CreateModule(*patch.network, record->classID);
        // Ends the test on a null module, which the next lines would dereference.
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(&module->GetClass(), record);
        EXPECT_NE(dynamic_cast<FxBase*>(module), nullptr);
        Strova::Reference<Module, false> hold(module);
    }
}
