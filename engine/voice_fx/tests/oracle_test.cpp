/*
 * Checks voice effects against other programs' results for the same signal: sox biquads for four
 * filter types, ffmpeg's afreqshift for the frequency shifter. Signals travel as headerless 32-bit
 * floats in a temporary folder, and ReadFloats and WriteFloats turn them into vectors and back.
 * Through runs a signal through one effect on a fresh fake core, so no state passes from one run
 * to the next. The filter test compares sample by sample, the shifter test compares spectra
 * computed by a numpy script.
 */
#include "engine/voice_fx/register.h"
#include "strova/data/type_v4.h"
#include "engine/voice_fx/tests/fake_voice_core.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

using Testing::FakeVoiceCore;
using namespace Tessaline::Engine;
using Strova::u32;
using Strova::Vec::F4;

namespace
{
std::vector<float> ReadFloats(const std::string& path)
{
    // Four bytes make one sample in the host's byte order; the division drops an incomplete last
    // one.
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(path);
    std::vector<float> x(bytes.size() / 4);
    std::memcpy(x.data(), bytes.data(), x.size() * 4);
    return x;
}

void WriteFloats(const std::string& path, const std::vector<float>& x)
{
    Testing::WriteWholeFile(path, x.data(), x.size() * 4);
}

// The signal through one voice-effect type in every lane of a mono block.
std::vector<float> Through(Strova::Key type, float a, float b, const std::vector<float>& in)
{
    FakeVoiceCore core(&RegisterVoiceFX);
    core.SetSlot(0, type);
    core.SetParam(0, 0, a);
    core.SetParam(0, 1, b);
    core.Build(1, 44100.0f);
    std::vector<F4> frames(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        frames[i] = F4(in[i]);
    core.ProcessMono(0, reinterpret_cast<Zove::VoiceFX::V4*>(frames.data()), static_cast<u32>(frames.size()));
    std::vector<float> out(in.size());
    // The four lanes were fed alike, so one of them, lane 3, stands for the result.
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = frames[i][3];
    return out;
}
} // namespace

TEST(VoiceFXOracle, StateVariableModesAtResonanceZeroMatchSoxBiquads)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Testing::TempFolder dir;
    const std::string raw = "-t f32 -r 44100 -c 1 ";
    // The / of a path binds tighter than +, so the file name is joined first. Half a second at
    // 44100 Hz gives the 22050 samples checked below.
    ASSERT_EQ(Testing::RunTool("sox -n " + raw + dir / "in.f32" + " synth 0.5 whitenoise vol 0.25"), 0);
    const std::vector<float> in = ReadFloats(dir / "in.f32");
    ASSERT_EQ(in.size(), 22050u);
    struct Case
    {
        const char* effect;
        Strova::Key type;
    };
    for (const Case& c : {Case{"lowpass", kFxLP12}, Case{"highpass", kFxHP12}, Case{"bandpass", kFxBP12},
                          Case{"bandreject", kFxNotch12}})
    {
        SCOPED_TRACE(c.effect);
        // A at 0.5 puts the cutoff at 830.6 Hz, and resonance 0 matches a Q of 0.5.
        ASSERT_EQ(Testing::RunTool("sox " + raw + dir / "in.f32" + " " + raw + dir / "out.f32" + " " + c.effect +
                                   " 830.6 0.5q"),
                  0);
        const std::vector<float> theirs = ReadFloats(dir / "out.f32");
        // Resonance 0; the notch's Depth 1 is resonance 0 as well.
        const std::vector<float> ours = Through(c.type, 0.5f, c.type == kFxNotch12 ? 1.0f : 0.0f, in);
        ASSERT_EQ(theirs.size(), ours.size());
        float worst = 0.0f;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::fmax(worst, std::fabs(ours[i] - theirs[i]));
        // The noise is scaled by 0.25, so this allows an error of 0.4 % of that level.
        EXPECT_LT(worst, 1e-3f);
    }
}

TEST(VoiceFXOracle, TheShifterMovesASineWhereFfmpegsShifterDoes)
{
    ASSERT_TRUE(Testing::ExpectTool("ffmpeg", "ffmpeg"));
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    Testing::TempFolder dir;
    std::vector<float> in(44100);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0));
    WriteFloats(dir / "in.f32", in);
    // Frequency 0.5 is 92.5 Hz, Depth 1 the shifted signal alone.
    WriteFloats(dir / "ours.f32", Through(kFxFreqShifter, 0.5f, 1.0f, in));
    ASSERT_EQ(Testing::RunTool("ffmpeg -v error -y -f f32le -ar 44100 -ac 1 -i " + dir / "in.f32" +
                               " -af afreqshift=shift=92.5 -f f32le " + dir / "theirs.f32"),
              0);
    // Skipping 8192 samples leaves the start-up out; the 32768 kept give bins 1.346 Hz wide. The
    // level is the largest of seven bins around a frequency, in dB relative to the peak.
    const std::string script = R"(
import sys, numpy as np
def spectrum(path):
    x = np.fromfile(path, dtype='<f4')[8192:8192 + 32768]
    return np.abs(np.fft.rfft(x * np.hanning(len(x))))
def peak(s):
    return np.argmax(s) * 44100.0 / 32768
def level(s, hz):
    b = int(round(hz * 32768 / 44100.0))
    return 20 * np.log10(s[b - 3:b + 4].max() / s.max())
ours, theirs = spectrum(sys.argv[1]), spectrum(sys.argv[2])
print(peak(ours), peak(theirs), level(ours, 907.5))
)";
    const Testing::PythonRun run = Testing::RunPython(script, {}, {dir / "ours.f32", dir / "theirs.f32"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream words(run.out);
    double ours = 0, theirs = 0, sideband = 0;
    words >> ours >> theirs >> sideband;
    // 1000 + 92.5 Hz falls between bins; the nearest, 812, reads 1092.8 Hz.
    EXPECT_NEAR(theirs, 1092.5, 2.0);
    // One bin of difference is accepted, plus a little for rounding.
    EXPECT_NEAR(ours, theirs, 44100.0 / 32768 + 0.01);
    // The opposite sideband would lie at 1000 - 92.5 = 907.5 Hz.
    EXPECT_LT(sideband, -30.0);
}
