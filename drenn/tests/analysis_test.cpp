/*
 * Checks the early stages of an FftAnalysis one at a time: the sizes worked out from rate, length
 * and hop, the conversion to 44.1 kHz, and the cutting of blocks for the transform. The tests that
 * need a converted signal call Convert themselves on an analysis from Build, so they can look at
 * its state on either side of that step. Converted samples are judged against a Python model and
 * against sox, which run as outside processes and exchange raw sample files through a temporary
 * folder. StartLibrary comes before the first analysis, and an Audio has to outlive its analysis,
 * which reads the caller's buffer in place at 44.1 kHz.
 */
#include "support.h"

#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace DrennTest;

// The first row traced: 44100 / 48000 is 0.91875, so 4800 frames become 4410. A 2048 block at hop
// 128 overlaps 16 hops, 4410 / 128 leaves 34 whole frames, the span is 34 + 16 + 1 = 51 and the
// records number 51 + 16 = 67. Fractions are dropped: 3000 frames at 96 kHz come to 1378.125 and
// count as 1378.
TEST(DrennAnalysis, SizesFromRateLengthAndHop)
{
    struct Case
    {
        float rate;
        Strova::u32 frames, hop;
        double ratio;
        Strova::u32 length44, overlap, frameCount, frameSpan, records;
    } cases[] = {
        {48000.0f, 4800, 128, 0.91875, 4410, 16, 34, 51, 67},
        {96000.0f, 3000, 128, 0.459375, 1378, 16, 10, 27, 43},
        {44100.0f, 2049, 128, 1.0, 2049, 16, 16, 33, 49},
        {44100.0f, 44100, 512, 1.0, 44100, 4, 86, 91, 95},
        {44100.0f, 44100, 64, 1.0, 44100, 32, 689, 722, 754},
        {96000.0f, 2100, 512, 0.459375, 964, 4, 1, 6, 10}, // fewer than two hops
    };
    StartLibrary();
    for (const Case& c : cases)
    {
        const Audio audio(Silence(c.frames), c.rate);
        Strova::Reference<FftAnalysis> a = Build(audio, Props({{"HopSize", static_cast<Strova::s32>(c.hop)}}));
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames, hop " << c.hop);
        EXPECT_DOUBLE_EQ(a->rateRatio, c.ratio);
        EXPECT_EQ(a->length44, c.length44);
        // The working sample already carries the converted length and rate at this point, although
        // Convert has not run.
        EXPECT_EQ(a->workingSample.frames, c.length44);
        EXPECT_EQ(a->workingSample.sampleRate, 44100.0f);
        EXPECT_EQ(a->overlap, c.overlap);
        EXPECT_EQ(a->frameCount, c.frameCount);
        EXPECT_EQ(a->frameSpan, c.frameSpan);
        EXPECT_EQ(a->GetRecordCount(), c.records);
        EXPECT_EQ(a->channelCount, 1u);
        // Until the stages end every record is the empty frame.
        for (Strova::u32 r = 0; r < a->GetRecordCount(); ++r)
        {
            const Drenn::AnalysisFrame& record = a->GetRecord(r);
            // Compares addresses, not contents: empty records share the analysis's silentOnsets
            // and unityGains arrays instead of owning zeros and ones.
            ASSERT_EQ(record.GetGroupOnset(), a->silentOnsets.GetData());
            ASSERT_EQ(record.GetFrameOnset(), 0);
            ASSERT_EQ(record.GetGroupGain(), a->unityGains.GetData());
        }
        EXPECT_FALSE(a->GetProgress().IsDone());
        EXPECT_EQ(a->GetProgress().GetFraction(), 0.0f);
    }
}

// The null analysis is recognised by its address in the library. One frame decides: 2048 frames
// get it, 2049 get a real analysis.
TEST(DrennAnalysis, ShortAndOddSamplesGetTheNullAnalysis)
{
    Drenn::Library& library = StartLibrary();
    const Audio shortest(Silence(2048), 44100.0f);
    EXPECT_EQ(Drenn::Analysis::Create(shortest.GetSample(), {}), &library.nullAnalysis);
    // With 4096 frames the length is ample, so the rate alone decides. None of these rates gives a
    // usable converted length; at 1e-30 it would be about 1.8e38 frames, far beyond a 32-bit
    // count.
    for (float rate : {0.0f, -44100.0f, NAN, INFINITY, 1e-30f})
    {
        Audio odd(Silence(4096), rate);
        EXPECT_EQ(Drenn::Analysis::Create(odd.GetSample(), {}), &library.nullAnalysis) << rate;
    }
    const Audio enough(Silence(2049), 44100.0f);
    Strova::Reference<Drenn::Analysis> analysis(Drenn::Analysis::Create(enough.GetSample(), {}));
    EXPECT_TRUE(analysis->Is<FftAnalysis>());
    WaitDone(*analysis);
}

TEST(DrennAnalysis, ConversionOnlyWhenTheRateDiffersOrTheSampleIsShort)
{
    StartLibrary();
    for (Strova::u32 frames : {2049u, 1000000u})
    {
        const Audio at44(Sines(frames, 44100.0f, {440.0f}), 44100.0f);
        Strova::Reference<FftAnalysis> kept = Build(at44, {});
        kept->Convert();
        // The working sample points into the caller's padded buffer, just after the leading
        // kPadding samples, so nothing is copied and the Audio must stay alive as long as the
        // analysis.
        EXPECT_EQ(kept->workingSample.channels[0], at44.left.data() + FftAnalysis::kPadding) << frames;
        EXPECT_TRUE(kept->resampleBuffer.Empty()) << frames;
    }

    // 3000 frames convert to 1378, fewer than one block. The buffer is still sized for a whole
    // block, and the samples from 1378 on, trailing padding included, must read as zero.
    const Audio at96(Sines(3000, 96000.0f, {440.0f}), 96000.0f);
    Strova::Reference<FftAnalysis> converted = Build(at96, {});
    converted->Convert();
    const float* channel = converted->workingSample.channels[0];
    EXPECT_EQ(channel, converted->resampleBuffer.GetData() + FftAnalysis::kPadding);
    EXPECT_NE(channel[1377], 0.0f);
    for (Strova::u32 i = 1378; i < 2048 + FftAnalysis::kPadding; ++i)
        ASSERT_EQ(channel[i], 0.0f) << i;

    const Audio at48(Sines(4800, 48000.0f, {440.0f}), Sines(4800, 48000.0f, {660.0f}), 48000.0f);
    Strova::Reference<FftAnalysis> stereo = Build(at48, {});
    stereo->Convert();
    EXPECT_EQ(stereo->channelCount, 2u);
    // Both channels share one buffer. A channel takes its length plus padding on either side, so
    // the second channel's samples start one whole block plus one padding in.
    const Strova::u32 block = 4410 + 2 * FftAnalysis::kPadding;
    EXPECT_EQ(stereo->resampleBuffer.GetSize(), 2 * block);
    EXPECT_EQ(stereo->workingSample.channels[1], stereo->resampleBuffer.GetData() + block + FftAnalysis::kPadding);
    EXPECT_NE(stereo->workingSample.channels[1][4409], 0.0f);
    EXPECT_EQ(stereo->workingSample.channels[1][4410], 0.0f);
}

namespace
{
// Cubic interpolation through four neighbours, giving x0 at t = 0 and x1 at t = 1. The step is
// rounded to float32 while the position adds up in float64; with another precision in either place
// the positions would drift from those under test. The first sample has no left neighbour and uses
// itself. At 48 kHz the step is about 1.0884, so output 1 lies about 0.088 of the way from
// source[1] to source[2].
const char* const kResamplerModel = R"(
import sys, numpy as np
source = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
frames, rate = int(sys.argv[2]), float(sys.argv[3])
step = np.float32(np.float32(rate) / np.float32(44100.0))
count = int(np.float32(np.float32(frames) / step))
out = np.zeros(count)
p = 0.0
for k in range(count):
    i = int(p)
    t = float(np.float32(p - i))
    x0, x1, x2 = source[i], source[i + 1], source[i + 2]
    xm = source[i - 1] if i > 0 else x0
    c1 = 0.5 * (x1 - xm); v = x0 - x1; w = c1 + v; a = w + v + 0.5 * (x2 - x0); b = w + a
    out[k] = ((a * t - b) * t + c1) * t + x0
    p += float(step)
out.tofile(sys.argv[4])
)";
} // namespace

TEST(DrennAnalysis, ConversionMatchesAFloat64ModelOfTheResampler)
{
    Testing::ExpectPythonModule("numpy", "python3-numpy");
    Testing::TempFolder scratch("drenn-resample");
    Testing::WriteWholeFile(scratch / "model.py", kResamplerModel, std::strlen(kResamplerModel));
    StartLibrary();
    for (float rate : {48000.0f, 37000.0f, 22050.0f, 96000.0f})
    {
        SCOPED_TRACE(rate);
        // A quarter of a second at each rate, so the output is close to 11025 frames whatever the
        // input: 22050 / 4 is cut to 5512 frames, which double to 11024.
        const Audio audio(Sines(static_cast<Strova::u32>(rate / 4), rate, {440.0f, 3000.0f, 9000.0f}, 3), rate);
        // The model reads the source and the two frames past its end.
        Testing::WriteWholeFile(scratch / "in.f32", audio.left.data() + FftAnalysis::kPadding, (audio.Frames() + 2) * 4);
        // The slash binds tighter than the plus, so each file name is joined to the folder before
        // the command is put together.
        ASSERT_EQ(Testing::RunTool("/usr/bin/python3 " + scratch / "model.py" + " " + scratch / "in.f32" + " " +
                                   std::to_string(audio.Frames()) + " " + std::to_string(rate) + " " +
                                   scratch / "out.f64"),
                  0);
        // The model writes raw float64 values, eight bytes each. They are copied into doubles
        // rather than read through a cast pointer, which would break the aliasing rules.
        const std::vector<unsigned char> bytes = Testing::ReadWholeFile(scratch / "out.f64");
        std::vector<double> expected(bytes.size() / 8);
        std::memcpy(expected.data(), bytes.data(), expected.size() * 8);

        Strova::Reference<FftAnalysis> a = Build(audio, {});
        a->Convert();
        const Strova::u32 capacity = std::max(a->length44, FftAnalysis::kN);
        ASSERT_LE(expected.size(), capacity);
        // The model divides by a rounded float32 step, so its count may land one away from
        // length44.
        EXPECT_NEAR(static_cast<double>(expected.size()), a->length44, 1.0);
        double worst = 0.0;
        for (std::size_t k = 0; k < expected.size(); ++k)
            worst = std::max(worst, std::abs(a->workingSample.channels[0][k] - expected[k]));
        EXPECT_LT(worst, 1e-6);
        // Starts at the model's count, not at length44: where length44 is one longer, that extra
        // sample must be zero as well.
        for (Strova::u32 k = static_cast<Strova::u32>(expected.size()); k < capacity; ++k)
            ASSERT_EQ(a->workingSample.channels[0][k], 0.0f) << k;
    }
}

// A second opinion from a resampler with a different method. The tones stay low because cubic
// interpolation follows slow waves closely and loses accuracy as the frequency rises.
TEST(DrennAnalysis, ConversionAgreesWithSoxBelowFiveKilohertz)
{
    Testing::ExpectTool("sox", "sox");
    Testing::TempFolder scratch("drenn-sox");
    const float rate = 48000.0f;
    const Audio audio(Sines(96000, rate, {300.0f, 1200.0f, 2500.0f, 4500.0f}, 5), rate);
    Testing::WriteWholeFile(scratch / "in.f32", audio.left.data() + FftAnalysis::kPadding, audio.Frames() * 4);
    ASSERT_EQ(Testing::RunTool("sox -t f32 -r 48000 -c 1 " + scratch / "in.f32" + " " + scratch / "in.wav"), 0);
    ASSERT_EQ(Testing::RunTool("sox " + scratch / "in.wav" + " -r 44100 -t f32 " + scratch / "out.f32"), 0);
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(scratch / "out.f32");
    std::vector<float> sox(bytes.size() / 4);
    std::memcpy(sox.data(), bytes.data(), sox.size() * 4);

    StartLibrary();
    Strova::Reference<FftAnalysis> a = Build(audio, {});
    a->Convert();
    ASSERT_NEAR(static_cast<double>(sox.size()), a->length44, 2.0);
    double signal = 0.0, noise = 0.0;
    // Leaves out 2000 samples at both ends, where the two resamplers treat the edge of the signal
    // differently.
    for (std::size_t k = 2000; k + 2000 < sox.size(); ++k)
    {
        signal += double(sox[k]) * sox[k];
        noise += std::pow(double(a->workingSample.channels[0][k]) - sox[k], 2.0);
    }
    // 40 dB means the squared difference is below a ten-thousandth of the signal's power. A shift
    // of a single sample between the two outputs would already fail it.
    const double snr = 10.0 * std::log10(signal / noise);
    EXPECT_GT(snr, 40.0);
    RecordProperty("snr_db", std::to_string(snr));
}

TEST(DrennAnalysis, FramesBeforeTheConversionAreTheConvertedOnes)
{
    // A player may fetch frames while the worker still waits for a slot: they must be the
    // 44.1 kHz frames, not the caller's audio read at the wrong rate or past its end.
    StartLibrary();
    struct Case
    {
        float rate;
        Strova::u32 frames;
        bool stereo;
        Strova::s32 loop;
    } cases[] = {
        {22050.0f, 6000, false, 0}, {22050.0f, 6000, false, 1}, {48000.0f, 9000, true, 0},
        {96000.0f, 3000, false, 1}, // shorter than a block once converted
    };
    constexpr Strova::u32 kN = FftAnalysis::kN;
    // Sized for two channels: the second channel's block follows the first at offset kN.
    std::vector<float> time(2 * kN), converted(2 * kN);
    std::vector<FftAnalysis::Complex> spectrum(2 * kN), convertedSpectrum(2 * kN);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, loop " << c.loop);
        const Audio audio = c.stereo ? Audio(Sines(c.frames, c.rate, {440.0f, 5000.0f}, 7),
                                             Sines(c.frames, c.rate, {660.0f}, 8), c.rate)
                                     : Audio(Sines(c.frames, c.rate, {440.0f, 5000.0f}, 7), c.rate);
        // Two analyses of the same audio, of which just one is converted, so any difference comes
        // from reading frames ahead of the conversion.
        Strova::Reference<FftAnalysis> early = Build(audio, Props({{"Loop", c.loop}}));
        Strova::Reference<FftAnalysis> late = Build(audio, Props({{"Loop", c.loop}}));
        late->Convert();
        const Strova::s32 last = static_cast<Strova::s32>(early->frameSpan);
        const Strova::u32 channels = c.stereo ? 2 : 1;
        // Goes one frame further than the records at either end. For 6000 frames at 22050 Hz the
        // converted length is 12000, the span 93 + 16 + 1 = 110, and f runs from -17 to 110.
        for (Strova::s32 f = -static_cast<Strova::s32>(early->overlap) - 1; f <= last; ++f)
        {
            early->GenerateFrame2(f, time.data(), spectrum.data());
            late->GenerateFrame2(f, converted.data(), convertedSpectrum.data());
            double worst = 0.0;
            for (Strova::u32 i = 0; i < channels * kN; ++i)
                worst = std::max(worst, std::abs(double(time[i]) - converted[i]));
            ASSERT_LT(worst, 1e-5) << "frame " << f;
        }
        // Once the worker has converted, the frames come from its copy.
        early->Convert();
        early->GenerateFrame2(2, time.data(), spectrum.data());
        late->GenerateFrame2(2, converted.data(), convertedSpectrum.data());
        // Exact equality now, where the frames fetched early were allowed 1e-5.
        for (Strova::u32 i = 0; i < channels * kN; ++i)
            ASSERT_EQ(time[i], converted[i]) << i;
    }
}

TEST(DrennAnalysis, BlocksBeforeAndPastTheSignal)
{
    StartLibrary();
    // 96 kHz gives a signal shorter than a block: 1378 samples of a ramp.
    std::vector<float> ramp(3000);
    // The ramp runs from 1 to just under 2 and never touches zero, so a zero in a block can come
    // from padding alone and not from the signal.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 1.0f + static_cast<float>(i) / 3000.0f;
    const Audio audio(ramp, 96000.0f);
    std::vector<float> time(2 * FftAnalysis::kN);
    std::vector<FftAnalysis::Complex> spectrum(FftAnalysis::kN);
    for (Strova::s32 loop : {0, 1})
    {
        SCOPED_TRACE(loop);
        Strova::Reference<FftAnalysis> a = Build(audio, Props({{"Loop", loop}}));
        a->Convert();
        const Strova::u32 length = a->length44;
        // Frame f starts at sample f * 128 with the default hop, so frame -16 covers samples -2048
        // to -1.
        a->GenerateFrame2(-16, time.data(), spectrum.data()); // wholly before sample 0
        for (Strova::u32 i = 0; i < FftAnalysis::kN; ++i)
            ASSERT_EQ(time[i], 0.0f) << i;
        EXPECT_EQ(spectrum[5].Get<0>(), 0.0f);

        a->GenerateFrame2(-4, time.data(), spectrum.data()); // 512 zeros, then the signal
        EXPECT_EQ(time[511], 0.0f);
        EXPECT_EQ(time[512], a->workingSample.channels[0][0]);
        EXPECT_EQ(time[512 + length - 1], a->workingSample.channels[0][length - 1]);
        // Holds for both loop values: a block that begins before the signal is filled with zeros
        // after it, here from index 512 + 1378 = 1890, and does not wrap.
        for (Strova::u32 i = 512 + length; i < FftAnalysis::kN; ++i)
            ASSERT_EQ(time[i], 0.0f) << i;

        a->GenerateFrame2(8, time.data(), spectrum.data()); // starts at 1024, runs past 1378
        EXPECT_EQ(time[0], a->workingSample.channels[0][1024]);
        // 1378 - 1024 = 354 samples are left in this block. When looping, the signal starts again
        // at index 354, ends at 1731, and zeros fill 1732 to 2047.
        const Strova::u32 tail = length - 1024;
        if (loop)
        {
            // Wraps to the start once, then reads silence past the signal, never past it.
            EXPECT_EQ(time[tail], a->workingSample.channels[0][0]);
            EXPECT_EQ(time[tail + length - 1], a->workingSample.channels[0][length - 1]);
            for (Strova::u32 i = tail + length; i < FftAnalysis::kN; ++i)
                ASSERT_EQ(time[i], 0.0f) << i;
        }
        else
            for (Strova::u32 i = tail; i < FftAnalysis::kN; ++i)
                ASSERT_EQ(time[i], 0.0f) << i;
    }
}
