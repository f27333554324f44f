// What the player sounds like: pitch, level, channels and a long stretch.
#include "support.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace DrennTest;
using Drenn::FftPlayer;
using Strova::u32;

namespace
{
constexpr double kRate = 44100.0;

std::vector<float> Sine(u32 frames, double hertz, double amplitude)
{
    std::vector<float> out(frames);
    for (u32 i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hertz * i / kRate));
    return out;
}

// From the rising zero crossings, interpolated between samples.
double Frequency(const std::vector<float>& x)
{
    double first = -1.0, last = -1.0;
    u32 crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

double Rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

struct Player
{
    Strova::Reference<FftAnalysis> analysis;
    Strova::Reference<FftPlayer> player;
    Drenn::Player::Bindings bindings;

    Player(const Audio& audio, Strova::s32 quality, float frequency, double speed, Strova::s32 analysisHop = 128)
        : analysis(Analysed(audio, Props({{"Loop", 0}, {"HopSize", analysisHop}}))), player(MakePlayer())
    {
        Set(*player, "SampleRate", 44100.0f);
        Set(*player, "Quality", quality);
        player->SetSample(*analysis, 0.0, audio.Frames());
        Set(*player, "Frequency", frequency);
        Set(*player, "Speed", speed);
        player->Bind(bindings);
    }

    std::vector<float> Mono(u32 frames)
    {
        std::vector<float> out(frames);
        for (u32 done = 0; done < frames; done += 512)
            bindings.RenderMono(*player, std::min(512u, frames - done), out.data() + done);
        return out;
    }
};

// `frames` output samples (whole blocks of 512) of a new player on the region of the analysis,
// from the region's start at frequency 1.
std::vector<float> PlayRegion(FftAnalysis& analysis, Strova::s32 quality, double start, double length, double speed,
                              u32 frames)
{
    Strova::Reference<FftPlayer> player = MakePlayer();
    Drenn::Player::Bindings bindings;
    Set(*player, "SampleRate", 44100.0f);
    Set(*player, "Quality", quality);
    player->SetSample(analysis, start, length);
    Set(*player, "Frequency", 1.0f);
    Set(*player, "Speed", speed);
    player->Bind(bindings);
    bindings.SetPosition(*player, 0.0);
    std::vector<float> out(frames);
    for (u32 done = 0; done < out.size(); done += 512)
        bindings.RenderMono(*player, 512, out.data() + done);
    return out;
}
} // namespace

TEST(DrennSound, ClicksComeOutWhereTheyAreAtUnitSpeed)
{
    // At speed and frequency 1 a grain made at position P sounds from output P - x, so a click
    // restarted by its onset lands on its own sample, whatever the hop and the seek target.
    struct Case
    {
        Strova::s32 quality;
        double seek;
    } cases[] = {{-1, 0.0}, {0, 0.0}, {1, 0.0}, {0, 4096.0}, {-1, 12288.0}};
    const u32 frames = 44100;
    const std::vector<u32> clicks = {14000, 25000, 36000};
    std::vector<float> signal(frames, 0.0f);
    for (u32 at : clicks)
        signal[at] = 1.0f;
    const Audio audio(signal, 44100.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", seek " << c.seek);
        Player play(audio, c.quality, 1.0f, 1.0);
        play.bindings.SetPosition(*play.player, c.seek);
        const std::vector<float> out = play.Mono(frames);
        for (u32 at : clicks)
        {
            const u32 expected = at - static_cast<u32>(c.seek);
            u32 loudest = expected - 1000;
            for (u32 i = expected - 1000; i < expected + 1000; ++i)
                if (std::abs(out[i]) > std::abs(out[loudest])) loudest = i;
            EXPECT_EQ(loudest, expected) << "click at " << at;
        }
    }
}

TEST(DrennSound, AStretchedNoteKeepsTheClickOnItsFirstFrame)
{
    // A region that starts on a click, played from its start. Slower than its pitch, the note
    // still opens on the click, as loud as at unit speed: the grains before the start overlap
    // into it whole, as they do at unit speed.
    std::vector<float> signal(96000, 0.0f);
    signal[48000] = 1.0f;
    const Audio audio(signal, 44100.0f);
    const Strova::Reference<FftAnalysis> analysis = Analysed(audio, Props({{"Loop", 0}}));
    auto opening = [&](Strova::s32 quality, double speed)
    { return PlayRegion(*analysis, quality, 48000.0, 48000.0, speed, 2048); };
    for (Strova::s32 quality : {-1, 0, 1})
    {
        const std::vector<float> unit = opening(quality, 1.0);
        ASSERT_GT(std::abs(unit[0]), 0.5f) << "quality " << quality;
        for (double speed : {0.9, 0.5, 0.25})
        {
            const std::vector<float> out = opening(quality, speed);
            EXPECT_NEAR(out[0], unit[0], 1e-3f) << "quality " << quality << ", speed " << speed;
            for (u32 i = 1; i < out.size(); ++i)
                ASSERT_LT(std::abs(out[i]), std::abs(out[0]))
                    << "quality " << quality << ", speed " << speed << ", sample " << i;
        }
    }
}

TEST(DrennSound, NothingPastTheRegionsEndIsHeard)
{
    // Clicks at 30000 and 48000; the region 20000..47999 holds only the first.
    std::vector<float> signal(96000, 0.0f);
    signal[30000] = signal[48000] = 1.0f;
    const Audio audio(signal, 44100.0f);
    const Strova::Reference<FftAnalysis> analysis = Analysed(audio, Props({{"Loop", 0}}));
    for (Strova::s32 quality : {-1, 0, 1})
        for (double speed : {1.0, 0.5, 2.0})
        {
            SCOPED_TRACE(testing::Message() << "quality " << quality << ", speed " << speed);
            const std::vector<float> cut = PlayRegion(*analysis, quality, 20000.0, 28000.0, speed, 160 * 512);
            auto loudest = [&](double from, double to)
            {
                float peak = 0.0f;
                for (u32 i = static_cast<u32>(from); i < static_cast<u32>(to); ++i)
                    peak = std::max(peak, std::abs(cut[i]));
                return peak;
            };
            const double first = 10000 / speed, second = 28000 / speed;
            EXPECT_GT(loudest(first - 2000, first + 2000), 0.3f);
            EXPECT_LT(loudest(second - 2000, second + 4000), 1e-4f);
        }
}

TEST(DrennSound, SamplesThatAreNotNumbersPlayAsSilentSamples)
{
    // The model: the same sine with zeros where the other has a NaN and infinities.
    std::vector<float> silent = Sine(44100, 440.0, 0.5);
    for (u32 at : {8820u, 20000u, 20001u})
        silent[at] = 0.0f;
    std::vector<float> broken = silent;
    broken[8820] = std::nanf("");
    broken[20000] = INFINITY;
    broken[20001] = -INFINITY;
    const Audio clean(silent, 44100.0f), bad(broken, 44100.0f);
    for (double speed : {1.0, 0.6})
    {
        Player model(clean, 0, 1.25f, speed), play(bad, 0, 1.25f, speed);
        EXPECT_EQ(RecordsWithOnsets(*play.analysis), RecordsWithOnsets(*model.analysis));
        model.bindings.SetPosition(*model.player, 0.0);
        play.bindings.SetPosition(*play.player, 0.0);
        const std::vector<float> expected = model.Mono(80000), out = play.Mono(80000);
        EXPECT_GT(Rms(expected), 0.1);
        for (u32 i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << "speed " << speed << ", output sample " << i;
    }
}

TEST(DrennSound, SineOnABinKeepsItsFrequencyAndLevel)
{
    const double hertz = 40 * kRate / 2048; // bin 40
    const Audio audio(Sine(88200, hertz, 0.5), 44100.0f);
    for (float ratio : {1.0f, 2.0f})
    {
        Player play(audio, 1, ratio, 1.0);
        play.bindings.SetPosition(*play.player, 10000.0);
        const std::vector<float> out = play.Mono(44100);
        EXPECT_NEAR(Frequency(out), hertz * ratio, 0.1 * ratio) << ratio;
        // A steady sine comes out at 1.5 times the quality's gain correction.
        EXPECT_NEAR(Rms(out) / (0.5 / std::sqrt(2.0)), 1.5 * FftPlayer::kGainCorrection[2], 0.03) << ratio;
    }
}

// Between two frames a tone between bins advances by its analysed phase difference less the
// bin's own advance, wrapped into one turn. Played at a shorter hop that difference is scaled
// down, so any whole turn the wrap should have taken off becomes a part turn each step.
TEST(DrennSound, SineBetweenBinsKeepsItsFrequencyAtAShorterPlaybackHop)
{
    struct Case
    {
        double bin;
        Strova::s32 analysisHop, quality;
    } cases[] = {{40.3, 512, 1}, {101.6, 512, 1}, {63.2, 512, 0}, {71.45, 256, 1}};
    for (const Case& c : cases)
    {
        const double hertz = c.bin * kRate / 2048;
        const Audio audio(Sine(88200, hertz, 0.5), 44100.0f);
        Player play(audio, c.quality, 1.0f, 1.0, c.analysisHop);
        play.bindings.SetPosition(*play.player, 10000.0);
        const std::vector<float> out = play.Mono(44100);
        const std::string what = "bin " + std::to_string(c.bin) + ", analysis hop " + std::to_string(c.analysisHop) +
                                 ", playback hop " + std::to_string(FftPlayer::kHopSizes[c.quality + 1]);
        EXPECT_NEAR(Frequency(out), hertz, 0.1) << what;
        // Bins that drift apart also cancel: the level is that of a steady sine.
        EXPECT_NEAR(Rms(out) / (0.5 / std::sqrt(2.0)), 1.5 * FftPlayer::kGainCorrection[c.quality + 1], 0.03) << what;
    }
}

TEST(DrennSound, SilentRightChannelStaysSilent)
{
    const Audio audio(Sines(44100, 44100.0f, {330.0f, 1250.0f}), Silence(44100), 44100.0f);
    Player play(audio, 0, 1.0f, 0.7);
    play.bindings.SetPosition(*play.player, 5000.0);
    std::vector<float> left(8192), right(8192);
    for (u32 done = 0; done < 8192; done += 512)
        play.bindings.RenderStereo(*play.player, 512, left.data() + done, right.data() + done);
    EXPECT_GT(Rms(left), 0.2);
    EXPECT_LT(Rms(right), 1e-4 * Rms(left));
}

TEST(DrennSound, LongStretchKeepsItsHarmonicToNoiseRatio)
{
    Testing::ExpectPythonModule("numpy", "python3-numpy");
    // Twenty harmonics of 440 Hz, up to 8.8 kHz, where phase sums run fastest.
    std::vector<float> tone(static_cast<u32>(15.5 * kRate));
    for (u32 i = 0; i < tone.size(); ++i)
    {
        double v = 0.0;
        for (int n = 1; n <= 20; ++n)
            v += std::sin(2.0 * M_PI * 440.0 * n * i / kRate + n) / n;
        tone[i] = static_cast<float>(0.2 * v);
    }
    const Audio audio(tone, 44100.0f);
    Player play(audio, 0, 1.0f, 0.25);
    play.bindings.SetPosition(*play.player, 0.0);
    const std::vector<float> out = play.Mono(static_cast<u32>(60 * kRate));

    Testing::TempFolder folder("drenn-sound");
    Testing::WriteWholeFile(folder / "out.f32", out.data(), out.size() * sizeof(float));
    const std::string script = R"(
import numpy as np, sys
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
rate = 44100
def hnr(segment):
    s = np.abs(np.fft.rfft(segment * np.hanning(len(segment)))) ** 2
    f = np.fft.rfftfreq(len(segment), 1.0 / rate)
    band = (f > 50) & (f < 10000)
    near = np.zeros(len(f), bool)
    for n in range(1, 21):
        near |= np.abs(f - 440.0 * n) < 3.0
    return 10 * np.log10(s[band & near].sum() / s[band & ~near].sum())
print(hnr(x[:10 * rate]), hnr(x[50 * rate:60 * rate]))
)";
    Testing::WriteWholeFile(folder / "hnr.py", script.data(), script.size());
    std::string output;
    ASSERT_EQ(Testing::RunTool("/usr/bin/python3 " + folder / "hnr.py" + " " + folder / "out.f32", &output), 0) << output;
    std::istringstream in(output);
    double first = 0.0, last = 0.0;
    in >> first >> last;
    EXPECT_GT(first, 10.0) << output;
    EXPECT_NEAR(last, first, 3.0) << output;
}
