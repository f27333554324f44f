/*
 * Checks the band splitter by its sums, its split frequencies, its glide and a separate numpy
 * model. A table pairs the slopes and band counts with their smoothed and fixed routines behind
 * one function type, and a helper feeds a signal through a routine in blocks of a chosen size. The
 * core keeps its filter and glide state between calls, so tests that compare runs start from a new
 * core.
 */
#include "engine/effects/band_split_core.h"
#include "testing/allocation_guard.h"
#include "testing/noise.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <vector>

namespace
{
using Strova::u32;
using Testing::Noise;
using Tessaline::Engine::BandSplitCore;

struct Bands
{
    std::vector<float> left[4], right[4];
    // Pointers to sample i of all four bands, used or not, so the vectors must be sized beforehand
    // and must not grow while the result is in use.
    BandSplitCore::Outputs At(std::size_t i)
    {
        BandSplitCore::Outputs o{};
        for (int b = 0; b < 4; ++b)
            o.left[b] = &left[b][i], o.right[b] = &right[b][i];
        return o;
    }
};

using Routine = bool (*)(BandSplitCore&, u32, const float*, const float*, const BandSplitCore::Outputs&);
template <int S, int B>
bool Smoothed(BandSplitCore& c, u32 n, const float* l, const float* r, const BandSplitCore::Outputs& o)
{
    return c.ProcessSamplesSmoothed<S, B>(n, l, r, o);
}
// The fixed form has no movement to report; false gives it the same signature as the smoothed one.
template <int S, int B>
bool Fixed(BandSplitCore& c, u32 n, const float* l, const float* r, const BandSplitCore::Outputs& o)
{
    c.ProcessSamples<S, B>(n, l, r, o);
    return false;
}

struct Config
{
    int slope, bands;
    Routine smoothed, fixed;
};
// Slope 0 comes first, with two bands at index 0; the short-block test relies on that entry.
const Config kConfigs[] = {
    {0, 2, Smoothed<0, 2>, Fixed<0, 2>}, {0, 3, Smoothed<0, 3>, Fixed<0, 3>},
    {0, 4, Smoothed<0, 4>, Fixed<0, 4>}, {1, 2, Smoothed<1, 2>, Fixed<1, 2>},
    {1, 3, Smoothed<1, 3>, Fixed<1, 3>}, {1, 4, Smoothed<1, 4>, Fixed<1, 4>},
};

// The last block is whatever remains: 6000 samples in blocks of 61 end with one of 22. The right
// input must be at least as long as the left, whose length sets the loop.
Bands Split(BandSplitCore& core, Routine routine, const std::vector<float>& l, const std::vector<float>& r,
            u32 block)
{
    Bands out;
    // The arrays decay to pointers to their first vector, so v[b] reaches the real bands and not
    // copies.
    for (auto* v : {out.left, out.right})
        for (int b = 0; b < 4; ++b)
            v[b].assign(l.size(), 0.0f);
    for (std::size_t i = 0; i < l.size(); i += block)
        routine(core, static_cast<u32>(std::min<std::size_t>(block, l.size() - i)), &l[i], &r[i], out.At(i));
    return out;
}

// Takes 2 to 4 bands, which need one split fewer: three bands use 400 and 2500 Hz. Only the
// targets are set, so a new core still has to glide there.
void Defaults(BandSplitCore& core, int bands)
{
    const float one[] = {BandSplitCore::FreqToNormal(1000)};
    const float two[] = {BandSplitCore::FreqToNormal(400), BandSplitCore::FreqToNormal(2500)};
    const float three[] = {BandSplitCore::FreqToNormal(250), BandSplitCore::FreqToNormal(1000),
                           BandSplitCore::FreqToNormal(4000)};
    const float* sets[] = {one, two, three};
    core.SetTargets(sets[bands - 2], bands - 1);
}

TEST(BandSplitCore, BandsAddUpToTheInputInEveryConfiguration)
{
    // Different seeds for the two sides, so that swapped or mixed channels fail the sums.
    const std::vector<float> l = Noise(6000, 1.0f, 11), r = Noise(6000, 1.0f, 12);
    for (const Config& c : kConfigs)
    {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " bands " << c.bands);
        BandSplitCore core;
        core.SetSampleRate(44100);
        Defaults(core, c.bands);
        // Both routines run on one core, so the fixed one starts from the filter state and the
        // splits the smoothed one left. The sums must hold wherever the splits lie.
        for (Routine routine : {c.smoothed, c.fixed})
        {
            // 61 is not a multiple of four, so groups of four frames are cut at different places
            // from call to call.
            const Bands out = Split(core, routine, l, r, 61);
            for (std::size_t i = 0; i < l.size(); ++i)
            {
                float sumL = 0, sumR = 0;
                for (int b = 0; b < c.bands; ++b)
                    sumL += out.left[b][i], sumR += out.right[b][i];
                ASSERT_NEAR(sumL, l[i], 1e-6) << i;
                ASSERT_NEAR(sumR, r[i], 1e-6) << i;
            }
        }
    }
}

TEST(BandSplitCore, DirectCurrentEndsInTheLowestBand)
{
    // The states' limiter leaks a little in proportion to the level, so the low-pass bands hold
    // a quiet constant almost whole.
    const std::vector<float> dc(44100, 0.01f);
    for (const Config& c : kConfigs)
    {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " bands " << c.bands);
        BandSplitCore core;
        core.SetSampleRate(44100);
        Defaults(core, c.bands);
        const Bands out = Split(core, c.smoothed, dc, dc, 64);
        // The last sample is read because a second is about 11000 glide steps, enough for the
        // splits and the filters to come to rest.
        EXPECT_NEAR(out.left[0].back(), 0.01f, 1e-5);
        EXPECT_NEAR(out.right[0].back(), 0.01f, 1e-5);
        // Right after creation the splits sit near 1 Hz, so the lowest band starts nearly silent.
        EXPECT_LT(std::fabs(out.left[0][10]), 0.001f);
    }
}

TEST(BandSplitCore, SplitsAreOrderedAndSpaced)
{
    const float v1000 = BandSplitCore::FreqToNormal(1000.0f);
    const float all[3] = {v1000, v1000, v1000};
    float used[3];
    BandSplitCore::ClipSplits(all, used, 3);
    // Three equal splits are spread downwards from the highest, 0.05 apart on the normal scale.
    // That scale is 25 * 880^v Hz, so 0.05 is a factor of 0.7125: 1000, 712.5 and 507.6 Hz.
    EXPECT_NEAR(BandSplitCore::NormalToFreq(used[0]), 507.6f, 0.1f);
    EXPECT_NEAR(BandSplitCore::NormalToFreq(used[1]), 712.5f, 0.1f);
    EXPECT_NEAR(BandSplitCore::NormalToFreq(used[2]), 1000.0f, 0.1f);
    const float loAboveHigh[2] = {0.9f, 0.03f};
    BandSplitCore::ClipSplits(loAboveHigh, used, 2);
    EXPECT_EQ(used[0], 0.0f) << "pulled down to High - 0.05, never below 0";
    EXPECT_EQ(used[1], 0.03f);
    float untouched[3] = {7, 7, 7};
    // A count of four is refused without writing, so the marker value 7 survives.
    BandSplitCore::ClipSplits(all, untouched, 4);
    EXPECT_EQ(untouched[0], 7.0f);
    EXPECT_NEAR(BandSplitCore::NormalToFreq(0), 25.0f, 0.01f);
    EXPECT_NEAR(BandSplitCore::NormalToFreq(1), 22000.0f, 1.0f);

    BandSplitCore core;
    EXPECT_NEAR(core.glide.coefficient[0], 0.99f, 1e-4);
    core.SetSampleRate(44100);
    // At this coefficient about 1% of the distance is left after 1102 steps of four frames, which
    // is 100 ms at 44100 Hz.
    EXPECT_NEAR(core.glide.coefficient[0], 0.00417f, 1e-5);
    core.SetTargets(all, 3);
    EXPECT_NEAR(core.glide.target[2], 1000.0f, 1.0f) << "the cubic 2^x";
    // The slot without a split holds 1.
    EXPECT_EQ(core.glide.target[3], 1.0f);
}

TEST(BandSplitCore, ShortBlocksStepOnTheGridAndSettle)
{
    BandSplitCore core;
    core.SetSampleRate(44100);
    Defaults(core, 2);
    std::vector<float> in(3, 0.25f);
    Bands out = Split(core, kConfigs[0].smoothed, in, in, 3);
    EXPECT_FLOAT_EQ(core.glide.current[0],
                    1.0f + (core.glide.target[0] - 1.0f) * core.glide.coefficient[0])
        << "a call of three frames starts a group";
    // This frame falls in the group the last call began, so the amount must not step a second
    // time.
    const std::vector<float> one(1, 0.25f);
    Split(core, kConfigs[0].smoothed, one, one, 1);
    EXPECT_FLOAT_EQ(core.glide.current[0],
                    1.0f + (core.glide.target[0] - 1.0f) * core.glide.coefficient[0])
        << "and the next frame ends it";
    std::vector<float> silence(44100, 0.0f);
    bool moving = true;
    Bands sink;
    for (auto* v : {sink.left, sink.right})
        for (int b = 0; b < 4; ++b)
            v[b].assign(64, 0.0f);
    // Made after the buffers are filled, so that only allocations by the processing itself count.
    Testing::AllocationGuard guard;
    // From 1 Hz to within 1 Hz of 1000 takes about 1650 steps, or 103 blocks of 64 frames, so the
    // limit of 2000 only ends a glide that never settles.
    for (int i = 0; i < 2000 && moving; ++i)
        moving = core.ProcessSamplesSmoothed<0, 2>(64, silence.data(), silence.data(), sink.At(0));
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_FALSE(moving);
    EXPECT_LE(std::fabs(core.glide.current[0] - core.glide.target[0]), 1.0f);
}
} // namespace

namespace
{
// Hosts call with any frame count: the splits glide alike in blocks of one frame and in one
// large block, in every configuration.
TEST(BandSplitCore, EveryBlockSizeGlidesAlike)
{
    // 5000 frames are 1250 steps, after which about half a percent of the distance is left, so
    // nearly the whole signal is rendered while the splits move.
    const std::vector<float> l = Noise(5000, 0.5f, 5), r = Noise(5000, 0.5f, 6);
    for (const Config& config : kConfigs)
    {
        // Each render gets a new core, so the runs differ in nothing but the block size.
        auto render = [&](u32 block)
        {
            BandSplitCore core;
            core.SetSampleRate(44100);
            Defaults(core, config.bands);
            return Split(core, config.smoothed, l, r, block);
        };
        const Bands whole = render(5000);
        // One to three frames are less than a group; 5 and 17 are one more than a multiple of
        // four, so the calls start at shifting places in it.
        for (u32 block : {1u, 2u, 3u, 5u, 17u})
        {
            const Bands cut = render(block);
            float worst = 0.0f;
            for (int b = 0; b < config.bands; ++b)
                for (std::size_t i = 0; i < l.size(); ++i)
                    worst = std::max({worst, std::fabs(cut.left[b][i] - whole.left[b][i]),
                                      std::fabs(cut.right[b][i] - whole.right[b][i])});
            EXPECT_LT(worst, 1e-6f) << "slope " << config.slope << ", " << config.bands << " bands, blocks of "
                                    << block;
        }
    }
}

// Every band of a settled four-band cascade of both slopes against a numpy model: each split's
// state-variable filter on what the splits below left, its band the low-pass (slope 1) or the
// low-pass plus twice the band-pass (slope 0), on an input with partials in every band.
TEST(BandSplitCore, SettledCascadeMatchesAModelInEveryBand)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr u32 kFrames = 3000;
    std::vector<float> l(kFrames), r(kFrames);
    for (u32 i = 0; i < kFrames; ++i)
    {
        const double t = i / 44100.0;
        // One partial per band on the left, with the splits at 250, 1000 and 4000 Hz: 120, 700,
        // 2300 and 9000 Hz.
        l[i] = float(0.4 * std::sin(2 * M_PI * 120 * t) + 0.3 * std::sin(2 * M_PI * 700 * t) +
                     0.2 * std::sin(2 * M_PI * 2300 * t) + 0.1 * std::sin(2 * M_PI * 9000 * t));
        r[i] = float(0.5 * std::cos(2 * M_PI * 330 * t) + 0.3 * std::cos(2 * M_PI * 5100 * t));
    }
    std::ostringstream in;
    // Nine significant digits bring a float back exactly, so the model gets the same input as the
    // core.
    in.precision(9);
    std::vector<float> ours;
    for (int slope : {0, 1})
    {
        BandSplitCore core;
        core.SetSampleRate(44100);
        Defaults(core, 4);
        // Starts at the targets, because the model's coefficients are constant and a glide would
        // show up as an error.
        core.glide.current = core.glide.target;
        for (int j = 0; j < 3; ++j)
        {
            const float v = BandSplitCore::FreqToNormal(std::array<float, 3>{250, 1000, 4000}[j]);
            // The core's 2^x is approximate, so the model is given the core's own targets, and
            // their small error is checked here instead of in the bands.
            EXPECT_NEAR(core.glide.target[j], 25.0 * std::pow(880.0, v), 1e-3 * core.glide.target[j]) << j;
            in << core.glide.target[j] << ' ';
        }
        const Bands out = Split(core, slope ? Smoothed<1, 4> : Smoothed<0, 4>, l, r, 64);
        // Slope, band, frame, then left and right: the order in which the script flattens its
        // arrays.
        for (int b = 0; b < 4; ++b)
            for (u32 i = 0; i < kFrames; ++i)
                ours.push_back(out.left[b][i]), ours.push_back(out.right[b][i]);
    }
    in << '\n';
    for (u32 i = 0; i < kFrames; ++i)
        in << l[i] << ' ' << r[i] << ' ';
    // Reads the six splits from the first line and the sample pairs from the second. Each split
    // filters what is left, and its band is subtracted before the next one; the last band is the
    // remainder. The limiter acts on the stored states only, not on the outputs: a state of 100 is
    // kept as 90.
    const std::string script = R"(
import sys, numpy as np
lines = sys.stdin.read().split('\n')
hz = np.array(lines[0].split(), dtype=np.float64).reshape(2, 3)
x = np.array(lines[1].split(), dtype=np.float64).reshape(-1, 2)
def sat(v):
    v = min(max(v, -500.0), 500.0)
    return v * (1 - abs(v) / 1000)
out = []
for slope in (0, 1):
    coef = []
    for f in hz[slope]:
        w = 3.14159 * f / 44100.0; g = w + w**3 * (1 / 3 + w * w * 0.13333334)
        c0 = 2 + 2 * g; c1 = g * (2 + g); coef.append((g, c0, c1, 1 / (1 + c1)))
    bands = np.zeros((4, len(x), 2))
    for c in range(2):
        st = [[0.0, 0.0, 0.0] for _ in range(3)]
        for i in range(len(x)):
            rest = x[i, c]
            for j, (g, c0, c1, d) in enumerate(coef):
                hp, s1, s2 = st[j]
                hn = (rest - (c0 * s1 + c1 * hp + s2)) * d
                bp = s1 + g * (hp + hn); lp = s2 + g * (s1 + bp)
                st[j] = [hn, sat(bp), sat(lp)]
                band = lp if slope else lp + 2 * bp
                bands[j, i, c] = band; rest -= band
            bands[3, i, c] = rest
    out += list(bands.reshape(-1))
print(' '.join(repr(float(v)) for v in out))
)";
    const std::vector<double> model = Testing::PythonNumbers(script, in.str());
    // Both must hold 2 slopes * 4 bands * 3000 frames * 2 channels = 48000 numbers; the loops
    // below index them together.
    ASSERT_EQ(model.size(), ours.size());
    // The filters' 1 / (1 + c1) is a 12-bit reciprocal estimate.
    for (size_t n = 0; n < 8; ++n)
    {
        // A run of 6000 numbers is one band of one slope, both channels: n = 5 covers 30000 to
        // 35999, slope 1, band 1.
        double worst = 0;
        for (size_t i = n * 2 * kFrames; i < (n + 1) * 2 * kFrames; ++i)
            worst = std::max(worst, std::fabs(ours[i] - model[i]));
        EXPECT_LT(worst, 2e-3) << "slope " << n / 4 << " band " << n % 4;
    }
}
} // namespace
