/*
 * Runs the effect modules inside a network by hand and checks their parameter texts, routines,
 * stored chunks and sound. A typical test builds a Patch, attaches a module through Add, sets the
 * sample rate on the network, takes the routine from a refresh into a Block and runs blocks,
 * reading the output or the module's own state between them. The band split is no
 * AbstractProcessor, so its routine and parameters are reached by walking its components.
 * RenderSine and kEveryEffect serve the tests that disturb an effect and compare it with an
 * undisturbed run.
 */
#include "engine/effects/band_split.h"
#include "engine/effects/beat_delay.h"
#include "engine/effects/chorus.h"
#include "engine/effects/effect_registrations.h"
#include "engine/effects/filter.h"
#include "engine/effects/gate.h"
#include "engine/effects/lofi.h"
#include "engine/effects/saturator.h"
#include "engine/effects/scope.h"
#include "engine/effects/stereo_width.h"
#include "engine/effects/synverb.h"
#include "fx_support.h"
#include "testing/allocation_guard.h"
#include "zove/event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <string>
#include <vector>

using namespace EffectsTest;
using namespace Tessaline::Engine;
using EngineTest::Heap;
using EngineTest::Patch;
using Strova::u32;
using Strova::u8;

namespace
{
Zove::Param::Allocation& Params(AbstractProcessor& fx) { return fx.AquireParameters().GetStorage(); }

void Fill(Zove::StereoStream& s, u32 frames, float l, float r)
{
    for (u32 i = 0; i < frames; ++i)
        s.left[i] = l, s.right[i] = r;
}
} // namespace

TEST(FilterModule, ParametersTextsAndGlideHandOver)
{
    Patch patch;
    Filter& fx = Add(patch, new (Heap()) Filter(*patch.network));
    patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
    Zove::Param::Allocation& p = Params(fx);
    ASSERT_EQ(p.GetCount(), 3u);
    EXPECT_EQ(p.keys[1], Strova::Key("Cut"));
    EXPECT_EQ(Label(p, 0), "LP");
    // The label follows 440 × 2^(9.333334 × Cut - 3.75) Hz: Cut 0.5 gives 440 × 2^0.9167 = 830.6
    // Hz and Cut 0 gives 440 × 2^-3.75 = 32.7 Hz.
    EXPECT_EQ(Label(p, 1), "830.6 Hz");
    EXPECT_EQ(Label(p, 1, 0.0f), "32.7 Hz");
    EXPECT_EQ(Label(p, 2), "25.0%");
    EXPECT_NEAR(p.GetProperties(1).FromValueLabel(Zove::Param::WText(L"830.6 Hz")).AsFloat(), 0.5f, 1e-4);
    EXPECT_NEAR(fx.filter.glide.coefficient[0], 0.00832f, 1e-5);

    Block block(fx);
    block.TakeRoutine(fx);
    Fill(block.in, 4096, 0.0f, 0.0f);
    block.Run(64);
    // Kernel 8 is the gliding form that mode 0 starts in, kernels 0 to 5 are the settled forms of
    // the six modes. The hand-over happens inside the routine: after 400 more blocks of 64 frames,
    // 0.58 s, the filter has put kernel 0 in its place.
    EXPECT_EQ(fx.filter.kernel, DSP::Filter::kKernels[8]) << "the first block glides";
    Testing::AllocationGuard guard;
    for (int i = 0; i < 400; ++i)
        block.Run(64);
    // The kernels are copied out here and compared only after the allocation count has been read,
    // so nothing the test macros do can fall into the counted stretch.
    const DSP::Filter::Kernel settled = fx.filter.kernel;
    p.SetValueMT(0, DSP::Integral32(Strova::s32(5)));
    block.Run(3);
    const DSP::Filter::Kernel ladder = fx.filter.kernel;
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_EQ(settled, DSP::Filter::kKernels[0]);
    // A mode change runs the new mode's glide kernel, which finds the glide settled.
    EXPECT_EQ(ladder, DSP::Filter::kKernels[5]);
}

// A settled filter's gain for a sine at half, one and two times its cutoff, in every mode,
// at three rates, against the trapezoidal state-variable filter with the cut-off tangent
// series (k = 2 (1 - Res), the taps and gains of each mode) and, at Res 0, the four equal
// trapezoidal one-poles of the ladder: a wrong slope, tap, gain or note scale shows. The
// unrefined reciprocal in the state-variable loop moves a sharp peak at a low cutoff and a
// high rate; the cases keep clear of that.
TEST(FilterModule, SettledGainsMatchTheFilterModels)
{
    const double pi = std::acos(-1.0);
    struct Case
    {
        int mode;
        float cut, res;
    };
    // Modes 0 to 3 are the taps of the state-variable filter, 4 and 5 the low-pass and high-pass
    // of the ladder. The ladder cases keep Res at 0, because the one-pole formula further down has
    // no feedback in it.
    const Case cases[] = {{0, 0.5f, 0.6f}, {1, 0.5f, 0.6f}, {2, 0.5f, 0.6f}, {3, 0.5f, 0.6f}, {0, 0.8f, 0.0f},
                          {2, 0.75f, 0.9f}, {1, 0.8f, 0.9f}, {4, 0.5f, 0.0f}, {5, 0.5f, 0.0f}, {4, 0.8f, 0.0f}};
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const Case& c : cases)
            for (double ratio : {0.5, 1.0, 2.0})
            {
                Patch patch;
                Filter& fx = Add(patch, new (Heap()) Filter(*patch.network));
                patch.network->SetVariable(Zove::kSampleRate, rate);
                Zove::Param::Allocation& p = Params(fx);
                p.SetValueMT(0, DSP::Integral32(Strova::s32(c.mode)));
                p.SetValueMT(1, DSP::Integral32(c.cut));
                p.SetValueMT(2, DSP::Integral32(c.res));
                // The same law as the Cut label: Cut 0.5 aims at 830.6 Hz, Cut 0.75 at 4186 Hz and
                // Cut 0.8 at 5785 Hz.
                const double target = 440.0 * std::exp2(9.333334 * c.cut - 3.75);
                const double f = ratio * target;
                if (f > 0.45 * rate) continue;
                Block block(fx);
                block.TakeRoutine(fx);
                constexpr u32 kBlock = 61;
                // The sine runs for 0.4 s and only blocks that begin after 0.3 s are measured,
                // when the glide and the filter's own transient have died away.
                const u32 frames = u32(rate * 0.4f), measureFrom = u32(rate * 0.3f);
                double sum = 0;
                u32 count = 0;
                for (u32 n = 0; n < frames; n += kBlock)
                {
                    for (u32 i = 0; i < kBlock; ++i)
                        block.in.left[i] = block.in.right[i] = float(0.1 * std::sin(2 * pi * f * (n + i) / rate));
                    block.Run(kBlock);
                    for (u32 i = 0; i < kBlock && n >= measureFrom; ++i, ++count)
                        sum += double(block.out[0].left[i]) * block.out[0].left[i] +
                               double(block.out[0].right[i]) * block.out[0].right[i];
                }
                // Each channel is a sine of amplitude A with a mean square of A² / 2. The two add
                // up to A², so the root is A itself, and dividing by the input's 0.1 gives the
                // gain.
                const double gain = std::sqrt(sum / count) / 0.1;
                ASSERT_EQ(fx.filter.kernel, DSP::Filter::kKernels[c.mode]) << "settled";
                // The glide settles within 2.2 Hz of the cutoff, from below.
                const double fc = fx.filter.glide.current[0];
                ASSERT_NEAR(fc, target, 2.2);
                double model;
                if (c.mode < 4)
                {
                    // The model starts from the cutoff the glide stopped at, not from the target,
                    // so the small gap between them does not count as an error. The cutoff goes
                    // through the shortened tangent series; the sine's own frequency needs the
                    // true tangent, since that is how the trapezoidal rule bends the frequency
                    // axis.
                    const double w = 3.14159 * fc / rate, g = w + w * w * w * (1.0 / 3 + w * w * 0.13333334);
                    const double t = std::tan(pi * f / rate) / g, k = 2 * (1 - c.res);
                    const double out = 1 + (0.707844 - 1) * std::pow(c.res, 4);
                    const double denominator = std::hypot(1 - t * t, k * t);
                    // Low-pass, band-pass, high-pass and notch. At Res 0.6 and t = 1, k is 0.8, so
                    // the denominator is 0.8 as well; out is 0.962, and the low-pass gives 0.962 /
                    // 0.8 = 1.20 while the notch gives 0.
                    const double taps[] = {1, 2 * t, t * t, std::fabs(1 - t * t)};
                    model = out * taps[c.mode] / denominator;
                }
                else
                {
                    const double t = std::tan(pi * f / rate) / std::tan(pi * fc / rate);
                    // Four equal one-poles multiply to (1 + t²)^-2, which is 0.25 at the cutoff.
                    // The high-pass form gains one factor of t per pole, hence t⁴.
                    model = std::pow(1 + t * t, -2) * (c.mode == 5 ? std::pow(t, 4) : 1.0);
                }
                // The fixed 0.006 beside the 2 % keeps the bound usable where the model comes
                // close to 0, as in the middle of the notch.
                EXPECT_NEAR(gain, model, 0.02 * model + 0.006)
                    << "mode " << c.mode << " Cut " << c.cut << " Res " << c.res << " at " << ratio << " x "
                    << target << " Hz, " << rate << " Hz";
            }
}

TEST(GateModule, TextsAndRateChange)
{
    Patch patch;
    Gate& fx = Add(patch, new (Heap()) Gate(*patch.network));
    Zove::Param::Allocation& p = Params(fx);
    ASSERT_EQ(p.GetCount(), 5u);
    EXPECT_EQ(p.keys[0], Strova::Key("Threshld"));
    EXPECT_EQ(Label(p, 0), "-6.00 dB");
    // A setting of 0.25 lies at 0.0625 of its range: the attack gives 18.0 ms between 2.5 and 250,
    // the hold 33.6 ms between 2.5 and 500, the release 76.6 ms between 15 and 1000.
    EXPECT_EQ(Label(p, 1), "18.0 ms");
    EXPECT_EQ(Label(p, 2), "33.6 ms");
    EXPECT_EQ(Label(p, 3), "76.6 ms") << "the release as it runs: 15 to 1000 ms";
    EXPECT_EQ(Label(p, 3, 1.0f), "1000.0 ms");
    EXPECT_EQ(Label(p, 4), "100.0%");
    EXPECT_NEAR(p.GetProperties(3).FromValueLabel(Zove::Param::WText(L"76.6 ms")).AsFloat(), 0.25f, 1e-3);
    // Change bits set earlier are taken away first, so those found after SetVariable can only come
    // from the new rate.
    p.TakeChanged();
    patch.network->SetVariable(Zove::kSampleRate, 48000.0f);
    EXPECT_NE(p.GetChanged(), 0) << "a new rate maps every parameter again";
    EXPECT_EQ(fx.gate.sampleRate, 48000.0f);
}

TEST(SynVerbModule, DefaultsAndMixZero)
{
    Patch patch;
    SynVerb& fx = Add(patch, new (Heap()) SynVerb(*patch.network));
    patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
    Block block(fx);
    block.TakeRoutine(fx);
    Fill(block.in, 4096, 0.0f, 0.0f);
    block.Run(4);
    EXPECT_FLOAT_EQ(fx.reverb.GetToneGlide().target[2], 0.9375f);
    EXPECT_FLOAT_EQ(fx.reverb.GetToneGlide().target[3], 0.4375f);
    Params(fx).SetValueMT(3, DSP::Integral32(0.0f));
    // 40 blocks of 1000 silent frames are 0.9 s, time for the mix to glide to 0 before the test
    // signal goes in. A signal sent earlier would still meet some of the wet sound and miss the
    // 1e-4 bound.
    for (int i = 0; i < 40; ++i)
        block.Run(1000);
    for (u32 i = 0; i < 1000; ++i)
        block.in.left[i] = std::sin(0.1f * i), block.in.right[i] = 0.5f;
    block.Run(1000);
    for (u32 i = 0; i < 1000; ++i)
    {
        ASSERT_NEAR(block.out[0].left[i], block.in.left[i], 1e-4);
        ASSERT_NEAR(block.out[0].right[i], 0.5f, 1e-4);
    }
}

// The tail of a noise burst, wet only, falls at a steady rate set by Size and Time and alike
// at two rates. Each pass round a channel's tank loses 60 dB × (main line / T), T the reverb
// time of the mapping; the loop runs through the three all-pass lines as well, so 60 dB takes
// T × (0.506 + 0.803 + 1 + 1.498) / 1.498 = 2.54 T, up to a fifth more with the diffusion.
TEST(SynVerbModule, TailsFallSixtyDecibelsInTheTimeOfTheirLoop)
{
    // An approximation of 2^x: x is split into the nearest whole number and a rest of at most a
    // half, and only the rest goes through the cubic. For x = -5.75, n is -6 and f is 0.25, the
    // cubic gives 1.18925, and 1.18925 / 64 = 0.01858.
    auto cubic2 = [](double x)
    {
        const double n = std::nearbyint(x), f = x - n;
        return std::ldexp(((0.056 * f + 0.242) * f + 0.693) * f + 1, int(n));
    };
    const std::pair<float, float> settings[] = {{0.0f, 1.0f}, {0.25f, 0.25f}, {0.6f, 1.0f}, {1.0f, 0.25f}};
    for (float rate : {44100.0f, 96000.0f})
        for (const auto& [size, time] : settings)
        {
            Patch patch;
            SynVerb& fx = Add(patch, new (Heap()) SynVerb(*patch.network));
            patch.network->SetVariable(Zove::kSampleRate, rate);
            const float values[] = {size, time, 0.0f, 1.0f};
            for (u32 i = 0; i < 4; ++i)
                Params(fx).SetValueMT(i, DSP::Integral32(values[i]));
            // Size 0 leaves inputSize at 0, so Time has no influence and the reverb time is 1 /
            // (440 × 2^-5.75) = 0.122 s. Size 1 with Time 0.25 subtracts 8 × 0.25 × 1.75 = 3.5 in
            // the exponent and gives 1.38 s.
            const double inputSize = size + 0.7 * (size * size - size);
            const double reverbTime = 1.0 / (440.0 * cubic2(-5.75 - 8.0 * time * (2.0 - time) * inputSize));
            Block block(fx);
            block.TakeRoutine(fx);
            constexpr u32 kBlock = 500;
            // A window is 10 ms, 441 frames at 44.1 kHz, and the burst lasts 50 ms. The render has
            // to reach the point 35 dB down: at 2.54 T for 60 dB that takes about 1.48 T, which
            // the 0.3 s + 1.6 T after the burst cover.
            const u32 window = u32(rate / 100), burstFrom = u32(rate * 0.2f), burstTo = burstFrom + u32(rate / 20);
            const u32 frames = burstTo + u32(rate * (0.3 + 1.6 * reverbTime));
            // The seed is fixed and the generator is made anew for each setting, so a failure can
            // be repeated with the same noise.
            std::mt19937 noise(7);
            std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
            std::vector<double> levels; // dB of each 10 ms after the burst
            double energy = 0;
            u32 inWindow = 0;
            bool finite = true;
            for (u32 n = 0; n < frames; n += kBlock)
            {
                for (u32 i = 0; i < kBlock; ++i)
                    block.in.left[i] = block.in.right[i] = n + i >= burstFrom && n + i < burstTo ? uniform(noise) : 0.0f;
                block.Run(kBlock);
                for (u32 i = 0; i < kBlock; ++i)
                {
                    const double y = block.out[0].left[i];
                    // Every output frame is checked for being finite, also before and during the
                    // burst, while the level takes in only what comes after it. Frames that do not
                    // fill a last window are dropped.
                    finite = finite && std::isfinite(y);
                    if (n + i < burstTo) continue;
                    energy += y * y;
                    if (++inWindow < window) continue;
                    // The 1e-30 keeps the logarithm finite when a window is wholly silent; such a
                    // window reads as -300 dB.
                    levels.push_back(10 * std::log10(energy / window + 1e-30));
                    energy = 0;
                    inWindow = 0;
                }
            }
            ASSERT_TRUE(finite) << size << ", " << time << " at " << rate;
            // The time from 5 to 35 dB below the level at the burst's end, twice.
            int from = -1, to = -1;
            // from is the first window more than 5 dB below the starting level and to the first
            // one more than 35 dB below. If the tail never falls that far, to stays at -1 and the
            // assertion after the loop fails.
            for (std::size_t i = 0; i < levels.size() && to < 0; ++i)
            {
                if (from < 0 && levels[i] < levels[0] - 5) from = int(i);
                if (levels[i] < levels[0] - 35) to = int(i);
            }
            ASSERT_GT(to, from) << size << ", " << time << " at " << rate << ": the tail falls 35 dB";
            // The 30 dB between the two marks took to - from windows of 10 ms, and twice that is
            // the time for 60 dB. Size 0 should come out near 2.54 × 0.122 = 0.31 s, which puts
            // the marks 15 or 16 windows apart; its bounds are 0.28 and 0.40 s.
            const double sixty = 2 * 0.01 * (to - from);
            EXPECT_GT(sixty, 2.3 * reverbTime) << size << ", " << time << " at " << rate;
            EXPECT_LT(sixty, 3.3 * reverbTime) << size << ", " << time << " at " << rate;
        }
}

TEST(StereoWidthModule, SettlesIntoTheSettledRoutine)
{
    Patch patch;
    FxBase& fx = Add(patch, CreateStereoWidth(*patch.network));
    EXPECT_EQ(&fx.GetClass(), &kStereoWidthClass);
    patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
    Block block(fx);
    block.TakeRoutine(fx);
    // The refresh hands out the moving routine. At the default Width there is nothing to move, so
    // a single block is enough for it to leave the settled routine in its place; the settled
    // routine in turn brings the moving one back in the block that meets the new Width.
    const auto moving = block.routine;
    Fill(block.in, 4096, 1.0f, -1.0f);
    block.Run(13);
    EXPECT_NE(block.routine, moving) << "Width 1 is where the amount starts";
    Params(fx).SetValueMT(1, DSP::Integral32(0.0f));
    block.Run(13);
    EXPECT_EQ(block.routine, moving);
    // 200 blocks of 63 frames are 286 ms, well past the glide. With 1 on the left and -1 on the
    // right the middle is 0, so any width left over shows directly in the output.
    for (int i = 0; i < 200; ++i)
        block.Run(63);
    EXPECT_NE(block.routine, moving);
    EXPECT_NEAR(block.out[0].left[5], 0.0f, 1e-4);
    EXPECT_NEAR(block.out[0].right[5], 0.0f, 1e-4);
}

TEST(BeatDelayModule, OlderChunksLowerTheMixAndRateChangesRemap)
{
    Patch patch;
    FxBase& fx = Add(patch, CreateBeatDelay(*patch.network));
    Zove::Param::Allocation& p = Params(fx);
    ASSERT_EQ(p.GetCount(), 8u);
    EXPECT_EQ(p.keys[4], Strova::Key(0x0B883285u));
    EXPECT_EQ(p.keys[5], Strova::Key(0x0B87DF71u));
    EXPECT_EQ(Label(p, 0), "1/16");
    EXPECT_EQ(Label(p, 2), "x2");
    // Version 3: the standard component, the enable flag, then no parameter values.
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    // Three words of 32 bits open each component, the body size first; zeros mean an empty body.
    // No parameter values are read, so the mix after decoding is what version 3 makes of it: 0.5 ×
    // 0.85 = 0.425.
    for (int i = 0; i < 3; ++i)
    {
        encoder.Append(u32(0));
        encoder.Append(u32(0));
        encoder.Append(u32(0));
    }
    Strova::Data::Decoder decoder(bytes.GetView());
    Strova::Array<wchar_t> error;
    EXPECT_TRUE(fx.OnDecodeChunk(3, decoder, false, error));
    EXPECT_FLOAT_EQ(p.GetValue(7).AsFloat(), 0.5f * 0.85f);
    p.TakeChanged();
    patch.network->SetVariable(Zove::kSampleRate, 96000.0f);
    EXPECT_NE(p.GetChanged(), 0);

    Block block(fx);
    block.TakeRoutine(fx);
    Fill(block.in, 4096, 0.0f, 0.0f);
    Testing::AllocationGuard guard;
    for (int i = 0; i < 30; ++i)
        block.Run(999);
    EXPECT_EQ(guard.GetCount(), 0u);
}

TEST(ScopeModule, PassesAudioKeepsItsWindowAndReadsOnlyItsVersion)
{
    Patch patch;
    Scope& fx = Add(patch, new (Heap()) Scope(*patch.network));
    EXPECT_TRUE(fx.IsForceActive());
    patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
    Block block(fx);
    block.TakeRoutine(fx);
    // The right channel holds -1e-38, too small for a normal float. Comparing bytes rather than
    // values shows a routine that flushes such numbers to 0 or alters any bit in passing.
    for (u32 i = 0; i < 4096; ++i)
        block.in.left[i] = float(i) * 1e-3f, block.in.right[i] = -1e-38f;
    block.Run(4096);
    EXPECT_EQ(std::memcmp(block.in.left, block.out[0].left, 4096 * 4), 0);
    EXPECT_EQ(std::memcmp(block.in.right, block.out[0].right, 4096 * 4), 0);
    EXPECT_GT(fx.scope.columnCounter, 0u);

    // A negative size is refused and the last accepted one stays, so 2 and not -3 is what the
    // metadata and the stored blob hold below.
    fx.SetWindowSize(2.0f);
    fx.SetWindowSize(-3.0f);
    EXPECT_EQ(fx.scope.windowSize, 2.0f);
    Strova::Object* stored = nullptr;
    using Floats = Strova::ObjectOf<Strova::Array<float>>;
    // The window size also lies in the metadata under a key of its own, as the first element of a
    // float array.
    fx.GetMetaData().OnQueryObject(Strova::Address(Floats::GetTypeIndex(), Scope::kWindowSizeKey), stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(static_cast<Floats*>(stored)->GetValue()[0], 2.0f);
    const Strova::Array<u8> blob = fx.OnStore();
    // The reset puts the window back to 8, so the 2 found after the restore can only come from the
    // blob.
    fx.OnReset();
    EXPECT_EQ(fx.scope.windowSize, 8.0f);
    fx.OnRestore(blob.GetView());
    EXPECT_EQ(fx.scope.windowSize, 2.0f);
    Strova::Array<u8> none;
    Strova::Data::Decoder empty(none.GetView());
    Strova::Array<wchar_t> error;
    EXPECT_FALSE(fx.OnDecodeChunk(3, empty, false, error));
}

TEST(EventMonitorModule, RecordsThroughItsRoutine)
{
    Patch patch;
    EventMonitor& fx = Add(patch, new (Heap()) EventMonitor(*patch.network));
    Zove::EventStream in, out;
    for (Strova::u16 k = 1; k <= 40; ++k)
        in.Insert(Zove::ControlEvent(Zove::kEventNoteOn, 0, k, 60, 1.0f));
    in.Insert(Zove::ClockEvent(0, 2.0f, 0));
    // Block has stereo streams only, so the event streams are handed to the routine here by hand,
    // with one input and one output.
    Zove::Core::Stream* ins[] = {&in};
    Zove::Core::Stream* outs[] = {&out};
    iComponent::ProcessFunction routine = nullptr;
    Strova::Reference<Strova::Object> data;
    fx.GetProcessorComponent().OnRefresh(routine, data);
    iComponent::ProcessInfo info{&fx, ins, 1, outs, 1, 64, nullptr, routine, data.Get()};
    routine(info);
    // 41 events go in and all come out, but the count is 40: the clock event is passed on without
    // being counted as a recorded one.
    EXPECT_EQ(fx.monitor.GetCounter(), 40u);
    EXPECT_EQ(out.GetCount(), 41u);
}

TEST(BandSplitModule, ConfigurationPinsAndParameters)
{
    Patch patch;
    BandSplit* made = BandSplit::Create(*patch.network);
    EXPECT_EQ(made->GetOutputs().GetCount(), 0u) << "no pins before the first reset";
    BandSplit& split = Add(patch, made);
    EXPECT_EQ(split.GetInputs().GetCount(), 1u);
    EXPECT_EQ(split.GetOutputs().GetCount(), 2u) << "configured when it joined the patch";
    EXPECT_NEAR(split.GetSplit(0), 1000.0f, 0.5f);
    EXPECT_NEAR(split.GetSplit(7), 1000.0f, 0.5f) << "past the count: the last split";
    split.SetNumSplit(3);
    EXPECT_EQ(split.GetOutputs().GetCount(), 4u);
    // Three splits lie two octaves apart, at 250, 1000 and 4000 Hz, and make four bands, hence the
    // four outputs.
    EXPECT_NEAR(split.GetSplit(0), 250.0f, 0.5f);
    EXPECT_NEAR(split.GetSplit(2), 4000.0f, 2.0f);
    split.SetSlope(BandSplit::k12db);
    EXPECT_EQ(split.GetOutputs().GetCount(), 4u) << "the slope alone keeps pins";
    // The count is held between 1 and 3 and the slope at k12db, so 9 leaves the 3 that was already
    // set, 0 becomes 1, and slope 7 stays at k12db.
    split.SetNumSplit(9);
    EXPECT_EQ(split.GetNumSplit(), 3u);
    split.SetNumSplit(0);
    EXPECT_EQ(split.GetNumSplit(), 1u);
    split.SetSlope(static_cast<BandSplit::Slope>(7));
    EXPECT_EQ(split.GetSlope(), BandSplit::k12db);
    // The slope that changed nothing left no step.
    patch.network->Undo();
    EXPECT_EQ(split.GetNumSplit(), 3u);
    EXPECT_EQ(split.GetOutputs().GetCount(), 4u);
    // The first undo took back the step from 3 splits to 1. This one reaches the slope change, so
    // SetNumSplit(9), which left the count at 3, made no step either.
    patch.network->Undo();
    EXPECT_EQ(split.GetSlope(), BandSplit::k6db);
}

TEST(BandSplitModule, ComponentChunksAndTheRoutine)
{
    Patch patch;
    BandSplit& split = Add(patch, BandSplit::Create(*patch.network));
    patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
    Zove::Component* component = nullptr;
    for (Zove::Component& c : split.GetComponents())
        if (c.GetKey() == kBandSplitClass.classID) component = &c;
    ASSERT_NE(component, nullptr);
    struct Case
    {
        u8 bytes[2];
        u32 splits, slope;
    };
    // The two bytes are the split count and the slope, held to the same limits as the setters: {7,
    // 5} reads as 3 and 1. The last case has to stay last, since the encoding and the three-output
    // Block below rely on the 2 splits it leaves.
    for (const Case& c : {Case{{3, 1}, 3, 1}, Case{{7, 5}, 3, 1}, Case{{0, 0}, 1, 0}, Case{{2, 0}, 2, 0}})
    {
        Strova::Data::Decoder body(c.bytes, 2);
        component->OnDecode(1, body, false);
        EXPECT_EQ(split.GetNumSplit(), c.splits);
        EXPECT_EQ(split.GetSlope(), c.slope);
        EXPECT_EQ(split.GetOutputs().GetCount(), c.splits + 1);
    }
    Strova::Array<u8> encoded;
    Strova::Data::Encoder encoder(encoded);
    EXPECT_EQ(component->OnEncode(encoder), 1);
    ASSERT_EQ(encoded.GetSize(), 2u);
    EXPECT_EQ(encoded[0], 2);

    // The refresh installs the glide routine; bands add up to the input; then it settles.
    iComponent* engine = dynamic_cast<iComponent*>(component);
    ASSERT_NE(engine, nullptr);
    Block block(split, 3);
    engine->OnRefresh(block.routine, block.data);
    const auto glide = block.routine;
    for (u32 i = 0; i < 4096; ++i)
        block.in.left[i] = std::sin(0.3f * i), block.in.right[i] = std::cos(0.01f * i);
    // 120 blocks of 4096 frames are 11 s, ample time to settle. Every 97th frame of the left
    // channel is checked, and the three bands have to add up to the input throughout, both while
    // the splits glide and after the settled routine has taken over.
    for (int i = 0; i < 120; ++i)
    {
        block.Run(4096);
        for (u32 f = 0; f < 4096; f += 97)
            ASSERT_NEAR(block.out[0].left[f] + block.out[1].left[f] + block.out[2].left[f], block.in.left[f],
                        1e-6);
    }
    EXPECT_NE(block.routine, glide) << "settled";
    Strova::Array<wchar_t> error;
    Strova::Array<u8> none;
    Strova::Data::Decoder empty(none.GetView());
    // An empty chunk of this version is accepted and puts the configuration back to one split,
    // here from two.
    EXPECT_TRUE(split.OnDecodeChunk(9, empty, false, error));
    EXPECT_EQ(split.GetNumSplit(), 1u);
}

TEST(BandSplitModule, LegacyChunkRestoresCountSlopeAndSplits)
{
    Patch patch;
    BandSplit& split = Add(patch, BandSplit::Create(*patch.network));
    Strova::Array<u8> bytes;
    Strova::Data::Encoder e(bytes);
    // Writes the three words that open a component. The size has to match the bytes appended after
    // it, as it is the only word that tells where the body ends.
    auto header = [&](u32 size)
    {
        e.Append(size);
        e.Append(u32(0));
        e.Append(u32(0));
    };
    header(0); // the standard component
    // The body is a 32-bit count and two entries of 8 bytes, 20 bytes in all. An entry carries its
    // value in the upper 32 bits and its key in the lower: 2 for the splits, 1 for the slope.
    header(4 + 2 * 8);
    e.Append(u32(2));
    e.Append((Strova::u64(2) << 32) | Strova::Key("NumSplit").value);
    e.Append((Strova::u64(1) << 32) | Strova::Key("Slope").value);
    // The older parameter identifiers: djb2 in 64 bits of "Split", plus the index.
    Strova::u64 id = 5381;
    for (char c : std::string("Split"))
        id = id * 33 + static_cast<Strova::u64>(c);
    const float lo = BandSplit::FreqToNormal(300.0f), high = BandSplit::FreqToNormal(3000.0f);
    // A 16-bit count comes first, then both identifiers, then both values: 2 + 2 × (8 + 4) = 26
    // bytes. The values are normalised positions, which is why the frequencies went through
    // FreqToNormal.
    header(2 + 2 * 12);
    e.Append(Strova::u16(2));
    e.Append(id);
    e.Append(id + 1);
    e.Append(DSP::Integral32(lo).bits);
    e.Append(DSP::Integral32(high).bits);
    Strova::Data::Decoder decoder(bytes.GetView());
    Strova::Array<wchar_t> error;
    EXPECT_TRUE(split.OnDecodeChunk(2, decoder, false, error));
    EXPECT_EQ(split.GetNumSplit(), 2u);
    EXPECT_EQ(split.GetSlope(), BandSplit::k12db);
    EXPECT_EQ(split.GetOutputs().GetCount(), 3u);
    EXPECT_NEAR(split.GetSplit(0), 300.0f, 0.5f);
    EXPECT_NEAR(split.GetSplit(1), 3000.0f, 3.0f);
}

// Every routine over parameter changes, glides and routine switches allocates nothing.
TEST(EffectModules, RoutinesAllocateNothing)
{
    Patch patch;
    Zove::Core::Network& n = *patch.network;
    AbstractProcessor* fx[] = {&Add(patch, new (Heap()) Filter(n)), &Add(patch, new (Heap()) SynVerb(n)),
                               &Add(patch, new (Heap()) Gate(n)),   &Add(patch, CreateStereoWidth(n)),
                               &Add(patch, CreateBeatDelay(n)),     &Add(patch, new (Heap()) Scope(n))};
    BandSplit& split = Add(patch, BandSplit::Create(n));
    split.SetNumSplit(3);
    patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
    // A Block's ins and outs point at its own streams, so it must not be copied or moved; the
    // vector therefore holds pointers.
    std::vector<Block*> blocks;
    for (AbstractProcessor* p : fx)
    {
        blocks.push_back(new Block(*p));
        blocks.back()->TakeRoutine(*p);
    }
    Zove::Component* component = nullptr;
    for (Zove::Component& c : split.GetComponents())
        if (c.GetKey() == kBandSplitClass.classID) component = &c;
    ASSERT_NE(component, nullptr);
    // Three splits give four outputs. This block lives on the stack, so it has to leave the vector
    // again before the loop at the end deletes the others.
    Block bands(split, 4);
    dynamic_cast<iComponent&>(*component).OnRefresh(bands.routine, bands.data);
    blocks.push_back(&bands);
    for (Block* b : blocks)
        for (u32 i = 0; i < 4096; ++i)
            b->in.left[i] = std::sin(0.05f * i), b->in.right[i] = 0.3f;
    // The guard starts once the modules, blocks and buffers exist, so what it counts is parameter
    // writes and block runs alone.
    Testing::AllocationGuard guard;
    for (int round = 0; round < 30; ++round)
    {
        for (AbstractProcessor* p : fx)
        {
            if (!p->HasParameters()) continue; // the scope
            const Zove::Param::Allocation& storage = Params(*p);
            // Real parameters change in every third round, which leaves two rounds for the glides
            // to run on. The values step through ninths: in round 3 parameter 0 gets 21 % 10 = 1,
            // so 1/9, and parameter 1 gets 2/9.
            for (u32 i = 0; i < storage.GetCount() && round % 3 == 0; ++i)
                if (storage.GetProperties(i).GetType() == Zove::Param::kReal)
                    storage.SetValueMT(i, DSP::Integral32(float((round * 7 + i) % 10) / 9.0f));
        }
        for (Block* b : blocks)
            b->Run(round % 2 ? 1021 : 3);
    }
    EXPECT_EQ(guard.GetCount(), 0u);
    blocks.pop_back();
    for (Block* b : blocks)
        delete b;
}

// Parameter writes from another thread reach the routines through the set alone, without a lock.
TEST(EffectModulesConcurrent, ParameterWritesWhileBlocksRun)
{
    Patch patch;
    Filter& filter = Add(patch, new (Heap()) Filter(*patch.network));
    FxBase& delay = Add(patch, CreateBeatDelay(*patch.network));
    patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
    Block a(filter), b(delay);
    a.TakeRoutine(filter);
    b.TakeRoutine(delay);
    const Zove::Param::Allocation& fp = Params(filter);
    const Zove::Param::Allocation& dp = Params(delay);
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            // The writer goes on without a pause until done is set. Cut climbs from 0 to 1 in 100
            // steps while the mode cycles through all six, so changes of kernel and of cutoff can
            // fall at any point of a running block.
            for (int i = 0; !done.load(); ++i)
            {
                fp.SetValueMT(1, DSP::Integral32(float(i % 100) / 99.0f));
                fp.SetValueMT(0, DSP::Integral32(Strova::s32(i % 6)));
                dp.SetValueMT(3, DSP::Integral32(float(i % 10) / 9.0f));
            }
        });
    for (int i = 0; i < 300; ++i)
    {
        a.Run(64);
        b.Run(64);
    }
    // This has to come before the join, or the writer would never leave its loop.
    done = true;
    writer.join();
    for (u32 i = 0; i < 64; ++i)
        ASSERT_TRUE(std::isfinite(a.out[0].left[i]) && std::isfinite(b.out[0].left[i]));
}

TEST(EffectModules, CreatedByClassIdentifier)
{
    Patch patch;
    RegisterEffectModules(AquireModuleFactory(*patch.network).GetValue());
    for (const Class* record : {&kBandSplitClass, &kStereoWidthClass, &kGateClass, &kBeatDelayClass,
                                &kFilterClass, &kSynVerbClass, &kScopeClass, &kEventMonitorClass})
    {
        Module* module = CreateModule(*patch.network, record->classID);
        ASSERT_NE(module, nullptr);
        // The records are compared by address, so an identifier has to lead to the very record its
        // module reports, not merely to one with equal contents.
        EXPECT_EQ(&module->GetClass(), record);
        Strova::Reference<Module, false> hold(module);
    }
}

// Whatever a stored parameter set holds, a value that is no number or far outside its range,
// every block of every effect stays finite.
TEST(EffectModules, StoredParametersOutsideTheirRangesLeaveEveryBlockFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float stored[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f};
    using Make = AbstractProcessor* (*)(Zove::Core::Network&);
    const std::pair<const char*, Make> kinds[] = {
        {"Filter", [](Zove::Core::Network& n) -> AbstractProcessor* { return new (Heap()) Filter(n); }},
        {"SynVerb", [](Zove::Core::Network& n) -> AbstractProcessor* { return new (Heap()) SynVerb(n); }},
        {"Gate", [](Zove::Core::Network& n) -> AbstractProcessor* { return new (Heap()) Gate(n); }},
        {"StereoWidth", [](Zove::Core::Network& n) -> AbstractProcessor* { return CreateStereoWidth(n); }},
        {"BeatDelay", [](Zove::Core::Network& n) -> AbstractProcessor* { return CreateBeatDelay(n); }},
    };
    for (const auto& [name, make] : kinds)
    {
        Patch patch;
        patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
        // The probe only tells how many parameters the effect has. Each case below makes a new
        // module, so nothing one stored value leaves in a filter or delay line can reach the next
        // case.
        AbstractProcessor& probe = Add(patch, make(*patch.network));
        const u32 count = Params(probe).GetCount();
        for (u32 index = 0; index < count; ++index)
            for (float value : stored)
            {
                AbstractProcessor& fx = Add(patch, make(*patch.network));
                Block block(fx);
                Fill(block.in, 4096, 0.5f, -0.25f);
                // The parameter chunk with this one value changed, as a file may hold it.
                Zove::Param::Component& set = fx.AquireParameters();
                Strova::Array<u8> body;
                Strova::Data::Encoder encoder(body);
                set.OnEncode(encoder);
                // The body is a 16-bit count, then a 4-byte key for each parameter, then a 4-byte
                // value for each. In a set of five, the value of parameter 2 starts at byte 2 + 20
                // + 8 = 30.
                std::memcpy(body.GetData() + 2 + 4 * count + 4 * index, &value, 4);
                Strova::Data::Decoder decoder(body.GetView());
                set.OnDecode(1, decoder, false);
                // The value has to be finite as soon as it is read back, before any block runs;
                // the blocks then show whether a finite but extreme value upsets the sound.
                const float read = Params(fx).GetValue(index).AsFloat();
                EXPECT_TRUE(std::isfinite(read)) << name << " parameter " << index << " reads " << read;
                block.TakeRoutine(fx);
                bool finite = true;
                for (int round = 0; round < 6 && finite; ++round)
                {
                    block.Run(round % 2 ? 1021 : 64);
                    for (u32 i = 0; i < 1021; ++i)
                        finite = finite && std::isfinite(block.out[0].left[i]) && std::isfinite(block.out[0].right[i]);
                }
                EXPECT_TRUE(finite) << name << " parameter " << index << " stored as " << value;
                // Finished modules leave the patch here, as they would otherwise pile up: the five
                // parameters of a Gate with five stored values each make 25.
                fx.Detach(patch.network->GetRoot().GetOwnAccess());
            }
    }
}

namespace
{
using Make = Module* (*)(Zove::Core::Network&);
// The filter stands here twice because mode 4 runs the ladder, which the default mode 0 never
// reaches.
const std::pair<const char*, Make> kEveryEffect[] = {
    {"Filter", [](Zove::Core::Network& n) -> Module* { return new (Heap()) Filter(n); }},
    {"Filter LP24",
     [](Zove::Core::Network& n) -> Module*
     {
         auto* f = new (Heap()) Filter(n);
         f->AquireParameters().GetStorage().SetValueMT(0, DSP::Integral32(Strova::s32(4)));
         return f;
     }},
    {"SynVerb", [](Zove::Core::Network& n) -> Module* { return new (Heap()) SynVerb(n); }},
    {"Gate", [](Zove::Core::Network& n) -> Module* { return new (Heap()) Gate(n); }},
    {"StereoWidth", [](Zove::Core::Network& n) -> Module* { return CreateStereoWidth(n); }},
    {"BeatDelay", [](Zove::Core::Network& n) -> Module* { return CreateBeatDelay(n); }},
    {"Chorus", [](Zove::Core::Network& n) -> Module* { return new (Heap()) Chorus(n); }},
    {"Lofi", [](Zove::Core::Network& n) -> Module* { return new (Heap()) Lofi(n); }},
    {"Saturator", [](Zove::Core::Network& n) -> Module* { return new (Heap()) Saturator(n); }},
    {"BandSplit", [](Zove::Core::Network& n) -> Module* { return BandSplit::Create(n); }},
};
constexpr u32 kSineBlock = 512;

// Every output of the effect over three seconds of a sine at 44.1 kHz after the first block;
// `meet` may change the block's input or the network before each block runs.
template <class Meet> std::vector<float> RenderSine(Make make, Meet meet)
{
    Patch patch;
    Module& m = Add(patch, make(*patch.network));
    auto* split = dynamic_cast<BandSplit*>(&m);
    // The splits are set before the Block is made, since three of them give the four outputs it
    // passes on.
    if (split) split->SetNumSplit(3);
    patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
    Block block(m, split ? 4 : 1);
    if (split)
    {
        for (Zove::Component& c : split->GetComponents())
            if (c.GetKey() == kBandSplitClass.classID) dynamic_cast<iComponent&>(c).OnRefresh(block.routine, block.data);
    }
    else
        block.TakeRoutine(static_cast<AbstractProcessor&>(m));
    std::vector<float> out;
    // 132300 / 512 is cut to 258 blocks. The first one runs but is not kept, which leaves 257 ×
    // 512 × 2 = 263168 samples per output, ordered by block, then output, then frame, with left
    // before right.
    for (u32 b = 0; b < 3 * 44100 / kSineBlock; ++b)
    {
        for (u32 i = 0; i < kSineBlock; ++i)
        {
            // The phase counts frames over the whole render, so the sine runs on unbroken from
            // block to block. The right channel is its inverse, which leaves nothing in the middle
            // and all of it in the sides.
            const float x = 0.6f * std::sin(0.07f * float(b * kSineBlock + i));
            block.in.left[i] = x;
            block.in.right[i] = -x;
        }
        // meet comes after the fill, which would otherwise overwrite the sample it plants, and
        // before Run, so that the block it is called for already hears the change.
        meet(*patch.network, block, b);
        block.Run(kSineBlock);
        for (u32 o = 0; o < block.outputs && b > 0; ++o)
            for (u32 i = 0; i < kSineBlock; ++i)
                out.push_back(block.out[o].left[i]), out.push_back(block.out[o].right[i]);
    }
    m.Detach(patch.network->GetRoot().GetOwnAccess());
    return out;
}

void MeetNothing(Zove::Core::Network&, Block&, u32) {}
} // namespace

// One sample that is no number, or infinite, from the host or the effect before: the effects
// whose state feeds back (filters, lines, the split memory) would keep it for good and give it,
// or a value it left behind, in every block after. Three seconds on, each sounds as an effect
// that never met it.
TEST(EffectModules, ASampleThatIsNoNumberLeavesNoTrace)
{
    for (const auto& [name, make] : kEveryEffect)
    {
        const std::vector<float> clean = RenderSine(make, MeetNothing);
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        {
            // The bad sample goes into block 0, the one RenderSine leaves out, so the comparison
            // sees only what stays behind in the effect.
            const std::vector<float> met = RenderSine(make, [bad](Zove::Core::Network&, Block& block, u32 b)
                                                      { if (b == 0) block.in.right[100] = bad; });
            ASSERT_EQ(met.size(), clean.size());
            float worst = 0.0f;
            // The last 4096 samples are compared: four blocks of an effect with one output, one
            // block of the band split with its four. A sample that is not finite sets worst to
            // infinity, and std::max keeps it there.
            for (std::size_t i = met.size() - 8 * kSineBlock; i < met.size(); ++i)
                worst = std::isfinite(met[i]) ? std::max(worst, std::fabs(met[i] - clean[i])) : INFINITY;
            EXPECT_LT(worst, 1e-4f) << name << " after one sample of " << bad;
        }
    }
}

// A host that sets a rate of 0, a negative one or no number: each effect keeps the rate it had
// and sounds on as if it never heard it. Coefficients from such a rate were no number, and the
// reverb kept that in its glides for good, giving no number in every block after the host had
// set a real rate again.
TEST(EffectModules, ARateThatIsNoRateChangesNothing)
{
    for (const auto& [name, make] : kEveryEffect)
    {
        const std::vector<float> clean = RenderSine(make, MeetNothing);
        for (float bad : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        {
            // Block 20 begins 0.23 s in, and no new routine is taken afterwards. The render is
            // compared from its start to its end, so even a brief disturbance at the change
            // counts.
            const std::vector<float> met = RenderSine(make, [bad](Zove::Core::Network& network, Block&, u32 b)
                                                      { if (b == 20) network.SetVariable(Zove::kSampleRate, bad); });
            ASSERT_EQ(met.size(), clean.size());
            std::size_t differing = 0;
            // The test is written as the negation of a small difference because a comparison with
            // NaN is false: asking for a large difference instead would let a NaN pass as equal.
            for (std::size_t i = 0; i < met.size(); ++i)
                differing += !(std::fabs(met[i] - clean[i]) <= 1e-6f);
            EXPECT_EQ(differing, 0u) << name << " after a rate of " << bad;
        }
    }
}

// Below about 44 kHz the top cutoffs lie past the Nyquist frequency, where the state-variable
// filter's pre-warp runs away: a filter at Cut 1 gave millions from a signal of 0.5, at 16 kHz
// and below. The filter and the band split hold their cutoffs below it, as the ladder does, also
// when the rate falls under a filter already set there.
TEST(EffectModules, CutoffsPastTheNyquistFrequencyStayBounded)
{
    auto noise = [](Block& block, std::mt19937& random)
    {
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (u32 i = 0; i < 512; ++i)
            block.in.left[i] = d(random), block.in.right[i] = d(random);
    };
    // The loudest output over a second of noise after the first half second.
    auto loudest = [&](Block& block, float rate, std::mt19937& random)
    {
        float peak = 0.0f;
        // Whole blocks only: at 8 kHz 12000 / 512 is cut to 23, and the peak is taken from block 8
        // on, which begins at frame 4096, just past the 4000 of the first half second.
        for (u32 b = 0; b < u32(1.5f * rate) / 512; ++b)
        {
            noise(block, random);
            block.Run(512);
            for (u32 o = 0; o < block.outputs && b * 512 > u32(rate / 2); ++o)
                for (u32 i = 0; i < 512; ++i)
                    peak = std::max({peak, std::fabs(block.out[o].left[i]), std::fabs(block.out[o].right[i])});
        }
        return peak;
    };
    // Cut 1 aims at 440 × 2^5.583 = 21.1 kHz, while half of the highest rate here is 16 kHz. The
    // noise stays within 0.5, so the bound of 4 leaves room for resonance and overshoot but not
    // for a filter that runs away.
    for (float rate : {8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f})
        for (Strova::s32 mode = 0; mode < 4; ++mode)
            for (float res : {0.0f, 0.5f})
                for (bool fallen : {false, true})
                {
                    Patch patch;
                    Filter& fx = Add(patch, new (Heap()) Filter(*patch.network));
                    Params(fx).SetValueMT(0, DSP::Integral32(mode));
                    Params(fx).SetValueMT(1, DSP::Integral32(1.0f));
                    Params(fx).SetValueMT(2, DSP::Integral32(res));
                    std::mt19937 random(5);
                    Block block(fx);
                    block.TakeRoutine(fx);
                    // Settled at 96 kHz first, the rate then falls with no parameter change.
                    patch.network->SetVariable(Zove::kSampleRate, fallen ? 96000.0f : rate);
                    if (fallen)
                    {
                        // The peak of this run is not used; it serves to settle the cutoff at 96
                        // kHz, where 21.1 kHz fits below the Nyquist frequency. The limit then has
                        // to be found again from the rate change alone.
                        loudest(block, 96000.0f, random);
                        patch.network->SetVariable(Zove::kSampleRate, rate);
                    }
                    EXPECT_LT(loudest(block, rate, random), 4.0f)
                        << "mode " << mode << " Res " << res << " at " << rate << (fallen ? " after 96 kHz" : "");
                }
    // Half of 8 kHz is 4000 Hz and half of 11.025 kHz is 5512 Hz, so these splits lie beyond it,
    // except for 5000 Hz at the higher rate, which sits just below.
    for (float rate : {8000.0f, 11025.0f})
        for (float hz : {5000.0f, 8000.0f, 11300.0f, 16000.0f})
        {
            Patch patch;
            BandSplit& split = Add(patch, BandSplit::Create(*patch.network));
            split.SetNumSplit(1);
            patch.network->SetVariable(Zove::kSampleRate, rate);
            // The parameter storage belongs to the component found by its type, while the routine
            // comes from the one found by the class identifier.
            Zove::Param::Allocation* storage = nullptr;
            for (Zove::Component& c : split.GetComponents())
                if (auto* parameters = dynamic_cast<Zove::Param::Component*>(&c)) storage = &parameters->GetStorage();
            ASSERT_NE(storage, nullptr);
            storage->SetValueMT(0, DSP::Integral32(BandSplit::FreqToNormal(hz)));
            Block bands(split, 2);
            for (Zove::Component& c : split.GetComponents())
                if (c.GetKey() == kBandSplitClass.classID)
                    dynamic_cast<iComponent&>(c).OnRefresh(bands.routine, bands.data);
            std::mt19937 random(5);
            EXPECT_LT(loudest(bands, rate, random), 4.0f) << "the band split at " << rate << " split at " << hz;
        }

    // And back up to 96 kHz, settled, with no parameter change: an 8 kHz sine through the low-pass
    // at Cut 1 and the lowest band of a split at 16 kHz sounds as in a module that never left.
    auto sine = [](Block& block, u32 frames)
    {
        float peak = 0.0f;
        // The step of 0.5235988 is π / 6, twelve frames a period: 8 kHz at a rate of 96 kHz, 667
        // Hz at 8 kHz. 48000 frames round up to 94 blocks, and only those that begin in the second
        // half count towards the peak.
        for (u32 done = 0; done < frames; done += 512)
        {
            for (u32 i = 0; i < 512; ++i)
                block.in.left[i] = block.in.right[i] = 0.5f * std::sin(0.5235988f * float(done + i));
            block.Run(512);
            if (done > frames / 2)
                for (u32 i = 0; i < 512; ++i)
                    peak = std::max(peak, std::fabs(block.out[0].left[i]));
        }
        return peak;
    };
    for (bool visited : {false, true})
    {
        Patch patch;
        Filter& fx = Add(patch, new (Heap()) Filter(*patch.network));
        Params(fx).SetValueMT(1, DSP::Integral32(1.0f));
        BandSplit& split = Add(patch, BandSplit::Create(*patch.network));
        split.SetNumSplit(1);
        Zove::Param::Allocation* storage = nullptr;
        for (Zove::Component& c : split.GetComponents())
            if (auto* parameters = dynamic_cast<Zove::Param::Component*>(&c)) storage = &parameters->GetStorage();
        ASSERT_NE(storage, nullptr);
        storage->SetValueMT(0, DSP::Integral32(BandSplit::FreqToNormal(16000.0f)));
        Block filtered(fx), bands(split, 2);
        filtered.TakeRoutine(fx);
        for (Zove::Component& c : split.GetComponents())
            if (c.GetKey() == kBandSplitClass.classID) dynamic_cast<iComponent&>(c).OnRefresh(bands.routine, bands.data);
        patch.network->SetVariable(Zove::kSampleRate, 96000.0f);
        sine(filtered, 48000);
        sine(bands, 48000);
        if (visited)
        {
            // 8192 frames at this rate last about a second, so the lowered cutoffs settle. The way
            // back then has to restore them with no parameter write to prompt it; a limit written
            // over the wanted cutoff would leave the sine too quiet.
            patch.network->SetVariable(Zove::kSampleRate, 8000.0f);
            sine(filtered, 8192);
            sine(bands, 8192);
            patch.network->SetVariable(Zove::kSampleRate, 96000.0f);
        }
        // Static, so that the peaks of the pass that stayed at 96 kHz are still there in the
        // second pass, which compares its own with them.
        static float heard[2][2];
        heard[visited][0] = sine(filtered, 48000);
        heard[visited][1] = sine(bands, 48000);
        if (visited)
        {
            EXPECT_NEAR(heard[1][0], heard[0][0], 1e-3f) << "the filter after 8 kHz";
            EXPECT_NEAR(heard[1][1], heard[0][1], 1e-3f) << "the band split after 8 kHz";
        }
    }
}

// What a session or preset keeps of an effect: every parameter at a value off its default,
// and the bypass, come back from the module's chunk into a new module of its class.
TEST(EffectModules, SettingsAndBypassComeBackFromTheChunk)
{
    for (const auto& [name, make] : kEveryEffect)
    {
        Patch patch;
        patch.network->SetVariable(Zove::kSampleRate, 48000.0f);
        auto* stored = dynamic_cast<AbstractProcessor*>(&Add(patch, make(*patch.network)));
        if (!stored) continue; // the band split's chunks have tests of their own
        Zove::Param::Allocation& p = Params(*stored);
        for (u32 i = 0; i < p.GetCount(); ++i)
        {
            // Real parameters get values that differ from one to the next, 0.123, 0.223 and so on,
            // so two of them swapped in the chunk would show. The others take their maximum.
            const Zove::Param::Properties& properties = p.GetProperties(i);
            p.SetValueMT(i, properties.GetType() == Zove::Param::kReal ? DSP::Integral32(0.123f + 0.1f * float(i))
                                                                        : properties.max);
        }
        stored->Enable(false);
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        stored->OnEncodeChunk(encoder);

        // A second new module, which has seen none of the writes above, so what it matches has
        // come through the chunk.
        auto& read = dynamic_cast<AbstractProcessor&>(Add(patch, make(*patch.network)));
        Strova::Data::Decoder decoder(bytes.GetView());
        Strova::Array<wchar_t> error;
        EXPECT_TRUE(read.OnDecodeChunk(stored->GetClass().chunkVersion, decoder, false, error)) << name;
        EXPECT_FALSE(read.Enabled()) << name;
        const Zove::Param::Allocation& q = Params(read);
        ASSERT_EQ(q.GetCount(), p.GetCount()) << name;
        // Values are compared as integers and without a tolerance, as storing and reading must not
        // change them at all.
        for (u32 i = 0; i < p.GetCount(); ++i)
            EXPECT_EQ(q.GetValue(i).AsInt(), p.GetValue(i).AsInt()) << name << " parameter " << i;
    }
}
