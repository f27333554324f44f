/*
 * Calls single entries of the start, render and release kernel tables by variant number and checks
 * the lane state they leave behind. The fixture installs a table whose block renders only log
 * their arguments, so what is compared is voice block fields and the frames and pointers of the
 * logged calls, not audio. A voice is first allocated by the group, then its block's destination
 * slots are set by hand, and then the entry under test runs on it. The log is one global that a
 * test must empty before it counts calls. Two tests feed the same inputs to a Python float32 model
 * and require equal bits.
 */
#include "dsp/exp2.h"
#include "sampler/engine.h"
#include "sampler/kernels.h"
#include "testing/lock_counter.h"
#include "sampler/tests/support.h"
#include "sampler_v3/lanes.h"
#include "testing/allocation_guard.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace SamplerV2Test
{
namespace
{
using Sampler::GroupImpl;
using Sampler::VoiceBlock;
using SamplerV3::Lanes::At;
using VoiceRef = Zove::VoiceManagerBase::VoiceRef;
using F4 = Strova::Vec::F4;

// kRandom1, kModEnv1 and kLfo1 are passed to Source(), the kDest values to Dest(). kDestLfoAmp is
// the first of three neighbouring slots: Start() writes 21, 22 and 23.
enum : u32
{
    kRandom1 = 6,
    kModEnv1 = 11,
    kLfo1 = 14,
    kDestStart = 0,
    kDestPitch = 1,
    kDestPan = 10,
    kDestAmpDcy = 12,
    kDestLoop = 19,
    kDestAmp = 20,
    kDestLfoAmp = 21,
};

// Block render calls as the group render makes them: the block, its first main and aux
// pointers and the frames. The outputs move on as a block render's would.
struct BlockCall
{
    const VoiceBlock* block;
    const float* mainLeft;
    const float* aux1Left;
    u32 frames;
};
struct BlockLog
{
    BlockCall calls[256];
    // Counts calls made, not calls stored, so it can pass 256; index the array only below both.
    u32 count = 0;
};
// Global because a block kernel is a plain function with no argument that could carry the log.
BlockLog g_log;

void RecordBlock(GroupImpl&, VoiceBlock& b, Sampler::BufferInfo& info, u32 frames)
{
    // Calls past the 256th are counted but not stored, so a long run cannot write beyond the
    // array.
    if (g_log.count < 256) g_log.calls[g_log.count] = {&b, info.mainLeft, info.aux1Left, frames};
    ++g_log.count;
    // The info comes by reference, so the caller sees its pointers moved. Null outputs stay null,
    // which keeps an absent pair recognisable as absent.
    for (float** out : {&info.mainLeft, &info.mainRight, &info.aux1Left, &info.aux1Right, &info.aux2Left, &info.aux2Right})
        if (*out) *out += frames;
}

Sampler::Kernels MakeRecording()
{
    // Works on a copy: only the block entries are replaced, while start, render and release stay
    // the real functions under test.
    Sampler::Kernels k = Sampler::OwnKernels();
    for (auto& entry : k.block)
        entry = &RecordBlock;
    return k;
}
} // namespace

// The core's own start, render and release tables with recording block renders; one group at
// 44.1 kHz whose matrix is removed, so tests set destination slots by hand.
class SamplerV2Kernels : public ::testing::Test
{
protected:
    SamplerV2Kernels()
    {
        // Installed before Run(), so that the rig's first buffer already goes through the
        // recording table.
        Sampler::InstallKernels(&recording);
        c.SetSampleRate(44100.0f);
        rig.Run();
        g.matrixRt = nullptr;
        // Pending page sections now, so that no voice start rewrites the values tests set.
        if (const u8 sections = g.parameters->GetStorage().TakeChanged()) Sampler::kParameterKernels[sections & 0x7F](g);
        // Drops whatever the set-up buffer logged, so a test starts from an empty log.
        g_log.count = 0;
    }
    // The installed table is a member of the fixture, so it is withdrawn here, before the members
    // are destroyed.
    ~SamplerV2Kernels() override { Sampler::InstallKernels(nullptr); }

    // A voice started by allocation, then by the variant under test.
    VoiceRef& Start(u32 variant, const Sampler::Trigger& t = {}, const Sampler::SampleRef* ref = nullptr)
    {
        const Sampler::SampleRef& r = ref ? *ref : plain;
        // CreateVoice already runs the group's bound start variant, so the entry under test is the
        // second start on this lane. State that a start advances, such as the random state, has
        // therefore moved before that second start.
        VoiceRef& v = *g.CreateVoice(*g.access, 1, r, t);
        VoiceBlock& b = Block(v);
        // With no matrix to fill them, the slots that act as factors are set to a neutral 1 by
        // hand; an amp slot of 0 would turn the gains to 0. The writes cover the block's four
        // lanes, so lanes already playing there get them too.
        b.Dest(kDestAmp) = F4(1.0f);
        b.Dest(kDestLoop) = F4(1.0f);
        for (u32 i = 0; i < 3; ++i)
            b.Dest(kDestLfoAmp + i) = F4(1.0f);
        Sampler::GetKernels().trigger[variant](g, v, r, t);
        return v;
    }
    static VoiceBlock& Block(VoiceRef& v) { return static_cast<VoiceBlock&>(*v.block); }
    void Render(u32 variant, u32 frames)
    {
        // Both pairs of aux outputs and the main pair get 512 floats per channel, which bounds a
        // span at 512 frames. The info is rebuilt for each call, so a second Render() starts at
        // the front of the buffers again instead of continuing.
        Sampler::BufferInfo info{F4(2.0f), c.effectScratch, main, main + 512, aux, aux + 512, aux + 1024, aux + 1536};
        Sampler::GetKernels().render[variant](g, info, frames);
    }
    // Writes value 1 of the LFO's page in place rather than through the parameter storage, right
    // before a start that is to see it.
    void SetLfoPhase(u32 i, float phase) { const_cast<DSP::Integral32*>(g.lfoPages[i].values)[1] = phase; }

    // Declaration order matters from here on: c and g refer into rig, and plain is built from
    // sample, so each must follow what it uses.
    Sampler::Kernels recording = MakeRecording();
    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    GroupImpl& g = rig.GroupAt(0);
    Strova::Reference<DSP::Sample, false> sample{MakeSample(4000, 1, 1.0f)};
    Sampler::SampleRef plain{*sample};
    float main[1024] = {}, aux[2048] = {};
};

TEST_F(SamplerV2Kernels, VoiceStartSections)
{
    // With the reciprocal at 1, the increment a start leaves is the bare pitch ratio, 2.0 for 12
    // semitones. It is set on the whole pool because a later start may take another block.
    for (u32 i = 0; i < c.voices.blockCount; ++i)
        c.voices.blocks[i].player.rateReciprocal = 1.0f;

    // Variant 0: the default gate in every lane of the block; vg = 1 fills the level offset.
    {
        VoiceRef& v = Start(0);
        VoiceBlock& b = Block(v);
        for (int l = 0; l < 4; ++l)
        {
            EXPECT_EQ(b.ampEnvParams.attackIncrement[l], 1.0f);
            EXPECT_EQ(b.ampEnvParams.holdEnd[l], 1.0f);
            EXPECT_EQ(b.ampEnvParams.decayMultiplier[l], 0.05f);
            EXPECT_EQ(b.ampEnvParams.sampleRate[l], 44100.0f);
        }
        const int l = static_cast<int>(v.lane);
        EXPECT_EQ(b.ampEnv.phase[l], 0.0f);
        // The level is min(phase, 1) * (factor * range + target). With target 1 and range 0 it is
        // 0 at phase 0, and one step of the increment 1 brings it to 1.
        EXPECT_EQ(b.ampEnv.target[l], 1.0f);
        EXPECT_EQ(b.ampEnv.range[l], 0.0f);
        EXPECT_EQ(b.ampEnv.level[l], 0.0f) << "silent until its first step";
        EXPECT_EQ(At(b.glideTarget, v.lane), 0.0f);
    }

    // The amp envelope (bit 1): attack 0.5 at 44.1 kHz is 625 ms; decay 0 is one step.
    g.ampEnvelope.times = F4(0.5f, 0.0f, 0.0f, 0.2f);
    g.ampEnvelope.sustain = 0.25f;
    g.ampEnvelope.velocity = 0.0f;
    Sampler::Trigger t;
    t.velocity = 0.3f;
    {
        VoiceRef& v = Start(2, t);
        VoiceBlock& b = Block(v);
        const int l = static_cast<int>(v.lane);
        // A time value t stands for t^4 * 10000 ms: 0.0625 * 10000 = 625 ms, times 44.1 steps per
        // ms = 27562.5. The amp envelope thus steps once per frame.
        EXPECT_FLOAT_EQ(b.ampEnvParams.attackIncrement[l], 1.0f / 27562.5f);
        EXPECT_EQ(b.ampEnvParams.holdEnd[l], 1.0f);
        EXPECT_NEAR(b.ampEnvParams.decayMultiplier[l], 0.05f, 1e-5f);
        EXPECT_EQ(b.ampEnv.target[l], 0.25f); // velocity amount 0: vg = 1
        // Target and range add up to the velocity gain: 0.25 + 0.75 = 1.
        EXPECT_EQ(b.ampEnv.range[l], 0.75f);
    }
    g.ampEnvelope.velocity = 1.0f;
    {
        VoiceRef& v = Start(2, t);
        // With velocity amount 1 the gain is the velocity itself, so the sustain target becomes
        // 0.25 * 0.3 = 0.075.
        EXPECT_FLOAT_EQ(Block(v).ampEnv.target[static_cast<int>(v.lane)], 0.25f * 0.3f);
    }

    // "Amp Dcy" moves decay and release alike: 0.2 + 0.2 starts as 0.4 does.
    g.ampEnvelope.times = F4(0.0f, 0.0f, 0.2f, 0.2f);
    VoiceRef& modulated = Start(2);
    Block(modulated).Dest(kDestAmpDcy) = F4(0.2f);
    // The slot belongs to the block, which is known only after allocation, hence a second start.
    // Bit 6 (64) makes the start read it.
    Sampler::GetKernels().trigger[2 | 64](g, modulated, plain, Sampler::Trigger{});
    g.ampEnvelope.times = F4(0.0f, 0.0f, 0.4f, 0.4f);
    VoiceRef& plainStart = Start(2);
    const int ml = static_cast<int>(modulated.lane), pl = static_cast<int>(plainStart.lane);
    // Exact equality holds because 0.2f + 0.2f is exactly 0.4f. The plain start has no bit 6, so a
    // value left in the slot cannot affect it, even in the same block.
    EXPECT_EQ(Block(modulated).ampEnvParams.decayMultiplier[ml], Block(plainStart).ampEnvParams.decayMultiplier[pl]);
    EXPECT_EQ(Block(modulated).ampEnvParams.releaseMultiplier[ml],
              Block(plainStart).ampEnvParams.releaseMultiplier[pl]);
    // Rules out that both sides agree merely because neither decays.
    EXPECT_LT(Block(modulated).ampEnvParams.decayMultiplier[ml], 1.0f);

    // Pan law: 0.5 + 0.8 clamps to the right; the centre gives g on both sides.
    g.amplitude = F4(0.5f, 0.8f, 1.0f, 1.0f);
    // Group level 0.5 times trigger gain 2 gives g = 1. Pan 0.5 + 0.8 = 1.3 is held to 1, which
    // yields 0 on the left and 4/3 on the right; pan -0.8 + 0.8 = 0 yields 1 on each side.
    t = {};
    t.gain = 2.0f;
    t.pan = 0.5f;
    {
        VoiceRef& v = Start(0, t);
        EXPECT_EQ(At(Block(v).laneLeftGain, v.lane), 0.0f);
        EXPECT_FLOAT_EQ(At(Block(v).laneRightGain, v.lane), 4.0f / 3.0f);
    }
    t.pan = -0.8f;
    {
        VoiceRef& v = Start(0, t);
        EXPECT_FLOAT_EQ(At(Block(v).laneLeftGain, v.lane), 1.0f);
        EXPECT_FLOAT_EQ(At(Block(v).laneRightGain, v.lane), 1.0f);
    }

    // Pitch: the cubic ratio, and stored pitches far out of range held to 125 octaves.
    struct
    {
        // Seven semitones expect the cubic's own value, 1.4984260, not the exact 2^(7/12) =
        // 1.4983071; whole octaves come out exact. The limit of 125 octaves keeps the ratio a
        // finite float.
        float pitch;
        float ratio;
    } const pitches[] = {{12.0f, 2.0f}, {7.0f, 1.4984260f}, {0.0f, 1.0f}, {1e9f, std::ldexp(1.0f, 125)}};
    for (const auto& p : pitches)
    {
        t = {};
        t.pitch = p.pitch;
        VoiceRef& v = Start(0, t);
        EXPECT_FLOAT_EQ(static_cast<float>(Block(v).player.increment[v.lane]), p.ratio) << p.pitch;
    }
}

TEST_F(SamplerV2Kernels, VoiceStartPlayerAndStartPoint)
{
    // First frame 1000 and 2001 frames, so the last is 3000 and the start slot scales a distance
    // of 2000. Forward 0.5 starts at 1000 + 1000 = 2000, reversed 0.5 at 3000 - 1000 = 2000. With
    // 2.0 the results, 5000 and -1000, are held to the sample's own ends, 3999 and 0, not to the
    // trim.
    plain.SetTrim(1000, 2001);
    struct
    {
        u8 reverse;
        float start;
        // The start point replaces the lower bound when playing forward and the upper bound when
        // reversed, so position equals from in one case and to in the other.
        double from, to, position;
    } const cases[] = {
        {0, 0.5f, 2000, 3000, 2000}, {1, 0.5f, 1000, 2000, 2000}, {0, 0.0f, 1000, 3000, 1000},
        {0, 2.0f, 3999, 3000, 3999}, {1, 2.0f, 1000, 0, 0},
    };
    for (const auto& k : cases)
    {
        g.reverse = k.reverse;
        VoiceRef& v = Start(0);
        VoiceBlock& b = Block(v);
        b.Dest(kDestStart) = F4(k.start);
        // Bit 5 (32) applies the start slot. The slot can be written only once Start() has
        // returned the block, so the lane is started again.
        Sampler::GetKernels().trigger[32](g, v, plain, Sampler::Trigger{});
        const u32 l = v.lane;
        EXPECT_EQ(b.player.lower[l], k.from) << k.start;
        EXPECT_EQ(b.player.upper[l], k.to) << k.start;
        EXPECT_EQ(b.player.position[l], k.position) << k.start;
        EXPECT_EQ(b.player.increment[l] < 0.0, k.reverse != 0);
    }
    // Without bit 5: the trim itself, reversed from its last frame.
    g.reverse = 1;
    // The slot may still hold 2.0 from the last case; without bit 5 it must be ignored.
    VoiceRef& v = Start(0);
    EXPECT_EQ(Block(v).player.position[v.lane], 3000.0);
    EXPECT_EQ(Block(v).player.forward[v.lane], 0u);
    EXPECT_LT(Block(v).player.increment[v.lane], 0.0);
}

TEST_F(SamplerV2Kernels, VoiceStartSources)
{
    // Random values from a seed; two steps of the state.
    c.randomState = 12345;
    VoiceRef& r = Start(4);
    // Allocation ran the bound variant first; start again from the seed.
    c.randomState = 12345;
    Sampler::GetKernels().trigger[4](g, r, plain, Sampler::Trigger{});
    EXPECT_NEAR(At(Block(r).Source(kRandom1), r.lane), -0.695199f, 1e-6f);
    EXPECT_NEAR(At(Block(r).Source(kRandom1 + 1), r.lane), 0.106770f, 1e-6f);
    EXPECT_EQ(c.randomState, 0x0DAA96F5u);

    // LFO start phases: "Phase" 0 and 0.25, a lock of half a cycle, a lock period of 0.
    g.flags.lfosUsed = 1;
    // With this shape a phase p gives t = 4|p| - 1 and the value 2t(1 - |t| / 2), so p = 0.25
    // gives 0 and p = -0.5 gives 1.
    g.lfos[0].shapeMix = F4(1.0f);
    g.lfos[0].clipWidth = F4(0.5f);
    g.lfos[0].shapeGain = F4(2.0f);
    // The start phase is "Phase" + 0.25, wrapped to -0.5 up to 0.5: 0.25 + 0.25 becomes -0.5. Mode
    // 2 adds the clock's share of the period, 48 / 96 = 0.5, so 0.75 becomes -0.25. Period 0 has
    // lock step 0 and adds nothing, leaving 0.25. Modes 0 and 1 ignore the clock here.
    c.clockPosition = 48;
    struct
    {
        float phase;
        u8 mode;
        u32 period;
        float p, value;
    } const cases[] = {
        {0.0f, 0, 96, 0.25f, 0.0f}, {0.0f, 1, 96, 0.25f, 0.0f}, {0.25f, 0, 96, -0.5f, 1.0f},
        {0.0f, 2, 96, -0.25f, 0.0f}, {0.0f, 2, 0, 0.25f, 0.0f},
    };
    for (const auto& k : cases)
    {
        SetLfoPhase(0, k.phase);
        g.flags.lfoSyncMode[0] = k.mode;
        g.lfos[0].lockPeriod = k.period;
        g.lfos[0].lockStep = k.period ? 1.0f / static_cast<float>(k.period) : 0.0f;
        VoiceRef& v = Start(16);
        EXPECT_EQ(At(Block(v).lfoPhase[0], v.lane), k.p) << k.phase << " " << int(k.mode) << " " << k.period;
        EXPECT_FLOAT_EQ(At(Block(v).Source(kLfo1), v.lane), k.value);
    }

    // Mod envelopes (bit 3): source 0 at the start, its envelope in its attack; the other lanes
    // of the block keep their values.
    g.flags.modEnvsUsed = 1;
    g.modEnvs[0].values.times = F4(0.5f, 0.0f, 0.3f, 0.3f);
    g.modEnvs[0].values.sustain = 0.5f;
    VoiceRef& first = Start(8 | 2);
    VoiceBlock& b = Block(first);
    const int l0 = static_cast<int>(first.lane);
    const float increment = b.modEnvParams[0].attackIncrement[l0];
    // Mod envelopes step once every four frames, 11.025 times per ms at 44.1 kHz, so 625 ms take
    // 6890.625 steps.
    EXPECT_FLOAT_EQ(increment, 1.0f / (625.0f * 11.025f));
    const float pitch0 = At(b.lanePitch, first.lane), gain0 = At(b.laneLeftGain, first.lane);
    // The second voice gets another attack time and pitch; with equal ones, an overwrite of the
    // first lane's values would go unnoticed.
    g.modEnvs[0].values.times = F4(0.1f, 0.0f, 0.3f, 0.3f);
    Sampler::Trigger t;
    t.pitch = 5.0f;
    VoiceRef& second = Start(8 | 2, t);
    // The checks below mean something only if both voices share a block, so the test stops here
    // otherwise.
    ASSERT_EQ(&Block(second), &b);
    EXPECT_EQ(At(b.Source(kModEnv1), second.lane), 0.0f);
    EXPECT_EQ(b.modEnv[0].level[static_cast<int>(second.lane)], 0.0f);
    EXPECT_EQ(b.modEnvParams[0].attackIncrement[l0], increment);
    EXPECT_EQ(At(b.lanePitch, first.lane), pitch0);
    EXPECT_EQ(At(b.laneLeftGain, first.lane), gain0);
}

TEST_F(SamplerV2Kernels, GroupRenderCallsAndTheStepGrid)
{
    VoiceRef& v = Start(0);
    VoiceBlock& b = Block(v);
    g.Rebind(false);
    struct
    {
        u32 variant;
        // Without control-rate work a span is cut into at most 32 frames, and an empty span still
        // makes one call of 0 frames. Variant 4 renders 8 frames as two steps and a closing empty
        // call. Variant 64 carries its step across spans: 3 frames leave one owed, so the next 3
        // split into 1 + 2 and the final 2 complete the second step.
        std::vector<u32> spans, calls;
    } const cases[] = {
        {0, {70}, {32, 32, 6}},     {0, {0}, {0}},       {4, {8}, {4, 4, 0}},
        {64, {0}, {0}},             {64, {3, 3, 2}, {3, 1, 2, 2}},
    };
    for (const auto& k : cases)
    {
        g_log.count = 0;
        // A case may end in the middle of a step, so each one starts from a step boundary.
        b.stepPhase = 0;
        for (u32 n : k.spans)
            Render(k.variant, n);
        std::vector<u32> calls;
        for (u32 i = 0; i < g_log.count; ++i)
            calls.push_back(g_log.calls[i].frames);
        EXPECT_EQ(calls, k.calls) << k.variant;
    }

    // Steps fall every four frames of the block's stream: the second span finishes the first's
    // step and begins one; short spans step LFOs and mod envelopes as one long span does.
    g.flags.lfosUsed = 1;
    g.flags.modEnvsUsed = 1;
    g.lfos[0].phaseStep = F4(0.01f);
    b.modEnvParams[0].attackIncrement = F4(0.01f);
    // Bit 6 (64) steps the LFOs, bit 5 (32) the mod envelopes. Both runs cover 8 frames, which is
    // two steps of 0.01.
    for (u32 variant : {64u, 32u})
    {
        b.lfoPhase[0] = F4(0.0f);
        b.modEnv[0].phase = F4(0.0f);
        b.stepPhase = 0;
        for (u32 n : {3u, 3u, 2u})
            Render(variant, n);
        const F4 lfo = b.lfoPhase[0], env = b.modEnv[0].phase;
        b.lfoPhase[0] = F4(0.0f);
        b.modEnv[0].phase = F4(0.0f);
        Render(variant, 8);
        // Exact equality is fair because both runs make the same two additions; a missed or
        // doubled step would show as 0.01 or 0.03.
        EXPECT_EQ(b.lfoPhase[0][0], lfo[0]);
        EXPECT_EQ(b.modEnv[0].phase[0], env[0]);
        EXPECT_FLOAT_EQ((variant == 64 ? lfo : env)[0], 0.02f);
        EXPECT_EQ(b.stepPhase, 0u);
    }
}

TEST_F(SamplerV2Kernels, GroupRenderSections)
{
    for (u32 i = 0; i < c.voices.blockCount; ++i)
        c.voices.blocks[i].player.rateReciprocal = 1.0f;
    VoiceRef& v = Start(0);
    VoiceBlock& b = Block(v);

    // Two blocks render into the same frames of every pair.
    plain.EnableLoop(true);
    // The loop changes the play mode, and voices of different play modes do not share a block, so
    // this start gets a second one.
    VoiceBlock& b2 = Block(Start(0, {}, &plain));
    ASSERT_NE(&b2, &b);
    g.Rebind(false);
    g_log.count = 0;
    Render(0, 8);
    ASSERT_EQ(g_log.count, 2u);
    // RecordBlock moves the pointers it is given, so equal pointers show that the second block was
    // handed the start of the span again.
    EXPECT_EQ(g_log.calls[0].mainLeft, g_log.calls[1].mainLeft);
    EXPECT_EQ(g_log.calls[0].aux1Left, g_log.calls[1].aux1Left);
    EXPECT_EQ(g_log.calls[0].mainLeft, main);

    // Loop 0: one frame, the loop end on the start in looping lanes only.
    b2.loopStart = F4(100.0f);
    b2.loopLength = F4(50.0f);
    b2.loopEnd = F4(149.0f);
    b2.loopMask[1] = 0;
    b2.Dest(kDestLoop) = F4(0.0f);
    Render(8, 4);
    // The loop end is inclusive: start + length - 1. Factor 0 gives length 0, held to one frame,
    // so the end is 100 + 1 - 1 = 100. Lane 1 does not loop: its modulated length still becomes 1,
    // but its end stays at 149.
    EXPECT_EQ(b2.loopEnd[0], 100.0f);
    EXPECT_EQ(b2.loopEnd[1], 149.0f);
    EXPECT_EQ(b2.modulatedLoopLength[1], 1.0f);

    // A loop modulated past the trim's end stops there in looping lanes; the others keep theirs.
    b2.loopLength = F4(1000.0f);
    b2.loopStart = F4(200.0f);
    b2.loopEnd = F4(1199.0f);
    for (u32 l = 0; l < 4; ++l)
        b2.player.upper[l] = 1499.0f;
    b2.loopMask[0] = b2.loopMask[1] = b2.loopMask[2] = -1;
    b2.loopMask[3] = 0;
    b2.Dest(kDestLoop) = F4(2.0f, 1.3f, 1.2f, 2.0f);
    Render(8, 4);
    // Up to the trim's end there is room for 1499 - 200 + 1 = 1300 frames. Factor 2 asks for 2000
    // and is held to 1300, 1.3 just fits, and 1.2 ends at 200 + 1200 - 1 = 1399. Lane 3 does not
    // loop, so its length is not held and its end is not touched.
    const float length[] = {1300.0f, 1300.0f, 1200.0f, 2000.0f}, end[] = {1499.0f, 1499.0f, 1399.0f, 1199.0f};
    for (int l = 0; l < 4; ++l)
    {
        EXPECT_EQ(b2.modulatedLoopLength[l], length[l]) << l;
        EXPECT_EQ(b2.loopEnd[l], end[l]) << l;
    }

    // The render's quintic ratio; a backward lane stays backward.
    struct
    {
        float pitch;
        // The render uses another approximation than the start, so even pitch 0 expects 1.0000026
        // instead of exactly 1.
        double step;
    } const ratios[] = {{0, 1.0000026f}, {12, 1.9999948f}, {-12, 0.4999987f}, {24, 4.0000105f}};
    for (const auto& r : ratios)
    {
        // Pitch and glide target are set alike so that no glide moves the pitch during the four
        // frames.
        b.glideTarget = b.glidePitch = F4(r.pitch);
        b.player.increment[1] = -1.0;
        Render(1, 4);
        EXPECT_NEAR(b.player.increment[0], r.step, 1e-6) << r.pitch;
        EXPECT_NEAR(b.player.increment[1], -r.step, 1e-6) << r.pitch;
    }

    // A pitch edit under the lane-0 threshold settles in one call and stays where it was left.
    g.processB = 1;
    Render(1, 64);
    ASSERT_EQ(g.processB, 0);
    g.pitch = F4(g.pitch[0] + 0.005f, g.pitch[1], g.pitch[2], g.pitch[3]);
    g.processB = 1;
    Render(1, 4);
    EXPECT_EQ(g.processB, 0);
    // The pending bit clears although the smoothed pitch has not reached the edit: the small
    // remaining difference is dropped, not snapped to.
    EXPECT_NE(b.pitchSmoothed[0], g.pitch[0]);

    // An edit followed by a 3-frame span stays pending, then reaches the playing blocks.
    g.amplitude = F4(0.25f, 0.0f, 1.0f, 1.0f);
    g.processB = 4;
    Render(4, 3);
    EXPECT_EQ(g.processB, 4);
    const float before = b.amplitudeSmoothed[0];
    Render(4, 8);
    EXPECT_LT(b.amplitudeSmoothed[0], before);

    // Pan law at the control rate: smoothed 0.8 with lane pan 0.5 clamps right.
    b.amplitudeSmoothed = b.amplitudeTarget = g.amplitude = F4(1.0f, 0.8f, 1.0f, 1.0f);
    b.lanePan = F4(0.5f);
    b.laneGain = F4(1.0f);
    b.Dest(kDestPan) = F4(0.0f);
    b.Dest(kDestAmp) = F4(1.0f);
    Render(4, 4);
    EXPECT_EQ(b.laneLeftGain[0], 0.0f);
    EXPECT_FLOAT_EQ(b.laneRightGain[0], 4.0f / 3.0f);

    // No blocks: flags B cleared.
    for (auto* item = g.blocks.GetFirst(); item; item = g.blocks.GetFirst())
    {
        auto& block = static_cast<VoiceBlock&>(*item);
        for (u32 lane = 0; lane < 4; ++lane)
            c.voices.FreeLane(block, lane);
        c.ReturnBlockRt(block);
    }
    // With no block left to smooth, the three pending bits must still clear, or they would stay
    // raised while the group is silent.
    g.processB = 7;
    Render(7, 16);
    EXPECT_EQ(g.processB, 0);
}

TEST_F(SamplerV2Kernels, VoiceRelease)
{
    plain.EnableLoop(true);
    plain.SetLoop(100, 200);
    const auto& release = Sampler::GetKernels().release;

    // Entries without lane bits change nothing.
    VoiceRef& v = Start(2);
    VoiceBlock& b = Block(v);
    // Sustain is on, so the entries below do nothing for want of lane bits and not because the
    // release is switched off.
    g.flags.sustainOn = 1;
    std::vector<unsigned char> before(sizeof(VoiceBlock));
    std::memcpy(before.data(), static_cast<void*>(&b), sizeof(VoiceBlock));
    // The high nibble of a release index is the lane mask, so entries 0 to 15 name no lane.
    // Comparing the block's raw bytes catches a write to any field.
    for (u32 i = 0; i < 16; ++i)
        release[i](g, b);
    EXPECT_EQ(std::memcmp(before.data(), static_cast<void*>(&b), sizeof(VoiceBlock)), 0);

    // Amp envelope on or off, sustain, loop release: what a released lane 0 gets.
    struct
    {
        u32 bits;
        u8 sustain;
        // The amp envelope is released only with bit 1 and sustain both on. The loop is released
        // when bit 1 is off or bit 3 is on; index 0x02 therefore keeps looping, while 0x0A
        // releases both.
        bool ampReleased, loopReleased;
    } const cases[] = {
        {0x00, 1, false, true}, {0x02, 1, true, false}, {0x02, 0, false, false},
        {0x0A, 1, true, true},  {0x08, 0, false, true},
    };
    for (const auto& k : cases)
    {
        VoiceRef& w = Start(2, {}, &plain);
        VoiceBlock& bw = Block(w);
        const int l = static_cast<int>(w.lane);
        // Level and phase 0.3 place the lane below its hold point, so a release that starts from
        // the peak instead of the present level would show.
        bw.ampEnv.level.Set(l, 0.3f); // in its attack
        bw.ampEnv.phase.Set(l, 0.3f);
        g.flags.sustainOn = k.sustain;
        const float otherLength = bw.modulatedLoopLength[(l + 1) & 3];
        release[k.bits | (0x10u << l)](g, bw);
        EXPECT_EQ(bw.ampEnv.phase[l] == bw.ampEnvParams.holdEnd[l], k.ampReleased) << k.bits;
        if (k.ampReleased)
        {
            // The release falls from the level the lane had reached, 0.3, so the sound does not
            // jump.
            EXPECT_EQ(bw.ampEnv.range[l], 0.3f);
            EXPECT_EQ(bw.ampEnv.multiplier[l], bw.ampEnvParams.releaseMultiplier[l]);
        }
        EXPECT_EQ(bw.loopMask[l] == 0, k.loopReleased) << k.bits;
        if (k.loopReleased)
        {
            EXPECT_EQ(std::bit_cast<u32>(bw.loopEnd[l]), 0x4D1767C4u);
        }
        EXPECT_EQ(bw.modulatedLoopLength[(l + 1) & 3], otherLength);
    }

    // A backward lane moves its loop start.
    g.reverse = 1;
    VoiceRef& r = Start(2, {}, &plain);
    const int rl = static_cast<int>(r.lane);
    release[0x10u << rl](g, Block(r));
    // The same bits as the forward loop end above, with the sign set: a backward lane leaves its
    // loop at the lower side. The other end stays at 100 + 200 - 1 = 299.
    EXPECT_EQ(std::bit_cast<u32>(Block(r).loopStart[rl]), 0xCD1767C4u);
    EXPECT_EQ(Block(r).loopEnd[rl], 299.0f);

    // A choked lane stays in its fast release.
    g.flags.sustainOn = 1;
    VoiceRef& k = Start(2);
    const int kl = static_cast<int>(k.lane);
    Block(k).FastRelease(1u << kl);
    release[0x02 | (0x10u << kl)](g, Block(k));
    // A normal release must not put its own multiplier in place of the choke rate, or a choked
    // voice could ring on longer.
    EXPECT_EQ(Block(k).ampEnv.multiplier[kl], Block(k).chokeCoefficient);
}

TEST_F(SamplerV2Kernels, EveryVariantAllocatesAndLocksNothing)
{
    // Everything routed: mod envelopes, LFOs, effects and pad sources in use.
    g.flags.modEnvsUsed = 3;
    g.flags.lfosUsed = 3;
    g.flags.sustainOn = 1;
    g.flags.modEnvSustain[0] = g.flags.modEnvSustain[1] = g.flags.modEnvSustain[2] = 1;
    g.flags.lfoSyncMode[0] = 2;
    plain.EnableLoop(true);
    // Warms the voice pool before the guards below exist, so first-use allocations are not
    // counted.
    for (u32 i = 0; i < 40; ++i)
        Start(255, {}, &plain);
    Testing::AllocationGuard allocations;
    Testing::LockCounter locks;
    const Sampler::Kernels& k = Sampler::GetKernels();
    for (u32 i = 0; i < 256; ++i)
    {
        VoiceRef& v = *g.CreateVoice(*g.access, 1, plain, Sampler::Trigger{});
        k.trigger[i](g, v, plain, Sampler::Trigger{});
        // 37 is a multiple of neither 32 nor 4, so spans end within a chunk and within a step, and
        // the next variant takes over a partly finished step.
        Render(i, 37);
        k.release[i](g, Block(v));
    }
    EXPECT_EQ(allocations.GetCount(), 0u);
    EXPECT_EQ(locks.GetCount(), 0u);
}
namespace
{
std::string Hex(float v)
{
    // Bit patterns rather than decimals, so a value passes to the model and back without rounding.
    // Eight digits and the terminator fit.
    char text[16];
    std::snprintf(text, sizeof text, "%08x", std::bit_cast<u32>(v));
    return text;
}
float FromHex(const std::string& s) { return std::bit_cast<float>(static_cast<u32>(std::stoul(s, nullptr, 16))); }

// Single-precision models: every operation rounded to float32 through struct.
const char* const kModel = R"PY(
import struct, sys
def f(x): return struct.unpack('<f', struct.pack('<f', x))[0]
def h(s): return struct.unpack('<f', struct.pack('<I', int(s, 16)))[0]
def out(x): print('%08x' % struct.unpack('<I', struct.pack('<f', x))[0])
words = sys.stdin.read().split()
step, mix, width, gain, r, phase = [h(w) for w in words[0:6]]
inc, hold, mult, factor, target, rng, ph = [h(w) for w in words[6:13]]


for n in range(12000):
    p = f(step + phase)
    phase = f(p - float(round(p)))
    t = f(f(4.0 * abs(phase)) - 1.0)
    w2 = f(width + width)
    c = min(max(t, f(0.0 - w2)), w2)
    shaped = f(f(gain * c) * f(1.0 - f(f(abs(c) * 0.25) * r)))
    out(f(t + f(mix * f(shaped - t))))
    ph = f(ph + inc)
    m = mult if hold <= ph else 1.0
    factor = f(m * factor)
    out(f(min(ph, 1.0) * f(f(factor * rng) + target)))
)PY";
} // namespace

TEST_F(SamplerV2Kernels, ModulationMatchesFloatModels)
{
    if (!Testing::ExpectTool("python3", "python3")) return;
    VoiceRef& v = Start(0);
    VoiceBlock& b = Block(v);
    g.Rebind(false);
    g.flags.lfosUsed = 1;
    g.flags.modEnvsUsed = 1;
    GroupImpl::Lfo& lfo = g.lfos[0];
    // 11025 is the number of control steps per second, 44100 / 4, so this is 1.414 Hz.
    lfo.phaseStep = F4(1.414f / 11025.0f);
    lfo.shapeMix = F4(0.6f);
    lfo.clipWidth = F4(0.37f);
    lfo.shapeGain = F4(1.8f);
    b.lfoPhase[0] = F4(0.25f);
    auto& e = b.modEnv[0];
    auto& p = b.modEnvParams[0];
    // The phase reaches 1 after about 300 steps and the hold end 1.5 after about 450. The level
    // thus rises to 0.2 + 0.7 = 0.9, holds there, then falls toward 0.2 by the factor 0.999 per
    // step.
    p.attackIncrement = F4(1.0f / 300.0f);
    p.holdEnd = F4(1.5f);
    e.phase = F4(0.0f);
    e.multiplier = F4(0.999f);
    e.factor = F4(1.0f);
    e.target = F4(0.2f);
    e.range = F4(0.7f);
    // Rcp is an estimate, good to about 2^-11 relative. The model is given this very value; its
    // own 1 / 0.37 would differ in the last bits and break the exact comparison.
    const float r = Strova::Vec::Rcp(lfo.clipWidth)[0];
    EXPECT_NEAR(r, 1.0f / 0.37f, std::ldexp(1.0f / 0.37f, -11));

    std::string input;
    // The order is the one the model unpacks: six words for the LFO, then seven for the envelope.
    for (float x : {lfo.phaseStep[0], 0.6f, 0.37f, 1.8f, r, 0.25f, p.attackIncrement[0], 1.5f, 0.999f, 1.0f, 0.2f, 0.7f,
                    0.0f})
        input += Hex(x) + " ";
    std::istringstream model(Testing::PythonOutput(kModel, input));
    std::string line;
    for (u32 n = 0; n < 12000; ++n)
    {
        // 96 is 64 | 32, LFO and mod envelope together, and four frames make one step. The model
        // prints two lines per step, the LFO first.
        Render(96, 4);
        ASSERT_TRUE(std::getline(model, line));
        // Each step builds on the one before, so the first mismatch ends the test instead of
        // repeating for the remaining steps.
        ASSERT_EQ(b.Source(kLfo1)[0], FromHex(line)) << n;
        ASSERT_TRUE(std::getline(model, line));
        ASSERT_EQ(b.Source(kModEnv1)[0], FromHex(line)) << n;
    }

    // A 1.414 Hz LFO crosses zero about twice a cycle: some 170 times in 60 s.
    u32 crossings = 0;
    float last = b.Source(kLfo1)[0];
    for (u32 n = 0; n < 60 * 11025; ++n)
    {
        Render(64, 4);
        const float now = b.Source(kLfo1)[0];
        crossings += (now < 0.0f) != (last < 0.0f) ? 1 : 0;
        last = now;
    }
    // 2 * 1.414 * 60 = 169.68; the tolerance covers the partial cycles at both ends.
    EXPECT_NEAR(static_cast<double>(crossings), 169.7, 1.5);
}

// The decay and release coefficient: a segment of N steps reaches 5 % through the table 2^x.
TEST_F(SamplerV2Kernels, EnvelopeCoefficientsMatchTheTableRule)
{
    if (!Testing::ExpectTool("python3", "python3")) return;
    const char* const script = R"PY(
import struct, sys
def f(x): return struct.unpack('<f', struct.pack('<f', x))[0]
def h(s): return struct.unpack('<f', struct.pack('<I', int(s, 16)))[0]
words = sys.stdin.read().split()
st, k = h(words[0]), h(words[1])
table = [h(w) for w in words[2:1026]]
for w in words[1026:]:
    v = h(w)
    ms = f(f(f(v * v) * f(v * v)) * 10000.0)
    e = f(st / max(f(f(ms * k) - 1.0), 1.0))
    n = float(round(e))
    u = f(f(e - n) * 1021.0)
    j = int(round(f(u + 510.0)))
    wgt = f(f(510.5 - j) + u)
    c = f(f(table[j] + f(f(table[j + 1] - table[j]) * wgt)) * 2.0 ** n)
    print('%08x' % struct.unpack('<I', struct.pack('<f', c))[0])
)PY";
    // The script expects the scale, the steps per ms (44.1), the 1024 table entries and then the
    // times. Passing the real table leaves only the index, weight and rounding rules to be
    // checked.
    std::string input = Hex(DSP::EnvelopeAHDSR<F4>::Parameters::st_ms2mult) + " " + Hex(44100.0f * 0.001f) + " ";
    for (u32 i = 0; i < 1024; ++i)
        input += Hex(DSP::kExp2_32bit[i]) + " ";
    std::vector<float> times;
    // 41 times from 0 to 1, both ends included. Time 0 gives 0 ms, which the script holds to one
    // step: the shortest segment.
    for (u32 i = 0; i <= 40; ++i)
        times.push_back(static_cast<float>(i) / 40.0f);
    for (float t : times)
        input += Hex(t) + " ";
    std::istringstream model(Testing::PythonOutput(script, input));
    std::string line;
    for (float t : times)
    {
        // The same time goes to decay and release, so one line of the model checks both
        // multipliers.
        g.ampEnvelope.times = F4(0.0f, 0.0f, t, t);
        VoiceRef& v = Start(2);
        ASSERT_TRUE(std::getline(model, line));
        EXPECT_EQ(Block(v).ampEnvParams.decayMultiplier[static_cast<int>(v.lane)], FromHex(line)) << t;
        EXPECT_EQ(Block(v).ampEnvParams.releaseMultiplier[static_cast<int>(v.lane)], FromHex(line)) << t;
    }
}

} // namespace SamplerV2Test
