/*
 * Tests how starting voices hands out lanes and blocks: filling, the polyphony limit, stealing
 * from a full pool, reuse of freed blocks and the wrap of the start counter. The rig starts voices
 * directly on its zones, so each test controls the exact order of starts, and then checks the
 * voice manager's lists and counters. Blocks have four lanes and one play mode each, which is why
 * a mono and a stereo zone are enough to force a new block.
 */
#include "sampler_v3/engine_x.h"
#include "sampler_v3/tests/support.h"
#include "sampler_v3/tests/fake_voice_kernels.h"

#include <gtest/gtest.h>

namespace SamplerTest
{
namespace
{
using SamplerV3::VoiceBlockImpl;
using SamplerV3::VoiceRef;
using SamplerV3::ZoneImpl;

// One group with a mono and a stereo zone, refreshed so their voices can start.
struct VoiceRig : Rig
{
    VoiceRig()
    {
        network->SetVariable(Zove::kSampleRate, 48000.0f);
        mono = MakeSample(100, 1);
        stereo = MakeSample(100, 2);
        SamplerV3::Group& group = *Component().groups.GetFirst();
        a = &static_cast<ZoneImpl&>(SamplerV3::Zone::Create(group, *mono));
        b = &static_cast<ZoneImpl&>(SamplerV3::Zone::Create(group, *stereo));
        Run();
    }
    // Starts the voice on the calling thread instead of posting a note, so the returned voice can
    // be inspected at once.
    VoiceRef* Start(ZoneImpl& zone, u16 note = 1)
    {
        SamplerV3::Trigger trigger;
        trigger.id = note;
        return zone.CreateVoiceRt(*Component().access, trigger);
    }
    static VoiceBlockImpl& Block(VoiceRef* voice) { return static_cast<VoiceBlockImpl&>(*voice->block); }
    SamplerV3::GroupImpl& Group() const { return static_cast<SamplerV3::GroupImpl&>(*Component().groups.GetFirst()); }
    // A fast release shows in three lane values together: the fast multiplier, a target of zero
    // and a phase placed exactly at the hold end, past which the multiplier applies.
    bool FastReleased(VoiceRef* voice) const
    {
        const VoiceBlockImpl& block = Block(voice);
        const int l = static_cast<int>(voice->lane);
        return block.ampEnv.multiplier[l] == block.ampEnvParams.fastReleaseMultiplier && block.ampEnv.target[l] == 0.0f &&
               block.ampEnv.phase[l] == block.ampEnvParams.holdEnd[l];
    }

    Testing::FakeVoiceKernels kernels;
    Strova::Reference<DSP::Sample, false> mono, stereo;
    ZoneImpl* a = nullptr;
    ZoneImpl* b = nullptr;
};
} // namespace

TEST(SamplerVoices, LanesFillBlocksOfOnePlayModeInOrder)
{
    VoiceRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    VoiceRef* voices[5];
    for (VoiceRef*& v : voices)
        v = rig.Start(*rig.a);
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(voices[i]->block, voices[0]->block);
        EXPECT_EQ(voices[i]->lane, i);
    }
    // Four lanes make a block, so the fifth voice opens the next one at lane 0.
    EXPECT_NE(voices[4]->block, voices[0]->block);
    EXPECT_EQ(voices[4]->lane, 0u);
    // A zone of another play mode takes a block of its own though block B has room.
    VoiceRef* other = rig.Start(*rig.b);
    EXPECT_NE(other->block, voices[4]->block);
    EXPECT_EQ(rig.Block(other).playMode, 1u);
    EXPECT_EQ(c.voiceManager.activeCount, 6u);
    // Two mono blocks, holding 4 and 1 voices, and one stereo block.
    EXPECT_EQ(rig.Group().activeBlocks.GetCount(), 3u);
    EXPECT_EQ(c.activeGroups.GetFirst(), &rig.Group().token);
    EXPECT_EQ(rig.Group().lastVoice, other);
    EXPECT_EQ(c.currentGroup, &rig.Group());
    // The voice list runs from the oldest; each started lane went through the trigger kernel.
    EXPECT_EQ(c.voiceManager.voices.GetFirst(), voices[0]);
    EXPECT_EQ(c.voiceManager.voices.GetLast(), other);
    EXPECT_EQ(rig.kernels.Of(Testing::FakeVoiceKernels::kTrigger).size(), 6u);
    // A busy lane has all bits set, so it reads as -1 and can serve as a vector mask.
    EXPECT_EQ(rig.Block(voices[0]).laneBusy[3], -1);
    EXPECT_EQ(rig.Block(voices[0]).engineBlock, &rig.Group().engine->GetBlock(rig.Block(voices[0]).blockIndex));
}

TEST(SamplerVoices, OverThePolyphonyTheOldestVoicesFastRelease)
{
    struct Case
    {
        u16 polyphony;
        u32 started;
        u32 released;
    };
    // 32 of 128: the 33rd gives the oldest the fast release; 1: every voice releases the one
    // before it.
    const Case cases[] = {{32, 32, 0}, {32, 33, 1}, {32, 40, 8}, {1, 1, 0}, {1, 3, 2}};
    for (const Case& k : cases)
    {
        VoiceRig rig;
        // Set before the first start, since each start is measured against the limit.
        rig.Component().SetPolyphony(k.polyphony);
        std::vector<VoiceRef*> voices;
        for (u32 i = 0; i < k.started; ++i)
            voices.push_back(rig.Start(*rig.a));
        for (u32 i = 0; i < k.started; ++i)
            EXPECT_EQ(rig.FastReleased(voices[i]), i < k.released) << k.polyphony << " " << k.started << " voice " << i;
    }
}

TEST(SamplerVoices, AFullPoolStealsTheBlockOfTheOldestAllocation)
{
    VoiceRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    // The counts below depend on this: 32 blocks of 4 lanes are used up by exactly 128 voices.
    ASSERT_EQ(c.voiceManager.blockCount, 32u);
    std::vector<VoiceRef*> voices;
    for (u32 i = 0; i < 128; ++i)
        voices.push_back(rig.Start(*rig.a));
    EXPECT_TRUE(c.voiceManager.freeList.Empty());
    EXPECT_EQ(c.voiceManager.activeCount, 128u);
    // The stereo zone has no block of its mode: the four voices of the first block end, one starts.
    VoiceRef* stolen = rig.Start(*rig.b);
    EXPECT_EQ(stolen->block, voices[0]->block);
    EXPECT_EQ(stolen->lane, 0u);
    // 128 voices less the 4 that ended with the block, plus the new one.
    EXPECT_EQ(c.voiceManager.activeCount, 125u);
    const VoiceBlockImpl& block = rig.Block(stolen);
    EXPECT_EQ(block.playMode, 1u);
    // The stolen block's other lanes must be cleared, or they would still count as playing the
    // mono zone.
    EXPECT_EQ(block.laneBusy[1], 0);
    EXPECT_EQ(block.laneZone[1], nullptr);
    // The block moves to the end of the group's list, and the number of blocks stays at 32.
    EXPECT_EQ(rig.Group().activeBlocks.GetLast(), stolen->block);
    EXPECT_EQ(rig.Group().activeBlocks.GetCount(), 32u);
}

TEST(SamplerVoices, AStolenBlockLeavesItsOldGroupAndTheLastFreedBlockIsReused)
{
    VoiceRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    auto& other = static_cast<SamplerV3::GroupImpl&>(SamplerV3::Group::Create(c));
    Strova::Reference<DSP::Sample, false> sample(MakeSample(50, 1));
    auto& z = static_cast<ZoneImpl&>(SamplerV3::Zone::Create(other, *sample));
    rig.Run();
    VoiceRef* first = rig.Start(z);
    // Four voices fill the other group's single block; the 124 after them fill the remaining 31
    // blocks from the first group.
    for (u32 i = 1; i < 4; ++i)
        rig.Start(z);
    for (u32 i = 4; i < 128; ++i)
        rig.Start(*rig.a);
    ASSERT_EQ(other.activeBlocks.GetCount(), 1u);
    // The first allocation's block is taken from the other group, which leaves the active list.
    VoiceRef* stolen = rig.Start(*rig.b);
    EXPECT_EQ(stolen->block, first->block);
    EXPECT_TRUE(other.activeBlocks.Empty());
    EXPECT_EQ(other.token.GetList(), nullptr);

    // Ending blocks: the one freed last is the one taken next.
    VoiceBlockImpl& x = rig.Block(c.voiceManager.voices.GetFirst());
    VoiceBlockImpl* y = nullptr;
    // There is no break, so y ends up as the last block in the list that is neither x nor the
    // stolen one.
    for (auto* item = rig.Group().activeBlocks.GetFirst(); item; item = item->GetNext())
        if (item != &x && item != stolen->block) y = static_cast<VoiceBlockImpl*>(item);
    ASSERT_NE(y, nullptr);
    // One block is ended per processing pass, which fixes the order of freeing: x first, then y.
    for (VoiceBlockImpl* block : {&x, y})
    {
        // Lanes that are not alive retire whatever their envelope says, so no release has to run
        // out.
        for (Strova::s32& alive : block->alive)
            alive = 0;
        rig.network->Process(64);
    }
    EXPECT_EQ(c.voiceManager.activeCount, 125u - 8u);
    EXPECT_EQ(x.group, nullptr);
    // The other group has no block left with a free lane, so this start must take one from the
    // free list.
    EXPECT_EQ(rig.Start(z)->block, y);
}

TEST(SamplerVoices, TheAllocationCounterWrapsWithinTheRing)
{
    VoiceRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    // The next start uses the highest counter value and then wraps it to 0.
    c.voiceManager.startCounter = 0xFFFFFFFFu;
    VoiceRef* last = rig.Start(*rig.a);
    EXPECT_EQ(c.voiceManager.startCounter, 0u);
    // The slot comes from the counter before it advances: this voice is filed under 0xFFFFFFFF
    // modulo the ring size, the next under 0.
    EXPECT_EQ(c.voiceManager.ring[0xFFFFFFFFu % c.voiceManager.ringSize], last);
    VoiceRef* next = rig.Start(*rig.a);
    EXPECT_EQ(c.voiceManager.ring[0], next);
}

TEST(SamplerVoices, PitchChangesKeepTheGlidePathOfTheGroup)
{
    VoiceRig rig;
    VoiceRef* voice = rig.Start(*rig.a);
    rig.Block(voice).ChangePitchRt(*rig.Component().access, Strova::Vec::F4(2.0f));
    EXPECT_EQ(rig.Group().pitchFlags, 1u);
    // Bit 0 of the kernel index selects the variant for pitch changes, so the group must switch
    // kernels as soon as the flag is set.
    EXPECT_EQ(rig.Group().processKernel, SamplerV3::GetKernels().process[rig.Group().processFlags | 1]);
    EXPECT_EQ(rig.Block(voice).notePitchTarget[0], 2.0f);
}
} // namespace SamplerTest
