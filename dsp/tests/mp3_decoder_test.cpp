/*
 * Checks the MP3 decoder stage by stage, then as a whole. The stage tests feed a single function
 * noise or simple spectra and compare the result with values worked out from formulas in the test
 * itself. The decoder tests build frames by hand with Stream, pass them through an Iterator into
 * ProcessFrame, and look at sample counts, energy or exact equality. Order matters there: a
 * decoder carries main data from one frame to the next, so what a frame yields can depend on the
 * frames before it.
 */
#include "dsp/mp3_decoder.h"
#include "dsp/mp3_tables.h"
#include "dsp/simd_dispatch.h"
#include "dsp/tests/mp3_support.h"
#include "testing/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace OpenMP3;
using Bytes = std::vector<unsigned char>;
const double kPi = 3.14159265358979323846;

std::vector<float> Noise(std::size_t n, unsigned int seed, float scale = 1.0f)
{
    return Testing::Noise(n, scale, seed);
}

// The standard's IMDCT and windows, straight from their formulas.
std::vector<double> ReferenceIMDCT(const float* in, unsigned int type)
{
    // Starts at zero because the short windows add into it; for type 2 the first and last six
    // values are never written and must come out as 0.
    std::vector<double> out(36, 0.0);
    auto window = [&](int i)
    {
        double normal = std::sin(kPi / 36 * (i + 0.5));
        switch (type)
        {
        // A long rise, a flat top, then a short fall and zeros. At i = 24 the sine's argument is
        // 6.5 * 15 = 97.5 degrees, just past the peak; at i = 29 it is 172.5 degrees, close to
        // zero.
        case 1:
            return i < 18 ? normal : i < 24 ? 1.0 : i < 30 ? std::sin(kPi / 12 * (i - 18 + 0.5)) : 0.0;
        // The mirror image of type 1: zeros, a short rise from i = 6, a flat top, then the second
        // half of the long sine.
        case 3:
            return i < 6 ? 0.0 : i < 12 ? std::sin(kPi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : normal;
        default:
            return normal;
        }
    };
    if (type != 2)
    {
        for (int i = 0; i < 36; ++i)
        {
            double sum = 0;
            for (int k = 0; k < 18; ++k)
                sum += in[k] * std::cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
            out[i] = sum * window(i);
        }
        return out;
    }
    // Three 12-point transforms, each reading every third line: window w takes lines w, w + 3, w +
    // 6 and so on. Their outputs start at 6, 12 and 18, so the last one ends at 29.
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 12; ++i)
        {
            double sum = 0;
            for (int k = 0; k < 6; ++k)
                sum += in[3 * k + w] * std::cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1));
            // Neighbouring windows overlap by six values, hence the addition: out[12] receives
            // value 6 of window 0 and value 0 of window 1.
            out[6 + 6 * w + i] += sum * std::sin(kPi / 12 * (i + 0.5));
        }
    return out;
}

TEST(Mp3Stages, IMDCTOfEveryBlockType)
{
    std::vector<float> in = Noise(18, 1);
    for (unsigned int type = 0; type < 4; ++type)
    {
        float out[36];
        IMDCT_Win(in.data(), type, out);
        std::vector<double> expected = ReferenceIMDCT(in.data(), type);
        for (int i = 0; i < 36; ++i)
            EXPECT_NEAR(out[i], expected[i], 2e-5) << "type " << type << " i " << i;
    }
}

TEST(Mp3Stages, HybridSynthesisOverlapsAndInverts)
{
    // The last two cases set the mixed flag on long block types: the two lowest subbands must then
    // use the normal window there as well, not only with short blocks.
    struct Case
    {
        unsigned int wsf, type, mixed;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {1, 3, 0}, {1, 2, 0}, {1, 2, 1}, {1, 1, 1}, {1, 3, 1}};
    for (const Case& c : cases)
    {
        GranuleInfo info{};
        info.window_switching_flag = static_cast<unsigned char>(c.wsf);
        info.block_type = static_cast<unsigned char>(c.type);
        info.mixed_block_flag = static_cast<unsigned char>(c.mixed);
        std::vector<float> spectrum = Noise(576, 2 + c.type);
        // With no lines in subbands 20 to 23, the samples there must still be the previous
        // overlap, and the new overlap must become zero. A shortcut for empty subbands that
        // skipped either step would fail here.
        std::fill(spectrum.begin() + 18 * 20, spectrum.begin() + 18 * 24, 0.0f); // a silent group of subbands
        std::vector<float> previous = Noise(18 * 32, 9);
        // Rows are time slots and columns are subbands, the same layout as the flat noise, so
        // previous[32 * i + sb] below is the old overlap[i][sb].
        float overlap[18][32];
        std::memcpy(overlap, previous.data(), sizeof overlap);
        float samples[576];
        HybridSynthesis(info, spectrum.data(), overlap, samples);
        for (unsigned int sb = 0; sb < 32; ++sb)
        {
            unsigned int type = c.wsf ? c.type : 0;
            if (c.mixed && sb < 2) type = 0;
            std::vector<double> out = ReferenceIMDCT(spectrum.data() + 18 * sb, type);
            for (int i = 0; i < 18; ++i)
            {
                // The first 18 windowed values join the half saved from the previous granule; the
                // last 18 are what the call must leave in overlap for the next one.
                double expected = out[i] + previous[32 * i + sb];
                // Odd time samples of odd subbands change sign. This applies to the finished sum
                // only: the saved overlap is compared without it, since a flipped overlap would go
                // wrong in the next granule.
                if ((sb & 1) && (i & 1)) expected = -expected;
                ASSERT_NEAR(samples[32 * i + sb], expected, 3e-5)
                    << "type " << c.type << " sb " << sb << " i " << i;
                ASSERT_NEAR(overlap[i][sb], out[18 + i], 3e-5);
            }
        }
    }
}

// Both window kernels, where the processor has the wide one.
class Mp3Synthesis : public testing::TestWithParam<bool>
{
protected:
    // The choice of kernel outlives a single test, so TearDown allows the wide one again;
    // otherwise tests run later in the same process would keep the setting of the last parameter.
    void SetUp() override { DSP::Simd::SetAvx2Allowed(GetParam()); }
    void TearDown() override { DSP::Simd::SetAvx2Allowed(true); }
};

TEST_P(Mp3Synthesis, SubbandSynthesisMatchesTheStandardsProcedure)
{
    std::vector<float> samples = Noise(2 * 576, 3, 0.3f);
    // The filter's history, which with offset must pass unchanged from one call to the next. The
    // reference below runs all 36 slots in one go, so the second call matches only if the first
    // left both in the right state.
    float vector[1024] = {};
    unsigned int offset = 0;
    float output[2 * 576];
    SubbandSynthesis(samples.data(), vector, offset, output);
    SubbandSynthesis(samples.data() + 576, vector, offset, output + 576);

    std::vector<double> v(1024, 0.0);
    for (int slot = 0; slot < 36; ++slot)
    {
        // Moves the history up by 64, from the top down so that no value is overwritten before it
        // has been copied.
        for (int i = 1023; i >= 64; --i)
            v[i] = v[i - 64];
        for (int i = 0; i < 64; ++i)
        {
            double sum = 0;
            for (int k = 0; k < 32; ++k)
                sum += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * samples[32 * slot + k];
            v[i] = sum;
        }
        double u[512];
        // Takes the first and last quarter of each block of 128: for i = 0, v[0..31] and
        // v[96..127]; for i = 1, v[128..159] and v[224..255].
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 32; ++j)
            {
                u[64 * i + j] = v[128 * i + j];
                u[64 * i + 32 + j] = v[128 * i + 96 + j];
            }
        for (int j = 0; j < 32; ++j)
        {
            double sum = 0;
            for (int i = 0; i < 16; ++i)
                sum += u[j + 32 * i] * kSynthDtbl[j + 32 * i];
            // The reference is clamped too, because the function under test limits its output to
            // full scale.
            ASSERT_NEAR(output[32 * slot + j], std::fmax(-1.0, std::fmin(1.0, sum)), 5e-6)
                << slot << " " << j;
        }
    }
}

TEST_P(Mp3Synthesis, SynthesisClampsToFullScale)
{
    std::vector<float> samples(576, 0.0f);
    // Only subband 0 is driven, with its sign alternating from slot to slot, so that the output
    // overshoots in both directions.
    for (int slot = 0; slot < 18; ++slot)
        samples[32 * slot] = slot % 2 ? -40.0f : 40.0f;
    float vector[1024] = {};
    unsigned int offset = 0;
    float output[576];
    SubbandSynthesis(samples.data(), vector, offset, output);
    float lowest = 0, highest = 0;
    for (float s : output)
    {
        lowest = std::fmin(lowest, s);
        highest = std::fmax(highest, s);
    }
    // Exact equality: clipped samples must land on the limits themselves, and both 1.0 and -1.0
    // are allowed values.
    EXPECT_EQ(highest, 1.0f);
    EXPECT_EQ(lowest, -1.0f);
}

INSTANTIATE_TEST_SUITE_P(Kernels, Mp3Synthesis, testing::Values(false, true));

TEST(Mp3Stages, AntialiasButterfliesByBlockType)
{
    struct Case
    {
        // Here boundaries is the number of subband borders that get butterflies: 31 between 32
        // subbands, none for pure short blocks, and for mixed short blocks just the one between
        // the two long subbands. The mixed flag on types 1 and 3 changes nothing.
        unsigned int wsf, type, mixed, boundaries;
    } cases[] = {{0, 0, 0, 31}, {1, 2, 1, 1}, {1, 2, 0, 0}, {1, 3, 0, 31}, {1, 1, 1, 31}, {1, 3, 1, 31}};
    for (const Case& c : cases)
    {
        GranuleInfo info{};
        info.window_switching_flag = static_cast<unsigned char>(c.wsf);
        info.block_type = static_cast<unsigned char>(c.type);
        info.mixed_block_flag = static_cast<unsigned char>(c.mixed);
        std::vector<float> x = Noise(576, 4), expected = x;
        for (unsigned int sb = 1; sb <= c.boundaries; ++sb)
            for (int i = 0; i < 8; ++i)
            {
                float up = x[18 * sb - 1 - i], down = x[18 * sb + i];
                expected[18 * sb - 1 - i] = up * kCS[i] - down * kCa[i];
                expected[18 * sb + i] = down * kCS[i] + up * kCa[i];
            }
        Antialias(info, x.data());
        for (int i = 0; i < 576; ++i)
            ASSERT_NEAR(x[i], expected[i], 1e-6) << "boundaries " << c.boundaries << " line " << i;
    }
}

// The spectrum holds sign x |value|^(4/3) once the Huffman data is read; requantising applies the gains.
TEST(Mp3Stages, RequantizeGainsByBand)
{
    const ScaleFactorBands& bands = kScaleFactorBandIndices[0];
    GranuleInfo info{};
    info.global_gain = 150;
    info.preflag = 1;
    info.scalefac_scale = 1;
    info.count = 576;
    unsigned char sfl[22] = {};
    unsigned char sfs[13][3] = {};
    for (int b = 0; b < 21; ++b)
        sfl[b] = static_cast<unsigned char>(b % 4);
    sfl[21] = 9; // band 21 has no scale factor of its own
    std::vector<float> x(576, 1.0f);
    // A second value in the top band shows that the sign survives and that the gain multiplies the
    // value, with no further power applied.
    x[bands.l[21] + 3] = -2.0f;
    Requantize(info, 0, sfl, sfs, x.data());
    for (int b = 0; b < 22; ++b)
    {
        int sf = b < 21 ? (b % 4) + kPreTab[b] : 0;
        // The global gain alone gives 2^(-60 / 4) = 2^-15. With scalefac_scale set, each scale
        // factor step halves that; with it clear, as in the short block part, a step is worth
        // 2^-0.5.
        double gain = std::pow(2.0, 0.25 * (150 - 210) - 1.0 * sf);
        EXPECT_NEAR(x[bands.l[b]], gain, gain * 1e-6) << b;
    }
    EXPECT_NEAR(x[bands.l[21] + 3], -2.0 * std::pow(2.0, -15.0), 1e-9);

    // Short blocks: subblock gain and scale factor per window, lines still in window order.
    GranuleInfo shortInfo{};
    shortInfo.window_switching_flag = 1;
    shortInfo.block_type = 2;
    shortInfo.global_gain = 210;
    shortInfo.subblock_gain[1] = 1;
    shortInfo.count = 576;
    sfs[4][2] = 3;
    std::vector<float> y(576, 1.0f);
    Requantize(shortInfo, 0, sfl, sfs, y.data());
    // Each window's lines of a band are still contiguous at this stage, so the three probes hit
    // windows 0, 1 and 2. Window 1 has a subblock gain of 1, worth 2^-2, and window 2 a scale
    // factor of 3, worth 2^-1.5.
    const unsigned int start = 3 * bands.s[4], width = bands.s[5] - bands.s[4];
    EXPECT_NEAR(y[start], 1.0, 1e-7);
    EXPECT_NEAR(y[start + width], std::pow(2.0, -2.0), 1e-7);
    EXPECT_NEAR(y[start + 2 * width], std::pow(2.0, -1.5), 1e-7);
}

TEST(Mp3Stages, ReorderInterleavesShortWindows)
{
    const ScaleFactorBands& bands = kScaleFactorBandIndices[1];
    for (unsigned int mixed : {0u, 1u})
    {
        GranuleInfo info{};
        info.window_switching_flag = 1;
        info.block_type = 2;
        info.mixed_block_flag = static_cast<unsigned char>(mixed);
        info.count = 100;
        std::vector<float> x(576);
        // Each decoded line holds its own index, so a misplaced value tells where it came from.
        for (int i = 0; i < 576; ++i)
            x[i] = i < 100 ? float(i) : 0.0f;
        std::vector<float> before = x;
        Reorder(info, 1, x.data());
        // In a mixed block the short bands begin at band 3, and the long lines below it must not
        // move. Without mixing, the loop below has nothing to check.
        unsigned int first = mixed ? 3 : 0;
        for (unsigned int i = 0; i < 3u * bands.s[first]; ++i)
            EXPECT_EQ(x[i], before[i]);
        for (unsigned int sfb = first; sfb < 13 && 3u * bands.s[sfb] < 100; ++sfb)
        {
            unsigned int start = 3 * bands.s[sfb], width = bands.s[sfb + 1] - bands.s[sfb];
            for (unsigned int w = 0; w < 3; ++w)
                for (unsigned int j = 0; j < width; ++j)
                    ASSERT_EQ(x[start + 3 * j + w], before[start + w * width + j]) << sfb;
            // Lines may now be nonzero up to the end of the band that held the last decoded one.
            if (start + 3 * width > 99)
            {
                EXPECT_EQ(info.limit, start + 3 * width);
            }
        }
    }
}

// Left line i holds 1 + i, so each line can be recognised; the right channel holds 0.5 up to
// rightCount and zeros after it. That count sets where intensity stereo may begin.
struct StereoFixture
{
    std::unique_ptr<FrameData> data = std::make_unique<FrameData>();
    StereoFixture(unsigned int rightCount)
    {
        // Clears everything first, so the block flags select long blocks and the scale factors are
        // 0 until a test sets them. It has to precede the writes below.
        std::memset(data.get(), 0, sizeof(FrameData));
        for (int i = 0; i < 576; ++i)
            data->spectrum[0][0][i] = 1.0f + i;
        for (unsigned int i = 0; i < rightCount; ++i)
            data->spectrum[0][1][i] = 0.5f;
        data->granule[0][0].count = data->granule[0][0].limit = 576;
        data->granule[0][1].count = data->granule[0][1].limit = rightCount;
    }
    float L(int i) const { return data->spectrum[0][0][i]; }
    float R(int i) const { return data->spectrum[0][1][i]; }
};

TEST(Mp3Stages, MidSideStereo)
{
    StereoFixture f(576);
    // The 2 selects mid-side alone; the tests below pass 1 for intensity alone and 3 for both.
    Stereo(*f.data, 0, 2, 0);
    const float k = 0.70710678f;
    for (int i : {0, 100, 575})
    {
        EXPECT_NEAR(f.L(i), (1.0f + i + 0.5f) * k, 1e-4);
        EXPECT_NEAR(f.R(i), (1.0f + i - 0.5f) * k, 1e-4);
    }
}

TEST(Mp3Stages, IntensityStereoByPosition)
{
    const ScaleFactorBands& bands = kScaleFactorBandIndices[0];
    // The right channel ends inside band 9, so bands 10 to 20 carry intensity positions.
    StereoFixture f(bands.l[9] + 2);
    // Intensity positions travel in the right channel's scale factors, since the right channel has
    // no lines of its own there.
    unsigned char* positions = f.data->scalefac_l[0][1];
    for (int b = 0; b < 21; ++b)
        positions[b] = static_cast<unsigned char>(b % 8);
    Stereo(*f.data, 0, 1, 0);
    for (int b = 10; b < 21; ++b)
    {
        int i = bands.l[b];
        float v = 1.0f + i;
        // Bands 10 to 20 give positions 2 to 7 and then 0 to 4, so every position from 0 to 7
        // occurs.
        int pos = b % 8;
        // Position 7 means no intensity for this band, and with mid-side off the coded values stay
        // as they are.
        if (pos == 7)
        {
            EXPECT_EQ(f.L(i), v) << b;
            EXPECT_EQ(f.R(i), 0.0f) << b;
            continue;
        }
        // Position 3 gives tan(45 degrees) = 1, an even split, and position 0 sends everything
        // right. Position 6 would be infinity divided by infinity, so its result is set directly.
        double ratio = pos == 6 ? INFINITY : std::tan(pos * kPi / 12);
        double left = pos == 6 ? v : v * ratio / (1 + ratio), right = pos == 6 ? 0.0 : v / (1 + ratio);
        EXPECT_NEAR(f.L(i), left, 1e-3) << b;
        EXPECT_NEAR(f.R(i), right, 1e-3) << b;
    }
    // Band 9 holds right-channel lines and keeps its own.
    EXPECT_EQ(f.L(bands.l[9]), 1.0f + bands.l[9]);
    EXPECT_EQ(f.R(bands.l[9]), 0.5f);
}

// With both, mid-side applies below the intensity region only, and intensity splits the coded values.
TEST(Mp3Stages, ModeExtensionThreeKeepsMidSideBelowTheIntensityBound)
{
    const ScaleFactorBands& bands = kScaleFactorBandIndices[0];
    // The right channel ends exactly where band 12 starts, making band 12 the first intensity
    // band.
    StereoFixture f(bands.l[12]);
    std::memset(f.data->scalefac_l[0][1], 3, 21); // position 3: an even split
    Stereo(*f.data, 0, 3, 0);
    const float k = 0.70710678f;
    const int below = bands.l[12] - 1, above = bands.l[12] + 1;
    EXPECT_NEAR(f.L(below), (1.0f + below + 0.5f) * k, 1e-4);
    EXPECT_NEAR(f.R(below), (1.0f + below - 0.5f) * k, 1e-4);
    // The split halves the coded value itself. Had mid-side run over this line first, a factor of
    // 0.7071 would remain in it.
    EXPECT_NEAR(f.L(above), (1.0f + above) * 0.5f, 1e-4);
    EXPECT_NEAR(f.R(above), (1.0f + above) * 0.5f, 1e-4);
}

// Above the bound, a band with position 7 and the top band (which has no position) are mid-side.
TEST(Mp3Stages, ModeExtensionThreeDecodesBandsWithoutAPositionAsMidSide)
{
    const ScaleFactorBands& bands = kScaleFactorBandIndices[0];
    const float k = 0.70710678f;
    struct Case
    {
        bool shortBlocks;
        // In short blocks the lines are interleaved by window, so 3 * bands.s[7] is window 0 of
        // band 7, an even split, while the next line is window 1, whose position is set to 7
        // below.
        int midSide[2], split; // lines that must be mid-side, and one an even intensity split
    } cases[] = {
        {false, {bands.l[14] + 1, bands.l[21] + 1}, bands.l[13] + 1},
        {true, {3 * bands.s[7] + 1, 3 * bands.s[12] + 2}, 3 * bands.s[7]},
    };
    for (const Case& c : cases)
    {
        StereoFixture f(c.shortBlocks ? 3 * bands.s[6] : bands.l[12]);
        std::memset(f.data->scalefac_l[0][1], 3, 21);
        std::memset(f.data->scalefac_s[0][1], 3, sizeof f.data->scalefac_s[0][1]);
        f.data->scalefac_l[0][1][14] = 7;
        f.data->scalefac_s[0][1][7][1] = 7;
        if (c.shortBlocks)
            for (GranuleInfo& g : f.data->granule[0])
            {
                g.window_switching_flag = 1;
                g.block_type = 2;
            }
        Stereo(*f.data, 0, 3, 0);
        for (int i : c.midSide)
        {
            // The side value is zero up here, so mid-side gives the same result in both channels:
            // the coded value times 0.7071, against 0.5 for an even split.
            EXPECT_NEAR(f.L(i), (1.0f + i) * k, 1e-4) << "short " << c.shortBlocks << " line " << i;
            EXPECT_NEAR(f.R(i), (1.0f + i) * k, 1e-4) << "short " << c.shortBlocks << " line " << i;
        }
        EXPECT_NEAR(f.L(c.split), (1.0f + c.split) * 0.5f, 1e-4);
        EXPECT_NEAR(f.R(c.split), (1.0f + c.split) * 0.5f, 1e-4);
    }
}

TEST(Mp3Stages, IntensityStereoOfShortBlocksPerWindow)
{
    const ScaleFactorBands& bands = kScaleFactorBandIndices[0];
    // The right channel ends where band 6 begins, so band 7 lies in the intensity region and each
    // of its windows follows its own position.
    StereoFixture f(3 * bands.s[6]);
    for (GranuleInfo& g : f.data->granule[0])
    {
        g.window_switching_flag = 1;
        g.block_type = 2;
    }
    f.data->scalefac_s[0][1][7][0] = 6;
    f.data->scalefac_s[0][1][7][1] = 7;
    f.data->scalefac_s[0][1][7][2] = 0;
    Stereo(*f.data, 0, 1, 0);
    const int start = 3 * bands.s[7];
    EXPECT_EQ(f.R(start), 0.0f);                 // window 0, position 6: all left
    EXPECT_EQ(f.L(start + 1), 1.0f + start + 1); // window 1, position 7: as coded
    EXPECT_EQ(f.L(start + 2), 0.0f);             // window 2, position 0: all right
    EXPECT_EQ(f.R(start + 2), 1.0f + start + 2);
}

// Frames made by hand. Table 1 codes x, y of 0 or 1; one pair at the lowest lines is audible everywhere.
struct Stream
{
    Mp3Test::Header header;
    Mp3Test::SideInfo side;
    Mp3Test::BitWriter main;

    Stream()
    {
        for (auto& gr : side.granule)
            for (auto& g : gr)
            {
                g.global_gain = 180;
                g.table_select[0] = g.table_select[1] = g.table_select[2] = 1;
            }
    }
    // One pair (1, -1) in every granule and channel.
    void Pairs(unsigned int channels)
    {
        const int v[2] = {1, -1};
        for (unsigned int gr = 0; gr < 2; ++gr)
            for (unsigned int ch = 0; ch < channels; ++ch)
            {
                // The granule's length is measured as the bits just written, so it covers exactly
                // one code and the next granule starts right behind it.
                unsigned int before = main.GetBits();
                main.PutCode(1, v);
                side.granule[gr][ch].big_values = 1;
                side.granule[gr][ch].part2_3_length = main.GetBits() - before;
            }
    }
    Bytes Frame() const { return Mp3Test::MakeFrame(header, side, main.GetBytes()); }
};

struct Decoded
{
    unsigned int samples;
    float out[2][1152];
};

Decoded DecodeOne(Decoder& decoder, const Bytes& bytes)
{
    Library library;
    Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
    Frame frame;
    Decoded d;
    // 7 lies outside the output range of -1 to 1, so a sample that still holds it was not written;
    // Untouched relies on this.
    for (auto& ch : d.out)
        std::fill(std::begin(ch), std::end(ch), 7.0f);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(it.GetNext(frame));
    d.samples = decoder.ProcessFrame(frame, d.out);
    return d;
}

bool Untouched(const Decoded& d)
{
    for (const auto& ch : d.out)
        for (float s : ch)
            if (s != 7.0f) return false;
    return true;
}

double Energy(const float* x, std::size_t n)
{
    double e = 0;
    for (std::size_t i = 0; i < n; ++i)
        e += double(x[i]) * x[i];
    return e;
}

TEST(Mp3Decoder, MonoGivesTwoEqualChannels)
{
    Library library;
    Decoder decoder(library);
    Stream s;
    s.header.mode = 3;
    s.Pairs(1);
    Decoded d = DecodeOne(decoder, s.Frame());
    ASSERT_EQ(d.samples, 1152u);
    EXPECT_GT(Energy(d.out[0], 1152), 0.0);
    EXPECT_EQ(std::memcmp(d.out[0], d.out[1], sizeof d.out[0]), 0);
}

TEST(Mp3Decoder, FailedFramesLeaveTheOutputAlone)
{
    Library library;
    auto decoder = std::make_unique<Decoder>(library);
    Stream bad;
    bad.Pairs(2);
    // 289 pairs are 578 lines, two more than a granule holds. Only granule 1 is bad, yet granule 0
    // must not reach the output either.
    bad.side.granule[1][0].big_values = 289;
    Decoded d = DecodeOne(*decoder, bad.Frame());
    EXPECT_EQ(d.samples, 0u);
    EXPECT_TRUE(Untouched(d));

    // Data referred back to that this decoder never saw: nothing now, the next frames decode.
    Stream first;
    first.side.main_data_begin = 100;
    first.main.Put(0, 8 * 200);
    // Drops what the bad frame left behind, so that the 100 bytes referred to really are absent.
    decoder->Reset();
    d = DecodeOne(*decoder, first.Frame());
    EXPECT_EQ(d.samples, 0u);
    EXPECT_TRUE(Untouched(d));
    Stream next;
    // The same reference now succeeds, because the failed frame's main data was kept all the same.
    next.side.main_data_begin = 100;
    d = DecodeOne(*decoder, next.Frame());
    EXPECT_EQ(d.samples, 1152u);
}

TEST(Mp3Decoder, EmptyGranuleIsSilentInItsChannel)
{
    Library library;
    Decoder decoder(library);
    Stream s;
    s.Pairs(2);
    // big_values stays 1, so it is the zero length alone that must silence the channel.
    s.side.granule[0][1].part2_3_length = 0;
    s.side.granule[1][1].part2_3_length = 0;
    // The right channel's codes stay in the stream; every code is the same pair, so the left channel's
    // granule 1 still reads one.
    Decoded d = DecodeOne(decoder, s.Frame());
    ASSERT_EQ(d.samples, 1152u);
    EXPECT_GT(Energy(d.out[0], 1152), 0.0);
    EXPECT_EQ(Energy(d.out[1], 1152), 0.0);
}

TEST(Mp3Decoder, DamagedSideInformationStaysInBounds)
{
    struct Case
    {
        const char* what;
        // 288 pairs fill all 576 lines and so pass the size limit, which lets the damaged fields
        // reach the Huffman reading. Region counts of 15 and 7 put the second boundary at band 15
        // + 1 + 7 + 1 = 24.
        unsigned int part2_3_length, region0, region1, big_values, table;
    } cases[] = {
        {"part2_3_length past the reservoir", 4095, 0, 0, 288, 24},
        {"region boundary past band 22", 200, 15, 7, 288, 1},
        {"big values past the granule's bits", 3, 0, 0, 288, 15},
    };
    for (const Case& c : cases)
    {
        Library library;
        Decoder decoder(library);
        Stream s;
        s.main.Put(0xA5A5A5A5, 32);
        for (auto& gr : s.side.granule)
            for (auto& g : gr)
            {
                g.part2_3_length = c.part2_3_length;
                g.region0_count = c.region0;
                g.region1_count = c.region1;
                g.big_values = c.big_values;
                g.table_select[0] = g.table_select[1] = g.table_select[2] = c.table;
                g.scalefac_compress = 15;
            }
        Bytes frame = s.Frame();
        // The header and side information take bytes 0 to 35 and the word put above takes 36 to
        // 39; the rest becomes a fixed pattern, the same on every run.
        for (std::size_t i = 40; i < frame.size(); ++i)
            frame[i] = static_cast<unsigned char>(i * 37);
        // Repeats on one decoder, so that later rounds also run on the state the damaged frame
        // left.
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            Decoded d = DecodeOne(decoder, frame);
            EXPECT_EQ(d.samples, 1152u) << c.what;
            for (const auto& ch : d.out)
                for (float x : ch)
                    ASSERT_TRUE(x >= -1.0f && x <= 1.0f) << c.what;
            if (c.part2_3_length == 4095)
            {
                EXPECT_EQ(Energy(d.out[0], 1152) + Energy(d.out[1], 1152), 0.0) << c.what;
            }
        }
    }
}

// Mixed blocks read long bands 0 to 7 and short bands 3 to 5 with slen1, 6 to 11 with slen2: with
// scale factors of 0 written in full, the audio equals that of a frame without them.
TEST(Mp3Decoder, MixedBlockScaleFactorsTakeTheirBits)
{
    auto frame = [](bool withScaleFactors)
    {
        Stream s;
        const int v[2] = {1, 1};
        for (unsigned int gr = 0; gr < 2; ++gr)
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                Mp3Test::SideGranule& g = s.side.granule[gr][ch];
                g.window_switching_flag = 1;
                g.block_type = 2;
                g.mixed_block_flag = 1;
                g.big_values = 1;
                unsigned int before = s.main.GetBits();
                if (withScaleFactors)
                {
                    g.scalefac_compress = 15; // slen1 4, slen2 3
                    // 32 + 36 + 54 = 122 bits. If the decoder took any other number, it would
                    // start reading the code at the wrong bit.
                    s.main.Put(0, 8 * 4 + 9 * 4 + 18 * 3);
                }
                s.main.PutCode(1, v);
                g.part2_3_length = s.main.GetBits() - before;
            }
        return s.Frame();
    };
    Library library;
    // Two decoders, so that both frames start from the same empty state and can be compared byte
    // for byte.
    Decoder a(library), b(library);
    Decoded with = DecodeOne(a, frame(true)), without = DecodeOne(b, frame(false));
    ASSERT_EQ(with.samples, 1152u);
    EXPECT_GT(Energy(with.out[0], 1152), 0.0);
    EXPECT_EQ(std::memcmp(with.out, without.out, sizeof with.out), 0);
}

// The information frame yields no samples, but its main data feeds the reservoir: the next frame's
// codes may lie in it.
TEST(Mp3Decoder, InformationFrameDecodesButYieldsNothing)
{
    Stream codes;
    codes.Pairs(2);
    const Bytes pairs = codes.main.GetBytes();
    Stream s;
    // What remains of the frame after the 4-byte header and 32 bytes of side information.
    const std::size_t mainBytes = s.Frame().size() - 4 - 32;
    Bytes main(mainBytes, 0);
    std::memcpy(main.data(), "Xing", 4);
    // The codes sit at the very end, so looking back pairs.size() bytes from the next frame's main
    // data lands on their first byte.
    std::copy(pairs.begin(), pairs.end(), main.end() - static_cast<std::ptrdiff_t>(pairs.size()));
    Bytes bytes = Mp3Test::MakeFrame(s.header, {}, main);
    Stream next;
    // The second frame carries the lengths and counts of the codes but no codes itself: it can
    // only sound if the reservoir supplies them.
    next.side = codes.side;
    next.side.main_data_begin = static_cast<unsigned int>(pairs.size());
    Bytes second = next.Frame();
    bytes.insert(bytes.end(), second.begin(), second.end());

    Library library;
    Decoder decoder(library);
    Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
    Frame frame;
    Decoded d;
    ASSERT_TRUE(it.GetNext(frame));
    EXPECT_EQ(decoder.ProcessFrame(frame, d.out), 0u);
    ASSERT_TRUE(it.GetNext(frame));
    ASSERT_EQ(decoder.ProcessFrame(frame, d.out), 1152u);
    EXPECT_GT(Energy(d.out[0], 1152), 0.0);
    EXPECT_GT(Energy(d.out[1], 1152), 0.0);
}
} // namespace
