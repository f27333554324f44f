/*
 * Checks the envelopes, LFOs and tables that modulate a voice, first as single step functions with
 * values worked out by hand, then inside the group render. In the render a source steps once every
 * four frames, and the block's stepPhase carries the place within a step from one span to the
 * next. The mask given to Render picks the stages: 0x20 for envelopes, 0x40 for LFOs and 0x80 for
 * tables, next to the group's counts of active sources. A long run is also compared bit by bit
 * with a float32 model in numpy.
 */
#include "sampler_v3/group_update.h"
#include "sampler_v3/mod_sources.h"
#include "sampler_v3/tests/group_rig.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace SamplerTest
{
using F4 = Strova::Vec::F4;

namespace
{
// StepEnvelope works on types other than the block's own and finds the fields by name, so these
// names must match those it uses.
struct EnvParams
{
    F4 attackIncrement, holdEnd;
};
// The level is min(phase, 1) * (factor * range + target). The factor starts at 1 and shrinks by
// the multiplier once the phase reaches the hold end, so the level falls from target + range
// towards target. The tests fill the fields by position, so their order matters.
struct EnvState
{
    F4 phase, multiplier, factor, target, range, level;
};
} // namespace

TEST(SamplerModSources, EnvelopeRisesHoldsDecaysAndReleases)
{
    const EnvParams p{F4(0.25f), F4(1.0f)};
    // The phase gains 0.25 a step and the factor stays 1 for three steps. At step four the phase
    // is 1 and the factor 0.5, giving 0.5 * 0.5 + 0.5 = 0.75; then factors of 0.25 and 0.125 give
    // 0.625 and 0.5625.
    EnvState e{F4(0.0f), F4(0.5f), F4(1.0f), F4(0.5f), F4(0.5f), F4(1.0f)};
    // The fourth step reaches the hold end and already multiplies.
    for (float expected : {0.25f, 0.5f, 0.75f, 0.75f, 0.625f, 0.5625f})
        EXPECT_EQ(SamplerV3::StepEnvelope(p, e)[2], expected);

    // Released at 0.75 with a multiplier of 0.5.
    EnvState r{F4(1.0f), F4(0.5f), F4(1.0f), F4(0.0f), F4(0.75f), F4(0.75f)};
    // The phase is already at the hold end and the target is 0, so the very first step multiplies:
    // 0.5 * 0.75 = 0.375, then 0.25 * 0.75 = 0.1875.
    EXPECT_EQ(SamplerV3::StepEnvelope(p, r)[0], 0.375f);
    EXPECT_EQ(SamplerV3::StepEnvelope(p, r)[0], 0.1875f);
}

TEST(SamplerModSources, PhaseFoldsWithTiesToEven)
{
    // The nearest whole number is subtracted, and a tie goes to the even one: 0.5 loses 0 and
    // stays, while 1.5 loses 2 and becomes -0.5. Both 0.5 and -0.5 are therefore possible phases.
    const F4 p = SamplerV3::AdvanceLfoPhase(F4(0.0f), F4(0.5f, -0.5f, 1.5f, 0.75f));
    EXPECT_EQ(p[0], 0.5f);
    EXPECT_EQ(p[1], -0.5f);
    EXPECT_EQ(p[2], -0.5f);
    EXPECT_EQ(p[3], -0.25f);
}

TEST(SamplerModSources, TriangleAndParabolicWaves)
{
    // The triangle from a start phase of 0.25 with a quarter cycle per step: 1, 0, -1, 0.
    F4 phase(0.25f);
    // The triangle is 4|phase| - 1. The phase steps to 0.5, then 0.75 folded to -0.25, then 0 and
    // 0.25, which gives the four values.
    for (float expected : {1.0f, 0.0f, -1.0f, 0.0f})
    {
        phase = SamplerV3::AdvanceLfoPhase(F4(0.25f), phase);
        EXPECT_EQ(SamplerV3::LfoWave(phase, F4(0.5f), F4(1.0f), F4(0.0f))[1], expected);
    }
    // The parabolic sine 2t - t|t|: t = 1 at phase 0.5, t = 0.5 at phase 0.375.
    const F4 wave = SamplerV3::LfoWave(F4(0.5f, 0.375f, -0.375f, 0.0f), F4(0.5f), F4(0.0f), F4(2.0f));
    // With a width w the triangle t is limited to plus and minus 2w and then scaled by 1 - |t| /
    // 4w. At w = 0.5 the limit is 1 and cuts nothing, and the level of 2 turns the result into 2t
    // - t|t|.
    EXPECT_EQ(wave[0], 1.0f);
    EXPECT_EQ(wave[1], 0.75f);
    EXPECT_EQ(wave[2], 0.75f);
    EXPECT_EQ(wave[3], -1.0f);
    // A narrow width clips the wave at plus and minus w.
    const F4 clipped = SamplerV3::LfoWave(F4(0.5f, 0.0f, 0.3f, 0.2f), F4(0.01f), F4(0.0f), F4(100.0f));
    // The triangle is cut to 0.02 and scaled by 1 - 0.02 / 0.04 = 0.5, so it peaks at the width,
    // 0.01, and the level of 100 brings that to 1. The comparison allows for rounding because 0.01
    // has no exact float.
    EXPECT_FLOAT_EQ(clipped[0], 1.0f);
    EXPECT_FLOAT_EQ(clipped[1], -1.0f);
}

TEST(SamplerModSources, TableIsAStepFunctionOfThePosition)
{
    SamplerV3::TablePoints points;
    // Gives positions at or below 0 a pair to find; without it they would fall through to the last
    // pair.
    points.Insert(-2147483648.0f, 0.0f);
    for (auto [x, v] : {std::pair{0.0f, 0.2f}, {1.0f, 0.8f}, {2.0f, 0.4f}, {4.0f, 0.4f}})
        points.Insert(x, v);
    const struct
    {
        float y, v;
    } cases[] = {{-1.0f, 0.0f},   {0.0f, 0.0f}, {0.5f, 0.2f}, {1.0f, 0.2f},
                 {1.0001f, 0.8f}, {3.9f, 0.4f}, {4.0f, 0.4f}};
    // The value comes from the highest key strictly below the position. At exactly 1.0 that is
    // still key 0 with 0.2, and just above it key 1 with 0.8.
    for (const auto& c : cases)
        EXPECT_EQ(SamplerV3::LookupTable(points, c.y), c.v) << c.y;
    // Nothing below: the last pair; a position that is not a number finds it too.
    EXPECT_EQ(SamplerV3::LookupTable(points, -3e9f), 0.4f);
    // Comparisons with a NaN are false, so no key counts as below it.
    EXPECT_EQ(SamplerV3::LookupTable(points, std::numeric_limits<float>::quiet_NaN()), 0.4f);

    // 3.9 advanced by 0.2 continues from 0.1; exactly 4.0 stays.
    const F4 y = SamplerV3::AdvanceTablePosition(F4(0.1f), F4(2.0f), F4(1.0f), F4(3.9f), F4(4.0f));
    // The expected value repeats the float operations in their order, since the rounded result
    // need not equal 0.1f. The length is subtracted only when the new position is above it, which
    // is why 4.0 itself stays in the check below.
    EXPECT_EQ(y[0], (0.1f * 2.0f + 3.9f) - 4.0f);
    EXPECT_EQ(SamplerV3::LookupTable(points, y)[0], 0.2f);
    EXPECT_EQ(SamplerV3::AdvanceTablePosition(F4(0.0f), F4(2.0f), F4(1.0f), F4(4.0f), F4(4.0f))[0], 4.0f);
}
// ---- the stages inside the group render ----

namespace
{
using SamplerV3::VoiceBlockImpl;

// An envelope at the control rate, from a voice start's state: decaying towards its target
// after a short attack and hold.
void StartEnvelope(VoiceBlockImpl& b, u32 j, F4 increment, F4 target)
{
    b.modEnvParams[j].attackIncrement = increment;
    // The attack ends at phase 1 and the hold at 1.5, so the hold lasts half as long as the
    // attack. With an increment of 0.125 that is 8 steps up and 4 more until the decay starts.
    b.modEnvParams[j].holdEnd = F4(1.5f);
    b.modEnvParams[j].releaseMultiplier = F4(0.99f);
    b.modEnv[j] = VoiceBlockImpl::Envelope();
    b.modEnv[j].phase = F4(0.0f);
    b.modEnv[j].multiplier = F4(0.999f);
    b.modEnv[j].factor = F4(1.0f);
    b.modEnv[j].target = target;
    // Keeps target + range at 1, so the decay starts from the full level that the attack reached.
    b.modEnv[j].range = F4(1.0f) - target;
    b.modEnv[j].level = F4(1.0f);
}
} // namespace

// The sources step every 4 frames of the block's stream, however the spans cut it.
TEST(SamplerModSources, EnvelopesLfosAndTablesStepEveryFourFramesAcrossSpans)
{
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    g.activeModEnvs = 1;
    g.activeLfos = 1;
    VoiceBlockImpl& b = rig.Take(0);
    StartEnvelope(b, 0, F4(0.125f), F4(0.5f));
    b.lfo[0].lfoIncrement = F4(0.125f);
    b.lfo[0].lfoPhase = F4(0.0f);
    // Two spans of 6 frames: steps at frames 0, 4 and 8.
    rig.Render(0x60, 6);
    EXPECT_EQ(b.stepPhase, 2u);
    rig.Render(0x60, 6);
    EXPECT_EQ(b.stepPhase, 0u);
    EXPECT_EQ(b.lfo[0].lfoPhase[0], 0.375f);
    EXPECT_EQ(b.modEnv[0].phase[0], 0.375f);
    // The render cuts spans at step boundaries: the first 6 frames run as 4 and 2, and the next 6
    // begin with the 2 that finish the open step.
    EXPECT_EQ(RenderLog::Get().Frames(), (std::vector<u32>{4, 2, 2, 4}));

    // Spans of 3, 5 and 7 frames run the envelope as one span of 15 does.
    GroupRig other;
    other.G().activeModEnvs = 1;
    VoiceBlockImpl& whole = other.Take(0);
    StartEnvelope(whole, 0, F4(0.125f), F4(0.5f));
    other.Render(0x20, 15);
    StartEnvelope(b, 0, F4(0.125f), F4(0.5f));
    // StartEnvelope leaves stepPhase alone, so it is set here to make both runs begin a step on
    // their first frame. Fifteen frames then take steps at 0, 4, 8 and 12 and end with a stepPhase
    // of 3.
    b.stepPhase = 0;
    for (u32 frames : {3u, 5u, 7u})
        rig.Render(0x20, frames);
    EXPECT_EQ(b.modEnv[0].phase[0], whole.modEnv[0].phase[0]);
    EXPECT_EQ(b.Source(VoiceBlockImpl::kSlotModEnv)[0], whole.Source(VoiceBlockImpl::kSlotModEnv)[0]);
    EXPECT_EQ(b.stepPhase, whole.stepPhase);
}

// A span that only finishes a step begun earlier takes none; the next frame begins one.
TEST(SamplerModSources, AShortSpanFinishesATableStepBeforeTakingTheNext)
{
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    g.activeTables = 1;
    VoiceBlockImpl& b = rig.Take(0);
    b.table[0].tableRate = F4(0.25f);
    b.table[0].tablePhase = F4(0.0f);
    rig.C().tempoV4 = F4(1.0f);
    // One frame of a step is already done, so the 3-frame render uses up exactly what is left of
    // it.
    b.stepPhase = 1;
    rig.Render(0x80, 3);
    EXPECT_EQ(b.stepPhase, 0u);
    EXPECT_EQ(b.table[0].tablePhase[0], 0.0f);
    rig.Render(0x80, 1);
    EXPECT_EQ(b.table[0].tablePhase[0], 0.25f);
    EXPECT_EQ(RenderLog::Get().Frames(), (std::vector<u32>{3, 1}));
}

namespace
{
// The float32 models of the three sources, step by step, as the render computes them.
const char* const kSourceModel = R"(
import sys, numpy as np
f = np.float32
p = np.fromfile(sys.argv[1], dtype=np.float32)
steps, release_at = int(p[0]), int(p[1])
def take(n):
    global p
    v, p = p[:n].copy(), p[n:]
    return v
p = p[2:]
inc, hold, mult, rel, target = take(4), take(4), take(4), take(4), take(4)
phase = np.zeros(4, f); factor = np.ones(4, f); rng = (f(1) - target).astype(f); level = np.ones(4, f)
lfo = []
for k in range(2):
    li, lp, shape = take(4), take(4), take(3)
    lfo.append([li, lp, shape[0], shape[1], shape[2]])
trate, tempo, speed, length, coef = take(5)
tphase = take(4)
n = int(take(1)[0])
keys, vals = take(n), take(n)
tvalue = take(4)
out = np.zeros((steps, 16), f)
for s in range(steps):
    if s == release_at:
        phase[1], mult[1], factor[1], target[1], rng[1] = hold[1], rel[1], f(1), f(0), level[1]
    phase = (phase + inc).astype(f)
    m = np.where(hold <= phase, mult, f(1)).astype(f)
    factor = (m * factor).astype(f)
    level = (np.minimum(phase, f(1)) * (factor * rng + target)).astype(f)
    out[s, 0:4] = level
    for k in range(2):
        li, lp, w, a, b = lfo[k]
        q = (li + lp).astype(f)
        q = (q - np.rint(q)).astype(f)
        lfo[k][1] = q
        t = (f(4) * np.abs(q) - f(1)).astype(f)
        u = (a * t).astype(f)
        c = np.minimum(np.maximum(t, -(w + w)), w + w).astype(f)
        sh = (f(1) - (np.abs(c) * f(0.25)) / w).astype(f)
        out[s, 4 + 4 * k:8 + 4 * k] = ((c * b) * sh + u) * f(1)
    x = (((trate * tempo) * speed) + tphase).astype(f)
    tphase = np.where(x <= length, x, (x - length).astype(f)).astype(f)
    tt = np.array([vals[i - 1] if i > 0 else vals[-1] for i in np.searchsorted(keys, tphase, side='left')], f)
    tvalue = (tvalue + (tt - tvalue) * coef).astype(f)
    out[s, 12:16] = tvalue
out.tofile(sys.argv[2])
)";

// Appends the four lanes in order. The file carries no names or sizes, so the calls must follow
// the order in which the model takes its values.
void Put(std::vector<float>& p, F4 v)
{
    for (int k = 0; k < 4; ++k)
        p.push_back(v[k]);
}
} // namespace

TEST(SamplerModSources, SourceSlotsEqualFloat32ModelsBitForBit)
{
    Testing::ExpectPythonModule("numpy", "python3-numpy");
    Testing::TempFolder scratch("sampler-sources");
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    SamplerV3::ComponentImpl& c = rig.C();
    g.activeModEnvs = 1;
    g.activeLfos = 2;
    g.activeTables = 1;
    g.modEnvs[0].sustain = 1;
    VoiceBlockImpl& b = rig.Take(0);
    // At 4 frames a step, 12000 steps are one second at 48 kHz.
    constexpr u32 kSteps = 12000, kReleaseAt = 7000;
    std::vector<float> p{static_cast<float>(kSteps), static_cast<float>(kReleaseAt)};

    // The lanes run at very different speeds: the third finishes its attack in one step, while the
    // fourth reaches the hold end after about 5000, still before the release.
    StartEnvelope(b, 0, F4(0.002f, 0.01f, 1.0f, 0.0003f), F4(0.5f, 0.2f, 0.0f, 0.9f));
    Put(p, b.modEnvParams[0].attackIncrement);
    Put(p, b.modEnvParams[0].holdEnd);
    Put(p, b.modEnv[0].multiplier);
    Put(p, b.modEnvParams[0].releaseMultiplier);
    Put(p, b.modEnv[0].target);

    // A triangle and a wave driven into its clip.
    const SamplerV3::LfoShapeCoefficients shapes[2] = {SamplerV3::ComputeLfoShape(0.0f),
                                                       SamplerV3::ComputeLfoShape(0.9f)};
    const F4 increments[2] = {F4(0.01f, 0.013f, 0.0007f, 0.25f), F4(0.003f, 0.0101f, 0.5f, 0.0002f)};
    const F4 phases[2] = {F4(0.0f, 0.25f, -0.5f, 0.3f), F4(0.1f, -0.2f, 0.45f, 0.0f)};
    for (u32 k = 0; k < 2; ++k)
    {
        // The shape belongs to the group and is the same in all four lanes, so the model gets one
        // number for each coefficient, but four for increment and phase.
        g.lfos[k].lfoShapeWidth = F4(shapes[k].width);
        g.lfos[k].lfoTriangleLevel = F4(shapes[k].triangleLevel);
        g.lfos[k].lfoShapedLevel = F4(shapes[k].shapedLevel);
        b.lfo[k].lfoIncrement = increments[k];
        b.lfo[k].lfoPhase = phases[k];
        Put(p, increments[k]);
        Put(p, phases[k]);
        p.insert(p.end(), {shapes[k].width, shapes[k].triangleLevel, shapes[k].shapedLevel});
    }

    Strova::Reference<SamplerV3::TableProcessor> tables(new (Heap()) SamplerV3::TableProcessor());
    SamplerV3::TableProcessor::State& t = tables->tables[0];
    for (auto [x, v] : {std::pair{0.0f, 0.2f}, {1.0f, 0.8f}, {2.0f, 0.4f}, {4.0f, 0.4f}, {0.5f, -0.3f}})
        t.points.Insert(x, v);
    g.currentTables = tables.Get();
    b.table[0].tableRate = F4(4.0f / 48000.0f);
    c.tempoV4 = F4(8.0f);
    b.table[0].tablePhase = F4(0.0f, 1.0f, 2.5f, 3.9f);
    b.table[0].tableValue = F4(0.0f, 0.2f, 0.8f, 0.4f);
    // The last number is a glide coefficient: the slot does not jump to the table's value but
    // closes that fraction of the gap at each step.
    p.insert(p.end(),
             {b.table[0].tableRate[0], c.tempoV4[0], t.step[0], t.length[0], c.smoothers[2].glideCoef[0]});
    Put(p, b.table[0].tablePhase);
    p.push_back(static_cast<float>(t.points.GetSize()));
    // The keys go out in ascending order although 0.5 was inserted last; the model's binary search
    // depends on that.
    for (u32 i = 0; i < t.points.GetSize(); ++i)
        p.push_back(t.points.GetKey(i));
    for (u32 i = 0; i < t.points.GetSize(); ++i)
        p.push_back(t.points.GetValue(i));
    Put(p, b.table[0].tableValue);

    std::vector<float> ours;
    ours.reserve(kSteps * 16);
    for (u32 s = 0; s < kSteps; ++s)
    {
        // Released before the render, so step 7000 already runs on the release, as in the model.
        // There the second lane alone restarts at the hold end, with its current level as range
        // and a target of 0.
        if (s == kReleaseAt) SamplerV3::GetReleaseKernels()[0x24](b);
        // Four frames are exactly one step, so each pass yields one row of 16 values: envelope,
        // first LFO, second LFO and table, four lanes each.
        rig.Render(0xE0, 4);
        for (u32 slot : {u32(VoiceBlockImpl::kSlotModEnv), u32(VoiceBlockImpl::kSlotLfo),
                         VoiceBlockImpl::kSlotLfo + 1, u32(VoiceBlockImpl::kSlotTable)})
            Put(ours, b.Source(slot));
    }
    // The processor is declared after the rig and is released before it, so the group must let go
    // of it first.
    g.currentTables = nullptr;

    Testing::WriteWholeFile(scratch / "params.f32", p.data(), p.size() * 4);
    Testing::WriteWholeFile(scratch / "model.py", kSourceModel, std::strlen(kSourceModel));
    ASSERT_EQ(Testing::RunTool(std::string(Testing::kPython) + " " + scratch / "model.py" + " " +
                               scratch / "params.f32" + " " + scratch / "model.f32"),
              0);
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(scratch / "model.f32");
    // Checked first, because the loop below reads the model's bytes at the index of our values.
    ASSERT_EQ(bytes.size(), ours.size() * 4);
    u32 mismatches = 0, first = ~0u;
    // Compares bits rather than values, so 0 and -0 count as different.
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (std::memcmp(bytes.data() + i * 4, &ours[i], 4) != 0)
        {
            ++mismatches;
            first = std::min<u32>(first, static_cast<u32>(i));
        }
    EXPECT_EQ(mismatches, 0u) << "first at step " << first / 16 << ", value " << first % 16;
}

TEST(SamplerModSources, AMiddleSpeedLfoCrossesZeroAbout170TimesAMinute)
{
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    g.activeLfos = 1;
    VoiceBlockImpl& b = rig.Take(0);
    rig.Set(g.lfoPages[0].values + 2, DSP::Integral32(0.5f));
    rig.Update(0x40);
    // The expected count is worked out from this rate, so another rate ends the test here.
    ASSERT_EQ(g.lfos[0].lfoRate[0], 1.41400003f);
    u32 crossings = 0;
    float last = b.Source(VoiceBlockImpl::kSlotLfo)[0];
    // A minute at 48 kHz in spans of 64 frames, sampled once a span.
    for (u32 span = 0; span < 60 * 48000 / 64; ++span)
    {
        rig.Render(0x40, 64);
        const float now = b.Source(VoiceBlockImpl::kSlotLfo)[0];
        // Zero counts as positive, so a sample that lands on it adds no extra crossing. At 750
        // samples a second and about 2.8 crossings, none falls between two samples.
        if ((now < 0.0f) != (last < 0.0f)) ++crossings;
        last = now;
    }
    EXPECT_NEAR(static_cast<double>(crossings), 1.414 * 60 * 2, 2.0);
}
} // namespace SamplerTest
