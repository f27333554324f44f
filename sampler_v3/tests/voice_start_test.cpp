/*
 * Checks what starting a voice writes into its lane of a voice block: increment and position, pan
 * gains, random values, envelopes, LFOs and tables. The usual path is to take a voice from the
 * rig, neutralise its lane's destinations, edit the group, component or destinations, and call
 * Restart with a mask of feature bits and a Trigger. Restart reads those inputs when it is called,
 * so edits have to come before it; the results are then read from the block at the voice's lane.
 * Block, group and component keep their state between restarts within a test, so later steps build
 * on earlier ones.
 */
#include "sampler_v3/tests/kernel_support.h"

#include <cmath>
#include <limits>

namespace SamplerTest
{
namespace
{
using SamplerV3::Trigger;
using SamplerV3::VoiceRef;
using Block = SamplerV3::VoiceBlockImpl;

// Feature bits for the first argument of Restart. With 0 the random generator stands still and the
// start destination is ignored. kAmpTimes has an effect only together with kAmpEnv, because it
// modulates the times of the envelope that kAmpEnv switches on.
constexpr u32 kRandom = 1u << 2, kModEnvs = 1u << 3, kLfos = 1u << 4, kEngineStart = 1u << 5;
constexpr u32 kAmpEnv = 1u << 1, kAmpTimes = 1u << 6;

// Gain and velocity keep Trigger's own defaults, so a test whose numbers depend on them sets them
// itself.
Trigger Note(float pitch = 0.0f, float pan = 0.0f)
{
    Trigger t;
    t.pitch = pitch;
    t.pan = pan;
    return t;
}

// Destination slots as a routing-free matrix leaves them: 1 for the multiplicative ones.
void NeutralDestinations(Block& block, u32 lane)
{
    // Every slot from kSlotLfoAmp upwards counts as multiplicative here, so an additive slot added
    // above it would start at 1 and shift the expected values. One lane is written; a test that
    // uses two voices has to call this for both.
    for (u32 d = 0; d < SamplerV3::kDestSlots; ++d)
        block.Dest(d).Set(static_cast<int>(lane), d == Block::kSlotAmp || d >= Block::kSlotLfoAmp ? 1.0f : 0.0f);
}
} // namespace

TEST(SamplerVoiceStart, PitchGivesTheRatioAndTheIncrementFollowsTheRates)
{
    KernelRig rig;
    VoiceRef* voice = rig.Start();
    ASSERT_NE(voice, nullptr);
    Block& block = KernelRig::BlockOf(voice);
    const u32 lane = voice->lane;
    NeutralDestinations(block, lane);
    // Pitches are in semitones. The ratio for 6 is expected to be 1.414 to the last bit, not the
    // 1.41421 of an exact square root of 2, and 18 is that same value doubled for the extra
    // octave.
    const struct
    {
        float pitch, ratio;
    } cases[] = {{12, 2.0f}, {0, 1.0f}, {-12, 0.5f}, {6, 1.41400003f}, {18, 2.82800007f}};
    for (const auto& k : cases)
    {
        rig.Restart(0, *voice, Note(k.pitch));
        // The product is formed in float and widened afterwards. The comparison is exact, so
        // computing it in double, or in another order, could differ in the last bits and fail.
        EXPECT_EQ(block.increment[lane], static_cast<double>(44100.0f * k.ratio * block.rateScale)) << k.pitch;
        EXPECT_EQ(KernelRig::Lane(block.totalPitch, lane), k.pitch);
        EXPECT_EQ(block.position[lane], 0.0);
        EXPECT_EQ(block.forward[lane], -1);
    }
    rig.Restart(0, *voice, Note(0));
    // At ratio 1 a 44100 Hz sample played at 48000 Hz advances 44100 / 48000 = 0.91875 sample
    // frames per output frame.
    EXPECT_EQ(block.increment[lane], static_cast<double>(0.918749988f));
    // endPos is the last frame that plays, not one past it, so 2000 frames from 0 end at 1999.
    EXPECT_EQ(KernelRig::Lane(block.endPos, lane), 1999.0f);

    // Reversed: the negated increment from the end of the trim.
    rig.Group().reverse = 1;
    rig.Restart(0, *voice, Note(0));
    EXPECT_EQ(block.increment[lane], -static_cast<double>(0.918749988f));
    EXPECT_EQ(block.position[lane], 1999.0);
    // forward is a mask, -1 for forwards and 0 for reverse, while laneReverse is a plain 0 or 1.
    // They describe the same direction with opposite sense and have to change together.
    EXPECT_EQ(block.forward[lane], 0);
    EXPECT_EQ(block.laneReverse[lane], 1);
}

// An infinite or NaN increment would spoil the position at the first addition, and no later step
// could bring it back. The start therefore has to leave a finite increment for whatever pitch
// arrives; its exact value is left open here.
TEST(SamplerVoiceStart, RunawayAndNaNPitchesKeepAFinitePositionAtTheStart)
{
    KernelRig rig;
    VoiceRef* voice = rig.Start();
    Block& block = KernelRig::BlockOf(voice);
    const u32 lane = voice->lane;
    NeutralDestinations(block, lane);
    // 1530 semitones are 127.5 octaves: a ratio of 2^127.5 still fits a float, but multiplied by
    // 44100 it overflows. 4000 is too large already as a ratio, and -4000 is too small for one.
    // NaN fails every ordered comparison, so it can slip through a limit written as a plain pair
    // of tests.
    for (float pitch : {1530.0f, 4000.0f, -4000.0f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity()})
    {
        rig.Restart(0, *voice, Note(pitch));
        EXPECT_TRUE(std::isfinite(block.increment[lane])) << pitch;
        EXPECT_EQ(block.position[lane], 0.0) << pitch;
    }
}

// With p the sum of group and note pan, limited to -1..1, and g the note's gain times the group's,
// the left gain is g * (3 + p) * (1 - p) / 3 and the right one g * (3 - p) * (1 + p) / 3. The
// centre gives 1 on both sides and a hard side gives 4/3 and 0.
TEST(SamplerVoiceStart, PanLawAndGain)
{
    KernelRig rig;
    VoiceRef* voice = rig.Start();
    Block& block = KernelRig::BlockOf(voice);
    const u32 lane = voice->lane;
    NeutralDestinations(block, lane);
    // The first component is the group's gain and the second its pan. A gain of 0.5 against the
    // note's 2.0 makes g exactly 1, which leaves the bare pan law in the expected values.
    rig.Group().ampValues = Strova::Vec::F4(0.5f, 0.0f, 0.0f, 0.0f);
    Trigger t = Note(0, -1.3f);
    t.gain = 2.0f;
    rig.Restart(0, *voice, t);
    // Pan -1.3 is limited to -1, so the left side is (3 - 1) * 2/3 = 1.333.
    EXPECT_EQ(KernelRig::Lane(block.panGainLeft, lane), (2.0f * 1.0f) * (0.33333334f + 0.33333334f));
    EXPECT_EQ(KernelRig::Lane(block.panGainRight, lane), 0.0f);
    // laneGain and lanePan keep the note's own values, before the group's share and before the
    // limit: 2.0 and not 1.0, -1.3 and not -1.
    EXPECT_EQ(KernelRig::Lane(block.laneGain, lane), 2.0f);
    EXPECT_EQ(KernelRig::Lane(block.lanePan, lane), -1.3f);
    t.pan = 0.0f;
    rig.Restart(0, *voice, t);
    EXPECT_EQ(KernelRig::Lane(block.panGainLeft, lane), 1.0f);
    EXPECT_EQ(KernelRig::Lane(block.panGainRight, lane), 1.0f);
    // The group's pan adds to the note's.
    rig.Group().ampValues = Strova::Vec::F4(0.5f, 0.25f, 0.0f, 0.0f);
    t.pan = 0.25f;
    rig.Restart(0, *voice, t);
    // p is 0.25 + 0.25 = 0.5, which gives 3.5 * 0.5 / 3 = 0.583 on the left and 2.5 * 1.5 / 3 =
    // 1.25 on the right.
    EXPECT_EQ(KernelRig::Lane(block.panGainLeft, lane), (3.5f * 1.0f) * (0.33333334f - 0.5f * 0.33333334f));
    EXPECT_EQ(KernelRig::Lane(block.panGainRight, lane), (2.5f * 1.0f) * (0.5f * 0.33333334f + 0.33333334f));
}

TEST(SamplerVoiceStart, RandomSourcesAdvanceTheComponentsGeneratorTwoSteps)
{
    KernelRig rig;
    VoiceRef* voice = rig.Start();
    Block& block = KernelRig::BlockOf(voice);
    NeutralDestinations(block, voice->lane);
    // A fixed state makes both draws repeatable, so they can be compared exactly. The state
    // belongs to the component and not to the voice, so a start has to write it back for the next
    // start to continue the sequence.
    rig.Component().randomState = 0;
    rig.Restart(kRandom, *voice);
    EXPECT_EQ(KernelRig::Lane(block.Source(Block::kSlotRandom1), voice->lane), -0.344852418f);
    EXPECT_EQ(KernelRig::Lane(block.Source(Block::kSlotRandom2), voice->lane), -0.325045437f);
    EXPECT_EQ(rig.Component().randomState, 3596950572u);
    // Without the bit the generator stands still.
    rig.Restart(0, *voice);
    EXPECT_EQ(rig.Component().randomState, 3596950572u);
}

TEST(SamplerVoiceStart, EnvelopeParametersFromTheNormalisedTimes)
{
    KernelRig rig;
    VoiceRef* voice = rig.Start();
    Block& block = KernelRig::BlockOf(voice);
    const u32 lane = voice->lane;
    NeutralDestinations(block, lane);
    SamplerV3::GroupImpl& g = rig.Group();
    auto lanes = [&](const Strova::Vec::F4& v) { return KernelRig::Lane(v, lane); };

    // A time of 0 still takes one step: the attack increment is 1, so the phase reaches the end of
    // the attack at once.
    g.ampEnvDurations = Strova::Vec::F4(0.0f);
    g.ampEnvSustain = 0.5f;
    g.ampEnvVelocity = 1.0f;
    Trigger t;
    t.velocity = 0.5f;
    rig.Restart(kAmpEnv, *voice, t);
    EXPECT_EQ(lanes(block.ampEnvParams.attackIncrement), 1.0f);
    // holdEnd is a phase, not a time. The attack ends at phase 1, so without a hold the hold ends
    // there as well.
    EXPECT_EQ(lanes(block.ampEnvParams.holdEnd), 1.0f);
    EXPECT_NEAR(lanes(block.ampEnvParams.decayMultiplier), 0.05f, 1e-6f);
    EXPECT_EQ(lanes(block.ampEnvParams.sustain), 0.5f);
    EXPECT_EQ(lanes(block.ampEnv.phase), 0.0f);
    EXPECT_EQ(lanes(block.ampEnv.level), 0.0f) << "silent until its first step";
    EXPECT_EQ(lanes(block.ampEnv.factor), 1.0f);
    // Velocity 0.5 at full velocity amount gives a peak of 0.5, and sustain 0.5 of that peak is
    // the target 0.25. The range is what the decay has to cover, 0.5 - 0.25 = 0.25.
    EXPECT_EQ(lanes(block.ampEnv.target), 0.25f);
    EXPECT_EQ(lanes(block.ampEnv.range), 0.25f);
    EXPECT_EQ(lanes(block.ampEnv.multiplier), lanes(block.ampEnvParams.decayMultiplier));

    // 1.0 is 10000 ms: 480000 frames at 48 kHz.
    g.ampEnvDurations = Strova::Vec::F4(1.0f, 0.5f, 1.0f, 1.0f);
    rig.Restart(kAmpEnv, *voice, t);
    EXPECT_EQ(lanes(block.ampEnvParams.attackIncrement), 1.0f / (10000.0f * (48000.0f * 0.001f)));
    // Times follow a fourth power: 0.5^4 * 10000 ms = 625 ms, or 30000 frames. The phase keeps
    // moving at the attack's rate during the hold, so that adds 30000 / 480000 and the hold ends
    // at 1.0625.
    EXPECT_NEAR(lanes(block.ampEnvParams.holdEnd), 1.0f + 625.0f * 48.0f / 480000.0f, 1e-6f);
    const float decay = lanes(block.ampEnvParams.decayMultiplier);
    EXPECT_NEAR(decay, std::exp2(Block::Envelope::Parameters::st_ms2mult / 479999.0), 1e-6);
    EXPECT_EQ(lanes(block.ampEnvParams.releaseMultiplier), decay);

    // The decay modulation lengthens decay and release; nothing moves the hold; the sum stays
    // inside 0..1, and without the envelope bit the modulation does nothing.
    g.ampEnvDurations = Strova::Vec::F4(0.1f, 0.5f, 0.5f, 0.5f);
    rig.Restart(kAmpEnv, *voice, t);
    // Has to be a copy, since the next restart overwrites the block's parameters in place.
    const Block::Envelope::Parameters plain = block.ampEnvParams;
    // 0.1 - 5 is limited to 0, which is the one-step attack again. Decay and release go from 0.5
    // to 0.7, that is from 625 ms to about 2401 ms, and a slower fall means a multiplier nearer to
    // 1.
    block.Dest(Block::kSlotAmpEnvAtk).Set(static_cast<int>(lane), -5.0f);
    block.Dest(Block::kSlotAmpEnvDcy).Set(static_cast<int>(lane), 0.2f);
    rig.Restart(kAmpEnv | kAmpTimes, *voice, t);
    EXPECT_EQ(lanes(block.ampEnvParams.attackIncrement), 1.0f);
    EXPECT_GT(lanes(block.ampEnvParams.decayMultiplier), lanes(plain.decayMultiplier));
    EXPECT_GT(lanes(block.ampEnvParams.releaseMultiplier), lanes(plain.releaseMultiplier));
    // The hold time itself: 625 ms at 48 frames per millisecond, at the attack's rate.
    EXPECT_FLOAT_EQ(lanes(block.ampEnvParams.holdEnd), 625.0f * 48.0f + 1.0f);

    // Off: the component's default record, all four lanes.
    rig.Restart(kAmpTimes, *voice, t);
    const auto& d = rig.Component().defaultAmpEnv;
    for (int l = 0; l < 4; ++l)
    {
        EXPECT_EQ(block.ampEnvParams.attackIncrement[l], d.attackIncrement[l]);
        EXPECT_EQ(block.ampEnvParams.decayMultiplier[l], 0.05f);
        EXPECT_EQ(block.ampEnvParams.sustain[l], 1.0f);
        EXPECT_EQ(block.ampEnvParams.sampleRate[l], 48000.0f);
    }
    EXPECT_EQ(block.ampEnvParams.fastReleaseMultiplier, d.fastReleaseMultiplier);
    EXPECT_EQ(lanes(block.ampEnv.multiplier), 0.05f);
    // Velocity 0.5 at full velocity amount halves the level.
    EXPECT_EQ(lanes(block.ampEnv.target), 0.5f);
    // The default sustain is 1, so peak and target are both 0.5 and the decay has nothing to
    // cover.
    EXPECT_EQ(lanes(block.ampEnv.range), 0.0f);
}

TEST(SamplerVoiceStart, ModulationEnvelopesStartCleared)
{
    KernelRig rig;
    VoiceRef* voice = rig.Start();
    Block& block = KernelRig::BlockOf(voice);
    const u32 lane = voice->lane;
    NeutralDestinations(block, lane);
    SamplerV3::GroupImpl& g = rig.Group();
    // Two active envelopes are indices 0 and 1. Index 2 is the first one the start must leave
    // alone, so its source keeps the 0.7 planted below while that of index 1 is cleared.
    g.activeModEnvs = 2;
    g.modEnvDurations[1] = Strova::Vec::F4(0.0f);
    g.modEnvSustain[1] = 0.25f;
    // With a velocity amount of 0 the target is the bare sustain, 0.25.
    g.modEnvVelocity[1] = 0.0f;
    block.Source(Block::kSlotModEnv + 1).Set(static_cast<int>(lane), 0.7f);
    block.Source(Block::kSlotModEnv + 2).Set(static_cast<int>(lane), 0.7f);
    rig.Restart(kModEnvs, *voice);
    EXPECT_EQ(KernelRig::Lane(block.Source(Block::kSlotModEnv + 1), lane), 0.0f);
    EXPECT_EQ(KernelRig::Lane(block.Source(Block::kSlotModEnv + 2), lane), 0.7f);
    // The control rate's envelope: one step of attack, 5 % per step of decay.
    EXPECT_EQ(KernelRig::Lane(block.modEnvParams[1].attackIncrement, lane), 1.0f);
    EXPECT_EQ(KernelRig::Lane(block.modEnv[1].target, lane), 0.25f);
    EXPECT_EQ(KernelRig::Lane(block.modEnv[1].level, lane), 0.0f);
}

TEST(SamplerVoiceStart, StartModulationMovesThePlayingEndInsideTheTrim)
{
    KernelRig rig;
    // The trim covers frames 100 to 100 + 1001 - 1 = 1100. The odd length makes the distance from
    // first to last frame exactly 1000, so a start of 0.5 lands on 600.
    rig.SetProperties(100, 1001, 1, 100, 10);
    VoiceRef* voice = rig.Start();
    Block& block = KernelRig::BlockOf(voice);
    const u32 lane = voice->lane;
    const int l = static_cast<int>(lane);
    NeutralDestinations(block, lane);
    SamplerV3::GroupImpl& g = rig.Group();
    const struct
    {
        // Forwards the start moves the lower end up: 100 + 0.5 * 1000 = 600. Reversed, the voice
        // begins at the upper end, so that one moves down: 1100 - 0.5 * 1000 = 600. The other end
        // stays at the trim in both cases.
        float start;
        bool reverse;
        double position;
        float lower, upper;
    } cases[] = {
        {0.5f, false, 600.0, 600.0f, 1100.0f},
        {0.5f, true, 600.0, 100.0f, 600.0f},
        // Outside 0..1 (or NaN) the start stays inside the trim: the range never turns over.
        {1.5f, false, 1100.0, 1100.0f, 1100.0f},
        {-0.5f, false, 100.0, 100.0f, 1100.0f},
        {1.5f, true, 100.0, 100.0f, 100.0f},
        {std::numeric_limits<float>::quiet_NaN(), false, 100.0, 100.0f, 1100.0f},
    };
    for (const auto& k : cases)
    {
        g.reverse = k.reverse ? 1 : 0;
        block.Dest(Block::kSlotStart).Set(l, k.start);
        rig.Restart(kEngineStart, *voice);
        EXPECT_EQ(block.position[lane], k.position) << k.start << k.reverse;
        EXPECT_EQ(block.startPos[l], k.lower) << k.start << k.reverse;
        EXPECT_EQ(block.endPos[l], k.upper) << k.start << k.reverse;
        EXPECT_LE(block.startPos[l], block.endPos[l]);
    }
    // Without the bit the start destination does nothing.
    g.reverse = 0;
    rig.Restart(0, *voice);
    EXPECT_EQ(block.position[lane], 100.0);
    EXPECT_EQ(block.endPos[l], 1100.0f);
    // The loop end is inclusive too: 100 + 10 - 1 = 109.
    EXPECT_EQ(block.loopEnd[l], 109.0f);
    EXPECT_EQ(block.loopOn[lane], -1);
}

TEST(SamplerVoiceStart, LoopAndFadeGeometryComeFromTheZone)
{
    KernelRig rig;
    // The last two arguments are the fade and the loop crossfade. Both lengths gain one frame, 3
    // to 4 and 1 to 2, and the scales are their reciprocals; a length of 0 thus becomes 1 and
    // never a division by zero. The loop positions are filled in although the loop is off.
    rig.SetProperties(0, 2000, 0, 10, 5, 3.0f, 1.0f);
    VoiceRef* voice = rig.Start();
    Block& block = KernelRig::BlockOf(voice);
    const int l = static_cast<int>(voice->lane);
    EXPECT_EQ(block.loopOn[voice->lane], 0);
    EXPECT_EQ(block.fadeLength[l], 4.0f);
    EXPECT_EQ(block.fadeScale[l], 0.25f);
    EXPECT_EQ(block.loopStart[l], 10.0f);
    EXPECT_EQ(block.loopLength[l], 5.0f);
    EXPECT_EQ(block.loopLengthBase[l], 5.0f);
    EXPECT_EQ(block.loopEnd[l], 14.0f);
    EXPECT_EQ(block.crossfadeLength[l], 2.0f);
    EXPECT_EQ(block.crossfadeScale[l], 0.5f);
}

TEST(SamplerVoiceStart, LfosStartOnTheStartedLaneOnly)
{
    KernelRig rig;
    SamplerV3::GroupImpl& g = rig.Group();
    VoiceRef* first = rig.Start();
    VoiceRef* second = rig.Start();
    // The test needs two lanes of one block; voices in separate blocks could not show whether a
    // start disturbs its neighbour.
    ASSERT_EQ(first->block, second->block);
    Block& block = KernelRig::BlockOf(first);
    NeutralDestinations(block, first->lane);
    NeutralDestinations(block, second->lane);
    DSP::Integral32 page[4] = {DSP::Integral32(0.0f), DSP::Integral32(0.25f), DSP::Integral32(0.0f), DSP::Integral32(1.0f)};
    g.activeLfos = 1;
    // The group reads the page through this pointer at each restart, so the later changes to
    // page[1], the start phase, need no new assignment.
    g.lfos[0].lfoPageValues = page;
    g.lfos[0].lfoShapeWidth = Strova::Vec::F4(1.0f);
    g.lfos[0].lfoTriangleLevel = Strova::Vec::F4(1.0f);
    g.lfos[0].lfoShapedLevel = Strova::Vec::F4(0.0f);
    g.lfos[0].lfoIncrement = Strova::Vec::F4(0.01f);
    block.lfo[0].lfoPhase.Set(static_cast<int>(first->lane), 0.3f);
    rig.Restart(kLfos, *second);
    const int a = static_cast<int>(first->lane), b = static_cast<int>(second->lane);
    // Phase 0.25: the top of the triangle.
    EXPECT_EQ(block.lfo[0].lfoPhase[b], -0.5f);
    EXPECT_EQ(block.Source(Block::kSlotLfo)[b], 1.0f);
    EXPECT_EQ(block.lfo[0].lfoPhase[a], 0.3f);
    // The increment is a parameter of the group and goes to the whole block, even to the lane that
    // was not restarted. The running phase belongs to a lane, so the first voice keeps its 0.3.
    EXPECT_EQ(block.lfo[0].lfoIncrement[a], 0.01f);

    // 0.75: the bottom.
    page[1] = DSP::Integral32(0.75f);
    rig.Restart(kLfos, *second);
    EXPECT_EQ(block.lfo[0].lfoPhase[b], 0.0f);
    EXPECT_EQ(block.Source(Block::kSlotLfo)[b], -1.0f);

    // "Lock" adds the position within the lock period; a period of 0 adds nothing.
    g.lfos[0].lfoSyncMode = 2;
    g.lfos[0].lfoLockPeriod = 96;
    g.lfos[0].lfoLockScale = 1.0f / 96.0f;
    // 720 frames leave 48 within a period of 96, which is half a cycle. Added to the page's 0.25
    // this gives 0.75, the bottom of the triangle, stored as phase 0.
    rig.Component().renderPosition = 96 * 7 + 48;
    page[1] = DSP::Integral32(0.25f);
    rig.Restart(kLfos, *second);
    EXPECT_EQ(block.lfo[0].lfoPhase[b], 0.0f);
    g.lfos[0].lfoLockPeriod = 0;
    rig.Restart(kLfos, *second);
    EXPECT_EQ(block.lfo[0].lfoPhase[b], -0.5f);
}

TEST(SamplerVoiceStart, TablesStartAtTheirPhase)
{
    KernelRig rig;
    SamplerV3::GroupImpl& g = rig.Group();
    VoiceRef* voice = rig.Start();
    Block& block = KernelRig::BlockOf(voice);
    const int l = static_cast<int>(voice->lane);
    NeutralDestinations(block, voice->lane);
    Strova::Reference<SamplerV3::TableProcessor, false> tables(new (Heap()) SamplerV3::TableProcessor());
    for (auto& t : tables->tables)
    {
        t.points.Insert(0.0f, 0.9f);
        t.points.Insert(1.0f, 0.4f);
        t.points.Insert(2.0f, 0.6f);
    }
    // -1 makes this table follow the component's position; table 0 begins at phase 0 with each
    // start.
    tables->tables[1].retriggerMask = -1;
    g.currentTables = tables.Get();
    g.activeTables = 2;
    // 3840 ticks at 1/384 beat each are 10 beats, and 10 modulo the table's 4 beats is 2. A point
    // counts only when it lies strictly below the phase, so the 0.6 at 2 is not reached yet.
    rig.Component().renderPosition = 3840;
    rig.Component().beatsPerTick = 1.0f / 384.0f;
    rig.Restart(kRandom, *voice);
    // Restarting: phase 0, where only the builder's point lies strictly below.
    EXPECT_EQ(block.table[0].tablePhase[l], 0.0f);
    EXPECT_EQ(block.Source(Block::kSlotTable)[l], 0.0f);
    // Following the transport: 10 beats into a 4-beat table is phase 2, valued by the point at 1.
    EXPECT_EQ(block.table[1].tablePhase[l], 2.0f);
    EXPECT_EQ(block.Source(Block::kSlotTable + 1)[l], 0.4f);
    EXPECT_EQ(block.table[1].tableTarget[l], 0.4f);
    EXPECT_EQ(block.table[1].tableValue[l], 0.4f);
    // tables is declared after rig and is therefore released first; the group must not be left
    // pointing at it while the rig is torn down.
    g.currentTables = nullptr;
}
} // namespace SamplerTest
