/*
 * Runs chorus, filters, amplitude modulation and shaper on generated signals and compares their
 * output with Python scripts that compute the same thing sample by sample in double precision.
 * Each test writes its input as text, feeds it to its script through PythonNumbers and gets back
 * one flat list of numbers, which must have the length and order of the values collected here. The
 * chorus is called directly, the others through FakeVoiceCore. Several settings stand both in the
 * C++ code and in the script, so a change to one needs the same change in the other.
 */
#include "engine/registrations.h"
#include "engine/voice_fx/chorus.h"
#include "engine/voice_fx/register.h"
#include "engine/voice_fx/tests/fake_voice_core.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

// Voice-effect kernels against numpy models written from what they are meant to compute, on
// curved signals and settings where a simpler formula gives other numbers.
namespace
{
using namespace Tessaline::Engine;
using Strova::Vec::F4;

} // namespace

// The chorus's swing and rate laws, and its frames: parabolic oscillator, opposite delays that
// add up to the swing, four-point reads, the m^3 fade-in and both output members, in four lanes
// with their own rate, depth and key.
TEST(VoiceFXChorusModel, SwingRateAndFramesOfBothMembersMatchAModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr float kRate = 44100.0f;
    constexpr Strova::u32 kFrames = 2500;
    // Repeated in the script. Lane 0 has neither modulation nor key offset and so shows the plain
    // laws; every sum stays inside 0 .. 1.
    const float params[2] = {0.55f, 0.3f};
    const Strova::Vec::V4 mods[2] = {{0.0f, 0.2f, -0.1f, 0.3f}, {0.0f, 0.1f, 0.25f, -0.05f}};
    const Strova::Vec::V4 key = {0.0f, 7.0f, -12.0f, 3.0f};
    std::ostringstream in, swings;
    // Nine significant digits carry a float32 through text without loss.
    in.precision(9);
    swings.precision(9);
    std::vector<float> ours;
    for (int kind = 0; kind < 4; ++kind)
    {
        // Bit 0 picks the output member and bit 1 key tracking, so the four kinds cover every
        // pairing. The script takes its own loop counter apart in the same way.
        const bool wet = kind & 1, track = kind & 2;
        VoiceFX::Chorus chorus(kRate, 0);
        // Update comes before InitVoice. The model starts each lane with its smoothed swing
        // already on the swing Update computed, the fade at 0 and the phase at 0.5.
        if (track)
            chorus.Update<true>(key, params, mods);
        else
            chorus.Update<false>(key, params, mods);
        for (Strova::u32 lane = 0; lane < 4; ++lane)
            chorus.InitVoice(lane);
        std::vector<DSP::Stereo<F4>> x(kFrames);
        for (Strova::u32 i = 0; i < kFrames; ++i)
            for (int j = 0; j < 4; ++j)
            {
                const double t = double(i) / kRate, f = 900.0 * (j + 1);
                x[i].left.Set(j, float(0.5 * std::sin(2.0 * M_PI * f * t) + 0.3 * std::sin(2.0 * M_PI * 6100.0 * t)));
                x[i].right.Set(j, float(0.4 * std::cos(2.0 * M_PI * (f + 400.0) * t)));
            }
        // The input is the same for all kinds, so it is written once, as the script's first line,
        // and before the kernel overwrites the buffer.
        for (Strova::u32 i = 0; i < kFrames && kind == 0; ++i)
            for (int j = 0; j < 4; ++j)
                in << x[i].left[j] << ' ' << x[i].right[j] << ' ';
        if (kind == 0) in << '\n';
        // Every kind adds 8 law values, swing and frequency for each lane, and then its frames.
        // The script fills its list in the same order.
        for (int j = 0; j < 4; ++j)
            ours.push_back(chorus.excursion[j]), ours.push_back(chorus.frequency[j]);
        // The frames run on the swing, fade step and phase step the kernel holds (float32, as
        // its phase runs); the laws above are checked against exact values.
        for (int j = 0; j < 4; ++j)
            swings << chorus.excursion[j] << ' ' << chorus.fadeStep[j] << ' ' << chorus.increment[j] << ' ';
        if (wet)
            chorus.Stereo<true>(reinterpret_cast<VoiceFX::StereoV4*>(x.data()), kFrames);
        else
            chorus.Stereo<false>(reinterpret_cast<VoiceFX::StereoV4*>(x.data()), kFrames);
        for (Strova::u32 i = 0; i < kFrames; ++i)
            for (int j = 0; j < 4; ++j)
                ours.push_back(x[i].left[j]), ours.push_back(x[i].right[j]);
    }
    // The phase wraps to -0.5 .. 0.5, and sinp reaches 1 at 0.25 (8 x 0.25 x 0.5). The two delays
    // share the swing: at that peak the left one has all of it and the right one none. Each read
    // lies one frame further back than its delay, so that four points exist even at delay 0: a
    // delay of 2.25 gives n = 2, t = 0.75 and reads 3.25 frames back. The fade m grows after the
    // output is formed, so the first frame has no delayed part. Lane 0 swings by 4410 x 0.3^3 x
    // 2^-1.4, about 45 frames.
    const std::string script = R"(
import sys, numpy as np
rate = 44100.0; frames = 2500
x = np.array(sys.stdin.readline().split(), dtype=np.float64).reshape(frames, 4, 2)
swings = np.array(sys.stdin.readline().split(), dtype=np.float64).reshape(4, 4, 3)
f = np.float32
params = (0.55, 0.3); mods = ((0.0, 0.2, -0.1, 0.3), (0.0, 0.1, 0.25, -0.05)); keys = (0.0, 7.0, -12.0, 3.0)
def clamp(v, lo, hi): return min(max(v, lo), hi)
def sinp(p): return 8 * p * (1 - 2 * abs(p))
def spline(y0, y1, y2, y3, t):
    c1 = (y2 - y0) / 2; c2 = y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3; c3 = 1.5 * (y1 - y2) + 0.5 * (y3 - y0)
    return y1 + t * (c1 + t * (c2 + t * c3))
smoothing = 1 - 0.01 ** (1 / max(0.1 * rate, 1))
size = 16384
out = []
for kind in range(4):
    wet = kind & 1; track = kind & 2
    for j in range(4):
        r = clamp(params[0] + mods[0][j], 0, 1); d = clamp(params[1] + mods[1][j], 0, 1)
        s = 96 * r - 84 + (keys[j] if track else 0)
        u = clamp(2 ** (-(s + 48) / 12), 1 / 16, 2)
        exc = 100 * d**3 * rate / 1000 * u
        hz = 440 * 2 ** ((s - 69) / 12)
        out += [exc, hz]
    y = np.zeros((frames, 4, 2))
    for j in range(4):
        exc, step, inc = swings[kind, j]; inc = f(inc)
        phase = f(0.5); m = 0.0; cur = exc
        ring = [np.zeros(size), np.zeros(size)]
        for i in range(frames):
            phase = f(phase + inc); phase = f(phase - np.round(phase))
            phase_ = float(phase)
            cur += (exc - cur) * smoothing
            dl = (0.5 + 0.5 * sinp(phase_)) * cur
            for c, dd in enumerate((dl, cur - dl)):
                ring[c][i % size] = x[i, j, c]
                n = int(dd); t = n + 1 - dd
                v = spline(*(ring[c][(i - n - 3 + k) % size] for k in range(4)), t)
                y[i, j, c] = (1 - m) * x[i, j, c] + m**3 * v if wet else 0.75 * (x[i, j, c] + m**3 * v)
            m = min(m + step, 1.0)
    out += list(y.reshape(-1))
print(' '.join(repr(float(v)) for v in out))
)";
    in << swings.str() << '\n';
    const std::vector<double> model = Testing::PythonNumbers(script, in.str());
    ASSERT_EQ(model.size(), ours.size());
    // Values per kind: 8 for the laws and 4 lanes x 2 channels for each frame, 20008 in all. The
    // remainder tells a law from a sample.
    const size_t per = 8 + 8 * kFrames;
    for (size_t i = 0; i < ours.size(); ++i)
    {
        // Laws are held to a relative limit. Samples get a much tighter absolute one, which works
        // because the script runs on the kernel's own swing and steps, so errors in those do not
        // pile up over the frames.
        const size_t at = i % per;
        // The swing's scale comes from a 12-bit reciprocal estimate.
        const double tolerance = at < 8 ? 1e-3 * std::fabs(model[i]) : 2e-5;
        ASSERT_NEAR(ours[i], model[i], tolerance) << "kind " << i / per << (at < 8 ? " law " : " sample ") << at;
    }
}

// The six filter types with resonance well above 0, where the output gains, the damping and
// the ladder's feedback, drive and clip all count, on a loud curved input that reaches the clip.
TEST(VoiceFXFilterModel, EveryOutputWithResonanceMatchesAModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr Strova::u32 kFrames = 1500;
    // Two sines of up to 4.5 together, with a single spike of 60 at frame 700. The spike drives
    // the ladder's tanh stage, which levels off at 4, far into its flat part, and bends the state
    // curve of the other filters as well.
    std::vector<float> in(kFrames);
    for (Strova::u32 i = 0; i < kFrames; ++i)
    {
        const double t = double(i) / 44100.0;
        in[i] = float(3.0 * std::sin(2.0 * M_PI * 310.0 * t) + 1.5 * std::sin(2.0 * M_PI * 2900.0 * t + 0.4) +
                      (i == 700 ? 60.0 : 0.0));
    }
    struct Case
    {
        Strova::Key type;
        const char* name;
        // b is the second parameter: resonance for five of the types, depth for the notch, where
        // the script uses 1 - b, so 0.3 there means a resonance of 0.7.
        float cutoff, b;
    };
    // The script reads exactly six case lines and takes the seventh as the input, so a case added
    // here also needs those two indices changed.
    const Case cases[] = {{kFxLP12, "lp", 0.55f, 0.9f},    {kFxBP12, "bp", 0.6f, 0.7f},  {kFxHP12, "hp", 0.5f, 0.9f},
                          {kFxNotch12, "notch", 0.55f, 0.3f}, {kFxLP24, "lp24", 0.6f, 0.6f}, {kFxHP24, "hp24", 0.45f, 0.9f}};
    std::ostringstream script;
    script.precision(9);
    std::vector<float> ours;
    for (const Case& c : cases)
    {
        // A new core for each case starts the filter from the zero state that the model assumes.
        // No voice is started.
        Testing::FakeVoiceCore core(&RegisterVoiceFX);
        core.SetSlot(0, c.type);
        core.SetParam(0, 0, c.cutoff);
        core.SetParam(0, 1, c.b);
        core.Build(1, 44100.0f);
        std::vector<F4> frames(kFrames);
        for (Strova::u32 i = 0; i < kFrames; ++i)
            frames[i] = F4(in[i]);
        core.ProcessMono(0, reinterpret_cast<Zove::VoiceFX::V4*>(frames.data()), kFrames);
        // One lane is enough: all four get the same input, no modulation and no key offset.
        for (Strova::u32 i = 0; i < kFrames; ++i)
            ours.push_back(frames[i][2]);
        script << c.name << ' ' << c.cutoff << ' ' << c.b << '\n';
    }
    for (float v : in)
        script << v << ' ';
    script << '\n';
    // The first branch is a state-variable filter. Its g is the start of the tangent series, and
    // the output gain falls with the fourth power of resonance, to about 0.81 at 0.9. In the
    // ladder branch the feedback has no delay, so the loop is first solved as if it were linear;
    // the resulting input u is clipped and then sent through the four stages again, which updates
    // their states. The weights 1, -4, 6, -4, 1 make the high-pass from the stage outputs. Drive
    // stops growing at resonance 0.75: at 0.6 the low-pass gets 7.2 dB, at 0.9 the high-pass gets
    // -2.25 dB.
    const std::string model = R"(
import sys, numpy as np
lines = sys.stdin.read().split('\n')
cases = [l.split() for l in lines[:6]]
x = np.array(lines[6].split(), dtype=np.float64)
period = 1 / 44100.0
def sat(v, L=250.0):
    v = min(max(v, -2 * L), 2 * L)
    return v * (1 - abs(v) / (4 * L))
def tanr(v): return v * (1.00004995 + v * (0.0388452001 - 0.0896638036 * v)) / (1 + v * (0.0404318012 - 0.43087101 * v))
out = []
for name, cutoff, b in cases:
    cutoff = float(cutoff); b = float(b)
    hz = 440 * 2 ** ((-36 + 112 * cutoff - 9) / 12)
    if name in ('lp', 'bp', 'hp', 'notch'):
        hz = min(max(hz, 1), 21100)
        r = 1 - b if name == 'notch' else b
        w = np.pi * hz * period; g = w + w**3 / 3 + w**5 / 7.5
        k = 2 * (1 - r); c0 = k + 2 * g; c1 = g * (k + g); d = 1 / (1 + c1)
        gain = 1 + (0.707844 - 1) * r**4
        hp = s1 = s2 = 0.0
        for v in x:
            hn = (v - (c0 * s1 + c1 * hp + s2)) * d
            bp = s1 + g * (hp + hn); lp = s2 + g * (s1 + bp)
            hp = hn; s1 = sat(bp); s2 = sat(lp)
            out.append({'lp': lp * gain, 'bp': bp * 2 * gain, 'hp': hn * gain, 'notch': (lp + hn) * gain}[name])
    else:
        hz = min(max(hz, 1), 22000); r = max(b, 0)
        gb = tanr(min(np.pi * hz * period, 1.50845003)); G = gb / (1 + gb)
        fb = -4 * r; loop = fb * G**4; norm = 1 / (1 - loop)
        m = min(r, 0.75); drive = 10 ** ((12 if name == 'lp24' else -3) * m / 20)
        s = [0.0] * 4
        for v in x:
            v *= drive
            y0 = []; prev = 0.0
            for j in range(4):
                prev = s[j] + G * (prev - s[j]); y0.append(prev)
            u = v + norm * (loop * v + fb * y0[3])
            uc = 4 * np.tanh(u / 4)
            ys = []; stage = uc
            for j in range(4):
                vv = gb * (stage - s[j]) / (1 + gb); y = s[j] + vv; s[j] = y + vv; ys.append(y); stage = y
            out.append(ys[3] if name == 'lp24' else uc - 4 * ys[0] + 6 * ys[1] - 4 * ys[2] + ys[3])
print(' '.join(repr(float(v)) for v in out))
)";
    const std::vector<double> theirs = Testing::PythonNumbers(model, script.str());
    ASSERT_EQ(theirs.size(), ours.size());
    // Reciprocal estimates of about 12 bits set the filters' last digits.
    for (size_t n = 0; n < std::size(cases); ++n)
    {
        double worst = 0.0;
        // Dividing by 1 + |model| makes the limit absolute for small samples and relative for
        // large ones, such as those around the spike.
        for (size_t i = n * kFrames; i < (n + 1) * kFrames; ++i)
            worst = std::max(worst, std::fabs(ours[i] - theirs[i]) / (1.0 + std::fabs(theirs[i])));
        // An expectation, not an assertion, so one failing type still leaves the others reported,
        // each with its worst error.
        EXPECT_LT(worst, 2e-3) << cases[n].name;
    }
}

// Amplitude modulation: the parabolic sine from the trough a voice start sets, the rate law over
// notes 30 to 120 with each lane's modulation and key, and the depth blend.
TEST(VoiceFXModulationModel, AmplitudeModulationMatchesAModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr Strova::u32 kFrames = 2000;
    Testing::FakeVoiceCore core(&RegisterVoiceFX);
    // Option 1 makes Bind choose the key-tracked Update, without which the key offsets below would
    // have no effect.
    core.SetSlot(0, kFxAM, 1);
    core.SetParam(0, 0, 0.3f);
    core.SetParam(0, 1, 0.6f);
    core.key = Strova::Vec::V4{0.0f, 12.0f, -7.0f, 5.0f};
    // Lane 3 adds up to -0.1 and so tests the clamp: its note is 30 + 0 + 5 = 35. Lane 1 gives 30
    // + 36 + 12 = 78, about 740 Hz.
    core.modulation[0][0] = Strova::Vec::V4{0.0f, 0.1f, 0.25f, -0.4f};
    core.modulation[0][1] = Strova::Vec::V4{0.0f, 0.3f, -0.2f, 0.1f};
    core.Build(1, 44100.0f);
    // A voice start restarts its own lane at the trough (the engine guide says why not the block's).
    for (Strova::u32 lane = 0; lane < 4; ++lane)
        core.StartVoice(0, lane);
    std::vector<F4> frames(kFrames);
    std::ostringstream in;
    in.precision(9);
    for (Strova::u32 i = 0; i < kFrames; ++i)
    {
        const double t = double(i) / 44100.0;
        // A different signal in each lane would expose lanes that got mixed up. The last one is
        // constant, so its output is the modulator's curve itself, scaled.
        frames[i] = F4(float(std::sin(2.0 * M_PI * 440.0 * t)), float(0.7 * std::cos(2.0 * M_PI * 97.0 * t)),
                       float(0.5 + 0.1 * std::sin(2.0 * M_PI * 30.0 * t)), float(-0.8));
        for (int j = 0; j < 4; ++j)
            in << frames[i][j] << ' ';
    }
    // Two blocks, so the second continues the phase.
    core.ProcessMono(0, reinterpret_cast<Zove::VoiceFX::V4*>(frames.data()), 700);
    // This call updates the entry again with unchanged settings, so the phase alone has to carry
    // over. The script has no break at frame 700, and a restart would show from there on.
    core.ProcessMono(0, reinterpret_cast<Zove::VoiceFX::V4*>(frames.data() + 700), kFrames - 700);
    // At the starting phase -0.25 the parabola is -1 and m is 0. The phase steps before it is
    // used, so the first output already lies one step past the trough. With lane 0's depth of 0.6
    // the gain moves between 0.4 and 1.
    const std::string model = R"(
import sys, numpy as np
x = np.array(sys.stdin.read().split(), dtype=np.float64).reshape(-1, 4)
keys = (0.0, 12.0, -7.0, 5.0); ma = (0.0, 0.1, 0.25, -0.4); mb = (0.0, 0.3, -0.2, 0.1)
def clamp(v): return min(max(v, 0.0), 1.0)
out = np.zeros_like(x)
for j in range(4):
    n = 30 + 90 * clamp(0.3 + ma[j]) + keys[j]
    inc = 440 * 2 ** ((n - 69) / 12) / 44100.0
    depth = clamp(0.6 + mb[j])
    p = -0.25
    for i in range(len(x)):
        p += inc; p -= np.round(p)
        m = 0.5 + 0.5 * 8 * p * (1 - 2 * abs(p))
        out[i, j] = x[i, j] * (depth * m + (1 - depth))
print(' '.join(repr(float(v)) for v in out.reshape(-1)))
)";
    const std::vector<double> theirs = Testing::PythonNumbers(model, in.str());
    ASSERT_EQ(theirs.size(), 4u * kFrames);
    for (Strova::u32 i = 0; i < kFrames; ++i)
        for (int j = 0; j < 4; ++j)
            ASSERT_NEAR(frames[i][j], theirs[4 * i + j], 2e-4) << "lane " << j << " frame " << i;
}

// The shaper's peak envelope (instant attack, 40 dB in 2.5 ms release), its level curve and gain
// glide, the drive and the parabolic clip with the dry and wet weights, in mono and in stereo
// (shared envelope of the louder channel, wet part taken above the compressed signal).
TEST(VoiceFXShapeModel, EnvelopeCompressorAndClipMatchAModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr Strova::u32 kFrames = 1800;
    std::ostringstream in;
    in.precision(9);
    std::vector<DSP::Stereo<F4>> x(kFrames);
    for (Strova::u32 i = 0; i < kFrames; ++i)
    {
        // Each burst lasts 300 frames, about 6.8 ms. The fall from 0.9 to 0.05 is 25 dB, which the
        // release covers in some 69 frames, so the envelope settles before the next burst.
        const double t = double(i) / 44100.0;
        // Bursts: loud, then quiet, so the envelope both attacks and releases.
        const double level = (i / 300) % 2 ? 0.05 : 0.9;
        for (int j = 0; j < 4; ++j)
        {
            x[i].left.Set(j, float(level * std::sin(2.0 * M_PI * (200.0 + 150.0 * j) * t)));
            // Lower in level but at another frequency, so the louder channel changes from frame to
            // frame and the shared envelope has to follow both.
            x[i].right.Set(j, float(0.6 * level * std::cos(2.0 * M_PI * 710.0 * t)));
            in << x[i].left[j] << ' ' << x[i].right[j] << ' ';
        }
    }
    in << '\n';
    std::vector<float> ours;
    // The mono pass comes first, 4 values per frame, then stereo with 8. The script joins its two
    // arrays in this order, and the failure message tells them apart by the index 4 x kFrames.
    // Each pass has its own core, so no envelope is carried from one to the other.
    for (bool stereo : {false, true})
    {
        Testing::FakeVoiceCore core(&RegisterVoiceFX);
        core.SetSlot(0, kFxShape);
        core.SetParam(0, 0, 0.7f);
        core.SetParam(0, 1, 0.05f);
        // Drive comes to 0.05, 0.15, 0.45 and 1 in the lanes. The dry part is gone from 0.125 up,
        // so lane 0 is the one that tests the blend (dry 0.6, wet about 0.31), while lane 3 tests
        // the full 60 dB.
        core.modulation[0][1] = Strova::Vec::V4{0.0f, 0.1f, 0.4f, 0.95f};
        core.Build(1, 44100.0f);
        for (Strova::u32 lane = 0; lane < 4; ++lane)
            core.StartVoice(0, lane);
        std::vector<DSP::Stereo<F4>> y = x;
        if (stereo)
            core.ProcessStereo(0, reinterpret_cast<Zove::VoiceFX::StereoV4*>(y.data()), kFrames);
        else
        {
            std::vector<F4> mono(kFrames);
            for (Strova::u32 i = 0; i < kFrames; ++i)
                mono[i] = y[i].left;
            // Mono sees the left channel alone, and the script's one-channel pass takes its level
            // from l in the same way.
            core.ProcessMono(0, reinterpret_cast<Zove::VoiceFX::V4*>(mono.data()), kFrames);
            for (Strova::u32 i = 0; i < kFrames; ++i)
                y[i].left = mono[i];
        }
        for (Strova::u32 i = 0; i < kFrames; ++i)
            for (int j = 0; j < 4; ++j)
            {
                ours.push_back(y[i].left[j]);
                if (stereo) ours.push_back(y[i].right[j]);
            }
    }
    // Envelope, target and gain start at 0.75, as InitVoice leaves them. The input peaks at 0.9,
    // so 1 - e stays positive and the script can do without the kernel's tangent above full level;
    // a louder burst would need it here too. In stereo the wet weight applies to the clipped
    // signal minus the compressed one, in mono to the clipped signal itself, so the two passes
    // differ in more than their envelope.
    const std::string model = R"(
import sys, numpy as np
rate = 44100.0
x = np.array(sys.stdin.readline().split(), dtype=np.float64).reshape(-1, 4, 2)
c = 0.7; K = 0.5 * (1 - c) ** 3 + 0.5
release = 0.01 ** (1 / max(0.0025 * rate, 1)); smoothing = 1 - 0.01 ** (1 / max(0.003 * rate, 1))
mods = (0.0, 0.1, 0.4, 0.95)
mono = np.zeros((len(x), 4)); stereo = np.zeros((len(x), 4, 2))
for j in range(4):
    a = min(max(0.05 + mods[j], 0), 1)
    drive = 10 ** (60 * a / 20); w = min(8 * a, 1); dry = 1 - w; wet = w * (0.85 * (1 - a) ** 6 + 0.15)
    for two in (False, True):
        env = target = gain = 0.75
        for i in range(len(x)):
            l, r = x[i, j]
            level = max(abs(l), abs(r)) if two else abs(l)
            env = env * release if level <= env else level
            e = env + 0.0001; q = 1 - e; p4 = q ** 4; p16 = p4 ** 4
            L = e + c * ((q - p4) + c ** 4 * (p4 - p16))
            gain += (K * L / e - gain) * smoothing
            outs = []
            for v in ((l, r) if two else (l,)):
                y = v * gain; t = min(max(y * drive, -8), 8); s = t * (1 - abs(t) / 16)
                outs.append(wet * (s - y) + dry * y if two else wet * s + dry * y)
            if two: stereo[i, j] = outs
            else: mono[i, j] = outs[0]
print(' '.join(repr(float(v)) for v in list(mono.reshape(-1)) + list(stereo.reshape(-1))))
)";
    const std::vector<double> theirs = Testing::PythonNumbers(model, in.str());
    ASSERT_EQ(theirs.size(), ours.size());
    // The kernel divides through Rcp where the script divides exactly, and the glide carries such
    // small differences on, hence a limit that grows with the sample.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], theirs[i], 1e-3 * (1.0 + std::fabs(theirs[i]))) << (i < 4 * kFrames ? "mono " : "stereo ") << i;
}
