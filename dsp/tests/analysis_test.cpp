/*
 * Checks the peak pairs and spectra that are derived from a sample's channels, with signals whose
 * results can be worked out by hand. Tests fill the frames first and then call Aquire, which hands
 * back the same cached object for the same sample and channel. Spectra are made in the background,
 * so tests that need finished values go through WaitReady, while the concurrent ones read early or
 * outlive the sample on purpose. Results are written into an array from the caller, one value for
 * each band edge.
 */
#include "dsp/sample.h"
#include "dsp/spectrogram.h"
#include "dsp/waveform.h"
#include "testing/patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using DSP::Sample;
using DSP::Spectrogram;
using DSP::Waveform;
using DSP::Detail::SpectrogramImplementation;

// Every frame is set to 0, so a test writes only the frames it cares about and the rest is known
// silence.
Strova::Reference<Sample> MakeSample(Strova::u32 channels, Strova::u32 frames, float rate = 44100.0f)
{
    Strova::Reference<Sample> s(new (*Strova::Detail::kStandardAllocator)
                                    Sample(Strova::Array<wchar_t>(L"mem"), rate, channels, frames));
    for (Strova::u32 c = 0; c < channels; ++c)
        for (Strova::u32 f = 0; f < frames; ++f)
            s->GetChannel(c)[f] = 0.0f;
    return s;
}

// Checks every 5 ms instead of blocking. The assertion needs a void function and leaves only this
// helper when it fails; the calling test goes on.
void WaitReady(const Spectrogram& s)
{
    ASSERT_TRUE(Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
                                   [&] { return s.IsReady(); }));
}

TEST(PeakWaveform, ShortSamplesKeepTheirFrames)
{
    // 8191 is one frame below the length at which PeakPairs expects pairs, so the waveform has
    // none and points straight at the sample's own frames.
    Strova::Reference<Sample> s = MakeSample(1, 8191);
    const Waveform& w = Waveform::Aquire(*s, 0);
    EXPECT_TRUE(w.GetPeaks().Empty());
    EXPECT_EQ(w.GetSample().size, 8191u);
    EXPECT_EQ(w.GetSample().data, s->GetChannel(0));
    EXPECT_EQ(&Waveform::Aquire(*s, 0), &w);
    // Channel 1 of a mono sample is cached apart but reads the same frames.
    const Waveform& y = Waveform::Aquire(*s, 1);
    EXPECT_NE(&y, &w);
    EXPECT_EQ(y.GetSample().data, s->GetChannel(0));
}

TEST(PeakWaveform, PeakPairs)
{
    // At exactly 8192 frames there is one pair per frame. Both halves include 0, so a pair is the
    // value and 0, in the order highest, lowest.
    Strova::Reference<Sample> s = MakeSample(2, 8192);
    for (Strova::u32 f = 0; f < 8192; ++f)
    {
        s->GetChannel(0)[f] = std::sin(0.01f * f);
        s->GetChannel(1)[f] = 0.25f + 0.5f * (f % 3);
    }
    const Waveform& x = Waveform::Aquire(*s, 0);
    ASSERT_EQ(x.GetPeaks().size, 8192u);
    for (Strova::u32 i = 0; i < 8192; ++i)
    {
        const float v = s->GetChannel(0)[i];
        ASSERT_EQ(Strova::Get<0>(x.GetPeaks()[i]), std::max(0.0f, v));
        ASSERT_EQ(Strova::Get<1>(x.GetPeaks()[i]), std::min(0.0f, v));
    }
    const Waveform& y = Waveform::Aquire(*s, 1);
    // Channel 1 only takes the values 0.25, 0.75 and 1.25, so its lowest stays at 0 instead of
    // following the signal.
    for (const auto& peak : y.GetPeaks())
        ASSERT_EQ(Strova::Get<1>(peak), 0.0f);

    // Longer channels: each pair covers the truncated step from the running position.
    Strova::Reference<Sample> longer = MakeSample(1, 8192 * 3 + 5);
    // 24581 frames over 8192 pairs give a step just above 3, cut to 3. Pair 100 covers frames 300
    // to 302, so a mark on 302 tests its last frame, and pair 101 has to stay 0.
    longer->GetChannel(0)[3 * 100 + 2] = 0.75f;
    const Waveform& z = Waveform::Aquire(*longer, 0);
    EXPECT_EQ(Strova::Get<0>(z.GetPeaks()[100]), 0.75f);
    EXPECT_EQ(Strova::Get<0>(z.GetPeaks()[101]), 0.0f);
}

TEST(PeakWaveform, NullWaveform)
{
    // The null waveform still has one frame of 0 and a rate that is not 0, so a reader finds
    // something to read and can divide by the rate.
    const Waveform& null = DSP::Detail::g_null_peaktable;
    EXPECT_EQ(null.GetSampleRate(), 1.0f);
    ASSERT_EQ(null.GetSample().size, 1u);
    EXPECT_EQ(null.GetSample()[0], 0.0f);
    EXPECT_TRUE(null.GetPeaks().Empty());
    EXPECT_EQ(Waveform::GetChannelKey(0), Strova::Key("x"));
    EXPECT_EQ(Waveform::GetChannelKey(1), Strova::Key("y"));
}

TEST(SpectrogramAnalysis, ShortSamplesAreReadyAtOnceAndSilent)
{
    // The first length with an analysis frame is 2176, a window of 2048 plus a hop of 128; 2175 is
    // the longest that has none.
    for (Strova::u32 frames : {1000u, 2048u, 2175u})
    {
        Strova::Reference<Sample> s = MakeSample(1, frames);
        const Spectrogram& sg = Spectrogram::Aquire(*s, 0);
        EXPECT_TRUE(sg.IsKindOf(Spectrogram::kObjectType));
        EXPECT_TRUE(sg.IsReady());
        EXPECT_EQ(sg.GetSampleLength(), frames);
        // The outputs start at 7, so a 0 afterwards proves that the call wrote them.
        Strova::Array<float> edges = {100.0f, 20000.0f}, out = {7.0f, 7.0f};
        // No analysis frame to read: silence, never a read before the table.
        sg.GetAmplitudes(0.0, edges, out);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 0.0f);
    }
}

TEST(SpectrogramAnalysis, FrameTableOfAnExactLength)
{
    Strova::Reference<Sample> s = MakeSample(1, 2176);
    const auto& sg = static_cast<const SpectrogramImplementation&>(Spectrogram::Aquire(*s, 0));
    EXPECT_EQ(&Spectrogram::Aquire(*s, 0), &sg);
    // One analysis frame and 16 repeats add up to the 17 entries, and 17 * 128 is the full 2176
    // frames.
    EXPECT_EQ(sg.GetAnalysisFrames(), 1u);
    EXPECT_EQ(sg.GetTableSize(), 17u);
    EXPECT_EQ(sg.GetRepeats(), 16u);
    WaitReady(sg);
}

TEST(SpectrogramAnalysis, SineOnABinGivesItsAmplitude)
{
    const float rate = 44100.0f, amplitude = 0.5f;
    // The wave makes exactly 100 turns in a window of 2048 frames, so it falls on a single bin,
    // near 2153 Hz at this rate.
    const Strova::u32 bin = 100, frames = 2048 + 128 * 20;
    Strova::Reference<Sample> s = MakeSample(1, frames, rate);
    for (Strova::u32 f = 0; f < frames; ++f)
        s->GetChannel(0)[f] = amplitude * static_cast<float>(std::cos(2.0 * M_PI * bin * f / 2048.0));
    const Spectrogram& sg = Spectrogram::Aquire(*s, 0);
    WaitReady(sg);
    const float hz = bin * rate / 2048.0f;
    // Bands that hold the bin, and one well below it.
    Strova::Array<float> edges = {hz * 0.5f, hz, hz * 1.5f}, out(3);
    // The first time is the middle of a window. 0 and 900 come before the middle of the first
    // window and 1e9 lies far past the sample, yet all have to read the same steady wave.
    for (double t : {1024.0 + 128 * 3, 0.0, 900.0, 1e9})
    {
        sg.GetAmplitudes(t, edges, out);
        EXPECT_NEAR(out[1], 5.5f * amplitude, 1e-3) << t;
        EXPECT_NEAR(out[2], 5.5f * amplitude, 1e-3) << t;
        EXPECT_LT(out[0], 1e-3f) << t;
    }
    // Silence in another sample: 0 in every band.
    Strova::Reference<Sample> quiet = MakeSample(1, frames, rate);
    const Spectrogram& silent = Spectrogram::Aquire(*quiet, 0);
    // Read once while the analysis may still be running and again when it is done; an unfinished
    // spectrum must not show up as sound.
    silent.GetAmplitudes(1024.0, edges, out);
    EXPECT_EQ(out[1], 0.0f);
    WaitReady(silent);
    silent.GetAmplitudes(1024.0, edges, out);
    EXPECT_EQ(out[1], 0.0f);
}

// A time or rate that places no frame (a file of rate 0, a time that is not a number) gives zeros.
TEST(SpectrogramAnalysis, TimeOrRateThatIsNotANumberGivesSilence)
{
    struct Case
    {
        float rate;
        double time;
    } cases[] = {{0.0f, 5000.0}, {-44100.0f, 5000.0}, {NAN, 5000.0},           {INFINITY, 5000.0},
                 {44100.0f, NAN}, {44100.0f, INFINITY}, {44100.0f, -INFINITY}};
    for (const Case& c : cases)
    {
        Strova::Reference<Sample> s = MakeSample(1, 2048 + 128 * 40, c.rate);
        // The sample is not silent, so zeros in the output come from the rate or time and not from
        // the signal.
        for (Strova::u32 f = 0; f < s->GetFrameCount(); ++f)
            s->GetChannel(0)[f] = 0.5f * std::sin(0.2f * f);
        const Spectrogram& sg = Spectrogram::Aquire(*s, 0);
        WaitReady(sg);
        Strova::Array<float> edges = {500.0f, 20000.0f}, out = {7.0f, 7.0f};
        sg.GetAmplitudes(c.time, edges, out);
        EXPECT_EQ(out[0], 0.0f) << c.rate << " " << c.time;
        EXPECT_EQ(out[1], 0.0f) << c.rate << " " << c.time;
    }
}

// Past about six minutes the hop outgrows the window; a burst between two windows still shows.
TEST(SpectrogramAnalysis, HopWiderThanTheWindowMissesNoAudio)
{
    // At a hop of 2048 this length would need more than kMaxFrames frames, so the hop doubles to
    // 4096. The step stays at 2048, which makes each stored frame cover two windows.
    const Strova::u32 frames = 2048 + 2048 * (SpectrogramImplementation::kMaxFrames + 2);
    const float rate = 44100.0f, amplitude = 0.5f;
    // The burst starts at 411648, which is 4096 * 100 + 2048, and fills one window exactly. That
    // is why its full amplitude is expected.
    const Strova::u32 bin = 100, burst = 2048 * 201;
    Strova::Reference<Sample> s = MakeSample(1, frames, rate);
    for (Strova::u32 f = burst; f < burst + 2048; ++f)
        s->GetChannel(0)[f] = amplitude * static_cast<float>(std::cos(2.0 * M_PI * bin * f / 2048.0));
    const auto& sg = static_cast<const SpectrogramImplementation&>(Spectrogram::Aquire(*s, 0));
    ASSERT_EQ(sg.GetHop(), 4096u);
    EXPECT_EQ(sg.GetStep(), 2048u);
    WaitReady(sg);
    const float hz = bin * rate / 2048.0f;
    Strova::Array<float> edges = {hz * 0.5f, hz * 1.5f}, out(2);
    // Stored frame 100 spans frames 409600 to 413695: the burst is its second window.
    sg.GetAmplitudes(1024.0 + 4096 * 100, edges, out);
    EXPECT_NEAR(out[1], 5.5f * amplitude, 1e-3);
    EXPECT_LT(out[0], 1e-3f);
}

TEST(SpectrogramConcurrent, ReadsWhileTheAnalysisRuns)
{
    Strova::Reference<Sample> s = MakeSample(1, 44100 * 10);
    for (Strova::u32 f = 0; f < s->GetFrameCount(); ++f)
        s->GetChannel(0)[f] = 0.5f * std::sin(0.2f * f);
    const Spectrogram& sg = Spectrogram::Aquire(*s, 0);
    Strova::Array<float> edges = {500.0f, 2000.0f, 20000.0f}, out(3);
    while (!sg.IsReady())
        for (double t = 0; t < s->GetFrameCount(); t += 44100)
        {
            sg.GetAmplitudes(t, edges, out);
            // Values may change between reads, but this check fails for a negative number and for
            // NaN alike.
            ASSERT_GE(out[2], 0.0f);
        }
    // 0.2 radians per frame is about 1404 Hz, inside the band from 500 to 2000, so the band above
    // it stays almost empty.
    sg.GetAmplitudes(44100.0 * 5, edges, out);
    EXPECT_GT(out[1], 1.0f);
    EXPECT_LT(out[2], 0.1f);
}

TEST(SpectrogramAnalysis, NullSpectrogram)
{
    const Spectrogram& null = DSP::Detail::g_null_spectrogram;
    EXPECT_TRUE(null.IsReady());
    EXPECT_EQ(null.GetSampleRate(), 44100.0f);
    EXPECT_EQ(null.GetSampleLength(), 1u);
    Strova::Array<float> edges = {100.0f}, out = {3.0f};
    null.GetAmplitudes(0.0, edges, out);
    // The null spectrogram leaves the output as it was, unlike a short sample, which writes zeros.
    // A caller has to fill the array beforehand.
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_STREQ(Spectrogram::kObjectType.name, "DSP::Spectrogram");
}

TEST(SpectrogramConcurrent, HolderOutlivingTheSampleIsSafe)
{
    // This reference keeps the spectrogram alive when the sample's own reference ends with the
    // inner block, possibly in the middle of the analysis.
    Strova::Reference<Spectrogram> kept;
    {
        Strova::Reference<Sample> s = MakeSample(2, 44100 * 20);
        kept = const_cast<Spectrogram*>(&Spectrogram::Aquire(*s, 1));
    }
    // The analysis stopped with the sample; what it had made stays readable.
    EXPECT_TRUE(kept->IsReady());
    Strova::Array<float> edges = {1000.0f}, out(1);
    kept->GetAmplitudes(5000.0, edges, out);
    // The sample was silent, so the answer is 0 however far the analysis got.
    EXPECT_EQ(out[0], 0.0f);
}

TEST(SpectrogramAnalysis, LongSamplesKeepTheirMemoryBounded)
{
    // Five minutes of stereo at 44.1 kHz.
    const Strova::u32 frames = 44100 * 300;
    Strova::Reference<Sample> s = MakeSample(2, frames);
    const auto& left = static_cast<const SpectrogramImplementation&>(Spectrogram::Aquire(*s, 0));
    const auto& right = static_cast<const SpectrogramImplementation&>(Spectrogram::Aquire(*s, 1));
    const Strova::u64 bytes = left.GetStorageBytes() + right.GetStorageBytes();
    std::printf("5 min stereo: hop %u, %u frames per channel, %.1f MiB of spectra\n", left.GetHop(),
                left.GetAnalysisFrames(), bytes / 1048576.0);
    EXPECT_LE(left.GetAnalysisFrames(), SpectrogramImplementation::kMaxFrames);
    EXPECT_LT(bytes, 80ull << 20);
    // A limit on the frame count must not cut the sample short: the entries times the hop still
    // reach its last frame.
    EXPECT_EQ(std::size_t(left.GetTableSize()) * left.GetHop() >= frames, true);
    WaitReady(left);
    WaitReady(right);
}
} // namespace
