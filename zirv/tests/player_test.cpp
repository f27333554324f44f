#include "testing/lock_counter.h"
#include "testing/allocation_guard.h"
#include "zirv/tests/map_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ZirvTest
{
namespace
{
namespace P = Zirv::Property;
using LoopPlayer = EngineImpl::Player<false, false, false>;
using Phrase = EngineImpl::Player<true, false, false>;
using Ringing = EngineImpl::Player<true, true, false>;

// One bar of 4 beats in 44100 frames, slices on the beats (ticks 0, 384, 768, 1152); keys from 36.
struct PlayerRig : MapRig
{
    explicit PlayerRig(u8 mode, std::vector<s32> starts = {0, 11025, 22050, 33075})
    {
        rig.Load(44100, starts);
        Engine().SetNumBeats(4.0);
        Engine().EnablePoly(true);
        Engine().SetMode(mode);
        rig.Run();
        kernels.Clear();
    }
    Sampler::GroupList Groups() { return Current().GetGroups(); }
    void Clock(u32 tick) { Current().OnClock(Groups(), Zove::ClockEvent(0, 2.0f, tick)); }
    // n clocks of a phrase player (it counts them itself).
    void Clocks(u32 n)
    {
        for (u32 i = 0; i < n; ++i)
            Clock(0);
    }
    void Press(u16 key, float velocity = 0.9f)
    {
        Current().OnNoteOn(Groups(), Zove::ControlEvent(Zove::kEventNoteOn, 0, key, key, velocity));
    }
    void Lift(u16 key) { Current().OnNoteOff(Groups(), Zove::ControlEvent(Zove::kEventNoteOff, 0, key, key, 0.0f)); }
};
} // namespace

TEST(ZirvPlayer, TheLoopPlayerFollowsTheHostPosition)
{
    PlayerRig m(1);
    auto& player = m.CurrentAs<LoopPlayer>();
    EXPECT_EQ(player.loopTicks, 1536u);
    EXPECT_EQ(player.mode, 1u);
    ASSERT_EQ(player.phrase.GetSize(), 4u);
    for (u32 tick = 0; tick <= 1920; ++tick)
        m.Clock(tick);
    EXPECT_EQ(m.Started(), (std::vector<u32>{1, 2, 3, 4, 1, 2}));
    // Every start choked the slice before: only the last one sounds.
    EXPECT_EQ(MapRig::Sounding(m.Slice(0)), 0u);
    EXPECT_EQ(MapRig::Sounding(m.Slice(1)), 1u);
    EXPECT_EQ(m.Engine().GetLastPlayed(), &m.Slice(0)) << "the loop player leaves the last played alone";
    // Keys play nothing in it.
    m.Press(36);
    m.Clock(7);
    EXPECT_TRUE(m.Started().empty());
}

TEST(ZirvPlayer, TicksFollowStartsAndShiftsInTheTrim)
{
    PlayerRig m(4, {0, 11025});
    m.rig.GroupAt(0).properties->SetIntegral<s32>(P::kShift, 441);
    m.rig.GroupAt(1).properties->SetIntegral<s32>(P::kShift, -12000);
    m.rig.Run();
    auto& player = m.CurrentAs<Phrase>();
    ASSERT_EQ(player.phrase.GetSize(), 2u);
    EXPECT_EQ(player.phrase.GetKey(0), 15u) << "441 x 1536 / 44100 = 15.36";
    EXPECT_EQ(player.phrase.GetKey(1), u32(-33)) << "before the trim start: never reached";
    EXPECT_EQ(player.keyTable[36], 0);
    EXPECT_EQ(player.keyTable[37], 1);
    EXPECT_EQ(player.keyTable[38], -1);
    m.Press(37);
    m.Clocks(1536 * 2);
    for (u32 started : m.Started())
        EXPECT_EQ(started, 1u) << "the slice shifted before the trim never plays";
}

// Detected attacks sit a few frames before their beats: each slice's tick is truncated, never
// rounded up past the beat, so the host's clock starts it no later than the beat it leads.
TEST(ZirvPlayer, SliceTicksAreTruncatedSoAttacksBeforeABeatStartOnTheTickBeforeIt)
{
    PlayerRig m(1, {0, 11005, 22048, 33055});
    auto& player = m.CurrentAs<LoopPlayer>();
    ASSERT_EQ(player.phrase.GetSize(), 4u);
    // 11005, 22048 and 33055 x 1536 / 44100: 383.3, 767.93, 1151.3.
    const u32 ticks[4] = {0, 383, 767, 1151};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(player.phrase.GetKey(i), ticks[i]) << "slice " << i + 1;
    for (u32 tick = 0; tick < 1536; ++tick)
    {
        m.Clock(tick);
        const std::vector<u32> started = m.Started();
        const u32* at = std::find(std::begin(ticks), std::end(ticks), tick);
        if (at == std::end(ticks))
            EXPECT_TRUE(started.empty()) << "tick " << tick;
        else
            EXPECT_EQ(started, (std::vector<u32>{u32(at - ticks) + 1})) << "tick " << tick;
    }
}

TEST(ZirvPlayer, AKeyStartsThePhraseAtItsSliceAndReleaseStopsIt)
{
    PlayerRig m(4);
    auto& player = m.CurrentAs<Phrase>();
    EXPECT_EQ(player.mode, 3u);
    EXPECT_TRUE(player.IsStopped());
    m.Clocks(10);
    EXPECT_TRUE(m.Started().empty());
    m.Press(38, 0.6f); // slice 3
    EXPECT_EQ(m.Engine().GetLastPlayed(), &m.Slice(2));
    EXPECT_TRUE(m.Started().empty()) << "the slice starts at the next clock";
    m.Clocks(1);
    EXPECT_EQ(m.Started(), (std::vector<u32>{3}));
    EXPECT_FLOAT_EQ(player.velocity, 0.6f);
    m.Clocks(384 + 768 - 1);
    EXPECT_EQ(m.Started(), (std::vector<u32>{4, 1}));
    m.Lift(38);
    EXPECT_TRUE(player.IsStopped());
    EXPECT_EQ(MapRig::Sounding(m.Slice(0)), 0u);
    m.Clocks(2000);
    EXPECT_TRUE(m.Started().empty());
}

TEST(ZirvPlayer, NoJumpNearTheRunningPositionInLaterLoopsToo)
{
    PlayerRig m(4);
    auto& player = m.CurrentAs<Phrase>();
    m.Press(36);
    m.Clocks(1536 + 10); // the second loop, 10 ticks in
    EXPECT_EQ(m.Started(), (std::vector<u32>{1, 2, 3, 4, 1}));
    // Slice 1 is 10 ticks behind, slice 2 (384) far: the first press changes nothing.
    m.Press(36);
    EXPECT_EQ(player.pendingJump, 0u);
    m.Clocks(384 - 10 - 20);
    EXPECT_EQ(m.Started(), (std::vector<u32>{}));
    m.Press(37); // slice 2 is 21 ticks ahead
    EXPECT_EQ(player.pendingJump, 0u);
    m.Clocks(21);
    EXPECT_EQ(m.Started(), (std::vector<u32>{2}));
    m.Press(39); // slice 4 is far: a jump
    EXPECT_EQ(player.pendingJump, 1u);
    m.Clocks(1);
    EXPECT_EQ(m.Started(), (std::vector<u32>{4}));
}

TEST(ZirvPlayer, ReleasingTheNewerKeyReturnsToTheHeldKeysRunningPosition)
{
    PlayerRig m(4);
    auto& player = m.CurrentAs<Phrase>();
    m.Press(36); // A
    m.Clocks(100);
    m.Press(38); // B, slice 3
    m.Clocks(50);
    EXPECT_EQ(m.Started(), (std::vector<u32>{1, 3}));
    EXPECT_EQ(player.GetPosition(), 768u + 50u);
    m.Lift(38);
    EXPECT_EQ(player.GetPosition(), 150u) << "A ran on while B was held";
    EXPECT_EQ(m.Engine().GetLastPlayed(), &m.Slice(0));
    m.Clocks(384 - 150 + 1);
    EXPECT_EQ(m.Started(), (std::vector<u32>{2})) << "no jump back to A's slice start";
    // An audition from the editor runs from its slice until the group release.
    m.Current().OnTriggerGroup(m.Slice(3), Zove::ControlEvent(Sampler::kEventGroupTrigger, 0, 0, 0, 1.0f));
    m.Clocks(1);
    EXPECT_EQ(m.Started(), (std::vector<u32>{4}));
    EXPECT_EQ(player.heldCount, 1u);
    m.Current().OnReleaseGroup(m.Slice(3), Zove::ControlEvent(Sampler::kEventGroupRelease, 0, 0, 0, 0.0f));
    EXPECT_TRUE(player.IsStopped());
    EXPECT_EQ(player.heldCount, 0u);
    EXPECT_EQ(MapRig::Sounding(m.Slice(3)), 0u);
}

TEST(ZirvPlayer, AKeyWithoutASliceStopsAndChokesUnlessTheSliceMayRing)
{
    for (u8 mode : {u8(4), u8(8)})
    {
        PlayerRig m(mode);
        m.Press(36);
        m.Clocks(1);
        EXPECT_EQ(MapRig::Sounding(m.Slice(0)), 1u);
        m.Press(80);
        EXPECT_EQ(m.Engine().GetLastPlayed(), nullptr);
        EXPECT_EQ(MapRig::Sounding(m.Slice(0)), mode == 8 ? 1u : 0u) << int(mode);
        m.Clocks(500);
        EXPECT_EQ(m.Started(), (std::vector<u32>{1})) << int(mode);
    }
}

TEST(ZirvPlayer, WithLoopingSlicesEveryStartSilencesTheSampler)
{
    PlayerRig m(1);
    m.Engine().SetLoopFlag(m.Slice(2), Zirv::Engine::kLoopOn, true);
    m.rig.Run();
    auto& player = m.CurrentAs<EngineImpl::Player<false, false, true>>();
    ASSERT_EQ(player.phrase.GetSize(), 4u);
    // A voice of slice 1 started by hand still sounds until the next slice starts.
    Sampler::Trigger trigger;
    m.Slice(0).CreateVoice(m.rig.engine->GetOwnAccess(), 1, player.phrase.GetValue(0)->ref, trigger);
    m.Clock(768);
    EXPECT_EQ(MapRig::Sounding(m.Slice(0)), 0u);
    EXPECT_EQ(MapRig::Sounding(m.Slice(2)), 1u);
}

TEST(ZirvPlayer, HandlersTakeNoLockAndAllocateNothing)
{
    for (u8 mode : {u8(1), u8(4), u8(8)})
    {
        PlayerRig m(mode);
        Sampler::Map& map = m.Current();
        const Sampler::GroupList groups = map.GetGroups();
        Testing::LockCounter locks;
        Testing::AllocationGuard allocations;
        for (u32 tick = 0; tick < 800; ++tick)
        {
            if (tick % 97 == 0) map.OnNoteOn(groups, Zove::ControlEvent(Zove::kEventNoteOn, 0, 1, u16(36 + tick % 5), 0.5f));
            if (tick % 131 == 0) map.OnNoteOff(groups, Zove::ControlEvent(Zove::kEventNoteOff, 0, 1, u16(36 + tick % 5), 0.0f));
            map.OnClock(groups, Zove::ClockEvent(0, 2.0f, tick));
        }
        map.OnTriggerGroup(m.Slice(1), Zove::ControlEvent(Sampler::kEventGroupTrigger, 0, 0, 0, 1.0f));
        map.OnClock(groups, Zove::ClockEvent(0, 2.0f, 0));
        map.OnReleaseGroup(m.Slice(1), Zove::ControlEvent(Sampler::kEventGroupRelease, 0, 0, 0, 0.0f));
        EXPECT_EQ(allocations.GetCount(), 0u) << int(mode);
        EXPECT_EQ(locks.GetCount(), 0u) << int(mode);
        EXPECT_FALSE(m.Started().empty()) << int(mode);
    }
}
} // namespace ZirvTest

namespace ZirvTest
{
// Loops tagged 119.55 BPM, whose beats lie 22132.998 frames apart at 44.1 kHz and 24090.338 at
// 48 kHz. Cut one slice a beat (no sign change to move the points), each slice begins on the
// first frame of its beat and so on the beat's tick; a frame before it would start a whole tick
// early at any other tempo.
TEST(ZirvPlayer, GridSlicesOfALoopAtItsOwnTempoStartOnTheirBeatsTicks)
{
    struct Case
    {
        u32 frames;
        float rate;
        std::vector<s32> starts;
    } cases[] = {{88532, 44100.0f, {0, 22133, 44266, 66399}},
                 {96362, 48000.0f, {0, 24091, 48181, 72272}},
                 // Cut a frame short of its 4 beats (3.99995 at the tag's tempo): still 4 beats, in
                 // the grid and in the loop's ticks, or the loop drifts a tick a bar from the host.
                 {88531, 44100.0f, {0, 22133, 44266, 66399}},
                 {96361, 48000.0f, {0, 24091, 48181, 72272}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frames);
        MapRig m;
        Strova::Reference<DSP::Sample, false> sample(MakeSample(c.frames, 1, 119.55f, L"/loops/beat.wav", c.rate));
        m.Engine().SetSample(*sample, false);
        m.Engine().Split(Zirv::Engine::SliceGrid(4), false);
        m.Engine().SetMode(1);
        m.rig.Run();
        std::vector<s32> starts;
        for (const auto& item : m.Engine().GetSlices().slices)
            starts.push_back(item.value.start);
        EXPECT_EQ(starts, c.starts);
        auto& player = m.CurrentAs<LoopPlayer>();
        EXPECT_EQ(player.loopTicks, 1536u);
        ASSERT_EQ(player.phrase.GetSize(), 4u);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(player.phrase.GetKey(i), 384u * i) << "slice " << i + 1;
    }
}
} // namespace ZirvTest

