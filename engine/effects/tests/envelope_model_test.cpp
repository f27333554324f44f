/*
 * Compares the gate core's output, frame by frame, with a numpy model run as a separate script.
 * The test builds a stereo signal, passes it through the gate in uneven blocks, and sends the same
 * input to the script as text. The script repeats the parameters and the block pattern, so a
 * change to either must be made on both sides.
 */
#include "engine/effects/gate_core.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

// The gate's envelope against a numpy model written from what it is meant to compute.
namespace
{
using Strova::u32;
using Tessaline::Engine::GateCore;

// Bursts of two sines above the threshold with quiet tails between, as blocks of odd lengths
// so the mix glide's groups of four frames run across the calls; attack 0.4 mixes the exponential
// and the linear step, and Mix 0.8 leaves a dry part.
TEST(GateEnvelopeModel, AttackHoldReleaseAndMixGlideMatchAModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr u32 kFrames = 12000;
    const float thrshld = 0.6f, attack = 0.4f, hold = 0.1f, release = 0.3f, mix = 0.8f;
    std::vector<float> l(kFrames), r(kFrames), outL(kFrames), outR(kFrames);
    for (u32 i = 0; i < kFrames; ++i)
    {
        // Loud and quiet parts take turns every 3000 frames. The threshold for 0.6 is about 0.479,
        // and the hold lasts 2186 frames, so each quiet part leaves roughly 800 frames for the
        // release.
        const double level = (i / 3000) % 2 ? 0.01 : 0.9;
        l[i] = float(level * std::sin(0.05 * i));
        r[i] = float(0.7 * level * std::cos(0.031 * i));
    }
    GateCore gate;
    gate.SetSampleRate(44100.0f);
    gate.SetParameters(thrshld, attack, hold, release, mix);
    // Neither 37 nor 130 is a multiple of four. The script cuts at the same places because it
    // decides once per block whether the mix still glides.
    for (u32 i = 0, n = 37; i < kFrames; i += n, n = n == 37 ? 130 : 37)
    {
        const u32 count = std::min(n, kFrames - i);
        gate.Process(count, &l[i], &r[i], &outL[i], &outR[i]);
    }
    std::ostringstream in;
    // Nine significant digits are enough to identify any float exactly.
    in.precision(9);
    for (u32 i = 0; i < kFrames; ++i)
        in << l[i] << ' ' << r[i] << ' ';
    const std::string script = R"(
import sys, numpy as np
x = np.array(sys.stdin.read().split(), dtype=np.float64).reshape(-1, 2)
rate = 44100.0; T, A, H, R, M = 0.6, 0.4, 0.1, 0.3, 0.8
def exp2c(v):
    n = np.round(v); f = v - n
    return 2.0 ** n * (((0.056 * f + 0.242) * f + 0.693) * f + 1)
def hundredth(y): return exp2c(np.log2(0.01) * y)
threshold = 2 ** (-6.643935 * (1 - T) ** 2)
a = 247.5 * A * A + 2.5
hold = int(rate * 0.001 * (497.5 * H * H + 2.5 + a))
o = min(max(9.9 * A * A - 0.9, 0), 1)
k = 1 / max(1, a * 0.001 * rate)
expo = (1 - o) ** 2 * (1 - hundredth(k)); lin = k * o
rt = 985 * R * R + 15; rel = 1 - hundredth(1 / max(1, rt * 0.001 * rate))
mixc = 1 - hundredth(1 / max(1, 0.00025 * rate * 50))
env = 0.0; counter = 0; cur = 0.0; shape = 0.0
out = []
def frame(lv, rv):
    global env, counter
    peak = max(abs(lv), abs(rv))
    if peak > threshold: g = 1.0; counter = hold
    elif counter: counter -= 1; g = 1.0
    else: g = 0.0
    d = g - env
    env += min(d, expo * d + lin) if env < g else d * rel
    gain = (env - 1) * shape + 1
    out.extend((lv * gain, rv * gain))
i = 0; n = 37; at = 0
while i < len(x):
    count = min(n, len(x) - i); j = 0
    if abs(M - cur) > 0.0001:
        while j < count:
            if at == 0: cur += (M - cur) * mixc; shape = (2 - cur) * cur
            frame(*x[i + j]); j += 1; at = (at + 1) % 4
    while j < count: frame(*x[i + j]); j += 1
    i += count; n = 130 if n == 37 else 37
print(' '.join(repr(float(v)) for v in out))
)";
    const std::vector<double> model = Testing::PythonNumbers(script, in.str());
    // Checked before the loop, which reads left and right in turn and would run past a short
    // result.
    ASSERT_EQ(model.size(), 2u * kFrames);
    for (u32 i = 0; i < kFrames; ++i)
    {
        ASSERT_NEAR(outL[i], model[2 * i], 1e-4) << i;
        ASSERT_NEAR(outR[i], model[2 * i + 1], 1e-4) << i;
    }
}
} // namespace
