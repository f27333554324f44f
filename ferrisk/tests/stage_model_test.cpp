/*
 * Checks grain arithmetic at two levels against separately written formulas. The first test starts
 * a grain through the trigger and reads the gains and weights left in its voice block. The second
 * goes around the trigger: it fills a voice block by hand, runs the block routine chosen by a
 * stage mask, and compares the samples with a numpy script fed the same input. The helpers keep
 * both cases simple, one by setting a lane to plain frame-by-frame reading, the other by switching
 * off the cycles so that parameters act at their set values.
 */
#include "ferrisk/tests/support.h"
#include "testing/tool_runner.h"

#include <cmath>
#include <sstream>

// The grains' stages and gain laws against models written from what each stage is meant to
// compute, on signals and settings where a simpler formula gives other numbers.
namespace FerriskTest
{
using Ferrisk::VoiceBlock;

namespace
{
// Lane 0 reads `data` frame by frame (the fraction stays 0) under a window held at 1.
void Play(VoiceBlock& b, const float* data, u32 frames, float left, float right)
{
    b.SetLane(0, true);
    b.laneData[0] = data;
    b.readLow.Set(0, 0.0f);
    b.readHigh.Set(0, float(frames));
    b.position[0] = 0.0;
    b.increment[0] = 1.0;
    // A step of 0 leaves the phase at 0.5, and with a rise of 2 the window is 0.5 x 2 = 1, so the
    // output shows the stages and the two gains alone.
    b.windowStep.Set(0, 0.0f);
    b.windowPhase.Set(0, 0.5f);
    b.windowPeak.Set(0, 0.5f);
    b.windowRise.Set(0, 2.0f);
    b.gainLeft.Set(0, left);
    b.gainRight.Set(0, right);
}

void NoCycles(Rig& rig)
{
    Ferrisk::Cycle off;
    off.enabled = false;
    // One transaction covers all ten slots.
    Zove::Transaction t(*rig.network, Strova::MakeView(L"Edit"));
    for (u32 slot = 0; slot < 10; ++slot)
        rig.E().GetCycleSet().Set(t, slot, off);
}
} // namespace

// Pan, level, drive and the Lofi and filter mixes at values between their ends, where a
// linear pan or a linear mix would give other gains.
TEST(FerriskStageModel, GrainGainLawsOfPanLevelDriveAndMixes)
{
    struct Case
    {
        float pan, velocityAmount, velocity, drive, frequency, lofiMix, resonance, filterMix;
    };
    const Case cases[] = {{0.5f, 0.0f, 1.0f, 0.3f, 0.8f, 0.5f, 0.4f, 0.6f},
                          {-0.3f, 1.0f, 0.5f, 0.6f, 0.3f, 0.8f, 1.0f, 0.25f},
                          {0.9f, 0.5f, 0.25f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pan);
        Rig rig(44100.0f);
        EngineImpl& e = rig.E();
        NoCycles(rig);
        rig.Set(Ferrisk::kPan, c.pan);
        rig.Set(Ferrisk::kVelocity, c.velocityAmount);
        rig.Set(Ferrisk::kDrive, c.drive);
        rig.Set(Ferrisk::kFrequency, c.frequency);
        rig.Set(Ferrisk::kLofiMix, c.lofiMix);
        rig.Set(Ferrisk::kResonance, c.resonance);
        rig.Set(Ferrisk::kFilterMix, c.filterMix);
        // Every note gets the same velocity, so the expected gain holds whichever note the grain
        // takes.
        for (auto& note : e.chord.notes)
            note.velocity = c.velocity;
        Private::ProcessGrainTrigger<true>(e, Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, 0.05f));
        const VoiceBlock& b = static_cast<const VoiceBlock&>(*e.active.GetFirst());

        // Velocity scales the level only as far as its amount allows: amount 0.5 and velocity 0.25
        // give 1 + 0.5 x -0.75 = 0.625.
        const double k = 0.333 * (1.0 + c.velocityAmount * (c.velocity - 1.0));
        // The pan law is quadratic and mirrored. With k = 0.333, pan 0 gives 3 x 1 x k = 0.999 on
        // both sides, while pan 0.5 gives 0.583 left and 1.249 right.
        EXPECT_NEAR(b.gainLeft[0], (3.0 + c.pan) * (1.0 - c.pan) * k, 1e-5);
        EXPECT_NEAR(b.gainRight[0], (1.0 + c.pan) * (3.0 - c.pan) * k, 1e-5);
        // 1 - v equals (1 - drive) squared, so F is the same number as the dry weight's (1 -
        // drive)^8. Drive 0.3 gives v = 0.51 and F = 0.49^4 = 0.0576.
        const double v = (2.0 - c.drive) * c.drive, F = std::pow(1.0 - v, 4.0);
        // The drive is 60 x v decibels: v = 0.51 is 30.6 dB, a factor of about 33.9. The tolerance
        // grows with the expected value, which reaches 1000 at full drive.
        EXPECT_NEAR(b.lowDrive[0], std::pow(10.0, 60.0 * v / 20.0), 1e-4 * std::pow(10.0, 3.0 * v));
        EXPECT_NEAR(b.lowWeight[0], ((F * F - F) * 0.65 + F) * (1.0 - 0.04999) + 0.04999, 1e-5);
        EXPECT_NEAR(b.dryWeight[0], std::pow(1.0 - c.drive, 8.0), 1e-6);
        EXPECT_NEAR(b.wetWeight[0], 1.0 - std::pow(1.0 - c.drive, 8.0), 1e-6);
        // The floor of 1 matters in the second case: frequency 0.3 gives 0.053 before it, while
        // 0.8 gives 1.378.
        EXPECT_NEAR(b.lofiGain[0], std::max(2.65 * c.frequency - 0.742, 1.0), 1e-5);
        EXPECT_NEAR(b.lofiDry[0], 1.0 - c.lofiMix * c.lofiMix, 1e-6);
        EXPECT_NEAR(b.lofiWet[0], c.lofiMix * c.lofiMix, 1e-6);
        EXPECT_NEAR(b.svfRes[0], 0.85 * c.resonance, 1e-6);
        EXPECT_NEAR(b.peakRes[0], 0.85 * c.resonance, 1e-6);
        EXPECT_NEAR(b.filterMix[0], c.filterMix, 1e-6);
        // The make-up gain falls with the fourth power of the scaled resonance, the same value
        // that svfRes holds; at resonance 1 that is 0.85^4 = 0.522 and a gain of about 0.847.
        EXPECT_NEAR(b.svfOutGain[0], 1.0 + (0.7078440 - 1.0) * std::pow(0.85 * c.resonance, 4.0), 1e-5);
    }
}

// Shape, Lofi and the state-variable filter's two outputs, alone and in series, against a
// float32 numpy model of the stages; every gain and weight differs from 1, and the Lofi
// step is not a whole fraction of the frames, so both held and new values are heard.
TEST(FerriskStageModel, ShapeLofiAndBothFilterOutputsMatchAModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    constexpr u32 kFrames = 600;
    struct Case
    {
        u8 mask;
        float cutoff, resonance;
    };
    // The model reads four mask bits: 0x10 shape, 0x20 Lofi, 0x40 filter, and 0x80 for the
    // high-pass output in place of the low-pass. So 0x61 is Lofi into low-pass, and 0xF1 is all
    // three stages ending in high-pass.
    const Case cases[] = {{0x11, 1500.0f, 0.5f}, {0x21, 1500.0f, 0.5f}, {0x41, 1500.0f, 0.5f}, {0xC1, 1500.0f, 0.5f},
                          {0x61, 4000.0f, 0.85f}, {0xE1, 300.0f, 0.2f}, {0xF1, 2500.0f, 0.7f}};
    std::ostringstream in;
    // Nine significant digits bring a float32 back exactly from text, so both sides start from the
    // same input.
    in.precision(9);
    std::vector<std::vector<float>> ours;
    for (const Case& c : cases)
    {
        Rig rig(44100.0f);
        VoiceBlock& b = rig.E().voices.storage[0];
        DSP::Sample* s = MakeSample(L"/curve.wav", kFrames + 4, 1, 44100.0f, [](u32 i) {
            const double x = double(i);
            return float(0.6 * std::sin(2.0 * M_PI * 220.0 * x / 44100.0) + 0.3 * std::sin(2.0 * M_PI * 3100.0 * x / 44100.0 + 0.5));
        });
        // The rig keeps a reference, because the lane holds a bare pointer into the sample's data.
        rig.samples.emplace_back(s);
        Play(b, s->GetChannel(0), kFrames, 0.8f, 1.7f);
        b.lowDrive = F4(30.0f);
        b.lowWeight = F4(0.4f);
        b.dryWeight = F4(0.3f);
        b.wetWeight = F4(0.7f);
        // The model's phase starts at 1, so with a step of 0.3 the sums run 1.3, 0.6, 0.9, 1.2:
        // new values are taken at frames 0, 3 and 6.
        b.lofiStep = F4(0.3f);
        b.lofiGain = F4(1.908f);
        b.lofiDry = F4(0.75f);
        b.lofiWet = F4(0.25f);
        b.svfCutoff = F4(c.cutoff);
        b.svfRes = F4(c.resonance);
        b.filterMix = F4(0.6f);
        // Must follow the cutoff and resonance above, from which the coefficients are made.
        b.UpdateFilterCoefficients();
        std::vector<float> left(kFrames), right(kFrames);
        EngineImpl::kVoiceBlockRoutines[c.mask](rig.E(), kFrames, left.data(), right.data());
        in << int(c.mask) << ' ' << c.cutoff << ' ' << c.resonance << '\n';
        for (u32 i = 0; i < kFrames; ++i)
            in << s->GetChannel(0)[i] << ' ';
        in << '\n';
        // Left then right in one row, the order in which the script prints them.
        left.insert(left.end(), right.begin(), right.end());
        ours.push_back(left);
    }
    // Each case is two input lines, settings and then samples. `limit` clamps to twice L and bends
    // the curve so that it peaks at L: an input of 500 with L = 250 gives 250. The shape stage
    // uses the same curve with L = 4, on two bands split at 550 Hz. Single-precision arithmetic is
    // kept throughout so that rounding stays close to the engine's.
    const std::string script = R"(
import sys, numpy as np
f = np.float32
def tan3(t): return t + t**3 / f(3) + t**5 / f(7.5)
def limit(v, L):
    c = min(max(v, -2 * L), 2 * L)
    return c * (f(1) - abs(c) / (f(4) * L))
rate = f(44100)
lines = sys.stdin.read().split('\n')
for n in range(len(lines) // 2):
    mask, cutoff, res = lines[2 * n].split(); mask = int(mask); cutoff = f(cutoff); res = f(res)
    x = np.array(lines[2 * n + 1].split(), dtype=f)
    gx = tan3(f(3.14159) * f(550) / rate); xnorm = f(1) / (f(1) + gx); xfb = gx - f(1); xs = f(0)
    phase = f(1); held = f(0)
    k = f(2) * (f(1) - res); g = tan3(f(3.14159) * cutoff / rate)
    bandc = k + f(2) * g; highc = g * (k + g); norm = f(1) / (f(1) + highc)
    outg = f(1) + (f(0.7078440) - f(1)) * res**4
    hprev = band = low = f(0); L = f(250)
    left = []; right = []
    for u in x:
        y = u
        if mask & 0x10:
            s = xs; v = (y - xfb * s) * xnorm; xs = v; h = v - s; l = y - h
            ch = min(max(h, f(-8)), f(8)); cl = min(max(l * f(30), f(-8)), f(8))
            y = (ch * (f(1) - abs(ch) / f(16)) + cl * f(0.4) * (f(1) - abs(cl) / f(16))) * f(0.7) + y * f(0.3)
        if mask & 0x20:
            P = phase + f(0.3); wrap = P >= f(1)
            phase = P - f(1) if wrap else P
            o = held; nv = y if wrap else o; held = nv
            hv = o + (nv - o) * P
            y = y * f(0.75) + hv * f(1.908) * f(0.25)
        if mask & 0x40:
            hp = (y - bandc * band - highc * hprev - low) * norm
            b = band + g * (hprev + hp); l = low + g * (band + b)
            hprev = hp; band = limit(b, L); low = limit(l, L)
            out = (hp if mask & 0x80 else l) * outg
            y = ((f(1) - f(0.6)) * y + f(0.6) * out) * f(1.41)
        left.append(f(0.8) * y); right.append(f(1.7) * y)
    print(' '.join(repr(float(v)) for v in left + right))
)";
    std::istringstream out(Testing::PythonOutput(script, in.str()));
    for (size_t n = 0; n < std::size(cases); ++n)
    {
        SCOPED_TRACE(int(cases[n].mask));
        float worst = 0.0f;
        for (u32 i = 0; i < 2 * kFrames; ++i)
        {
            double expected = 0;
            out >> expected;
            worst = std::max(worst, std::fabs(ours[n][i] - float(expected)));
        }
        // The filter's norm is a 12-bit reciprocal estimate; everything else follows the model.
        EXPECT_LT(worst, cases[n].mask & 0x40 ? 4e-3f : 1e-5f);
        // A script that prints too few numbers leaves the stream failed, which is caught here.
        EXPECT_FALSE(out.fail());
    }
}
} // namespace FerriskTest
