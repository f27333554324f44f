#include "dsp/synthverb.h"
#include "stereo_blocks.h"
#include "testing/allocation_guard.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using DSP::SynthVerb;

constexpr float kRate = 44100.0f;

using Stereo = DspTest::StereoOut;

Stereo Feed(SynthVerb& verb, const std::vector<float>& left, const std::vector<float>& right,
            Strova::u32 block = 128)
{
    return DspTest::RunBlocks([&](auto... a) { verb.Process(a...); }, left, right, block);
}

Stereo Silence(SynthVerb& verb, std::size_t frames)
{
    const std::vector<float> zero(frames, 0.0f);
    return Feed(verb, zero, zero);
}

TEST(SynthVerb, MappingRangesAndMix)
{
    SynthVerb verb;
    verb.SetSampleRate(kRate, 4);
    struct Case
    {
        float size, time, seconds;
    };
    for (const Case& c : {Case{0.0f, 0.0f, 0.1223f}, Case{0.0f, 1.0f, 0.1223f}, Case{1.0f, 1.0f, 31.3f}})
    {
        verb.SetParameters(c.size, c.time, 0.0f, 0.25f);
        EXPECT_NEAR(verb.GetDecayTime() / kRate, c.seconds, c.seconds * 2e-3) << c.size << " " << c.time;
    }
    verb.SetParameters(0.25f, 0.25f, 0.25f, 0.25f);
    const auto& tone = verb.GetToneGlide().target;
    EXPECT_FLOAT_EQ(tone[2], 0.9375f);
    EXPECT_FLOAT_EQ(tone[3], 0.4375f);
    verb.SetParameters(0.0f, 0.0f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(verb.GetToneGlide().target[0], 0.0f) << "Tone 0 leaves the tank unfiltered";
    EXPECT_FLOAT_EQ(verb.GetToneGlide().target[1], 1.0f);
    EXPECT_FLOAT_EQ(verb.GetDiffusion(), -0.3f);
    const auto& control = verb.GetControlGlide().target;
    EXPECT_NEAR(control[0], 0.9f, 1e-6);
    EXPECT_NEAR(control[2] / kRate, 0.0108, 0.0002);
    EXPECT_NEAR(control[3] / kRate, 0.0102, 0.0002);
    verb.SetParameters(1.0f, 0.0f, 1.0f, 0.5f);
    EXPECT_NEAR(control[0], 0.4f, 1e-6);
    EXPECT_NEAR(control[2] / kRate, 0.0545, 0.0005);
    EXPECT_NEAR(control[3] / kRate, 0.0458, 0.0005);
    EXPECT_FLOAT_EQ(verb.GetDiffusion(), -0.55f);
    EXPECT_NEAR(20 * std::log10(1 + verb.GetToneGlide().target[0]), 12.0, 0.05) << "Tone 1: -12 dB shelf";
    EXPECT_FLOAT_EQ(verb.GetControlGlide().coefficient[0], verb.GetToneGlide().coefficient[0]);
    EXPECT_NEAR(verb.GetControlGlide().coefficient[0], 0.00832f, 0.00001f);
}

TEST(SynthVerb, MixZeroPassesTheInput)
{
    SynthVerb verb;
    verb.SetSampleRate(kRate, 4);
    verb.SetParameters(0.7f, 0.8f, 0.3f, 0.0f);
    Silence(verb, 44100);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> left(10001), right(10001);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = d(random), right[i] = d(random);
    const Stereo out = Feed(verb, left, right, 77);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], left[i], 1e-4) << i;
        ASSERT_NEAR(out.right[i], right[i], 1e-4) << i;
    }
}

// The decay of the impulse response's energy, integrated backwards (numpy). The loop gain reaches
// -60 dB after T for a loop as long as the main line, while the tank's loop also runs through the
// three all-passes: at one Size the decay follows T in proportion (about three times T here).
TEST(SynthVerb, ImpulseResponseDecaysWithTheDecayTime)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    std::vector<double> ratios;
    for (float time : {0.3f, 0.8f})
    {
        SynthVerb verb;
        verb.SetSampleRate(kRate, 4);
        verb.SetParameters(0.5f, time, 0.0f, 1.0f);
        Silence(verb, 44100);
        const double T = verb.GetDecayTime() / kRate;
        std::vector<float> impulse(static_cast<std::size_t>(kRate * T * 4), 0.0f);
        impulse[0] = 1.0f;
        const Stereo out = Feed(verb, impulse, impulse);
        const std::string script = R"(
import sys, numpy as np
h = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64)
rate = float(sys.argv[1])
edc = np.cumsum((h ** 2)[::-1])[::-1]
db = 10 * np.log10(edc / edc[0] + 1e-30)
i5, i35 = np.argmax(db <= -10), np.argmax(db <= -40)
slope = np.polyfit(np.arange(i5, i35) / rate, db[i5:i35], 1)[0]
print(-60.0 / slope)
)";
        for (const std::vector<float>* channel : {&out.left, &out.right})
        {
            const Testing::PythonRun run =
                Testing::RunPython(script,
                                   std::string_view(reinterpret_cast<const char*>(channel->data()),
                                                    channel->size() * sizeof(float)),
                                   {std::to_string(kRate)});
            ASSERT_EQ(run.status, 0) << run.err;
            ratios.push_back(std::stod(run.out) / T);
        }
    }
    for (double r : ratios)
    {
        EXPECT_NEAR(r, ratios[0], 0.1 * ratios[0]);
        EXPECT_GT(r, 2.0);
        EXPECT_LT(r, 4.0);
    }
}

TEST(SynthVerb, ShortCallsKeepTheGroupGridAndRateChangeCutsTheTail)
{
    SynthVerb verb;
    verb.SetSampleRate(kRate, 4);
    verb.SetParameters(0.5f, 0.9f, 0.0f, 1.0f);
    // 4410 frames leave half a group: the next 3 finish it and start one more.
    Silence(verb, 4410);
    const DSP::ParamGlide before = verb.GetControlGlide();
    float one[3] = {1.0f, 0.0f, 0.0f}, out[3];
    verb.Process(3, one, one, out, out);
    EXPECT_FLOAT_EQ(verb.GetControlGlide().current[2],
                    before.current[2] + (before.target[2] - before.current[2]) * before.coefficient[2]);
    const Stereo tail = Silence(verb, 4410);
    double energy = 0;
    for (std::size_t i = 3410; i < 4410; ++i)
        energy += tail.left[i] * tail.left[i];
    EXPECT_GT(energy, 1e-4);
    const auto glided = verb.GetControlGlide().current;
    verb.SetSampleRate(48000.0f, 4);
    EXPECT_EQ(verb.GetControlGlide().current[2], glided[2]) << "glided values stay";
    const Stereo cut = Silence(verb, 4096);
    for (float v : cut.left)
        ASSERT_EQ(v, 0.0f);
}

// Hosts call with any frame count, down to one: the glides and the modulation step once per
// four frames of the stream whatever the calls, so every block size sounds alike.
TEST(SynthVerb, EveryBlockSizeSoundsAlike)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> left(8820, 0.0f), right(8820, 0.0f);
    for (std::size_t i = 0; i < 2205; ++i)
    {
        left[i] = noise(random);
        right[i] = noise(random);
    }
    auto render = [&](Strova::u32 block)
    {
        SynthVerb verb;
        verb.SetSampleRate(kRate, 4);
        verb.SetParameters(0.6f, 0.7f, 0.3f, 0.5f);
        return Feed(verb, left, right, block);
    };
    const Stereo whole = render(4096);
    for (Strova::u32 block : {1u, 2u, 3u, 17u, 130u})
    {
        EXPECT_LT(DspTest::WorstDifference(render(block), whole), 1e-5f) << "blocks of " << block;
    }
}

TEST(SynthVerb, FerriskSettingsAndNoAllocation)
{
    SynthVerb::Settings settings;
    settings.lfoHz = 0.5f;
    settings.lfoPhases[1] = 0.25f;
    for (int lane = 0; lane < 4; ++lane)
        settings.controlGlideMs[lane] = lane < 2 ? 150.0f : 250.0f;
    settings.toneGlideMs = 250.0f;
    SynthVerb verb(settings);
    // Before a rate the control glide moves at rate 1; the mix glide does not move.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(verb.GetControlGlide().coefficient[lane], 0.99f, 1e-4f);
    EXPECT_EQ(verb.GetToneGlide().coefficient[0], 0.0f);
    verb.SetSampleRate(kRate, 4);
    EXPECT_LT(verb.GetControlGlide().coefficient[0], 0.003f);
    EXPECT_LT(verb.GetControlGlide().coefficient[2], verb.GetControlGlide().coefficient[0]) << "the delay lanes glide longer";
    EXPECT_FLOAT_EQ(verb.GetControlGlide().coefficient[0], verb.GetControlGlide().coefficient[1]);
    EXPECT_FLOAT_EQ(verb.GetControlGlide().coefficient[2], verb.GetToneGlide().coefficient[0]);
    std::vector<float> noise(4096, 0.25f), out(4096);
    Testing::AllocationGuard guard;
    for (int i = 0; i < 20; ++i)
    {
        verb.SetParameters(0.05f * i, 1.0f - 0.05f * i, 0.5f, 0.5f);
        verb.Process(4093, noise.data(), noise.data(), out.data(), out.data());
    }
    EXPECT_EQ(guard.GetCount(), 0u);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}
} // namespace

namespace
{
// Silence of negative zeros: the same numbers, which the tank never takes for silence, so it
// runs on them as it would without its rest.
std::vector<float> Running(std::size_t frames) { return std::vector<float>(frames, -0.0f); }

std::vector<float> Impulse(std::size_t frames)
{
    std::vector<float> v(frames, 0.0f);
    v[0] = 1.0f;
    return v;
}

// An empty tank fed silence rests and gives what running it gives, also after: the glides and
// the LFO moved on during the rest. A tail still ringing is never taken for rest.
TEST(SynthVerb, AnEmptyTankRestsOnSilenceAndSoundsAsIfItHadRun)
{
    struct Case
    {
        const char* what;
        bool impulseFirst;
        bool rests;
    };
    for (const Case& c : {Case{"a fresh tank", false, true}, Case{"a ringing tail", true, false}})
    {
        SCOPED_TRACE(c.what);
        SynthVerb resting, running;
        for (SynthVerb* verb : {&resting, &running})
        {
            verb->SetSampleRate(kRate, 4);
            verb->SetParameters(0.7f, 0.9f, 0.3f, 0.6f);
        }
        std::vector<Stereo> a, b;
        if (c.impulseFirst)
        {
            a.push_back(Feed(resting, Impulse(256), Impulse(256)));
            b.push_back(Feed(running, Impulse(256), Impulse(256)));
        }
        // Past the line size, with settings still gliding part of the way.
        const std::size_t quiet = SynthVerb::kLineSize + 3000;
        a.push_back(Silence(resting, quiet));
        b.push_back(Feed(running, Running(quiet), Running(quiet)));
        EXPECT_EQ(resting.IsResting(), c.rests);
        resting.SetParameters(0.3f, 0.5f, -0.4f, 0.8f);
        running.SetParameters(0.3f, 0.5f, -0.4f, 0.8f);
        a.push_back(Feed(resting, Impulse(8000), Impulse(8000), 61));
        b.push_back(Feed(running, Impulse(8000), Impulse(8000), 61));
        EXPECT_FALSE(resting.IsResting()) << "sound wakes it";
        for (std::size_t k = 0; k < a.size(); ++k)
            for (std::size_t i = 0; i < a[k].left.size(); ++i)
            {
                ASSERT_EQ(a[k].left[i], b[k].left[i]) << "part " << k << " frame " << i;
                ASSERT_EQ(a[k].right[i], b[k].right[i]) << "part " << k << " frame " << i;
            }
        double energy = 0;
        for (float v : a.back().left)
            energy += double(v) * v;
        EXPECT_GT(energy, 1e-3) << "the last impulse rings";
    }
}
} // namespace

namespace
{
std::vector<float> Sine(std::size_t frames, double hz, float amplitude)
{
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    return v;
}

float LargestStep(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    float worst = 0.0f;
    for (std::size_t i = from + 1; i < to; ++i)
        worst = std::max(worst, std::fabs(v[i] - v[i - 1]));
    return worst;
}

// A Tone jump moves the shelf's cutoff at once while its gain glides: the shelf memory must
// follow the new cutoff, or the low shelf's high-pass part jumps by the ratio of the two
// cutoffs and clicks. A bass sine through the tank steps no more after the jump than before.
TEST(SynthVerb, ToneJumpsDoNotClick)
{
    struct Case
    {
        float from, to;
    };
    for (const Case& c : {Case{1.0f, 0.0f}, Case{0.0f, 1.0f}, Case{1.0f, 0.25f}, Case{-1.0f, 1.0f}, Case{1.0f, -1.0f}})
    {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        SynthVerb verb;
        verb.SetSampleRate(kRate, 4);
        verb.SetParameters(0.25f, 0.25f, c.from, 0.25f);
        // Two seconds for the glides, then a quarter of a period: the jump comes at a crest.
        const std::size_t settled = 2 * static_cast<std::size_t>(kRate) + 184, after = 4410;
        const std::vector<float> sine = Sine(settled + after, 60.0, 0.7f);
        std::vector<float> head(sine.begin(), sine.begin() + settled), tail(sine.begin() + settled, sine.end());
        const Stereo before = Feed(verb, head, head);
        verb.SetParameters(0.25f, 0.25f, c.to, 0.25f);
        const Stereo jumped = Feed(verb, tail, tail);
        std::vector<float> left = before.left, right = before.right;
        left.insert(left.end(), jumped.left.begin(), jumped.left.end());
        right.insert(right.end(), jumped.right.begin(), jumped.right.end());
        for (const std::vector<float>* channel : {&left, &right})
        {
            const float own = LargestStep(*channel, settled - after, settled);
            const float atJump = LargestStep(*channel, settled - 1, settled + 64);
            EXPECT_LT(atJump, 1.25f * own) << "own steps " << own;
        }
    }
}

// Settings given again unchanged leave the tank's sound exactly as it was.
TEST(SynthVerb, SettingsGivenAgainChangeNothing)
{
    const std::vector<float> sine = Sine(8820, 60.0, 0.7f);
    std::vector<float> noise(8820);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (float& v : noise)
        v = d(random);
    auto render = [&](bool again)
    {
        SynthVerb verb;
        verb.SetSampleRate(kRate, 4);
        verb.SetParameters(0.4f, 0.6f, 0.7f, 0.5f);
        Stereo out = Feed(verb, sine, noise, 441);
        if (again) verb.SetParameters(0.4f, 0.6f, 0.7f, 0.5f);
        const Stereo more = Feed(verb, noise, sine, 441);
        out.left.insert(out.left.end(), more.left.begin(), more.left.end());
        out.right.insert(out.right.end(), more.right.begin(), more.right.end());
        return out;
    };
    EXPECT_EQ(DspTest::WorstDifference(render(true), render(false)), 0.0f);
}
} // namespace
