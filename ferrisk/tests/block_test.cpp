/*
 * Tests the engine block by block through a Rig, which queues keys and controllers, runs a number
 * of frames and exposes the engine's state. The cases cover the tick clock and its restarts, grain
 * triggering, the chord memory, and output that does not depend on block size. Queued input takes
 * effect at the next Run, so the checks follow the run that consumes it. Many expectations are
 * exact frame counts derived from the sample rate.
 */
#include "ferrisk/tests/support.h"
#include "testing/largest_difference.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace FerriskTest
{
using Ferrisk::ChordMemory;

// One tick lasts 44100 / 384 = 114.84375 frames, and the fraction has to be carried from tick to
// tick rather than rounded away.
TEST(FerriskBlock, TheClockTicks384TimesASecondWithGrainsBeforeTheirTick)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    EXPECT_FLOAT_EQ(e.tickInterval, 114.84375f);
    rig.Set(Ferrisk::kSpace, 0.0f); // spacing 25 ms: 1102.5 frames
    rig.Run(256);
    // Ticks at 0 and 114 (and the next at 229.6875); the grain at 0 runs after the tick at 0.
    EXPECT_EQ(e.GetClockPosition(), 3u);
    // The fourth tick is due at frame 344.53125, so 88.53125 frames remain after this block.
    EXPECT_FLOAT_EQ(e.ticksToNext, 114.84375f * 3 - 256);
    // Three ticks and one grain; the second grain, at 1102.5 frames, falls beyond the block.
    ASSERT_EQ(e.events->GetCount(), 4u);
    EXPECT_EQ(e.events->Get(0).type, EngineImpl::kEventTick);
    EXPECT_EQ(e.events->Get(1).type, EngineImpl::kEventGrain);
    EXPECT_EQ(e.events->Get(1).time, 0u);
    EXPECT_FLOAT_EQ(e.events->GetAs<Zove::ControlEvent>(1).value, 0.025f);
    EXPECT_EQ(e.events->Get(2).time, 114u);
    EXPECT_EQ(e.events->Get(3).time, 229u);
    EXPECT_EQ(e.grainCount, 1u);
}

TEST(FerriskBlock, RetriggerRestartsTheClockAtTheNextBlock)
{
    Rig rig;
    EngineImpl& e = rig.E();
    rig.Run(256);
    rig.Run(256);
    ASSERT_GT(e.GetClockPosition(), 3u);
    // Only leaves a request, so the count stays as it was until a block runs.
    e.Retrigger();
    EXPECT_GT(e.GetClockPosition(), 3u) << "the clock is the audio thread's";
    rig.Run(1);
    // A block of one frame has room for the tick at frame 0 and no other.
    EXPECT_LE(e.GetClockPosition(), 1u);
    EXPECT_EQ(e.grainCount, 1u) << "a grain at the restart's first frame";
}

TEST(FerriskBlock, ABlockBeforeTheSampleRateRendersWithoutClock)
{
    // A rate of zero gives no tick length, yet keys must still reach the chord.
    Rig rig(0.0f);
    EngineImpl& e = rig.E();
    rig.Key(Zove::kEventNoteOn, 3, 60);
    rig.Run(64);
    EXPECT_EQ(e.GetClockPosition(), 0u);
    EXPECT_EQ(e.grainCount, 0u);
    EXPECT_EQ(e.events->GetCount(), 1u) << "only the copied input";
    EXPECT_EQ(e.chord.heldCount, 1u);
}

// Each case compares the clock before and after a one-frame block. The count can only fall if the
// clock restarted, so a smaller value proves the restart.
TEST(FerriskBlock, RetrigModesRestartTheClock)
{
    struct Case
    {
        Strova::s32 retrig;
        bool restartOnSecondKey, restartAfterRelease;
    };
    // Mode 1 restarts only for a key that arrives when none is held; mode 2 does so for each key.
    // The value 7, past the end of the list, behaves as mode 2.
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {7, true, true}};
    for (const Case& c : cases)
    {
        Rig rig;
        EngineImpl& e = rig.E();
        rig.SetInt(Ferrisk::kRetrig, c.retrig);
        rig.Key(Zove::kEventNoteOn, 0, 60);
        rig.Run(256);
        rig.Run(256);
        const u32 before = e.GetClockPosition();
        rig.Key(Zove::kEventNoteOn, 0, 64);
        rig.Run(1);
        EXPECT_EQ(e.GetClockPosition() < before, c.restartOnSecondKey) << c.retrig;
        // Both keys go up, so that the next one starts a new phrase instead of joining a held
        // chord.
        rig.Key(Zove::kEventNoteOff, 0, 60);
        rig.Key(Zove::kEventNoteOff, 0, 64);
        rig.Run(256);
        rig.Run(256);
        const u32 later = e.GetClockPosition();
        rig.Key(Zove::kEventNoteOn, 0, 67);
        rig.Run(1);
        EXPECT_EQ(e.GetClockPosition() < later, c.restartAfterRelease) << c.retrig;
        EXPECT_EQ(e.resetOnTrigger, c.restartAfterRelease);
    }
}

TEST(FerriskBlock, ChordNotesPlayInTurnPaddedByWrap)
{
    Rig rig;
    EngineImpl& e = rig.E();
    rig.Use(MakeSample(L"/saw.wav", 44100, 1, 44100.0f, [](u32 i) { return float(i % 100) / 100.0f; }));
    // Item 3 of the Wrap list is "4", so three notes are padded to a cycle of four steps.
    rig.SetInt(Ferrisk::kWrap, 3);
    rig.Key(Zove::kEventNoteOn, 0, 61);
    rig.Key(Zove::kEventNoteOn, 0, 62);
    rig.Key(Zove::kEventNoteOn, 0, 63);
    rig.Run(1);
    EXPECT_EQ(e.chord.noteCount, 3u);
    EXPECT_EQ(e.chord.cycleLength, 4u);
    e.RestartClock();
    // Step 3 wraps to note 3 % 3 = 0, which is 61, and the next cycle begins with 61 again; hence
    // the two in a row.
    const u32 expected[] = {61, 62, 63, 61, 61, 62, 63, 61};
    for (u32 k : expected)
    {
        // Triggers grains directly, so the order of notes is tested without waiting for the
        // spacing between grains.
        Private::ProcessGrainTrigger<true>(e, Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, 0.025f));
        const u32 step = u32(e.chord.step);
        EXPECT_EQ(e.chord.notes[step % e.chord.noteCount].key, k);
    }
}

TEST(FerriskBlock, KeysAboveTheRangeAndPedalAndNewConnections)
{
    Rig rig;
    EngineImpl& e = rig.E();
    // 200 - 128 = 72, so the key lands inside the 128-key range.
    rig.Key(Zove::kEventNoteOn, 0, 200);
    rig.Run(8);
    EXPECT_EQ(e.chord.keyDown[72], 1u) << "key 200 acts as 72";
    EXPECT_EQ(e.chord.notes[0].key, 72u);
    // The pedal keeps a released key in the chord until it goes up.
    rig.Input(Zove::kEventController, 64, 1.0f);
    // The release uses the mapped number, the one the chord stored.
    rig.Key(Zove::kEventNoteOff, 0, 72);
    rig.Run(8);
    EXPECT_EQ(e.chord.heldCount, 1u);
    EXPECT_EQ(e.releasedFlag, 0u);
    rig.Input(Zove::kEventController, 64, 0.0f);
    rig.Run(8);
    EXPECT_EQ(e.chord.heldCount, 0u);
    EXPECT_EQ(e.releasedFlag, 1u);
    // A new input stream counts every key as released.
    rig.Key(Zove::kEventNoteOn, 0, 60);
    rig.Run(8);
    ASSERT_EQ(e.chord.heldCount, 1u);
    Zove::Core::Stream* inputs[1] = {rig.input.Get()};
    Zove::StereoStream out;
    out.frames = 0;
    Tessaline::Engine::iComponent::ProcessInfo info{};
    info.module = &e;
    info.inputs = inputs;
    Zove::Core::Stream* outputs[1] = {&out};
    info.outputs = outputs;
    info.frames = 0;
    // Any id other than the attached stream's makes the next prepare take the input as new.
    e.inputStreamId = rig.input->GetUID() + 1;
    const u32 generation = e.chord.generation;
    Private::OnPrepare(info);
    EXPECT_EQ(e.chord.heldCount, 0u);
    EXPECT_EQ(e.chord.keyDown[60], 0u);
    // The generation moves on by one even though no key event arrived.
    EXPECT_EQ(e.chord.generation, generation + 1);
    EXPECT_EQ(e.releasedFlag, 1u);
    EXPECT_EQ(info.process, &Private::OnProcess);
}

TEST(FerriskBlock, ReleasedKeysLeaveTheChordAQuarterSecondLaterWhileOthersAreHeld)
{
    // At 1024 frames a second, a quarter second is exactly 256 frames, so two runs of 128 land on
    // the limit.
    Rig rig(1024.0f, 256);
    EngineImpl& e = rig.E();
    ASSERT_EQ(e.chord.releaseHold, 256);
    for (u32 k : {60u, 64u, 67u})
        rig.Key(Zove::kEventNoteOn, 0, k);
    rig.Key(Zove::kEventNoteOff, 0, 64);
    rig.Run(128);
    EXPECT_EQ(e.chord.noteCount, 3u);
    rig.Run(128);
    ASSERT_EQ(e.chord.noteCount, 2u);
    // Once 64 has left, 67 moves from the third place to the second.
    EXPECT_EQ(e.chord.notes[1].key, 67u);
    // With no key down the chord stays.
    rig.Key(Zove::kEventNoteOff, 0, 60);
    rig.Key(Zove::kEventNoteOff, 0, 67);
    rig.Run(256);
    EXPECT_EQ(e.chord.noteCount, 2u);
    // Neither note is left counting towards removal, although both keys are up.
    EXPECT_EQ(e.chord.released[0] | e.chord.released[1], 0u);
    // Over sixteen keys, then all but one released: the memory keeps at least one note.
    for (u32 k = 0; k < 20; ++k)
        rig.Key(Zove::kEventNoteOn, 0, 40 + k);
    rig.Run(1);
    EXPECT_EQ(e.chord.noteCount, 16u);
    // Twenty keys, 40 to 59, go into sixteen places; the last place must hold the newest.
    EXPECT_EQ(e.chord.notes[15].key, 59u);
    for (u32 k = 0; k < 19; ++k)
        rig.Key(Zove::kEventNoteOff, 0, 40 + k);
    // Key 59 is still down, so the hold time of the others runs out within these 256 frames.
    rig.Run(256);
    EXPECT_GE(e.chord.noteCount, 1u);
    EXPECT_GE(e.chord.cycleLength, 1u);
}
} // namespace FerriskTest

namespace FerriskTest
{
// A host may call with blocks of one frame: the note plays as it does in blocks of 256.
TEST(FerriskBlock, ANoteSoundsAlikeInBlocksOfOneAndOfMany)
{
    // Builds a new rig on every call, so no state carries over from one block size to the next.
    auto play = [](u32 block)
    {
        Rig rig(44100.0f, 256);
        rig.Use(MakeSample(L"/sine.wav", 44100, 1, 44100.0f,
                           [](u32 i) { return 0.5f * std::sin(6.2831853f * 440.0f * float(i) / 44100.0f); }));
        rig.E().ApplyGateMode(true);
        rig.Key(Zove::kEventNoteOn, 0, 60, 0.8f);
        std::vector<float> out;
        // Blocks of 256 end at exactly 8192 samples; blocks of 3 end at 8193, as only whole blocks
        // are added.
        while (out.size() < 8192)
        {
            rig.Run(block);
            out.insert(out.end(), rig.left.begin(), rig.left.begin() + block);
        }
        return out;
    };
    const std::vector<float> many = play(256);
    float loudest = 0.0f;
    for (float v : many)
        loudest = std::max(loudest, std::fabs(v));
    // Without this, two silent renderings would compare as equal and the test would pass for
    // nothing.
    ASSERT_GT(loudest, 0.05f) << "the note sounds";
    for (u32 block : {1u, 3u})
    {
        EXPECT_LT(Testing::LargestDifference(many, play(block)), 1e-6f) << "blocks of " << block;
    }
}

TEST(FerriskBlock, ASampleRateChangeEndsEveryGrainAndRestartsTheClock)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    rig.Use(MakeSample(L"/s.wav", 44100, 1, 44100.0f, [](u32) { return 0.25f; }));
    // With the gate mode off, grains sound although no key is sent.
    e.ApplyGateMode(false);
    rig.Set(Ferrisk::kDensity, 1.0f);
    rig.Run(256);
    rig.Run(256);
    ASSERT_GT(e.voices.activeCount, 0u);
    float levels[16];
    e.GetGrainLevels(levels);
    const auto& block = static_cast<const Ferrisk::VoiceBlock&>(*e.active.GetFirst());
    // Levels are reported with the blocks in reverse, four to a block: block 0 starts at slot 12
    // and block 3 at slot 0.
    const u32 slot = (3 - block.blockIndex) * 4;
    EXPECT_GT(levels[slot], 0.0f) << "a sounding grain's envelope";
    rig.network->SetVariable(Zove::kSampleRate, 48000.0f);
    EXPECT_EQ(e.GetClockPosition(), 0u);
    EXPECT_EQ(e.grainCount, 0u);
    EXPECT_EQ(e.playOffset, 0.0);
    // A quarter second at the new rate: 48000 / 4.
    EXPECT_EQ(e.chord.releaseHold, 12000);
    for (u32 b = 0; b < 4; ++b)
        EXPECT_EQ(e.voices.storage[b].windowPhase[0], 1.0f);
    e.RunActivity();
    EXPECT_EQ(e.voices.activeCount, 0u) << "the next activity pass retires them";
    // 48000 / 384 = 125 frames to a tick.
    EXPECT_FLOAT_EQ(e.tickInterval, 125.0f);
}
} // namespace FerriskTest
