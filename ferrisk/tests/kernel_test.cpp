/*
 * Runs single sections of the parameter update by hand and checks the values they leave in the
 * engine. Each test stores settings through a rig, calls the update for a chosen byte of section
 * bits, then reads the derived fields directly. State carries over within a test: settings, masks
 * and routine pointers from one step are still there for the next, so the order of the steps
 * matters. Expected values come from closed formulas or from tables of settings and results.
 */
#include "ferrisk/tests/support.h"

#include <algorithm>
#include <cmath>

namespace FerriskTest
{
namespace
{
// The byte of section bits is itself the index into the table, so 0x02 runs the Sample section
// alone and two bits together would pick a different entry. No audio is processed here, so glides
// have new targets but have not moved.
void RunKernel(EngineImpl& e, u8 changed) { Private::kUpdateParameters[changed](e); }
} // namespace

TEST(FerriskKernel, GlobalGainEnvelopeAndTriggerModes)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    struct Gain
    {
        float db, linear, tolerance;
    };
    // The expected factor is 10^(dB / 20), so -3 dB gives 0.708 and 12 dB gives 3.98. The
    // tolerance grows with the value because the check is absolute.
    for (const Gain& g : {Gain{-3, 0.7078f, 1e-3f}, Gain{0, 1, 1e-6f}, Gain{12, 3.98f, 0.01f}, Gain{-60, 0.001f, 1e-5f}})
    {
        rig.Set(Ferrisk::kGain, g.db);
        RunKernel(e, 0x01);
        EXPECT_NEAR(e.outputGain.target, g.linear, g.tolerance) << g.db;
    }
    // At time 0 the attack still takes one step, of size 1, and the release multiplies by 0.05,
    // reaching 5 % in a single step. This is the floor that the std::max calls below model.
    rig.Set(Ferrisk::kGlobalAttack, 0.0f);
    rig.Set(Ferrisk::kRelease, 0.0f);
    RunKernel(e, 0x01);
    EXPECT_EQ(e.attackStep, 1.0f);
    EXPECT_NEAR(e.releaseFactor, 0.05f, 1e-4f);
    rig.Set(Ferrisk::kGlobalAttack, 1.0f);
    RunKernel(e, 0x01);
    EXPECT_FLOAT_EQ(e.attackMs, 10000.0f);
    // Between the ends both times follow 10 s times the cube of the setting; the envelope
    // runs at a quarter of the sample rate, the attack in equal steps (at least one) and the
    // release down to 5 % in as many steps less one.
    for (double v : {0.02, 0.25, 0.5, 0.8}) // 0.5: 1,250 ms
    {
        rig.Set(Ferrisk::kGlobalAttack, float(v));
        rig.Set(Ferrisk::kRelease, float(v));
        RunKernel(e, 0x01);
        // At 0.5 this gives 1,250 ms and 13,781.25 steps. At 0.02 it gives 0.08 ms and only 0.88
        // steps, so the attack step is held at 1.
        const double ms = 10000.0 * v * v * v, steps = ms * 44100.0 / 4 / 1000;
        EXPECT_NEAR(e.attackMs, ms, ms * 1e-6) << v;
        EXPECT_NEAR(e.releaseMs, ms, ms * 1e-6) << v;
        EXPECT_NEAR(e.attackStep, 1.0 / std::max(steps, 1.0), 1e-6 / std::max(steps, 1.0)) << v;
        // Raising the factor to the number of release steps undoes the root it was made from, so
        // the check is on the 5 % end level and not on a factor very close to 1.
        EXPECT_NEAR(std::pow(double(e.releaseFactor), std::max(steps - 1.0, 1.0)), 0.05, 0.005) << v;
    }
    // Retrig as a table, a stored 7 acting as "Always".
    const std::pair<Strova::s32, std::pair<u8, u8>> modes[] = {{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {7, {1, 1}}};
    // The pair holds the reset flag first and the every-key flag second. Setting 1 is the one that
    // tells them apart: it resets on a trigger without triggering on every key.
    for (const auto& [retrig, mode] : modes)
    {
        rig.SetInt(Ferrisk::kRetrig, retrig);
        RunKernel(e, 0x01);
        EXPECT_EQ(e.resetOnTrigger, mode.first) << retrig;
        EXPECT_EQ(e.triggerEveryKey, mode.second) << retrig;
    }
    // The gate mode reaches bit 4 of the sample-routine mask.
    e.ApplyGateMode(false);
    rig.Run(1);
    EXPECT_EQ(e.sampleRoutineMask & 0x10, 0);
    e.ApplyGateMode(true);
    rig.Run(1);
    EXPECT_EQ(e.sampleRoutineMask & 0x10, 0x10);
}

TEST(FerriskKernel, SampleWindowAndWrapLengths)
{
    Rig rig;
    EngineImpl& e = rig.E();
    rig.Use(MakeSample(L"/w.wav", 1000, 1, 44100.0f, [](u32) { return 0.0f; }));
    struct Window
    {
        float start, length;
        double loopStart, loopLength;
    };
    // Start and length are fractions of the 1,000 frames. From 0.75 a length of 0.5 would run to
    // frame 1,250, so it is cut to the 250 frames left; with Start at 1 nothing is left and the
    // length stays at 1, never 0.
    for (const Window& w : {Window{0.75f, 0.5f, 750, 250}, Window{1, 1, 1000, 1}, Window{0, 1, 0, 1000}})
    {
        rig.Set(Ferrisk::kStart, w.start);
        rig.Set(Ferrisk::kLength, w.length);
        RunKernel(e, 0x02);
        EXPECT_DOUBLE_EQ(e.loopStart, w.loopStart);
        EXPECT_DOUBLE_EQ(e.loopLength, w.loopLength);
    }
    // Wrap cycle lengths.
    const std::tuple<Strova::s32, u32, u32> wraps[] = {{3, 3, 4}, {1, 4, 4}, {2, 1, 3}, {0, 5, 5}, {9, 3, 4}};
    for (const auto& [wrap, notes, length] : wraps)
    {
        rig.SetInt(Ferrisk::kWrap, wrap);
        e.chord.noteCount = notes;
        // Read afresh for each row, because the generation must rise by one on every run, even
        // where the cycle length stays at 4 from the first row to the second.
        const u32 generation = e.chord.generation;
        RunKernel(e, 0x04);
        EXPECT_EQ(e.chord.cycleLength, length) << wrap << " " << notes;
        EXPECT_EQ(e.chord.generation, generation + 1);
    }
}

TEST(FerriskKernel, SectionsOnlyDoTheirWork)
{
    Rig rig;
    EngineImpl& e = rig.E();
    rig.Run(1);
    // Lofi alone reselects the routine from the unchanged mask; Sample alone leaves it.
    const u8 mask = e.sampleRoutineMask;
    // Null serves as a marker: a section that reselects the routine overwrites it, and one that
    // leaves the routine alone leaves it null.
    e.sampleRoutine = nullptr;
    RunKernel(e, 0x10);
    EXPECT_EQ(e.sampleRoutine, EngineImpl::kSampleRoutines[mask & 63]);
    EXPECT_EQ(e.sampleRoutineMask, mask);
    e.sampleRoutine = nullptr;
    RunKernel(e, 0x02);
    EXPECT_EQ(e.sampleRoutine, nullptr);
    // Puts back the pointer that the check above left null.
    e.SelectSampleRoutine();
    // Filter modes into the voice-block mask; bits 0-3 stay.
    e.voiceBlockMask = 0x05;
    const std::tuple<Strova::s32, Strova::s32, u8> filters[] = {{1, 0, 0x40}, {1, 1, 0x80}, {1, 2, 0xC0}, {0, 2, 0x00}};
    // An enabled filter stores its mode plus one in bits 6 and 7, so mode 2 gives 3 << 6 = 0xC0.
    // Disabled, both bits are 0 whatever the mode, which keeps "off" distinct from mode 0.
    for (const auto& [enabled, mode, bits] : filters)
    {
        rig.SetInt(Ferrisk::kFilterEnable, enabled);
        rig.SetInt(Ferrisk::kFilterMode, mode);
        RunKernel(e, 0x80);
        EXPECT_EQ(e.voiceBlockMask & 0xC0, bits);
        EXPECT_EQ(e.voiceBlockMask & 0x0F, 0x05);
        EXPECT_EQ(e.voiceBlockRoutine, EngineImpl::kVoiceBlockRoutines[e.voiceBlockMask]);
    }
    rig.SetInt(Ferrisk::kShapeEnable, 0);
    rig.SetInt(Ferrisk::kSampleRate, 1);
    // Set by hand so that the check can tell a section that keeps this bit from one that rebuilds
    // the whole mask.
    e.sampleRoutineMask |= 0x20;
    RunKernel(e, 0x80);
    EXPECT_EQ(e.sampleRoutineMask & 0x20, 0x20) << "FX Enable keeps the glide bit";
    EXPECT_EQ(e.voiceBlockMask & 0x30, 0x20);
    EXPECT_EQ(e.sampleRoutineMask & 0x0F, 0x02 | 0x08);
}

TEST(FerriskKernel, EffectsFromShapeToneAndReverb)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    rig.Run(1);
    EXPECT_FLOAT_EQ(e.shapeDrive.target, 1.0f) << "Shape 0 and Tone 0 are the creation values";
    EXPECT_FLOAT_EQ(e.shapeFollower.releaseMs, 50.0f);
    rig.Set(Ferrisk::kShapeAmount, 1.0f);
    RunKernel(e, 0x08);
    // Full Shape is 24 dB of drive, 10^(24 / 20) = 15.85, and half is 12 dB, or 3.98.
    EXPECT_NEAR(e.shapeDrive.target, 15.85f, 15.85f * 1e-3f);
    // This factor equals 0.01^(1 / 4410): a fall to 1 % over 4,410 frames, which is 100 ms at
    // 44,100 Hz.
    EXPECT_NEAR(e.shapeFollower.factor, 0.998956f, 1e-5f);
    EXPECT_NEAR(e.shapeGain.timeMs, 9.849f, 1e-2f);
    rig.Set(Ferrisk::kShapeAmount, 0.5f);
    RunKernel(e, 0x08);
    EXPECT_NEAR(e.shapeDrive.target, 3.98f, 3.98f * 1e-3f);
    EXPECT_EQ(e.sampleRoutineMask & 0x20, 0x20) << "the drive glides";
    rig.Set(Ferrisk::kFilterTone, -1.0f);
    RunKernel(e, 0x20);
    const F4 shelf = e.colourShelf.target;
    // With A^2 = 10^(-18 / 20) = 0.126, the first pair is the corner, 0.355 x 1046.5 = 371.3 Hz,
    // and the second pair is A^2 - 1 = -0.874. For Tone 1, A^2 is 7.94, which moves the corner to
    // about 2,949 Hz and the other value to 6.94.
    EXPECT_NEAR(shelf[0], 371.3f, 0.4f);
    EXPECT_NEAR(shelf[1], 371.3f, 0.4f);
    EXPECT_NEAR(shelf[2], -0.874f, 1e-3f);
    EXPECT_NEAR(shelf[3], -0.874f, 1e-3f);
    rig.Set(Ferrisk::kFilterTone, 1.0f);
    RunKernel(e, 0x20);
    EXPECT_NEAR(e.colourShelf.target[0], 2948.8f, 3.0f);
    EXPECT_NEAR(e.colourShelf.target[2], 6.94f, 0.007f);
    // Reverb: Size 0, and Size 1 with Time 1.
    rig.Set(Ferrisk::kSize, 0.0f);
    RunKernel(e, 0x40);
    EXPECT_NEAR(e.reverb.GetControlGlide().target[0], 0.9f, 1e-3f);
    EXPECT_NEAR(e.reverb.GetDiffusion(), -0.3f, 1e-3f);
    // The decay time is held in frames, so dividing by the sample rate gives seconds.
    EXPECT_NEAR(e.reverb.GetDecayTime() / 44100.0f, 0.1223f, 1e-3f);
    rig.Set(Ferrisk::kSize, 1.0f);
    rig.Set(Ferrisk::kTime, 1.0f);
    RunKernel(e, 0x40);
    EXPECT_NEAR(e.reverb.GetDecayTime() / 44100.0f, 31.31f, 0.04f);
    EXPECT_NEAR(e.reverb.GetControlGlide().target[0], 0.4f, 1e-3f);
    EXPECT_NEAR(e.reverb.GetDiffusion(), -0.55f, 1e-3f);
    // The reverb's glides: 150 ms for input gain and depth, 250 ms for the delays.
    const auto& glide = e.reverb.GetControlGlide();
    EXPECT_FLOAT_EQ(glide.timeMs[0], 150.0f);
    EXPECT_FLOAT_EQ(glide.timeMs[1], 150.0f);
    EXPECT_FLOAT_EQ(glide.timeMs[3], 250.0f);
    EXPECT_FLOAT_EQ(e.reverb.GetToneGlide().timeMs[0], 50.0f);
    // Rates: the output gain glides 150 ms at a quarter of the rate.
    EXPECT_FLOAT_EQ(e.controlRate, 11025.0f);
    // The coefficient leaves 1 % of the distance after the glide time: 9.849 ms is about 434
    // frames, giving roughly 0.0105. This glide counts at the full sample rate, unlike those at
    // controlRate.
    EXPECT_NEAR(e.shapeGain.coefficient, 1.0f - std::pow(0.01f, 1.0f / (44100.0f * 0.009849f)), 1e-4f);
}
} // namespace FerriskTest
