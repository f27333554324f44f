/*
 * Starts, releases and chokes the voices of a group. Voices live in blocks of four lanes that
 * share one group and one play mode; a start takes a free lane in a matching block, or else claims
 * a whole block from the pool, then fills the lane and runs the trigger kernel. Releases go block
 * by block through a kernel table, while chokes and voices over the polyphony use the block's fast
 * release.
 */
#include "sampler/component.h"
#include "sampler/kernels.h"

#include "dsp/param_glide.h"


namespace Sampler
{
using VoiceRef = Zove::VoiceManagerBase::VoiceRef;

VoiceRef* GroupImpl::CreateVoice(Zove::Core::Access&, u16 key, const SampleRef& ref, const Trigger& trigger)
{
    ComponentImpl& c = component;
    VoicePool& pool = c.voices;
    c.triggeringGroup = this;
    const u32 mode = ref.GetPlayMode();
    const u32 ringSize = pool.ring.GetSize();
    // Starts are written round the ring in order: with 256 entries, start 300 lands in slot 44 and
    // replaces the entry of start 44.
    const u32 slot = pool.voiceCounter % ringSize;
    ++pool.voiceCounter;

    VoiceBlock* block = nullptr;
    u32 lane = 4;
    for (auto* b = blocks.GetFirst(); b; b = b->GetNext())
    {
        auto& candidate = static_cast<VoiceBlock&>(*b);
        if (candidate.playMode != mode) continue;
        // The busy mask picks a lane; 4 means that the block is full and the search goes on.
        lane = Zove::VoiceManagerBase::kFree[candidate.BusyMask()];
        if (lane == 4) continue;
        block = &candidate;
        break;
    }
    if (!block)
    {
        if (auto* freed = pool.freeList.GetLast())
            block = static_cast<VoiceBlock*>(freed);
        else
        {
            // The oldest start's block: every lane it holds ends at once and leaves the
            // active list, so the polyphony count never falls on a freed lane.
            block = static_cast<VoiceBlock*>(pool.ring[(slot + 1) % ringSize]->block);
            for (u32 i = 0; i < 4; ++i)
                pool.FreeLane(*block, i);
        }
        GroupImpl* previous = block->group;
        block->Leave();
        // A group that lost its last block no longer sounds and leaves that list. This group is
        // exempt because it gets the block right back.
        if (previous && previous != this && previous->blocks.Empty()) previous->token.Leave();
        blocks.Append(*block);
        block->playMode = mode;
        block->group = this;
        if (flags.engine) block->engineBlock = flags.engine->TakeBlock();
        // Leaving and appending moves this group to the end of the sounding list.
        token.Leave();
        c.sounding.Append(token);
        // Pending parameter changes are taken here, before the new block is used. If there are
        // some, the kernel runs first and the whole group is rebound; otherwise only this block
        // needs binding.
        if (const u8 sections = parameters->GetStorage().TakeChanged())
        {
            kParameterKernels[sections & 0x7F](*this);
            Rebind(false);
        }
        else
            BindBlock(*block);
        // Target and smoothed value start out equal, here and below, so a reused block does not
        // glide in from values its last user left. A voice that joins a running block skips this
        // and shares its smoothing.
        block->controllerTarget = block->controllerSmoothed =
            F4(c.controllers[0], c.controllers[1], c.controllers[2], c.controllers[3]);
        block->pitchTarget = block->pitchSmoothed = pitch;
        block->amplitudeTarget = block->amplitudeSmoothed = amplitude;
        block->xyTarget = block->xySmoothed =
            F4(xyPage.values[0].AsFloat(), xyPage.values[1].AsFloat(), xyPage.values[2].AsFloat(), 0.0f);
        for (u32 i = 0; i < 8; ++i)
            block->effectTargets[i] = block->effectSmoothed[i] = effectValues[i];
        block->stepPhase = 0;
        lane = 0;
    }
    VoiceRef& voice = block->voices[lane];
    pool.ring[slot] = &voice;

    ++pool.activeCount;
    block->laneBusy[lane] = -1;
    block->SetLane(lane, true);
    block->laneTrigger[lane] = trigger.head;
    block->laneMap[lane] = c.currentMap;
    block->laneSample[lane] = &ref.GetSample();
    block->laneAlive[lane] = -1;
    // The sources a voice samples at its start: controllers, velocity, note, unison, the pad.
    const float sources[6] = {block->controllerSmoothed[0], block->controllerSmoothed[1], block->controllerSmoothed[2],
                              trigger.velocity,              trigger.note,                  trigger.unison};
    for (u32 i = 0; i < 6; ++i)
        block->matrix[i][lane] = sources[i];
    // The pad goes to rows 8 to 10; rows 6 and 7 are not written here.
    for (u32 i = 0; i < 3; ++i)
        block->matrix[8 + i][lane] = xyPage.values[i].AsFloat();
    triggerKernel(*this, voice, ref, trigger);

    // Moves the voice to the end of the active list, which keeps it in order of start. The
    // polyphony loop below depends on the oldest being first.
    voice.Leave();
    pool.active.Append(voice);
    block->laneKey[lane] = key;
    lastVoice = &voice;

    // Over the polyphony the oldest voices fall away fast.
    if (pool.activeCount > c.polyphony)
    {
        // With 34 active and a polyphony of 32, the first two voices in the list are released. The
        // loop does not lower the count itself, so a lane still falling away counts again at the
        // next start.
        u32 excess = pool.activeCount - c.polyphony;
        for (VoiceRef* v = pool.active.GetFirst(); v && excess > 0; v = v->GetNext(), --excess)
            static_cast<VoiceBlock*>(v->block)->FastRelease(1u << v->lane);
    }
    return &voice;
}

void GroupImpl::ReleaseVoices(Zove::Core::Access&)
{
    const Kernels& k = GetKernels();
    for (auto* b = blocks.GetFirst(); b; b = b->GetNext())
    {
        auto& block = static_cast<VoiceBlock&>(*b);
        // The table index holds the lane mask in its upper four bits and the release mode in the
        // lower four. 0xF0 selects all lanes, so a play mode of 0x0300 with no group flags gives
        // 0xF3.
        k.release[((block.playMode >> 8) & 0x0F) | flags.releaseA | releaseB | 0xF0](*this, block);
    }
}

void GroupImpl::ReleaseVoices(Zove::Core::Access&, u16 key)
{
    const Kernels& k = GetKernels();
    for (auto* b = blocks.GetFirst(); b; b = b->GetNext())
    {
        auto& block = static_cast<VoiceBlock&>(*b);
        u32 lanes = 0;
        // Lanes are matched by key: hits in lanes 0 and 2 give mask 5, which becomes 0x50 in the
        // index. A block without a hit still calls its kernel, with an empty mask.
        for (u32 lane = 0; lane < 4; ++lane)
            if (block.laneKey[lane] == key) lanes |= 1u << lane;
        k.release[(lanes << 4) | ((block.playMode >> 8) & 0x0F) | flags.releaseA | releaseB](*this, block);
    }
}

void GroupImpl::ChokeVoices(Zove::Core::Access&)
{
    // Skips the release kernels, so neither the play mode nor the group's release flags have a
    // say.
    for (auto* b = blocks.GetFirst(); b; b = b->GetNext())
        static_cast<VoiceBlock*>(b)->FastRelease(0xF);
}

void GroupImpl::SetGlideTime(Zove::Core::Access&, float ms)
{
    glideTime = F4(ms);
    // Derived from the control rate as well as the time, so it is valid only for the rate it was
    // computed at.
    glideCoefficient = DSP::GlideCoefficient(controlRate, glideTime);
}

void VoiceBlock::ChangePitchRt(Zove::Core::Access&, const F4& targets)
{
    glideTarget = targets;
    // A block that belongs to no group just keeps the target, as there is nothing to rebind.
    if (!group) return;
    group->processB |= 0x01;
    group->Rebind(false);
}
} // namespace Sampler
