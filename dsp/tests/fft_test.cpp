/*
 * Runs the complex FFT and the windowed polar analysis once per kernel width and compares them
 * with numpy or with closed-form values, then checks the four-lane math functions against the C
 * library. The fixture limits the kernel width before the test body runs, so a plan built in the
 * body is set up under that limit. Numpy comparisons go through raw float files in a temporary
 * folder: inputs and script are written, the tool runs once, and its output is read back. Phases
 * are in turns, with 0.5 standing for angle zero.
 */
#include "dsp/fft.h"
#include "dsp/simd_dispatch.h"
#include "dsp/vector_math.h"
#include "tools.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using DSP::FFT::Complex;

// Phases are turns: 0 and 1 are the same direction.
float TurnDistance(float a, float b)
{
    // 0.999 and 0.001 differ by 0.998 directly but by 0.002 around the circle, and the shorter way
    // counts. The inputs must lie within one turn of each other, or 1 - d goes negative.
    float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}

// Frames from the standard allocator's arrays are 16-byte aligned, as the callers' are.
struct Frame
{
    explicit Frame(Strova::u32 n) : pairs(n) {}
    Complex* Get() { return pairs.GetData(); }
    // The same storage seen as interleaved re, im values: bin k sits at 2k and 2k + 1.
    float* Floats() { return reinterpret_cast<float*>(pairs.GetData()); }
    Strova::Array<Complex> pairs;
};

// Every kernel set up to the widest the processor has.
class FftPaths : public testing::TestWithParam<DSP::Simd::Width>
{
protected:
    void SetUp() override { DSP::Simd::SetWidest(GetParam()); }
    // The limit outlives the test that set it, so it is raised again for whatever runs next.
    void TearDown() override { DSP::Simd::SetWidest(DSP::Simd::kAvx512); }
};

TEST_P(FftPaths, MatchesNumpyInBothDirections)
{
    // Besides powers of two there are 16 times 3, 5 and 11 and 1024 times 3, so odd factors are
    // covered too.
    const std::vector<Strova::u32> sizes = {16, 48, 64, 80, 176, 256, 512, 1024, 2048, 3072, 4096, 16384};
    Testing::TempFolder dir;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::string script = "import numpy as np\n";
    std::vector<std::vector<float>> inputs;
    for (std::size_t c = 0; c < sizes.size(); ++c)
    {
        std::vector<float> input(2 * sizes[c]);
        for (float& v : input)
            v = value(random);
        Testing::WriteWholeFile(dir / ("in" + std::to_string(c)), input.data(), input.size() * 4);
        inputs.push_back(input);
        std::string in = dir / ("in" + std::to_string(c));
        // Widening to float64 before the complex128 view keeps one pair per value; viewing the
        // float32 data directly would fuse two pairs into one number. Numpy then works in double
        // precision.
        script += "x = np.fromfile('" + in + "', dtype=np.float32).astype(np.float64).view(np.complex128)\n";
        script += "np.fft.fft(x).astype(np.complex64).tofile('" + in + ".fwd')\n";
        // Numpy's inverse divides by N; multiplying that back matches kBackward, which leaves its
        // result unscaled.
        script += "(np.fft.ifft(x) * len(x)).astype(np.complex64).tofile('" + in + ".bwd')\n";
    }
    Testing::WriteWholeFile(dir / "fft.py", script.data(), script.size());
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    ASSERT_EQ(Testing::RunTool(std::string(Testing::kPython) + " " + (dir / "fft.py")), 0);

    for (std::size_t c = 0; c < sizes.size(); ++c)
    {
        const Strova::u32 n = sizes[c];
        DSP::FFT::Plan plan(n);
        for (int direction = 0; direction < 2; ++direction)
        {
            std::vector<float> expected =
                DspTest::ReadFloats(dir / ("in" + std::to_string(c) + (direction ? ".bwd" : ".fwd")));
            // The loop below indexes 2n values, so a short file has to stop the test here.
            ASSERT_EQ(expected.size(), 2u * n);
            Frame frame(n);
            // Process overwrites the frame, so each direction starts from a fresh copy of the
            // input.
            std::copy(inputs[c].begin(), inputs[c].end(), frame.Floats());
            DSP::FFT::Process(plan, frame.Get(), direction ? DSP::FFT::kBackward : DSP::FFT::kForward);
            double peak = 0, error = 0;
            for (Strova::u32 k = 0; k < n; ++k)
            {
                double re = expected[2 * k], im = expected[2 * k + 1];
                peak = std::max(peak, std::hypot(re, im));
                error =
                    std::max(error, std::hypot(frame.Floats()[2 * k] - re, frame.Floats()[2 * k + 1] - im));
            }
            // The error is judged against the largest bin, since a bin's own magnitude may be
            // close to zero.
            EXPECT_LE(error, 1e-5 * peak) << "N = " << n << ", direction " << direction;
        }
    }
}

TEST_P(FftPaths, ForwardThenBackwardScalesByN)
{
    for (Strova::u32 n : {16u, 2048u, 4096u})
    {
        DSP::FFT::Plan plan(n);
        Frame frame(n), scratch(n);
        std::vector<float> input(2 * n);
        for (Strova::u32 i = 0; i < 2 * n; ++i)
            input[i] = std::sin(0.37f * i) + 0.25f;
        std::copy(input.begin(), input.end(), frame.Floats());
        DSP::FFT::Process(plan, frame.Get(), DSP::FFT::kForward);
        // The forward call leaves out the scratch buffer and this one supplies it, so both ways of
        // calling are covered.
        DSP::FFT::Process(plan, frame.Get(), DSP::FFT::kBackward, scratch.Get());
        // For N = 16 the first value, 0.25, must come back as 4, within 0.0032.
        for (Strova::u32 i = 0; i < 2 * n; ++i)
            ASSERT_NEAR(frame.Floats()[i], input[i] * n, 2e-4 * n) << "N = " << n << ", value " << i;
    }
}

// The width asked for is the width used, where the processor has it.
TEST_P(FftPaths, KernelsOfTheWidthAskedFor)
{
    const Strova::u32 lanes = DSP::Simd::UseAvx512() ? 16 : DSP::Simd::UseAvx2() ? 8 : 4;
    // At the widest setting the three sizes expect 16, 8 and 4 lanes: 64 stops at 8, and 48 stays
    // at 4 whatever the limit.
    EXPECT_EQ(DSP::FFT::Plan(4096).GetSetup().GetLanes(), lanes);
    EXPECT_EQ(DSP::FFT::Plan(64).GetSetup().GetLanes(), std::min(lanes, 8u));
    EXPECT_EQ(DSP::FFT::Plan(48).GetSetup().GetLanes(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FftPaths,
                         testing::Values(DSP::Simd::kSse2, DSP::Simd::kAvx2, DSP::Simd::kAvx512));

// One analysis from time frame to polar spectrum. The plan is declared first because both windows
// are built from it. Run overwrites out with a magnitude and phase pair per bin, so the accessors
// mean something only after it. The silence test relies on the frame starting at zero.
struct Analysis
{
    static constexpr Strova::u32 kN = 2048;
    DSP::FFT::Plan plan{kN};
    DSP::FFT::Window hann{plan, true};
    DSP::FFT::Window rectangular{plan, false};
    Strova::Array<float> frame = Strova::Array<float>(kN);
    Frame out{kN};

    float Magnitude(Strova::u32 k) { return Strova::Get<0>(out.pairs[k]); }
    float Phase(Strova::u32 k) { return Strova::Get<1>(out.pairs[k]); }
    void Run(const DSP::FFT::Window& window)
    {
        DSP::FFT::TimeToFrequency(plan, window, frame.GetData(), out.Get());
    }
};

// The polar conversion on both paths too.
class FftAnalysis : public FftPaths
{
};
// Googletest treats the derived fixture as a suite of its own, so the parameters given to FftPaths
// do not reach it.
INSTANTIATE_TEST_SUITE_P(Kernels, FftAnalysis,
                         testing::Values(DSP::Simd::kSse2, DSP::Simd::kAvx2, DSP::Simd::kAvx512));

TEST_P(FftAnalysis, HannWindowIsPeriodic)
{
    Analysis a;
    // Periodic means the cosine is divided by N, not N - 1: the peak falls exactly on N / 2 and
    // w[N - 1] mirrors w[1]. A symmetric window would end in a second zero.
    const float* w = a.hann.GetCoefficients();
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[Analysis::kN / 2], 1.0f);
    EXPECT_EQ(w[Analysis::kN - 1], w[1]);
    EXPECT_GT(w[1], 0.0f);
    EXPECT_EQ(a.hann.GetRealPartCoefficients()[2 * 5 + 1], 1.0f);
    EXPECT_EQ(a.hann.GetPackedCoefficients()[2 * 5 + 1], 0.0f);
    EXPECT_EQ(a.rectangular.GetCoefficients()[7], 1.0f);
}

TEST_P(FftAnalysis, SilenceGivesZeroMagnitudeAndMidPhase)
{
    Analysis a;
    a.Run(a.hann);
    for (Strova::u32 k = 0; k < Analysis::kN; ++k)
    {
        ASSERT_EQ(a.Magnitude(k), 0.0f);
        // The angle of an empty bin is taken as 0, and 0 turns shifted by 0.5 gives mid-scale.
        ASSERT_EQ(a.Phase(k), 0.5f);
    }
}

TEST_P(FftAnalysis, ConstantFrame)
{
    const float c = 0.5f;
    const float n = Analysis::kN;
    Analysis a;
    for (float& v : a.frame)
        v = c;
    a.Run(a.hann);
    // The Hann coefficients sum to N / 2 and magnitudes are doubled, so bin 0 reads 2 * 0.5 * 1024
    // = 1024.
    EXPECT_NEAR(a.Magnitude(0), c * n, 1e-3);
    EXPECT_FLOAT_EQ(a.Phase(0), 0.5f);
    // The window's cosine term puts minus half of bin 0 on each neighbour: magnitude 512, the sign
    // showing as a half turn.
    for (Strova::u32 k : {1u, Analysis::kN - 1})
    {
        EXPECT_NEAR(a.Magnitude(k), c * n / 2, 1e-3);
        EXPECT_LT(TurnDistance(a.Phase(k), 1.0f), 1e-6);
    }
    for (Strova::u32 k = 2; k < Analysis::kN - 1; ++k)
        ASSERT_NEAR(a.Magnitude(k), 0.0f, 1e-3) << k;

    a.Run(a.rectangular);
    // The rectangular window sums to N, twice the Hann sum, so the same constant now reads 2048.
    EXPECT_NEAR(a.Magnitude(0), 2 * c * n, 1e-3);
    EXPECT_FLOAT_EQ(a.Phase(0), 0.5f);
    for (Strova::u32 k = 1; k < Analysis::kN; ++k)
        ASSERT_NEAR(a.Magnitude(k), 0.0f, 1e-3) << k;
}

TEST_P(FftAnalysis, CosineOnABin)
{
    const float amplitude = 0.75f;
    const Strova::u32 n = Analysis::kN;
    // Staying two bins away from 0 and N / 2 keeps the side bins of k from landing on those of its
    // mirror image N - k, where the two would add.
    for (Strova::u32 k : {2u, 100u, n / 2 - 2})
    {
        Analysis a;
        for (Strova::u32 i = 0; i < n; ++i)
            a.frame[i] = amplitude * static_cast<float>(std::cos(2.0 * M_PI * k * i / n));
        a.Run(a.hann);
        for (Strova::u32 bin : {k, n - k})
        {
            // The cosine splits evenly between k and N - k; windowed and doubled, each reads 0.75
            // * 2048 / 2 = 768, with 384 of opposite sign on either side.
            EXPECT_NEAR(a.Magnitude(bin), amplitude * n / 2, 2e-3) << bin;
            EXPECT_NEAR(a.Phase(bin), 0.5f, 1e-5) << bin;
        }
        for (Strova::u32 bin : {k - 1, k + 1, n - k - 1, n - k + 1})
        {
            EXPECT_NEAR(a.Magnitude(bin), amplitude * n / 4, 2e-3) << bin;
            // A half turn reads as 1.0, or just past it when rounding leaves im below zero.
            EXPECT_LT(TurnDistance(a.Phase(bin), 1.0f), 1e-5) << bin;
        }
    }
}

TEST_P(FftAnalysis, MatchesNumpyMagnitudeAndPhase)
{
    Analysis a;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (float& v : a.frame)
        v = noise(random);
    Testing::TempFolder dir;
    Testing::WriteWholeFile(dir / "frame", a.frame.GetData(), 4 * Analysis::kN);
    // The script follows the conventions of the analysis: a periodic Hann window, doubled
    // magnitude, and the angle in turns shifted by 0.5.
    std::string script =
        "import numpy as np\nx = np.fromfile('" + (dir / "frame") +
        "', dtype=np.float32).astype(np.float64)\n"
        "w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(len(x)) / len(x))\n"
        "X = np.fft.fft(x * w)\n"
        "np.stack([2 * np.abs(X), np.angle(X) / (2 * np.pi) + 0.5], 1).astype(np.float32).tofile('" +
        (dir / "out") + "')\n";
    Testing::WriteWholeFile(dir / "a.py", script.data(), script.size());
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    ASSERT_EQ(Testing::RunTool(std::string(Testing::kPython) + " " + (dir / "a.py")), 0);
    std::vector<float> expected = DspTest::ReadFloats(dir / "out");
    ASSERT_EQ(expected.size(), 2u * Analysis::kN);
    a.Run(a.hann);
    float peak = 0;
    for (Strova::u32 k = 0; k < Analysis::kN; ++k)
        peak = std::max(peak, expected[2 * k]);
    for (Strova::u32 k = 0; k < Analysis::kN; ++k)
    {
        ASSERT_NEAR(a.Magnitude(k), expected[2 * k], 1e-5 * peak) << k;
        // Phase is only meaningful where there is energy.
        if (expected[2 * k] > 1e-3 * peak)
        {
            ASSERT_LT(TurnDistance(a.Phase(k), expected[2 * k + 1]), 1e-5) << k;
        }
    }
}

TEST(VectorMath, MatchesTheLibraryFunctions)
{
    alignas(16) float in[4], s[4], c[4];
    double worstSin = 0, worstCos = 0, worstAtan = 0, worstRcp = 0, worstRsqrt = 0;
    // The sweep covers about -12.4 to 12.4 radians, nearly two turns each way, so the range
    // reduction is exercised and not just the central period.
    for (int i = -4000; i < 4000; i += 4)
    {
        for (int l = 0; l < 4; ++l)
            in[l] = (i + l) * 0.0031f;
        __m128 x = _mm_load_ps(in), sv, cv;
        DSP::Vec::SinCos(x, sv, cv);
        _mm_store_ps(s, sv);
        _mm_store_ps(c, cv);
        for (int l = 0; l < 4; ++l)
        {
            worstSin = std::max(worstSin, std::fabs(s[l] - std::sin(double(in[l]))));
            worstCos = std::max(worstCos, std::fabs(c[l] - std::cos(double(in[l]))));
        }
        // The first call sweeps the right half-plane and the second the lower one. The upper left
        // quadrant is left to the 3 pi / 4 case of the next test.
        _mm_store_ps(s, DSP::Vec::Atan2(x, _mm_set1_ps(0.7f)));
        _mm_store_ps(c, DSP::Vec::Atan2(_mm_set1_ps(-0.3f), x));
        for (int l = 0; l < 4; ++l)
        {
            worstAtan = std::max(worstAtan, std::fabs(s[l] - std::atan2(double(in[l]), 0.7)));
            worstAtan = std::max(worstAtan, std::fabs(c[l] - std::atan2(-0.3, double(in[l]))));
        }
        __m128 positive = _mm_add_ps(_mm_mul_ps(x, x), _mm_set1_ps(0.01f));
        // From here in holds the positive values, so the sine and arctangent comparisons have to
        // come before this store. The added 0.01 keeps both reciprocals away from a zero argument.
        _mm_store_ps(in, positive);
        _mm_store_ps(s, DSP::Vec::Reciprocal(positive));
        _mm_store_ps(c, DSP::Vec::ReciprocalSqrt(positive));
        for (int l = 0; l < 4; ++l)
        {
            // Multiplying back by the input gives the relative error, which weighs 0.01 and 150
            // alike.
            worstRcp = std::max(worstRcp, std::fabs(s[l] * double(in[l]) - 1.0));
            worstRsqrt = std::max(worstRsqrt, std::fabs(c[l] * std::sqrt(double(in[l])) - 1.0));
        }
    }
    EXPECT_LT(worstSin, 2e-7);
    EXPECT_LT(worstCos, 2e-7);
    EXPECT_LT(worstAtan, 5e-7);
    EXPECT_LT(worstRcp, 1e-6);
    EXPECT_LT(worstRsqrt, 1e-6);
}

TEST(VectorMath, Atan2OnTheAxes)
{
    alignas(16) float out[4];
    const float pi = 3.14159265f;
    // y = 0 of either sign on the negative axis gives +pi, so phases stay in (0, 1].
    _mm_store_ps(
        out, DSP::Vec::Atan2(_mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f), _mm_setr_ps(1.0f, 1.0f, -1.0f, -1.0f)));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], pi);
    EXPECT_FLOAT_EQ(out[3], pi);
    // The vertical axis gives a quarter turn of either sign, and 0 over 0 gives 0, which the mid
    // phase of silence rests on.
    _mm_store_ps(out,
                 DSP::Vec::Atan2(_mm_setr_ps(2.0f, -2.0f, 0.0f, 1.0f), _mm_setr_ps(0.0f, 0.0f, 0.0f, -1.0f)));
    EXPECT_FLOAT_EQ(out[0], pi / 2);
    EXPECT_FLOAT_EQ(out[1], -pi / 2);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 3 * pi / 4);
}
} // namespace
