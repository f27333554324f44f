/*
 * Runs the interpolated reads, the chorus and the oversampled FM kernel, and recomputes the same
 * outputs in Python scripts. Each test appends its results to one flat vector and writes the
 * parameters and inputs as text to a stream, which the script reads from standard input. The two
 * lists are then compared by index, so the order of the push_back calls must match the order in
 * which the script prints. Their sizes are asserted first, which also keeps the comparison loop in
 * range.
 */
#include "dsp/chorus.h"
#include "dsp/diffusion.h"
#include "dsp/fm.h"
#include "dsp/lane_delay.h"
#include "dsp/oversampler.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

// The shared four-point reads and the chorus against numpy models written from what they
// are meant to compute, on curved signals: a straight line passes any interpolator.
namespace
{
using Strova::Vec::F4;

// A signal with curvature at every scale the reads see.
float Curve(int k) { return float(std::sin(0.7 * k) + 0.2 * std::cos(1.9 * k + 0.3)); }

} // namespace

// LaneDelay's Catmull-Rom, its line read and the delay lines' ReadCubic, as the Hermite spline
// through y1 and y2 with the tangents (y2 - y0) / 2 and (y3 - y1) / 2, read d + 1 behind the write.
TEST(InterpolatorModel, LaneAndLineReadsAreCatmullRomOnACurve)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr Strova::s32 kSize = 1024;
    // One master sizes both kinds of line, so the same write position and the mask kSize - 1 fit
    // either; kSize has to stay a power of two for that mask.
    DSP::Delay::Master master;
    DSP::LaneDelay lanes(master);
    DSP::Delay::Processor<float> line;
    master.Attach(line);
    master.SetBufferSize(kSize);
    // Each lane of the lane lines holds the curve shifted by its lane, so lanes differ.
    for (Strova::s32 w = 0; w < kSize; ++w)
    {
        lanes.Write(F4(Curve(w), Curve(w + 101), Curve(w + 202), Curve(w + 303)), w);
        line.GetBuffer()[w] = Curve(w + 404);
    }
    std::ostringstream in;
    // Nine significant digits carry a float through text and back without loss, so the script
    // works on the same inputs.
    in.precision(9);
    std::vector<float> ours;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> depth(0.0f, 40.0f);
    std::uniform_int_distribution<int> where(0, kSize - 1);
    for (int n = 0; n < 200; ++n)
    {
        // The point form on four curve samples, t anywhere in [0, 1].
        const float y[4] = {Curve(n), Curve(n + 1), Curve(n + 2), Curve(n + 3)};
        // The steps are 1 / 40, so both ends are hit exactly: 0 at n = 0 and 1 at n = 40.
        const float t = float(n % 41) / 40.0f;
        ours.push_back(DSP::LaneDelay::CatmullRom(F4(y[0]), F4(y[1]), F4(y[2]), F4(y[3]), F4(t))[0]);
        in << "p " << y[0] << ' ' << y[1] << ' ' << y[2] << ' ' << y[3] << ' ' << t << '\n';
        // Lines read at a delay d from a write position w, the reads wrapping through the mask.
        const Strova::s32 w = n < 20 ? n : where(random);
        // C++ leaves the order of these four draws open. That does no harm, because the drawn
        // values themselves are sent to the model.
        const F4 d(depth(random), depth(random), depth(random), depth(random));
        const DSP::LaneTap tap(d);
        const F4 lane = lanes.Read(w, tap.delay, tap.t);
        DSP::Delay::ReadPosition at;
        at.Set(d[0]);
        // Six results come from each round: the point form, this line read, then the four lanes.
        // The text lines are written in the same order.
        ours.push_back(DSP::Delay::ReadCubic(line.GetBuffer(), w, kSize - 1, at));
        in << "l " << w << ' ' << d[0] << " 404\n";
        for (int j = 0; j < 4; ++j)
        {
            ours.push_back(lane[j]);
            in << "l " << w << ' ' << d[j] << ' ' << 101 * j << '\n';
        }
    }
    // For d = 5.25 the model takes n = 5 and t = 0.75, with y1 written 7 steps before the write
    // position. The read lands at 7 - 0.75 = 6.25 steps behind, which is d + 1. A whole delay
    // gives t = 1 and lands exactly on y2. The script recomputes the curve from the wrapped slot
    // number, so it needs no copy of the buffers.
    const std::string script = R"(
import sys, numpy as np
def curve(k): return np.sin(0.7 * k) + 0.2 * np.cos(1.9 * k + 0.3)
def spline(y0, y1, y2, y3, t):
    m1 = (y2 - y0) / 2; m2 = (y3 - y1) / 2
    h00 = 2 * t**3 - 3 * t**2 + 1; h10 = t**3 - 2 * t**2 + t; h01 = -2 * t**3 + 3 * t**2; h11 = t**3 - t**2
    return h00 * y1 + h10 * m1 + h01 * y2 + h11 * m2
size = 1024
for line in sys.stdin:
    w = line.split()
    if w[0] == 'p':
        print(repr(spline(*map(float, w[1:]))))
    else:
        pos, d, shift = int(w[1]), float(np.float32(w[2])), int(w[3])
        n = int(d); t = n + 1 - d
        # y0 .. y3 are the samples written n + 3 .. n steps before w, each slot holding curve(slot + shift).
        ys = [curve(((pos - n - 3 + k) % size) + shift) for k in range(4)]
        print(repr(spline(*ys, t)))
)";
    const std::vector<double> model = Testing::PythonNumbers(script, in.str());
    ASSERT_EQ(model.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], model[i], 2e-5) << i;
}

// The chorus frame: oscillator, delay of each shape, four-point taps, two and four taps and the
// parabolic mix, on a curved stereo input.
TEST(ChorusModel, EveryShapeInTwoAndFourTapsMatchesAModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr int kFrames = 3000;
    std::vector<float> inL(kFrames), inR(kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        inL[i] = float(0.5 * std::sin(2.0 * M_PI * 3000.0 * i / 44100.0) + 0.2 * std::sin(2.0 * M_PI * 170.0 * i / 44100.0));
        inR[i] = float(0.4 * std::sin(2.0 * M_PI * 5100.0 * i / 44100.0 + 1.0));
    }
    std::ostringstream in;
    in.precision(9);
    std::vector<float> ours;
    // Kinds 0 to 2 are the three shapes with two taps, kinds 3 to 5 the same shapes with four. A
    // new chorus for each kind starts with empty lines, as the model's rings do.
    for (int kind = 0; kind < 6; ++kind)
    {
        const int shape = kind % 3;
        const bool quad = kind >= 3;
        DSP::Chorus chorus;
        chorus.SetSampleRate(44100.0f);
        chorus.rate = 7.0f;
        // The fields are set directly, so the increment has to be kept in step with the rate by
        // hand. The value stored here is also the one sent to the model, which adds it up in
        // float32 to follow the same phase.
        chorus.increment = 7.0f * chorus.period;
        chorus.depth = 90.0f;
        const float m = 0.3f;
        // For m = 0.3 the dry gain is 1 - 0.09 = 0.91 and the wet gain 0.3 * 1.7 = 0.51, the same
        // as the script's 1 - 0.7 ^ 2.
        chorus.dryGain = F4(1.0f - m * m);
        chorus.wetGain = F4(m * (2.0f - m));
        std::vector<float> outL(kFrames), outR(kFrames);
        using Kernel = bool (DSP::Chorus::*)(const float*, const float*, float*, float*, Strova::u32);
        // The table must keep the order that shape and quad are derived from: the shape cycles
        // fastest, and the second template argument selects four taps.
        const Kernel kernels[6] = {&DSP::Chorus::Process<0, false, false>, &DSP::Chorus::Process<1, false, false>,
                                   &DSP::Chorus::Process<2, false, false>, &DSP::Chorus::Process<0, true, false>,
                                   &DSP::Chorus::Process<1, true, false>,  &DSP::Chorus::Process<2, true, false>};
        (chorus.*kernels[kind])(inL.data(), inR.data(), outL.data(), outR.data(), kFrames);
        // The whole left channel goes before the right, 6000 numbers per kind, as the script
        // prints them.
        ours.insert(ours.end(), outL.begin(), outL.end());
        ours.insert(ours.end(), outR.begin(), outR.end());
        in << shape << ' ' << int(quad) << ' ' << chorus.increment << '\n';
    }
    // The samples follow the six header lines; the script splits the text at exactly that point.
    for (int i = 0; i < kFrames; ++i)
        in << inL[i] << ' ' << inR[i] << '\n';
    // Phase is in turns, wrapped to -0.5 .. 0.5. At u = 0.25 shape 0 gives a delay of 2 * 90 *
    // 0.25 = 45 samples and shape 1 gives 90 * (2 * 0.25 + 0.5) = 90; shape 2 is a sine series
    // that peaks at u = 0. Taps 0 and 1 read the left input, 2 and 3 the right, and the two-tap
    // form uses 0 and 2, half a turn apart. Each input is stored before the read, so a delay of 0
    // still finds it.
    const std::string script = R"(
import sys, numpy as np
f = np.float32
lines = sys.stdin.read().split('\n')
kinds = [l.split() for l in lines[:6]]
data = np.array(' '.join(lines[6:]).split(), dtype=np.float64).reshape(-1, 2)
def nearest(x): return x - np.round(x)
def spline(x0, x1, x2, x3, t):
    m1 = (x2 - x0) / 2; m2 = (x3 - x1) / 2
    c3 = 2 * (x1 - x2) + m1 + m2; c2 = -(3 * (x1 - x2) + 2 * m1 + m2)
    return ((c3 * t + c2) * t + m1) * t + x1
depth = 90.0; m = 0.3; dry = 1 - m * m; wet = 1 - (1 - m) ** 2
size = 16384
for shape, quad, inc in kinds:
    shape = int(shape); quad = int(quad); inc = f(inc)
    rings = [np.zeros(size) for _ in range(4)]
    phase = f(0); outL = []; outR = []
    for w, (l, r) in enumerate(data):
        w %= size
        phase = f(phase + inc); phase = f(phase - np.round(phase))
        taps = []
        for i, shift in enumerate((0.0, 0.25, 0.5, 0.75)):
            u = nearest(float(phase) + shift)
            if shape == 0: d = 2 * depth * abs(u)
            elif shape == 1: d = depth * ((4 - 8 * abs(u)) * u + 0.5)
            else:
                x = 3.1415901 * (u + 0.5)
                d = depth * x * (1 - 0.166666999 * x**2 + 0.00833333004 * x**4 - 0.000198409005 * x**6
                                 + 2.75260004e-6 * x**8 - 2.39000002e-8 * x**10)
            d = max(d, 0.0)  # never ahead of the write
            ring = rings[i]; ring[w] = l if i < 2 else r
            n = int(d); t = n + 1 - d
            xs = [ring[(w - n - 3 + k) % size] for k in range(4)]
            taps.append(spline(*xs, t))
        wl, wr = (0.75 * (taps[0] + taps[1]), 0.75 * (taps[2] + taps[3])) if quad else (taps[0], taps[2])
        outL.append(wet * wl + dry * l); outR.append(wet * wr + dry * r)
    print(' '.join(repr(v) for v in outL + outR))
)";
    const std::vector<double> model = Testing::PythonNumbers(script, in.str());
    ASSERT_EQ(model.size(), ours.size());
    // A frame number of 3000 or more in the message belongs to the right channel.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], model[i], 2e-4) << "kind " << i / (2 * kFrames) << " frame " << i % (2 * kFrames);
}

// The FM kernel at twice the rate: the note law (held at the base rate's Nyquist note, the
// swing shrinking above note 72), then per step the parabolic sine, the delay it sets, the
// four-point read of the line, and the linear up-sampling and mean down-sampling around it.
TEST(FMModel, NoteLawsAndOversampledStepsMatchAModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr Strova::u32 kFrames = 1500;
    // Each lane tests another part of the laws. Note 50 is below 72 and keeps its full swing, 75
    // and 100 have it reduced, and 140 is above the limit of 69 + 12 log2(44100 / 880) = 136.8, so
    // it is held at 22050 Hz.
    const F4 notes(50.0f, 75.0f, 100.0f, 140.0f), depths(0.3f, 0.6f, 0.9f, 0.5f);
    std::ostringstream in;
    in.precision(9);
    std::vector<float> ours;
    std::vector<DSP::Stereo<F4>> x(kFrames);
    for (Strova::u32 i = 0; i < kFrames; ++i)
        for (int j = 0; j < 4; ++j)
        {
            const double t = double(i) / 44100.0;
            x[i].left.Set(j, float(0.5 * std::sin(2.0 * M_PI * (700.0 + 900.0 * j) * t) + 0.2 * std::sin(2.0 * M_PI * 5300.0 * t)));
            x[i].right.Set(j, float(0.4 * std::cos(2.0 * M_PI * 2300.0 * t)));
        }
    for (bool stereo : {false, true})
    {
        // Each pass builds its own kernel, so the stereo run does not inherit phase, line contents
        // or the previous input from the mono run.
        DSP::Oversampler<DSP::FM> fm(44100.0f);
        fm.SetNote(notes, depths);
        for (Strova::u32 lane = 0; lane < 4; ++lane)
            fm.Reset(lane);
        // Processing works in place; x has to stay untouched as the input of both passes and of
        // the model.
        std::vector<DSP::Stereo<F4>> y = x;
        if (stereo)
            fm.ProcessStereo(y.data(), kFrames);
        else
        {
            // The mono call takes bare left values, so they are copied out and back. The right
            // channel is then reported as 0, matching the model's untouched second column.
            std::vector<F4> mono(kFrames);
            for (Strova::u32 i = 0; i < kFrames; ++i)
                mono[i] = y[i].left;
            fm.ProcessMono(mono.data(), kFrames);
            for (Strova::u32 i = 0; i < kFrames; ++i)
                y[i].left = mono[i];
        }
        for (int j = 0; j < 4; ++j)
        {
            // The eight law values precede the samples of each pass; the split at index 8 in the
            // final loop depends on this.
            ours.push_back(fm.frequency[j]);
            ours.push_back(fm.excursion[j]);
            // The steps run on the phase step and swing the kernel holds (the swing's scale is a
            // 12-bit estimate); the laws are checked against exact values.
            in << fm.increment[j] << ' ' << fm.excursion[j] << ' ';
        }
        for (Strova::u32 i = 0; i < kFrames; ++i)
            for (int j = 0; j < 4; ++j)
            {
                ours.push_back(y[i].left[j]);
                ours.push_back(stereo ? y[i].right[j] : 0.0f);
            }
        in << fm.master.GetBufferSize() << '\n';
    }
    // This becomes the third line of text, after one line of held values per pass. The ninth value
    // on those lines is the buffer size, which makes the model's rings wrap where the kernel's do.
    for (Strova::u32 i = 0; i < kFrames; ++i)
        for (int j = 0; j < 4; ++j)
            in << x[i].left[j] << ' ' << x[i].right[j] << ' ';
    // Each input frame makes two steps: the first feeds the mean of the previous and current
    // input, the second the current input, and the output is the mean of both reads. An input
    // going from 0 to 1 is thus fed as 0.5, then 1. The phase starts at -0.25, where the parabola
    // is at its minimum and the delay is 0. Lane 0 swings over 30 * 0.027 * 88.2 = 71.4 samples.
    const std::string script = R"(
import sys, numpy as np
f = np.float32
rate = 44100.0
lines = sys.stdin.read().split('\n')
held = [np.array(l.split(), dtype=np.float64) for l in lines[:2]]
x = np.array(lines[2].split(), dtype=np.float64).reshape(-1, 4, 2)
notes = (50.0, 75.0, 100.0, 140.0); depths = (0.3, 0.6, 0.9, 0.5)
def spline(y0, y1, y2, y3, t):
    c1 = (y2 - y0) / 2; c2 = y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3; c3 = 1.5 * (y1 - y2) + 0.5 * (y3 - y0)
    return y1 + t * (c1 + t * (c2 + t * c3))
out = []
for stereo in (0, 1):
    size = int(held[stereo][8])
    for j in range(4):
        n = min(notes[j], 69 + 12 * np.log2(rate / 880))
        out += [440 * 2 ** ((n - 69) / 12), 30 * depths[j] ** 3 * 0.002 * rate * min(2 ** ((72 - n) / 12), 1)]
    y = np.zeros((len(x), 4, 2))
    for j in range(4):
        inc = f(held[stereo][2 * j]); exc = held[stereo][2 * j + 1]
        phase = f(-0.25); w = 0
        rings = [np.zeros(size), np.zeros(size)]; prev = [0.0, 0.0]
        for i in range(len(x)):
            steps = []
            for half in range(2):
                phase = f(phase + inc); phase = f(phase - np.round(phase)); p = float(phase)
                d = (0.5 + 0.5 * 8 * p * (1 - 2 * abs(p))) * exc
                k = int(d); t = k + 1 - d
                vals = []
                for c in range(2 if stereo else 1):
                    z = 0.5 * (prev[c] + x[i, j, c]) if half == 0 else x[i, j, c]
                    rings[c][w] = z
                    vals.append(spline(*(rings[c][(w - 3 - k + m) % size] for m in range(4)), t))
                steps.append(vals)
                w = (w + 1) % size
            for c in range(2 if stereo else 1):
                y[i, j, c] = 0.5 * (steps[0][c] + steps[1][c]); prev[c] = x[i, j, c]
    out += list(y.reshape(-1))
print(' '.join(repr(float(v)) for v in out))
)";
    const std::vector<double> model = Testing::PythonNumbers(script, in.str());
    ASSERT_EQ(model.size(), ours.size());
    // One pass is 8 law values plus 1500 frames of 4 lanes by 2 channels, 12008 numbers in all.
    const size_t per = 8 + 8 * kFrames;
    for (size_t i = 0; i < ours.size(); ++i)
    {
        // Law values get a relative tolerance that leaves room for the estimated swing scale,
        // while samples are held to an absolute one.
        const size_t at = i % per;
        ASSERT_NEAR(ours[i], model[i], at < 8 ? 1e-3 * std::fabs(model[i]) : 2e-5)
            << (i < per ? "mono " : "stereo ") << (at < 8 ? "law " : "sample ") << at;
    }
}
