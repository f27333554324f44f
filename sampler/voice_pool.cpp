#include "sampler/voice_pool.h"

#include "dsp/sample.h"
#include "sampler/events.h"
#include "sampler/group_impl.h"

#include <new>

namespace Sampler
{
VoicePool::VoicePool(u16 maximumPolyphony)
{
    // A class maximum of 0 still gets one block: the allocator needs a ring to work with.
    blockCount = (std::max<u32>(maximumPolyphony, 1) + 3) / 4;
    blocks = static_cast<VoiceBlock*>(::operator new(sizeof(VoiceBlock) * blockCount, std::align_val_t(alignof(VoiceBlock))));
    for (u32 i = 0; i < blockCount; ++i)
    {
        VoiceBlock& block = *::new (blocks + i) VoiceBlock();
        block.index = i;
        freeList.Append(block);
    }
    ring.SetSize(4 * blockCount);
    for (VoiceRef*& entry : ring)
        entry = &freeList.GetFirst()->voices[0];
}

VoicePool::~VoicePool() { Dealloc(); }

void VoicePool::Dealloc()
{
    // From the last block: its lanes end as at a steal, it leaves its group (and the group the
    // sounding list when that was its last block), then it goes.
    for (u32 i = blockCount; i-- > 0;)
    {
        VoiceBlock& block = blocks[i];
        for (u32 lane = 0; lane < 4; ++lane)
            FreeLane(block, lane);
        GroupImpl* owner = block.group;
        block.Leave();
        block.group = nullptr;
        if (owner && owner->blocks.Empty()) owner->token.Leave();
        for (VoiceRef& voice : block.voices)
            voice.Leave();
        block.~VoiceBlock();
    }
    ::operator delete(blocks, std::align_val_t(alignof(VoiceBlock)));
    blocks = nullptr;
    blockCount = 0;
    voiceCounter = 0;
    ring.SetSize(0);
}

void VoicePool::FreeLane(VoiceBlock& block, u32 lane)
{
    if (!block.laneBusy[lane]) return;
    block.laneBusy[lane] = 0;
    block.SetLane(lane, false);
    block.laneAlive[lane] = 0;
    block.player.SilenceLane(lane);
    block.laneSample[lane] = nullptr;
    block.laneTrigger[lane] = 0;
    block.laneMap[lane] = nullptr;
    --activeCount;
    block.voices[lane].Leave();
}

void VoiceBlock::FastRelease(u32 lanes)
{
    for (u32 lane = 0; lane < 4; ++lane)
    {
        if (!(lanes & (1u << lane))) continue;
        const int l = static_cast<int>(lane);
        ampEnv.phase.Set(l, ampEnvParams.holdEnd[l]);
        ampEnv.multiplier.Set(l, chokeCoefficient);
        ampEnv.factor.Set(l, 1.0f);
        ampEnv.target.Set(l, 0.0f);
        ampEnv.range.Set(l, ampEnv.level[l]);
    }
}
} // namespace Sampler
