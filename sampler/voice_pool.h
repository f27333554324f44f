#pragma once
#include "sampler/config.h"
#include "zove/voice_manager.h"

namespace Sampler
{
// Four voices of one group, one per vector lane. Least form so far: its place in the array.
class VoiceBlock : public Zove::VoiceManagerBase::AbstractVoiceBlock
{
public:
    u32 index = 0;
};

// The component's voice blocks: one array sized by the class's maximum polyphony, the ring of
// the most recent starts and the free-block list, in array order. Built on the main thread
// before the audio thread can reach it; blocks are never reallocated afterwards.
class VoicePool : public Zove::VoiceManagerBase
{
public:
    explicit VoicePool(u16 maximumPolyphony);
    ~VoicePool();
    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;

    u32 GetBlockCount() const { return blockCount; }
    VoiceBlock& GetBlock(u32 i) { return blocks[i]; }

    VoiceBlock* blocks = nullptr;
    u32 blockCount = 0;
    Strova::Array<VoiceRef*> ring;
    BlockList freeList;
    VoiceList active;
    u32 activeCount = 0;
    u32 voiceCounter = 0;
};
} // namespace Sampler
