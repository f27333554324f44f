/*
 * Checks how a voice pool hands out lanes in blocks of four, steals when it is full and takes
 * ended blocks back. Start acquires a voice for an owner and key and marks its lane as playing.
 * Clearing that mark lets the next Pass end the lane, and a block with no playing lane moves from
 * the owner's list to the manager's free list.
 */
#include "zove/voice_manager.h"

#include <gtest/gtest.h>

using Strova::u32;

namespace
{
struct TestBlock : Zove::VoiceManagerBase::AbstractVoiceBlock
{
    void OnEndLane(u32 lane)
    {
        ++ended[lane];
        plays[lane] = false;
    }
    bool OnLanePlays(u32 lane) const { return plays[lane]; }

    bool plays[4] = {false, false, false, false};
    int ended[4] = {0, 0, 0, 0};
};
using Manager = Zove::VoiceManager<TestBlock>;
using Owner = Zove::VoiceManagerBase::BlockList;

// Starts a voice and marks its lane as sounding, as an engine's voice start does.
Zove::VoiceManagerBase::VoiceRef& Start(Manager& manager, Owner& owner, u32 key)
{
    // Needs an allocated pool: without one AcquireVoice returns null, and the result is
    // dereferenced here.
    Zove::VoiceManagerBase::VoiceRef* voice = manager.AcquireVoice(owner, key);
    static_cast<TestBlock*>(voice->block)->plays[voice->lane] = true;
    return *voice;
}

// Gives the lanes still playing, one bit per lane, combined over the owner's blocks.
u32 Pass(Manager& manager, Owner& owner)
{
    u32 playing = 0;
    for (auto* block = owner.GetFirst(); block;)
    {
        // Read before Run, which can move the block to the free list and so change its links.
        auto* next = block->GetNext();
        playing |= Manager::ProcessActivity<true>::Run(manager, *block);
        block = next;
    }
    return playing;
}
} // namespace

TEST(VoiceManager, PoolsAreWholeBlocksOfFour)
{
    // Sizes round up to whole blocks: 13 voices need 4 blocks and a ring of 16, and 17 need 5
    // blocks and a ring of 20.
    const struct
    {
        Strova::u16 voices;
        u32 ring, blocks;
    } cases[] = {{1, 4, 1}, {13, 16, 4}, {16, 16, 4}, {17, 20, 5}};
    for (const auto& c : cases)
    {
        Manager manager;
        ASSERT_TRUE(manager.Allocate(c.voices));
        EXPECT_EQ(manager.ringSize, c.ring);
        EXPECT_EQ(manager.blockCount, c.blocks);
        EXPECT_EQ(manager.freeList.GetCount(), c.blocks);
        // The first block in storage is the free list's tail.
        EXPECT_EQ(manager.freeList.GetLast(), &manager.storage[0]);
        EXPECT_EQ(manager.ring[0], &manager.storage[0].voices[0]);
    }
}

TEST(VoiceManager, AZeroVoicePoolIsRefused)
{
    Manager manager;
    EXPECT_FALSE(manager.Allocate(0));
    Owner owner;
    EXPECT_EQ(manager.AcquireVoice(owner, 1), nullptr);
    ASSERT_TRUE(manager.Allocate(4));
    // A refused call leaves the existing pool as it was: still one block, and voices can be
    // acquired from it.
    EXPECT_FALSE(manager.Allocate(0));
    EXPECT_EQ(manager.blockCount, 1u);
    EXPECT_NE(manager.AcquireVoice(owner, 1), nullptr);
}

TEST(VoiceManager, StartsFillBlocksByOwnerKey)
{
    Manager manager;
    manager.Allocate(16);
    Owner owner, other;
    Zove::VoiceManagerBase::AbstractVoiceBlock* first = nullptr;
    for (u32 i = 0; i < 4; ++i)
    {
        auto& voice = Start(manager, owner, 7);
        EXPECT_EQ(voice.lane, i);
        if (i == 0) first = voice.block;
        EXPECT_EQ(voice.block, first);
        EXPECT_EQ(manager.voices.GetFirst(), &voice);
    }
    // The first block has its four lanes taken, so this start opens a new one at lane 0.
    auto& fifth = Start(manager, owner, 7);
    EXPECT_NE(fifth.block, first);
    EXPECT_EQ(fifth.lane, 0u);
    // The fifth voice's block has free lanes, but a block serves one key of one owner. Key 8
    // therefore gets its own block, and so does the other owner's key 7.
    auto& keyed = Start(manager, owner, 8);
    EXPECT_NE(keyed.block, fifth.block);
    EXPECT_EQ(keyed.block->ownerKey, 8u);
    auto& elsewhere = Start(manager, other, 7);
    EXPECT_NE(elsewhere.block, fifth.block);
    EXPECT_EQ(manager.activeCount, 7u);
    EXPECT_EQ(owner.GetCount(), 3u);
    EXPECT_EQ(manager.voices.GetCount(), 7u);
}

TEST(VoiceManager, AFullPoolStealsTheBlockOfTheOldestStart)
{
    Manager manager;
    manager.Allocate(8);
    Owner a, b;
    // Eight voices make two blocks. The starts run b, a, a, a, b, b, b, a, which fills four lanes
    // for each owner.
    Start(manager, b, 2);
    auto& second = Start(manager, a, 1);
    TestBlock* victim = static_cast<TestBlock*>(second.block);
    for (u32 i = 0; i < 2; ++i)
        Start(manager, a, 1);
    for (u32 i = 0; i < 3; ++i)
        Start(manager, b, 2);
    Start(manager, a, 1);
    EXPECT_TRUE(manager.freeList.Empty());
    // This start takes the oldest slot; the oldest start left in the ring is a's first.
    auto& stolen = Start(manager, b, 3);
    EXPECT_EQ(stolen.block, victim);
    EXPECT_EQ(stolen.lane, 0u);
    // The whole block is taken, so its four lanes end once each. That leaves 8 - 4 + 1 = 5 active
    // voices.
    for (int ended : victim->ended)
        EXPECT_EQ(ended, 1);
    EXPECT_EQ(victim->ownerKey, 3u);
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(b.GetCount(), 2u);
    EXPECT_EQ(manager.activeCount, 5u);
    EXPECT_EQ(manager.voices.GetCount(), 5u);
    EXPECT_EQ(manager.voices.GetFirst(), &stolen);
}

TEST(VoiceManager, EndedBlocksReturnToTheFreeList)
{
    Manager manager;
    manager.Allocate(8);
    Owner owner;
    auto& one = Start(manager, owner, 1);
    auto& two = Start(manager, owner, 1);
    // Lanes 0 and 1 play, bits 1 and 2, so the mask is 3. Once lane 0 is silent it is 2.
    EXPECT_EQ(Pass(manager, owner), 3u);
    static_cast<TestBlock*>(one.block)->plays[0] = false;
    EXPECT_EQ(Pass(manager, owner), 2u);
    EXPECT_EQ(manager.activeCount, 1u);
    EXPECT_EQ(manager.voices.GetFirst(), &two);
    EXPECT_EQ(manager.voices.GetCount(), 1u);
    auto* block = two.block;
    static_cast<TestBlock*>(block)->plays[1] = false;
    // With its last lane ended the block leaves the owner and goes to the front of the free list.
    EXPECT_EQ(Pass(manager, owner), 0u);
    EXPECT_TRUE(owner.Empty());
    EXPECT_EQ(manager.freeList.GetFirst(), block);
    EXPECT_EQ(manager.activeCount, 0u);
    // The most recently freed block is the next one used.
    EXPECT_EQ(Start(manager, owner, 5).block, block);
}
