#include "dsp/filter.h"
#include "stereo_blocks.h"
#include "testing/allocation_guard.h"
#include "testing/noise.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using DSP::Filter;
using Testing::Noise;
using Strova::Vec::F4;

constexpr float kRate = 44100.0f;

using Output = DspTest::StereoOut;

Output Process(Filter& f, const std::vector<float>& left, const std::vector<float>& right,
               Strova::u32 block = 64)
{
    return DspTest::RunBlocks([&](auto... a) { f.Process(a...); }, left, right, block);
}

// Runs silence until the glide has handed over to its settled kernel.
void Settle(Filter& f)
{
    std::vector<float> zero(64, 0.0f), out(64);
    for (int i = 0; i < 2000; ++i)
    {
        f.Process(64, zero.data(), zero.data(), out.data(), out.data());
        bool settled = false;
        for (int k = 0; k < 8; ++k)
            settled |= f.kernel == Filter::kKernels[k];
        if (settled) return;
    }
    FAIL() << "the glide did not settle";
}

double SinePeak(Filter& f, double hz, int frames = 44100)
{
    std::vector<float> in(frames);
    for (int i = 0; i < frames; ++i)
        in[i] = static_cast<float>(0.001 * std::sin(2 * M_PI * hz * i / kRate));
    const Output out = Process(f, in, in);
    double peak = 0;
    for (int i = frames / 2; i < frames; ++i)
        peak = std::max(peak, std::fabs(double(out.left[i])));
    return peak / 0.001;
}

TEST(Filter, CutMappingAndGlideCoefficient)
{
    EXPECT_NEAR(Filter::CutToHz(0.0f), 32.70f, 0.01f);
    EXPECT_NEAR(Filter::CutToHz(0.5f), 830.6f, 0.05f);
    EXPECT_NEAR(Filter::CutToHz(1.0f), 21098.0f, 1.0f);
    Filter f;
    EXPECT_EQ(f.glide.coefficient[0], 0.0f);
    f.SetSampleRate(kRate);
    EXPECT_NEAR(f.glide.coefficient[0], 0.00832f, 0.00001f);
    EXPECT_FLOAT_EQ(f.glide.rate[1], kRate / 4);
}

// The four state-variable modes against sox's biquads at the cutoff the glide settled on.
TEST(Filter, SettledStateVariableModesMatchSox)
{
    const std::string sox = Testing::ToolPath("sox", "sox");
    Testing::TempFolder folder("filter");
    const std::vector<float> noise = Noise(8192, 0.01f, 7);
    Testing::WriteWholeFile(folder / "in.f32", noise.data(), noise.size() * sizeof(float));
    const char* effects[] = {"lowpass", "bandpass", "highpass", "bandreject"};
    for (Strova::u32 mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE(effects[mode]);
        Filter f;
        f.SetSampleRate(kRate);
        f.SetTargets(Filter::CutToHz(0.5f), 0.0f, mode);
        Settle(f);
        EXPECT_EQ(f.kernel, Filter::kKernels[mode]);
        const float cutoff = f.svf.cutoff[0];
        EXPECT_NEAR(cutoff, 830.6f, 2.2f);
        const std::string raw = " -t raw -e floating-point -b 32 -c 1 -r 44100 ";
        ASSERT_EQ(Testing::RunTool(sox + " -D" + raw + folder / "in.f32" + raw + folder / "out.f32 " +
                                   effects[mode] + " " + std::to_string(cutoff) + " 0.5q"),
                  0);
        const std::vector<unsigned char> bytes = Testing::ReadWholeFile(folder / "out.f32");
        ASSERT_EQ(bytes.size(), noise.size() * sizeof(float));
        const float* expected = reinterpret_cast<const float*>(bytes.data());
        const Output out = Process(f, noise, noise, 61);
        double worst = 0;
        for (std::size_t i = 0; i < noise.size(); ++i)
        {
            worst = std::max(worst, std::fabs(double(out.left[i]) - expected[i]));
            ASSERT_EQ(out.left[i], out.right[i]);
        }
        EXPECT_LT(worst, 1e-5) << "at input 0.01";
    }
}

// Settled at exactly these values: the glide starts on its target, so the first group of four
// frames computes the coefficients from them and hands over.
void SettleAt(Filter& f, float cutoffHz, float resonance, Strova::u32 mode)
{
    f.SetTargets(cutoffHz, resonance, mode);
    f.glide.current = f.glide.target;
    float zero[4] = {}, out[4];
    f.Process(4, zero, zero, out, out);
    ASSERT_EQ(f.kernel, Filter::kKernels[mode & 7]);
}

std::vector<float> FloatsOf(const std::string& bytes)
{
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

double WorstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    return worst;
}

// At resonance 0.25 the damping is 1.5: the band-pass tap is sox's constant-skirt band-pass at
// Q 2/3, and the mode's output is that tap times 2 gainBP.
TEST(Filter, BandPassTapMatchesSoxConstantSkirt)
{
    const std::string sox = Testing::ToolPath("sox", "sox");
    Testing::TempFolder folder("filter-bp");
    const std::vector<float> noise = Noise(8192, 0.01f, 11);
    Testing::WriteWholeFile(folder / "in.f32", noise.data(), noise.size() * sizeof(float));
    const std::string raw = " -t raw -e floating-point -b 32 -c 1 -r 44100 ";
    ASSERT_EQ(Testing::RunTool(sox + " -D" + raw + folder / "in.f32" + raw + folder / "out.f32 bandpass -c 1000 0.666667q"),
              0);
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(folder / "out.f32");
    ASSERT_EQ(bytes.size(), noise.size() * sizeof(float));
    std::vector<float> expected(noise.size());
    std::memcpy(expected.data(), bytes.data(), bytes.size());

    Filter f;
    f.SetSampleRate(kRate);
    SettleAt(f, 1000.0f, 0.25f, Filter::kBP);
    Output out = Process(f, noise, noise, 61);
    const float tapGain = 2.0f * f.svf.bandGain[0];
    EXPECT_NEAR(tapGain, 2.0f * (1.0f - 0.292156f / 256.0f), 1e-6f);
    for (float& v : out.left)
        v /= tapGain;
    EXPECT_LT(WorstDifference(out.left, expected), 1e-4);
}

// Without resonance the ladder low-pass is four one-poles: the bilinear transform of
// 1 / (1 + s / wc)^4, wc pre-warped through the same rational tan. The input is noise on a DC
// offset, which a stage whose DC gain drifts with the rounding of G would show at low cutoffs.
TEST(Filter, UnresonantLadderLowPassMatchesFourBilinearPoles)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("scipy", "python3-scipy"));
    const char* script = R"(
import sys, numpy as np
from scipy import signal
fs, fc = float(sys.argv[1]), float(sys.argv[2])
x = np.frombuffer(sys.stdin.buffer.read(), dtype='<f4').astype(float)
v = min(3.14159 * fc / fs, 1.50845)
g = v * (1.00005 + v * (0.0388452 - 0.0896638 * v)) / (1 + v * (0.0404318 - 0.430871 * v))
den = (np.poly1d([1 / (2 * fs * g), 1]) ** 4).coeffs
b, a = signal.bilinear([1.0], den, fs)
sys.stdout.buffer.write(signal.lfilter(b, a, x).astype('<f4').tobytes())
)";
    std::vector<float> in = Noise(8192, 0.005f, 13);
    for (float& v : in)
        v += 0.005f;
    const std::string_view bytes(reinterpret_cast<const char*>(in.data()), in.size() * sizeof(float));
    for (float hz : {1000.0f, 40.0f, 12000.0f})
    {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        const Testing::PythonRun run = Testing::RunPython(script, bytes, {"44100", std::to_string(hz)});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<float> expected = FloatsOf(run.out);
        ASSERT_EQ(expected.size(), in.size());
        Filter f;
        f.SetSampleRate(kRate);
        SettleAt(f, hz, 0.0f, Filter::kLP24);
        const Output out = Process(f, in, in, 61);
        EXPECT_EQ(out.left, out.right);
        EXPECT_LT(WorstDifference(out.left, expected), 5e-6) << "at input 1e-2";
    }
}

TEST(Filter, ModeOnlyChangeHandsOverAtOnce)
{
    Filter f;
    f.SetSampleRate(kRate);
    SettleAt(f, 1000.0f, 0.25f, Filter::kLP);
    const F4 g = f.svf.g, current = f.glide.current;
    float in[4] = {0.1f, 0.2f, 0.3f, 0.4f}, out[4];
    f.SetTargets(1000.0f, 0.25f, Filter::kHP);
    EXPECT_EQ(f.kernel, Filter::kKernels[8 + Filter::kHP]);
    f.glidePhase = 1; // the call ends where the next step would fall
    f.Process(3, in, in, out, out);
    EXPECT_EQ(f.kernel, Filter::kKernels[Filter::kHP]);
    EXPECT_EQ(f.svf.g[0], g[0]);
    EXPECT_EQ(f.glide.current[0], current[0]) << "no step in three frames";
    // An empty block still hands over; the ladder, unused so far, takes the settled cutoff
    // rather than keeping the one it started with.
    f.SetTargets(1000.0f, 0.25f, Filter::kLP24);
    f.Process(0, in, in, out, out);
    EXPECT_EQ(f.kernel, Filter::kKernels[Filter::kLP24]);
    EXPECT_EQ(f.ladder.cutoff[0], 1000.0f);
    EXPECT_EQ(f.ladder.resonance[0], 0.25f);
    EXPECT_EQ(f.ladder.feedback[0], -1.0f);
}

TEST(Filter, LadderGainsAtTheCutoffAndInThePassband)
{
    struct Case
    {
        Strova::u32 mode;
        float resonance;
        double hz;
        double gain;
    };
    // At the cutoff each one-pole is 3 dB down; the loop divides the low-pass band by 1 + 4 Res
    // and its input is lifted by 12 dB x min(Res, 0.75); the high-pass input is lowered 3 dB x Res.
    const double lift = std::pow(10.0, 9.0 / 20.0);
    const Case cases[] = {
        {Filter::kLP24, 0.0f, 1000.0, 0.25},
        {Filter::kHP24, 0.0f, 1000.0, 0.25},
        {Filter::kLP24, 0.75f, 20.0, lift / 4.0},
        {Filter::kLP24, 1.0f, 20.0, lift / 5.0},
        {Filter::kHP24, 0.5f, 15000.0, std::pow(10.0, -1.5 / 20.0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " res " << c.resonance << " at " << c.hz);
        Filter f;
        f.SetSampleRate(kRate);
        f.SetTargets(1000.0f, c.resonance, c.mode);
        Settle(f);
        EXPECT_NEAR(SinePeak(f, c.hz), c.gain, c.gain * 0.03);
    }
    Filter f;
    f.ladder.resonance = F4(1.0f);
    f.ladder.Update();
    EXPECT_NEAR(20 * std::log10(f.ladder.driveLP[0]), 9.0, 0.01);
    EXPECT_NEAR(20 * std::log10(f.ladder.driveHP[0]), -2.25, 0.01);
}

TEST(Filter, FullResonanceHoldsStatesAndGain)
{
    Filter f;
    f.SetSampleRate(kRate);
    f.SetTargets(1000.0f, 1.0f, Filter::kLP);
    std::vector<float> loud(44100);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / 22) % 2 ? 1000.0f : -1000.0f;
    Process(f, loud, loud);
    EXPECT_NEAR(f.svf.gain[0], 0.707844f, 2e-4f) << "the resonance glides to within 1e-4 of 1";
    for (int lane = 0; lane < 2; ++lane)
    {
        EXPECT_LE(std::fabs(f.svfState.s1[lane]), 250.0f);
        EXPECT_LE(std::fabs(f.svfState.s2[lane]), 250.0f);
    }
    // The self-oscillating ladder stays bounded too.
    f.SetTargets(1000.0f, 1.0f, Filter::kLP24);
    const Output out = Process(f, loud, loud);
    for (float v : out.left)
        ASSERT_LT(std::fabs(v), 100.0f);
}

TEST(Filter, GlideKernelsStepPerGroupAndHandOver)
{
    Filter f;
    f.SetSampleRate(kRate);
    f.SetTargets(1000.0f, 0.25f, Filter::kNotch);
    EXPECT_EQ(f.kernel, Filter::kKernels[8 + 3]);
    float in[8] = {}, out[8];
    // Steps fall on frames 0, 4 and 8 of the stream, however the calls cut it.
    const float c = f.glide.coefficient[0];
    EXPECT_NEAR(c, 0.00832f, 1e-5f);
    float model = 1000.0f * c;
    f.Process(3, in, in, out, out);
    EXPECT_FLOAT_EQ(f.glide.current[0], model) << "a call of three frames starts a group";
    for (int k = 0; k < 2; ++k)
        model += (1000.0f - model) * c;
    f.Process(7, in, in, out, out);
    EXPECT_FLOAT_EQ(f.glide.current[0], model);
    Settle(f);
    EXPECT_EQ(f.kernel, Filter::kKernels[3]);
    EXPECT_LE(std::fabs(f.glide.current[0] - 1000.0f), 2.2f);
    EXPECT_NE(f.glide.current[0], 1000.0f) << "never snapped";
    // Modes 6 and 7 run the high-pass ladder mix.
    for (Strova::u32 mode : {6u, 7u})
    {
        Filter a, b;
        for (Filter* g : {&a, &b})
            g->SetSampleRate(kRate);
        a.SetTargets(2000.0f, 0.3f, mode);
        b.SetTargets(2000.0f, 0.3f, Filter::kHP24);
        const std::vector<float> noise = Noise(1000, 0.5f, mode);
        const Output x = Process(a, noise, noise), y = Process(b, noise, noise);
        EXPECT_EQ(x.left, y.left);
    }
}

// Hosts call with any frame count: a glide sounds the same in blocks of one frame as in one
// large block, for both structures.
TEST(Filter, EveryBlockSizeGlidesAlike)
{
    // 3000 frames: the glide is still on, so every size runs the glide kernel throughout.
    const std::vector<float> left = Noise(3000, 0.5f, 11), right = Noise(3000, 0.5f, 12);
    for (Strova::u32 mode : {Filter::kLP, Filter::kBP, Filter::kLP24})
    {
        auto render = [&](Strova::u32 block)
        {
            Filter f;
            f.SetSampleRate(kRate);
            f.SetTargets(3000.0f, 0.4f, mode);
            return Process(f, left, right, block);
        };
        const Output whole = render(3000);
        for (Strova::u32 block : {1u, 2u, 3u, 5u, 17u})
        {
            EXPECT_LT(DspTest::WorstDifference(render(block), whole), 1e-6f) << "mode " << mode << ", blocks of "
                                                                              << block;
        }
    }
}

TEST(Filter, ModeChangeKeepsTheOtherFiltersState)
{
    Filter f;
    f.SetSampleRate(kRate);
    f.SetTargets(500.0f, 0.2f, Filter::kLP);
    const std::vector<float> noise = Noise(4000, 0.5f, 3);
    Process(f, noise, noise);
    const F4 s1 = f.svfState.s1, s2 = f.svfState.s2;
    f.SetTargets(500.0f, 0.2f, Filter::kLP24);
    Process(f, noise, noise);
    EXPECT_EQ(f.svfState.s1[0], s1[0]);
    EXPECT_EQ(f.svfState.s2[1], s2[1]);
    EXPECT_NE(f.ladderState.s4[0], 0.0f);
}

TEST(Filter, KernelsAllocateNothing)
{
    Filter f;
    f.SetSampleRate(kRate);
    const std::vector<float> noise = Noise(4096, 0.5f, 5);
    std::vector<float> out(4096);
    Testing::AllocationGuard guard;
    for (Strova::u32 mode = 0; mode < 8; ++mode)
    {
        f.SetTargets(200.0f + 300.0f * mode, 0.1f * mode, mode);
        for (Strova::u32 i = 0; i + 100 < 4096; i += 100)
            f.Process(97, &noise[i], &noise[i], &out[i], &out[i]);
    }
    EXPECT_EQ(guard.GetCount(), 0u);
}
// The state limiter against its definition, one lane at a time: the clamp to +-2 limit, then
// v (1 - |v| / (4 limit)), bit for bit, out to infinities and NaN (which clamps to -2 limit).
TEST(Filter, StateLimiterKeepsItsDefinitionBitForBit)
{
    const DSP::SVF<F4>::Parameters p;
    const DSP::SVF<F4>::Limiter sat(p);
    const float top = 2.0f * p.limit[0], quarterRcp = sat.quarterRcp[0];
    const float inf = INFINITY, nan = NAN, tiny = 1e-41f;
    const float cases[] = {0.0f, -0.0f, tiny, -tiny, 1e-3f, -0.5f, 249.9f, -250.0f, 499.99f, top, -top,
                           500.01f, -731.0f, 3e38f, inf, -inf, nan, -nan};
    for (const float v : cases)
    {
        const float clamped = std::isnan(v) ? -top : std::fmin(std::fmax(v, -top), top);
        const float expected = clamped * (1.0f - std::fabs(clamped) * quarterRcp);
        EXPECT_EQ(std::bit_cast<Strova::u32>(sat(F4(v))[0]), std::bit_cast<Strova::u32>(expected)) << v;
    }
}
} // namespace
