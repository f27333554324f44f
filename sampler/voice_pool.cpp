#include "sampler/voice_pool.h"

#include "dsp/sample.h"
#include "sampler/events.h"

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

VoicePool::~VoicePool()
{
    for (u32 i = blockCount; i-- > 0;)
    {
        for (VoiceRef& voice : blocks[i].voices)
            voice.Leave();
        blocks[i].Leave();
        blocks[i].~VoiceBlock();
    }
    ::operator delete(blocks, std::align_val_t(alignof(VoiceBlock)));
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
        ampPhase[lane] = ampHoldPoint[lane];
        ampDecayFactor[lane] = chokeCoefficient;
        ampLevelMultiplier[lane] = 1.0f;
        ampLevelOffset[lane] = 0.0f;
        ampLevelScale[lane] = ampOutput[lane];
    }
}
} // namespace Sampler
