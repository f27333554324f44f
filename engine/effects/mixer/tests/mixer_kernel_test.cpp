/*
 * Runs the mixer's processor block by block on hand-filled streams and checks its gains, output
 * samples and meters against the gain law. A test sets parameters, calls Refresh to build a
 * processor for the current channel count, makes streams and then calls Run. A parameter write
 * marks the storage's changed byte, the next block recomputes targets from it, and the gains glide
 * there once per four frames. In the flags, 1 stands for meters, 2 for a gliding output and 4 for
 * gliding inputs. Values set before Refresh become the starting gains, while values set after it
 * cause a glide.
 */
#include "strova/system/base/atomic.h"
#include "engine/effects/mixer/tests/mixer_support.h"

#include "testing/allocation_guard.h"
#include "testing/largest_difference.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace MixerTest;
using namespace Tessaline::Engine;
using Strova::u32;
using Strova::u8;
using Strova::Vec::F4;
using Channel = Mixer::Channel;

namespace
{
// Gains lie in lanes as left and right of one channel, then left and right of the next. Input c is
// therefore in vector c / 2 from lane 2 * (c % 2) on, and the right gain of input 3 is
// inputTarget[1][3]. A tolerance of 0 asks for exact values.
void ExpectLanes(F4 v, float l0, float l1, float l2, float l3, float tolerance, const char* what)
{
    EXPECT_NEAR(v[0], l0, tolerance) << what;
    EXPECT_NEAR(v[1], l1, tolerance) << what;
    EXPECT_NEAR(v[2], l2, tolerance) << what;
    EXPECT_NEAR(v[3], l3, tolerance) << what;
}

// The mixer with n inputs and its processor built.
void Grow(Rig& rig, u32 n)
{
    // Needs n to be at most 16: AddChannel refuses a seventeenth input, and the loop would not
    // end. Call Refresh afterwards, since Processor<n> is a cast that must match the channel count
    // the processor was built for.
    while (rig.mixer.GetNumChannels() < n)
        rig.mixer.AddChannel();
}

// Index 0 is the output's gain and index 1 its pan, which the tests use directly. Parameters of
// the inputs follow from 2 on.
const Zove::Param::Allocation& Set(Rig& rig) { return rig.mixer.GetParameters().GetStorage(); }
u32 At(Rig& rig, u32 c, Channel::ParamID slot) { return rig.mixer.GetChannel(c)->GetParameterIndex(slot); }

// Frame i carries the multiple i + 1, so an output sample tells which frame it was mixed from.
void Fill(Zove::StereoStream& s, u32 frames, float left, float right)
{
    for (u32 i = 0; i < frames; ++i)
    {
        s.left[i] = left * float(i + 1);
        s.right[i] = right * float(i + 1);
    }
}
} // namespace

TEST(MixerProcessor, AFreshProcessorStartsAtItsTargets)
{
    Rig rig;
    rig.Refresh();
    auto& p = rig.Processor<1>();
    // Nothing was set, so the default gain of 0.708 at centre pan applies to input and output
    // alike: (1.4124 * 0.708)^2 = 0.9999584.
    ExpectLanes(p.outputTarget, 0.9999584f, 0.9999584f, 0, 0, 1e-6f, "output target");
    ExpectLanes(p.outputGain, 0.9999584f, 0.9999584f, 0, 0, 1e-6f, "output gain");
    ExpectLanes(p.inputTarget[0], 0.9999584f, 0.9999584f, 0, 0, 1e-6f, "input target");
    ExpectLanes(p.inputGain[0], 0.9999584f, 0.9999584f, 0, 0, 1e-6f, "input gain");
    EXPECT_EQ(p.flags, 2 | 4);
    // No block has run yet, so there is no block length to derive a fall from, and a factor of 1
    // holds the meters.
    EXPECT_EQ(p.peakDecay[0], 1.0f);
    EXPECT_EQ(p.lastFrameCount, 0u);
    EXPECT_EQ(Set(rig).GetChanged(), 0);
    // The first gliding block finds everything arrived.
    rig.MakeStreams(8);
    rig.Run(8);
    EXPECT_EQ(p.flags, 0);
}

TEST(MixerProcessor, GlideCoefficientAndPeakFallFollowTheRate)
{
    struct Case
    {
        // The coefficient is the share of the remaining distance that one step of four frames
        // covers, 1 - 0.01^(4 / (0.05 * rate)). At 44100 the exponent is 4 / 2205, which gives
        // 0.0083193 and leaves 1% after 50 ms. At a rate of 1 the exponent would be 80 but is held
        // at 1, which gives 0.99. The fall is 0.75 * rate in frames.
        float rate, coef, fall;
    } cases[] = {{44100, 0.0083193f, 33075.0f}, {48000, 0.0076459f, 36000.003f}, {1, 1.0f - 0.01f, 0.75f}};
    for (const Case& c : cases)
    {
        Rig rig(c.rate);
        rig.Refresh();
        auto& p = rig.Processor<1>();
        EXPECT_EQ(p.sampleRate, c.rate);
        ExpectLanes(p.glideCoef, c.coef, c.coef, c.coef, c.coef, 2e-6f, "coef");
        EXPECT_NEAR(p.peakFallSamples, c.fall, 0.004f) << c.rate;
        EXPECT_EQ(p.controlRate[2], c.rate / 4);
    }
}

TEST(MixerProcessor, TheGainLaw)
{
    Rig rig;
    Grow(rig, 5);
    const auto& set = Set(rig);
    set.SetValueMT(At(rig, 0, Channel::kGain), 1.0f);
    set.SetValueMT(At(rig, 1, Channel::kPan), -1.0f);
    set.SetValueMT(At(rig, 2, Channel::kPan), 1.0f);
    set.SetValueMT(At(rig, 3, Channel::kEnable), DSP::Integral32(0u));
    set.SetValueMT(At(rig, 4, Channel::kPan), 0.5f);
    // This is the output's pan, sent hard left; its gain keeps the default.
    set.SetValueMT(1, -1.0f);
    rig.Refresh();
    auto& p = rig.Processor<5>();
    const float unit = (1.4124f * 0.708f) * (1.4124f * 0.708f);
    const float third = 0.33333334f;
    // Gain 1 at centre pan gives 1.4124^2 = 1.99487 on both sides. For a pan p the left side is
    // scaled by (3 + p) * (1 - p) / 3, so hard left gives 2 * 2 / 3 = 4 / 3 and the right side
    // gets 0.
    ExpectLanes(p.inputTarget[0], 1.9948738f, 1.9948738f, unit * 4 / 3, 0, 1e-5f, "inputs 0, 1");
    ExpectLanes(p.inputTarget[1], 0, unit * 4 / 3, 0, 0, 1e-5f, "inputs 2, 3");
    // Pan 0.5 scales the left by 3.5 * 0.5 / 3 = 0.583 and the right by 2.5 * 1.5 / 3 = 1.25.
    ExpectLanes(p.inputTarget[2], unit * 3.5f * 0.5f * third, unit * 2.5f * 1.5f * third, 0, 0, 1e-5f, "input 4");
    // The vectors reach past the fifth input, and the lanes with no channel behind them must be
    // exactly 0.
    ExpectLanes(p.inputTarget[3], 0, 0, 0, 0, 0, "no channel");
    ExpectLanes(p.inputGain[3], 0, 0, 0, 0, 0, "no channel");
    // The output squares its pan factor together with the gain, whereas an input squares the gain
    // alone. Hard left thus gives (4 / 3)^2 here instead of 4 / 3.
    const float left = 1.4124f * 0.708f * 4 / 3;
    ExpectLanes(p.outputTarget, left * left, 0, 0, 0, 1e-5f, "output");
}

TEST(MixerProcessor, TheChangedByteSelectsWhatIsRecomputed)
{
    Rig rig;
    Grow(rig, 8);
    rig.Refresh();
    rig.MakeStreams(4);
    rig.Run(4);
    auto& p = rig.Processor<8>();
    ASSERT_EQ(p.flags, 0);
    const auto& set = Set(rig);

    // Masks without a parameter only rebind.
    set.SetValueMT(At(rig, 3, Channel::kPan), 0.5f);
    const F4 before = p.inputTarget[1];
    Zove::Param::Allocation& writable = const_cast<Zove::Param::Allocation&>(set);
    // Clears the mark the pan write has just left. The new pan then sits in the storage
    // unannounced, and the bits set next name no parameter.
    writable.TakeChanged();
    Strova::System::AtomicFetchOr(writable.changed, u8(16 | 128), Strova::System::kRelease);
    rig.Run(0);
    // The target still belongs to the old pan although the storage holds 0.5: recomputing depends
    // on the marks, not on a comparison of values.
    EXPECT_EQ(p.inputTarget[1][3], before[3]);
    EXPECT_EQ(p.flags, 0);

    // A pan of input 3 recomputes the inputs only.
    set.UpdateMT(At(rig, 3, Channel::kPan));
    // A block of 0 frames takes up changes but moves no gain, so the gliding flag stays raised
    // after it.
    rig.Run(0);
    EXPECT_NE(p.inputTarget[1][3], before[3]);
    EXPECT_EQ(p.flags, 4);
    // The bound kernel must follow the flags, or the block would run one that does not glide the
    // inputs.
    EXPECT_EQ(p.samplesKernel, MixerImpl::Processor<8>::SamplesKernelOf(4));

    // Switching an input off glides its gains to 0 in about 50 ms.
    set.SetValueMT(At(rig, 0, Channel::kEnable), DSP::Integral32(0u));
    rig.MakeStreams(64);
    rig.Run(64);
    EXPECT_EQ(p.inputTarget[0][0], 0.0f);
    // The block made 16 steps, and 0.99168^16 leaves about 87% of the gain.
    EXPECT_GT(p.inputGain[0][0], 0.5f);
    // Together with the block above this makes 35 * 64 = 2240 frames, or 560 steps in about 51 ms.
    // 0.99168^560 is about 0.0093, just below the bound.
    for (int block = 0; block < 34; ++block)
        rig.Run(64);
    EXPECT_LT(p.inputGain[0][0], 0.012f);
    EXPECT_GT(p.inputGain[0][0], 0.0f);
    // The output's parameters were not touched, so its gliding bit must stay clear.
    EXPECT_EQ(p.flags & 2, 0);
}

TEST(MixerKernels, OneInputAtGainOneCopiesExactly)
{
    Rig rig;
    rig.Refresh();
    auto& p = rig.Processor<1>();
    // The default gain is 0.9999584, not 1, so the gains are set by hand. No parameter changes
    // afterwards, hence the block does not recompute them. Gain and target must match and the
    // flags be 0 before Rebind picks the kernel.
    p.outputGain = p.outputTarget = F4(1.0f, 1.0f, 0, 0);
    p.inputGain[0] = p.inputTarget[0] = F4(1.0f, 1.0f, 0, 0);
    p.flags = 0;
    p.Rebind();
    // Eleven frames make two groups of four and three left over, so both ways through the kernel
    // have to copy exactly.
    rig.MakeStreams(11);
    for (u32 i = 0; i < 11; ++i)
    {
        rig.inputs[0]->left[i] = std::ldexp(0.7f + 0.01f * float(i), -int(i)) + 1e-39f;
        rig.inputs[0]->right[i] = -std::nextafter(0.3f, 1.0f) * float(i);
    }
    rig.Run(11);
    EXPECT_EQ(std::memcmp(rig.output.left, rig.inputs[0]->left, 11 * 4), 0);
    // Frame 0 on the right holds -0.0, which a byte comparison tells apart from +0.0, so the
    // comparison starts at frame 1.
    EXPECT_EQ(std::memcmp(rig.output.right + 1, rig.inputs[0]->right + 1, 10 * 4), 0);
}

TEST(MixerKernels, FramesPastTheLastGroupStartTheNextStep)
{
    Rig rig;
    Grow(rig, 2);
    rig.Refresh();
    auto& p = rig.Processor<2>();
    // One vector holds the gains of both inputs, so this starts the two of them from silence.
    p.inputGain[0] = F4(0.0f);
    p.outputGain = F4(0.0f);
    p.flags = 2 | 4;
    p.Rebind();
    rig.MakeStreams(6);
    Fill(*rig.inputs[0], 6, 1, 2);
    Fill(*rig.inputs[1], 6, -3, 4);
    const float c = p.glideCoef[0];
    // Inputs and output share the same default target and all start from 0, so one list of steps
    // describes both. A sample meets the step twice, once in its input's gain and once in the
    // output's.
    const float target = p.inputTarget[0][0];
    float g = 0;
    std::vector<float> steps;
    for (int i = 0; i < 3; ++i)
    {
        g += (target - g) * c;
        steps.push_back(g);
    }
    // Steps fall on frames 0 and 4 of the stream: the group's frames use the first, frames 4
    // and 5 the second.
    rig.Run(6);
    EXPECT_FLOAT_EQ(p.inputGain[0][0], steps[1]);
    EXPECT_FLOAT_EQ(p.outputGain[1], steps[1]);
    // Frame 3 carries 4 and -12, which sum to -8 before the two gains.
    EXPECT_FLOAT_EQ(rig.output.left[3], (1 * 4 - 3 * 4) * steps[0] * steps[0]);
    EXPECT_FLOAT_EQ(rig.output.right[4], (2 * 5 + 4 * 5) * steps[1] * steps[1]);
    EXPECT_FLOAT_EQ(rig.output.left[5], (1 * 6 - 3 * 6) * steps[1] * steps[1]);
    // The next call's two frames finish that step; the one after starts the third.
    rig.Run(2);
    EXPECT_FLOAT_EQ(rig.output.left[1], (1 * 2 - 3 * 2) * steps[1] * steps[1]);
    rig.Run(1);
    EXPECT_FLOAT_EQ(p.inputGain[0][0], steps[2]);
    EXPECT_FLOAT_EQ(rig.output.left[0], (1 - 3) * steps[2] * steps[2]);
    EXPECT_EQ(p.flags, 2 | 4);
}

// Hosts call with any frame count: gains glide once per four frames of the stream, so blocks of
// one frame mix as blocks of 64 do.
TEST(MixerKernels, EveryBlockSizeGlidesAlike)
{
    auto render = [](u32 block)
    {
        Rig rig;
        Grow(rig, 2);
        rig.Refresh();
        rig.MakeStreams(64);
        // The inputs are constant, so the output depends on the glide alone and not on where a
        // block starts in the streams.
        for (u32 i = 0; i < 64; ++i)
        {
            rig.inputs[0]->left[i] = 0.5f, rig.inputs[0]->right[i] = -0.25f;
            rig.inputs[1]->left[i] = 0.75f, rig.inputs[1]->right[i] = 0.125f;
        }
        // Set after Refresh on purpose: the processor already has its starting gains, so these
        // three values glide during the render.
        Set(rig).SetValueMT(0, 1.0f);
        Set(rig).SetValueMT(At(rig, 1, Channel::kGain), 0.2f);
        Set(rig).SetValueMT(At(rig, 0, Channel::kPan), 0.8f);
        std::vector<float> out;
        while (out.size() < 2 * 4096)
        {
            rig.Run(block);
            for (u32 i = 0; i < block; ++i)
                out.push_back(rig.output.left[i]), out.push_back(rig.output.right[i]);
        }
        // Some block sizes overshoot: 241 blocks of 17 give 4097 frames. The surplus is cut so
        // that the renders compare sample by sample.
        out.resize(2 * 4096);
        return out;
    };
    const std::vector<float> whole = render(64);
    for (u32 block : {1u, 2u, 3u, 5u, 17u})
        EXPECT_LT(Testing::LargestDifference(render(block), whole), 1e-6f) << "blocks of " << block;
}

TEST(MixerKernels, GlidesSettleWithinTheThresholdAndKeepTheirResidue)
{
    Rig rig;
    rig.Refresh();
    auto& p = rig.Processor<1>();
    rig.MakeStreams(32);
    // Clears the gliding flags of the fresh processor, so that the flag watched below comes from
    // the new gain alone.
    rig.Run(32);
    Set(rig).SetValueMT(0, 1.0f);
    u32 blocks = 0;
    // The limit of 1000 blocks turns a glide that does not settle into a failed check instead of
    // an endless loop.
    do
    {
        rig.Run(32);
        ++blocks;
    } while ((p.flags & 2) && blocks < 1000);
    EXPECT_EQ(p.flags, 0);
    // About 110 ms at 44.1 kHz to come within 1e-4 of a distance near 1.
    EXPECT_NEAR(blocks * 32 / 44.1, 110, 20);
    // Settling does not snap the gain to its target. It stays where the last step left it, at most
    // 1e-4 away, and the kernel for settled gains takes over.
    EXPECT_NE(p.outputGain[0], p.outputTarget[0]);
    EXPECT_LE(std::fabs(p.outputGain[0] - p.outputTarget[0]), 1e-4f);
    EXPECT_EQ(p.samplesKernel, MixerImpl::Processor<1>::SamplesKernelOf(0));
}

TEST(MixerKernels, MetersHoldMagnitudesAndFallFortyDecibelsInThreeQuarterSeconds)
{
    Rig rig(48000);
    Grow(rig, 2);
    Set(rig).SetValueMT(At(rig, 1, Channel::kEnable), DSP::Integral32(0u));
    rig.mixer.EnablePeaks(true);
    rig.Refresh();
    auto& p = rig.Processor<2>();
    rig.MakeStreams(64);
    // An input negative throughout, the disabled one loud.
    for (u32 i = 0; i < 64; ++i)
    {
        rig.inputs[0]->left[i] = -0.5f - 0.001f * float(i % 7);
        rig.inputs[0]->right[i] = -0.25f;
        rig.inputs[1]->left[i] = rig.inputs[1]->right[i] = 0.9f;
    }
    // The loudest sample is negative and sits in the last group of four, so the meter has to take
    // magnitudes and look at the whole block.
    rig.inputs[0]->left[62] = -0.8f;
    rig.Run(64);
    // The fall factor follows the block length with a block's delay, so a second equal block is
    // run before the meters are compared with peakDecay.
    rig.Run(64);
    const float unit = (1.4124f * 0.708f) * (1.4124f * 0.708f);
    EXPECT_NEAR(rig.mixer.inputMeters[0].left, 0.8f * unit * p.peakDecay[0], 1e-5f);
    EXPECT_NEAR(rig.mixer.inputMeters[0].right, 0.25f * unit * p.peakDecay[0], 1e-5f);
    // Meters are taken behind the input's gain: the disabled input carries 0.9 but must show 0.
    EXPECT_EQ(rig.mixer.inputMeters[1].left, 0.0f);
    // The output's meter sees the input's factor and then its own, hence unit twice.
    EXPECT_NEAR(rig.mixer.outputMeters[0].left, 0.8f * unit * unit * p.peakDecay[0], 1e-5f);
    EXPECT_EQ(rig.output.left[10] < 0, true);

    // 0.75 s of silence takes the holders down by 40 dB.
    for (u32 c = 0; c < 2; ++c)
        for (u32 i = 0; i < 64; ++i)
            rig.inputs[c]->left[i] = rig.inputs[c]->right[i] = 0;
    const float start = rig.mixer.outputMeters[0].left;
    // The division drops a half: 562 blocks make 35968 of the 36000 frames. 0.01^(35968 / 36000)
    // is 0.01004, well within the tolerance.
    const u32 blocks = 36000 / 64;
    for (u32 b = 0; b < blocks; ++b)
        rig.Run(64);
    EXPECT_NEAR(rig.mixer.outputMeters[0].left / start, 0.01f, 0.0015f);

    // The factor follows the block length from the next block; a block of 0 frames holds.
    rig.Run(16);
    const float held = rig.mixer.outputMeters[0].left;
    rig.Run(0);
    EXPECT_EQ(p.peakDecay[0], 1.0f);
    EXPECT_EQ(p.lastFrameCount, 0u);
    rig.Run(0);
    // Compared after two blocks of 0 frames: one more fall may still come from the 16-frame
    // factor, and from then on the meter must not move.
    EXPECT_LT(rig.mixer.outputMeters[0].left, held);
    const float after = rig.mixer.outputMeters[0].left;
    rig.Run(0);
    EXPECT_EQ(rig.mixer.outputMeters[0].left, after);
}

// An infinite sample held a meter at infinity for good (infinity falls by no factor), the
// strip showing its top until the mixer was rebuilt. A holder that is not finite shows once and
// starts again from the next block's peaks.
TEST(MixerKernels, AnInfiniteOrNoNumberSampleLeavesTheMetersAfterOneBlock)
{
    // Five inputs leave the last one without a partner in its vector, and 61 frames leave one past
    // the last group. The samples below reach both places.
    constexpr u32 inputs = 5, frames = 61;
    Rig rig;
    Grow(rig, inputs);
    rig.mixer.EnablePeaks(true);
    rig.Refresh();
    auto& p = rig.Processor<inputs>();
    rig.MakeStreams(frames);
    auto steady = [&]
    {
        for (u32 c = 0; c < inputs; ++c)
            for (u32 i = 0; i < frames; ++i)
                rig.inputs[c]->left[i] = 0.25f, rig.inputs[c]->right[i] = -0.125f;
    };
    steady();
    rig.inputs[3]->left[7] = std::numeric_limits<float>::infinity();
    rig.inputs[1]->right[frames - 1] = std::numeric_limits<float>::quiet_NaN();
    rig.inputs[4]->right[2] = -std::numeric_limits<float>::infinity();
    rig.Run(frames);
    steady();
    // The first steady block lets the holders start again, and the second gives them ordinary
    // peaks to be measured by.
    rig.Run(frames);
    rig.Run(frames);
    const float unit = (1.4124f * 0.708f) * (1.4124f * 0.708f), decay = p.peakDecay[0];
    for (u32 c = 0; c < inputs; ++c)
    {
        EXPECT_NEAR(rig.mixer.inputMeters[c].left, 0.25f * unit * decay, 1e-5f) << "input " << c;
        EXPECT_NEAR(rig.mixer.inputMeters[c].right, 0.125f * unit * decay, 1e-5f) << "input " << c;
    }
    // The same constant signal on five inputs adds up to 5 * 0.25 = 1.25 before the two gains.
    EXPECT_NEAR(rig.mixer.outputMeters[0].left, inputs * 0.25f * unit * unit * decay, 1e-5f);
    EXPECT_NEAR(rig.mixer.outputMeters[0].right, inputs * 0.125f * unit * unit * decay, 1e-5f);
}

TEST(MixerKernels, SoxMixesAsTheMixerDoes)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    // 4099 is 1024 groups of four and three frames more.
    constexpr u32 frames = 4099;
    Testing::TempFolder folder("mixer");
    std::vector<float> a(2 * frames), b(2 * frames);
    Strova::u32 seed = 12345;
    // A fixed seed makes the noise the same on each run. The top 24 bits divided by 2^24 give
    // values from -0.5 to just below 0.5.
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) - 0.5f;
    };
    for (float& v : a)
        v = 0.9f * next();
    for (float& v : b)
        v = 0.9f * next();
    Testing::WriteWholeFile(folder / "a.f32", a.data(), a.size() * 4);
    Testing::WriteWholeFile(folder / "b.f32", b.data(), b.size() * 4);
    const std::string raw = "-t f32 -r 44100 -c 2 ";
    // The samples stay within 0.45, so the mix reaches at most 0.5 * 0.45 + 0.45 = 0.675 and
    // cannot clip. Giving both volumes keeps sox from scaling the inputs itself, and -D turns
    // dither off.
    ASSERT_EQ(Testing::RunTool("sox -D -m " + raw + "-v 0.5 " + folder / "a.f32 " + raw + "-v 1 " + folder / "b.f32 " +
                               raw + folder / "mix.f32"),
              0);
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(folder / "mix.f32");
    ASSERT_EQ(bytes.size(), 2 * frames * 4);
    std::vector<float> mixed(2 * frames);
    std::memcpy(mixed.data(), bytes.data(), bytes.size());

    Rig rig;
    Grow(rig, 2);
    const auto& set = Set(rig);
    set.SetValueMT(0, 1.0f / 1.4124f);
    // The law squares the gain, so the square root of 0.5 gives the factor 0.5 that sox was told
    // to use.
    set.SetValueMT(At(rig, 0, Channel::kGain), std::sqrt(0.5f) / 1.4124f);
    set.SetValueMT(At(rig, 1, Channel::kGain), 1.0f / 1.4124f);
    rig.Refresh();
    rig.MakeStreams(frames);
    for (u32 i = 0; i < frames; ++i)
    {
        rig.inputs[0]->left[i] = a[2 * i];
        rig.inputs[0]->right[i] = a[2 * i + 1];
        rig.inputs[1]->left[i] = b[2 * i];
        rig.inputs[1]->right[i] = b[2 * i + 1];
    }
    rig.Run(frames);
    float worst = 0;
    for (u32 i = 0; i < frames; ++i)
    {
        worst = std::fmax(worst, std::fabs(rig.output.left[i] - mixed[2 * i]));
        worst = std::fmax(worst, std::fabs(rig.output.right[i] - mixed[2 * i + 1]));
    }
    EXPECT_LT(worst, 1e-5f);
}

TEST(MixerKernels, BlocksAllocateNothing)
{
    for (u32 n : {1u, 7u, 16u})
    {
        Rig rig;
        Grow(rig, n);
        rig.mixer.EnablePeaks(true);
        rig.Refresh();
        rig.MakeStreams(37);
        const auto& set = Set(rig);
        // Created after the streams and the processor, so their allocations are not counted.
        Testing::AllocationGuard guard;
        for (int block = 0; block < 4; ++block)
        {
            // The gain and the switch change between blocks, so recomputing targets and choosing a
            // kernel fall under the guard too. The first block has 0 frames.
            set.SetValueMT(0, 0.1f * float(block));
            set.SetValueMT(2 + n - 1, DSP::Integral32(u32(block & 1)));
            rig.Run(block ? 37 : 0);
        }
        EXPECT_EQ(guard.GetCount(), 0u) << n;
    }
}

TEST(MixerKernels, ConcurrentValueWritesLoseNoChange)
{
    Rig rig;
    Grow(rig, 4);
    rig.Refresh();
    rig.MakeStreams(16);
    auto& p = rig.Processor<4>();
    const auto& set = Set(rig);
    const u32 gain = At(rig, 2, Channel::kGain);
    const u32 pan = 1;
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            while (!done.load(std::memory_order_acquire))
                rig.Run(16);
        });
    for (int i = 1; i <= 2000; ++i)
    {
        set.SetValueMT(gain, 0.5f + 0.0001f * float(i));
        set.SetValueMT(pan, -0.0004f * float(i));
    }
    done.store(true, std::memory_order_release);
    audio.join();
    // Picks up a write the audio thread had not seen before it stopped. The targets are read only
    // after the join, when no other thread runs the processor.
    rig.Run(16);
    const float g = 1.4124f * (0.5f + 0.2f);
    // The last writes were a gain of 0.7 for input 2 and an output pan of -0.8.
    EXPECT_NEAR(p.inputTarget[1][0], g * g, 1e-5f);
    const float out = 1.4124f * 0.708f * (3 - 0.8f) * (1 + 0.8f) * 0.33333334f;
    EXPECT_NEAR(p.outputTarget[0], out * out, 1e-5f);
}

// The gain texts tell the level the mixer applies: the decibels of a value's text are those of
// the factor a signal meets, and a typed level gives that factor.
TEST(MixerProcessor, GainTextsTellTheLevelTheSignalMeets)
{
    const auto text = [](const Zove::Param::Properties& p, float v)
    {
        const Zove::Param::WText label = p.GetValueLabel(DSP::Integral32(v));
        return std::wstring(label.GetData(), label.GetSize());
    };
    // The factor one input at gain v and centre pan gets, the output at a factor of 1.
    const auto factor = [](float v)
    {
        Rig rig;
        const auto& set = Set(rig);
        set.SetValueMT(0, 1.0f / 1.4124f);
        set.SetValueMT(At(rig, 0, Channel::kGain), v);
        rig.Refresh();
        rig.MakeStreams(8);
        for (u32 i = 0; i < 8; ++i)
            rig.inputs[0]->left[i] = rig.inputs[0]->right[i] = 1.0f;
        // A new processor starts at its targets, so a single block already shows the settled
        // factor.
        rig.Run(8);
        return rig.output.left[7];
    };
    Rig rig;
    const Zove::Param::Properties& gain = Set(rig).GetProperties(At(rig, 0, Channel::kGain));
    EXPECT_EQ(&gain, &Set(rig).GetProperties(0)) << "the output's gain reads alike";
    EXPECT_EQ(text(gain, 0.708f), L"0.00 dB") << "the default is unity";
    EXPECT_EQ(text(gain, 1.0f), L"6.00 dB");
    EXPECT_EQ(text(gain, 0.0f), L"-inf dB");
    for (float v : {0.02f, 0.1f, 0.25f, 0.5f, 0.708f, 0.9f, 1.0f})
    {
        const std::wstring shown = text(gain, v);
        ASSERT_EQ(shown.substr(shown.size() - 3), L" dB") << v;
        const float db = std::wcstof(shown.c_str(), nullptr);
        // The text is rounded to two decimals, which alone can be 0.005 dB off.
        EXPECT_NEAR(db, 20.0f * std::log10(factor(v)), 0.006f) << v;
    }
    for (float db : {-40.0f, -20.0f, -6.0f, 0.0f, 3.0f, 6.0f})
    {
        const std::wstring typed = std::to_wstring(db) + L" dB";
        // The level is undone through the squared gain: -40 dB is 10^(-40 / 40) / 1.4124, a value
        // of 0.0708.
        const float v = gain.FromValueLabel(Zove::Param::WText(typed.c_str())).AsFloat();
        EXPECT_NEAR(20.0f * std::log10(factor(v)), db, 0.01f) << db;
    }
    EXPECT_EQ(gain.FromValueLabel(Zove::Param::WText(L"-inf dB")).AsFloat(), 0.0f);
    // 12 dB would need 10^(12 / 40) / 1.4124 = 1.41, above the top of the range.
    EXPECT_EQ(gain.FromValueLabel(Zove::Param::WText(L"12 dB")).AsFloat(), 1.0f) << "held to the range";
}

// Every width and every settled kernel against the gain law worked in double precision, with a
// block that ends past its last group of four.
TEST(MixerKernels, EveryWidthMixesByTheGainLaw)
{
    constexpr u32 kFrames = 13;
    for (bool peaks : {false, true})
        for (u32 n = 1; n <= 16; ++n)
        {
            Rig rig;
            Grow(rig, n);
            rig.mixer.EnablePeaks(peaks);
            const auto& set = Set(rig);
            std::vector<double> el(n), er(n);
            for (u32 c = 0; c < n; ++c)
            {
                // Inputs 3, 8 and 13 are off, so a silent channel falls on either half of a
                // vector.
                const bool on = c % 5 != 3;
                const double g = 0.3 + 0.043 * c, p = -1.0 + 0.13 * c;
                set.SetValueMT(At(rig, c, Channel::kEnable), DSP::Integral32(on ? 1u : 0u));
                set.SetValueMT(At(rig, c, Channel::kGain), float(g));
                set.SetValueMT(At(rig, c, Channel::kPan), float(p));
                // The parameter is stored as a float, so the expectation starts from the rounded
                // value and does the rest in double.
                const double base = on ? (1.4124 * float(g)) * (1.4124 * float(g)) : 0.0;
                el[c] = base * (3 + float(p)) * (1 - float(p)) / 3;
                er[c] = base * (3 - float(p)) * (1 + float(p)) / 3;
            }
            set.SetValueMT(0, 0.6f);
            set.SetValueMT(1, 0.25f);
            // Here the pan factor is inside the square, unlike for the inputs: 1.4124 * 0.6 *
            // 0.8125 = 0.6886, squared 0.474.
            const double ol = std::pow(1.4124 * 0.6f * (3 + 0.25) * (1 - 0.25) / 3, 2);
            const double orr = std::pow(1.4124 * 0.6f * (3 - 0.25) * (1 + 0.25) / 3, 2);
            rig.Refresh();
            rig.MakeStreams(kFrames);
            for (u32 c = 0; c < n; ++c)
                for (u32 i = 0; i < kFrames; ++i)
                {
                    rig.inputs[c]->left[i] = std::sin(float(c * 7 + i));
                    rig.inputs[c]->right[i] = std::cos(float(c * 3 + 2 * i));
                }
            rig.Run(kFrames);
            for (u32 i = 0; i < kFrames; ++i)
            {
                double l = 0, r = 0;
                for (u32 c = 0; c < n; ++c)
                    l += rig.inputs[c]->left[i] * el[c], r += rig.inputs[c]->right[i] * er[c];
                EXPECT_NEAR(rig.output.left[i], l * ol, 2e-5) << n << " inputs, frame " << i << ", peaks " << peaks;
                EXPECT_NEAR(rig.output.right[i], r * orr, 2e-5) << n << " inputs, frame " << i << ", peaks " << peaks;
            }
        }
}
