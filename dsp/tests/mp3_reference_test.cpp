// Our decoder against ffmpeg and mpg123 on streams that lame makes at test time from sox signals.
#include "dsp/mp3_decoder.h"
#include "dsp/mp3_iterator.h"
#include "dsp/tests/mp3_support.h"
#include "dsp/tests/tools.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// ISO/IEC 11172-4 accuracy limits, of full scale.
constexpr double kMaxRms = 8.8e-6;
// Both limits apply to float samples whose full scale is 1.0. This one is about 2^-14, or two
// steps of a 16-bit sample (2 / 32768 = 6.1e-5).
constexpr double kMaxError = 6.1e-5;

// One generated stream: sox makes the signal, lame encodes it with the given switches, and the
// last two fields say which coding tools the stream must be shown to use, so that a case cannot
// pass without exercising them.
struct Case
{
    const char* name;
    const char* signal; // sox arguments after the output file
    unsigned int rate;
    const char* lame;
    // The references write this many channels, while our decoded output is interleaved as two even
    // for a mono stream.
    unsigned int channels; // of the stream
    enum
    {
        kAny,
        kShortBlocks,
        kLongOnly
    } blocks;
    bool midSide; // joint stereo that must use mid-side in some frames
};

// Channels that share most of their signal make lame's joint stereo choose mid-side.
#define SHARED " remix 1,2v0.3 1v0.9"

// The names become test name suffixes, so each must be unique and hold only letters, digits and
// underscores.
const Case kCases[] = {
    {"Sweep44k128Joint", "synth 2 sine 20-20000 sine 300-9000 gain -6" SHARED, 44100, "-b 128 -m j", 2,
     Case::kAny, true},
    {"Noise48k320Stereo", "synth 2 whitenoise pinknoise gain -8", 48000, "-b 320 -m s", 2, Case::kAny, false},
    {"Noise32k32Mono", "synth 2 pinknoise gain -6", 32000, "-b 32 -m m", 1, Case::kAny, false},
    {"Noise44k32Joint", "synth 2 whitenoise brownnoise gain -8" SHARED, 44100, "-b 32 -m j", 2, Case::kAny,
     true},
    {"Clicks32k128Dual", "synth 2 square 4 0 0 1 sine 440 gain -10", 32000, "-b 128 -m d", 2, Case::kAny,
     false},
    {"Silence44k128", "trim 0 2", 44100, "-b 128", 2, Case::kAny, false},
    {"Mono48k64", "synth 2 sine 50-12000 gain -6", 48000, "-b 64 -m m", 1, Case::kAny, false},
    // This lame ignores its developer switches --allshort and --noshort; clicks bring short blocks,
    // tones faded in and out keep to long ones, and the stream is checked for which it holds.
    {"AllShort48k128Joint", "synth 2 square 30 0 0 2 whitenoise gain -12" SHARED, 48000,
     "-b 128 -m j --allshort", 2, Case::kShortBlocks, true},
    {"NoShort44k128Joint", "synth 2 sine 220 sine 330 gain -12 fade h 0.5 0 0.5", 44100,
     "-b 128 -m j --noshort", 2, Case::kLongOnly, false},
    {"VbrV0Joint44k", "synth 2 whitenoise sine 20-16000 gain -8" SHARED, 44100, "-V 0", 2, Case::kAny, true},
    {"VbrV9Joint48k", "synth 2 pinknoise sine 1000 gain -8" SHARED, 48000, "-V 9", 2, Case::kAny, true},
};
#undef SHARED

struct Comparison
{
    // Reference frame i is matched with our frame i + offset.
    long offset = 0;
    std::size_t overlap = 0;
    double rms = 0, max = 0;
};

// Reference frames start later than ours by the encoder delay (a reference drops it when the stream
// says how long it is); the offset is the one that fits best, searched over a stretch with signal.
Comparison Compare(const std::vector<float>& ours, const std::vector<float>& reference, unsigned int channels)
{
    // The divisors differ because ours is interleaved stereo throughout, while the reference has
    // only the channels of the stream.
    const std::size_t frames = reference.size() / channels, ourFrames = ours.size() / 2;
    auto at = [&](std::size_t frame, unsigned int ch) { return ours[2 * frame + ch]; };
    Comparison best;
    // Infinity lets the first offset that fits win; if none fits, the offset stays 0.
    double bestError = INFINITY;
    // Starting up to a third of the way in avoids the lead-in. With 88200 reference frames, a
    // third is 29400, so the cap applies and frames 20000 to 22047 are compared.
    const std::size_t probe = std::min<std::size_t>(frames / 3, 20000), span = 2048;
    for (long offset = 0; offset <= 2400; ++offset)
    {
        // Keeps both reads inside their buffers. Leaving the loop is enough, since larger offsets
        // would not fit either.
        if (probe + span + std::size_t(offset) > ourFrames || probe + span > frames) break;
        double e = 0;
        // The error only grows, so a candidate is dropped as soon as it is no better than the
        // best.
        for (std::size_t i = probe; i < probe + span && e < bestError; ++i)
            for (unsigned int ch = 0; ch < channels; ++ch)
            {
                double d = at(i + offset, ch) - reference[channels * i + ch];
                e += d * d;
            }
        // Strictly less keeps the smallest offset on a tie: if both sides are all zeros, offset 0
        // wins.
        if (e < bestError)
        {
            bestError = e;
            best.offset = offset;
        }
    }
    // The search used a short window; the reported errors cover the whole overlap at the chosen
    // offset.
    double sum = 0;
    for (std::size_t i = 0; i < frames && i + best.offset < ourFrames; ++i, ++best.overlap)
        for (unsigned int ch = 0; ch < channels; ++ch)
        {
            double d = at(i + best.offset, ch) - reference[channels * i + ch];
            sum += d * d;
            best.max = std::max(best.max, std::fabs(d));
        }
    // The floor of 1 avoids 0 / 0. An empty overlap thus gives an rms and maximum of 0, which
    // would meet both limits, so the caller has to check the overlap as well.
    best.rms = std::sqrt(sum / double(std::max<std::size_t>(1, best.overlap * channels)));
    return best;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing parameter is printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Mp3Reference : public testing::TestWithParam<Case>
{
};

TEST_P(Mp3Reference, WithinIsoLimitsOfFfmpegAndMpg123)
{
    const Case& c = GetParam();
    const std::string sox = Testing::ToolPath("sox", "sox"), lame = Testing::ToolPath("lame", "lame");
    const std::string ffmpeg = Testing::ToolPath("ffmpeg", "ffmpeg"),
                      mpg123 = Testing::ToolPath("mpg123", "mpg123");
    Testing::TempFolder dir;
    const std::string wav = dir / "in.wav", mp3 = dir / "in.mp3";
    // The wav has two channels even for the mono cases; lame's "-m m" mixes them down.
    ASSERT_EQ(Testing::RunTool(sox + " -n -r " + std::to_string(c.rate) + " -c 2 " + wav + " " + c.signal), 0);
    // lame takes the rate in kHz, so 44100 is passed as 44.100000. Naming it stops lame from
    // choosing a lower rate at small bit rates, which could leave MPEG-1.
    ASSERT_EQ(Testing::RunTool(lame + " --quiet --resample " + std::to_string(c.rate / 1000.0) + " " + c.lame +
                           " " + wav + " " + mp3),
              0);
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(mp3);
    ASSERT_FALSE(bytes.empty());

    Mp3Test::BlockTypes types = Mp3Test::CountBlockTypes(bytes);
    if (c.blocks == Case::kShortBlocks)
    {
        EXPECT_GT(types.count[2], 0u);
    }
    if (c.blocks == Case::kLongOnly)
    {
        EXPECT_EQ(types.count[2] + types.count[4], 0u);
    }

    if (c.midSide)
    {
        OpenMP3::Library library;
        OpenMP3::Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
        OpenMP3::Frame frame;
        unsigned int midSide = 0;
        // Mode 1 is joint stereo, and bit 2 of its extension marks mid-side; bit 1 alone would be
        // intensity stereo. Each matching frame adds one.
        while (it.GetNext(frame))
            midSide += frame.mode == 1 && (frame.mode_extension & 2);
        EXPECT_GT(midSide, 0u);
    }

    const std::vector<float> ours = Mp3Test::DecodeAll(bytes);
    // More than one second of stereo output, from signals two seconds long.
    ASSERT_GT(ours.size(), 2u * c.rate);
    // The channel test sits in the loop condition, so stereo streams skip the loop. Mono must be
    // the same in both outputs, bit for bit.
    for (std::size_t i = 0; c.channels == 1 && i < ours.size(); i += 2)
        ASSERT_EQ(ours[i], ours[i + 1]);
    float peak = 0;
    for (float s : ours)
        peak = std::max(peak, std::fabs(s));
    EXPECT_LT(peak, 1.0f) << "the signal must not clip, or the clamp differs from the references";

    // Each command must write to its name plus ".f32", because the loop below builds the path to
    // read from the name.
    struct Reference
    {
        const char* name;
        std::string command;
    } references[] = {
        {"ffmpeg", ffmpeg + " -v error -y -c:a mp3float -i " + mp3 + " -f f32le " + dir / "ffmpeg.f32"},
        {"mpg123", mpg123 + " -q -e f32 -O " + dir / "mpg123.f32" + " " + mp3},
    };
    for (const Reference& r : references)
    {
        ASSERT_EQ(Testing::RunTool(r.command), 0) << r.command;
        const std::vector<float> pcm = DspTest::ReadFloats(dir / (std::string(r.name) + ".f32"));
        ASSERT_GT(pcm.size(), std::size_t(c.rate) * c.channels) << r.name;
        Comparison cmp = Compare(ours, pcm, c.channels);
        // Guards the two limits below, which a tiny overlap could meet by chance. For 88200
        // reference frames, more than 79380 must overlap.
        EXPECT_GT(cmp.overlap, pcm.size() / c.channels * 9 / 10) << r.name;
        EXPECT_LE(cmp.rms, kMaxRms) << r.name << " at offset " << cmp.offset;
        EXPECT_LE(cmp.max, kMaxError) << r.name << " at offset " << cmp.offset;
        RecordProperty(std::string(r.name) + "_offset", std::to_string(cmp.offset));
    }
}

INSTANTIATE_TEST_SUITE_P(Lame, Mp3Reference, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info)
                         { return std::string(info.param.name); });

// The preview streamer's way of feeding a download: every byte appended to what is pending.
TEST(Mp3Streaming, ByteAtATimeDecodesLikeTheWholeFile)
{
    const std::string sox = Testing::ToolPath("sox", "sox"), lame = Testing::ToolPath("lame", "lame");
    Testing::TempFolder dir;
    ASSERT_EQ(
        Testing::RunTool(sox + " -n -r 44100 -c 2 " + dir / "in.wav" + " synth 0.5 pinknoise sine 440 gain -8"),
        0);
    // The tag and the checksums from -p take the stream through tag skipping and CRC-protected
    // headers as well.
    ASSERT_EQ(Testing::RunTool(lame + " --quiet -V 2 -p --add-id3v2 --tt Title " + dir / "in.wav" + " " +
                           dir / "in.mp3"),
              0);
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(dir / "in.mp3");
    const std::vector<float> whole = Mp3Test::DecodeAll(bytes);
    ASSERT_FALSE(whole.empty());

    OpenMP3::Library library;
    // One decoder serves the whole stream, since Layer III frames draw on earlier ones through the
    // bit reservoir and the overlap of blocks.
    OpenMP3::Decoder decoder(library);
    static float output[2][1152];
    std::vector<unsigned char> pending;
    std::vector<float> streamed;
    for (unsigned char byte : bytes)
    {
        pending.push_back(byte);
        // Built anew for every byte, because push_back may move the buffer and erase shifts its
        // contents.
        OpenMP3::Iterator it(library, pending.data(), static_cast<unsigned int>(pending.size()));
        OpenMP3::Frame frame;
        // Frames point into the pending bytes, so each is decoded before the erase below.
        while (it.GetNext(frame))
            for (unsigned int i = 0, n = decoder.ProcessFrame(frame, output); i < n; ++i)
            {
                streamed.push_back(output[0][i]);
                streamed.push_back(output[1][i]);
            }
        pending.erase(pending.begin(), pending.end() - std::ptrdiff_t(it.GetRemainder()));
    }
    // Exact equality is fair here: the same decoder code sees the same frames, so a lost, repeated
    // or reordered frame shows up.
    EXPECT_EQ(streamed, whole);
}
// Real MPEG-2 and MPEG-2.5 streams from lame are refused by their version (error 2), whatever stray
// patterns their frame data holds.
TEST(Mp3Reference, LowerRatesAreRefusedAsNotMpeg1)
{
    const std::string sox = Testing::ToolPath("sox", "sox"), lame = Testing::ToolPath("lame", "lame");
    Testing::TempFolder dir;
    const std::string wav = dir / "in.wav", mp3 = dir / "in.mp3";
    ASSERT_EQ(Testing::RunTool(sox + " -n -r 44100 -c 2 " + wav + " synth 1 pinknoise vol 0.5"), 0);
    for (const char* rate : {"22.05", "16", "11.025", "8"})
    {
        // Every pass overwrites the same mp3, so it must be read before the next rate.
        ASSERT_EQ(Testing::RunTool(lame + " --quiet -b 32 --resample " + rate + " " + wav + " " + mp3), 0);
        const std::vector<unsigned char> bytes = Testing::ReadWholeFile(mp3);
        ASSERT_GT(bytes.size(), 1000u) << rate;
        // The first frame header names the version: MPEG-2 below 24 kHz, MPEG-2.5 below 16.
        const unsigned version = (bytes[1] >> 3) & 3;
        // The two version bits are 3 for MPEG-1, 2 for MPEG-2 and 0 for MPEG-2.5: a second byte of
        // 0xF3 gives 2, and 0xE3 gives 0. This relies on the file starting with a frame header,
        // not a tag.
        EXPECT_EQ(version, std::string(rate) == "22.05" || std::string(rate) == "16" ? 2u : 0u) << rate;
        OpenMP3::Library library;
        OpenMP3::Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
        OpenMP3::Frame frame;
        EXPECT_FALSE(it.GetNext(frame)) << rate;
        EXPECT_EQ(it.GetLastError(), OpenMP3::kErrorNotMPEG1) << rate;
    }
}
} // namespace
