#include "sampler_v3/component.h"
#include "sampler_v3/engine_x.h"

namespace SamplerV3
{
namespace
{
using F4 = Strova::Vec::F4;

void SetLane(F4& vector, u32 lane, float value) { vector.Set(static_cast<int>(lane), value); }

// Ends every busy lane of a block at once and takes it from its group.
void Steal(ComponentImpl& c, VoiceBlockImpl& block)
{
    c.voiceManager.End(block);
    GroupImpl* old = block.group;
    block.Leave();
    block.group = nullptr;
    if (old && old->activeBlocks.Empty())
    {
        old->token.Leave();
        old->sounding.store(false, std::memory_order_release);
    }
}

// A free or stolen block becomes the group's newest, bound and settled at its values.
void Take(ComponentImpl& c, GroupImpl& g, VoiceBlockImpl& block, u32 playMode)
{
    block.Leave();
    g.activeBlocks.Append(block);
    block.playMode = playMode;
    block.group = &g;
    g.sounding.store(true, std::memory_order_relaxed);
    g.token.Leave();
    c.activeGroups.Append(g.token);
    block.engineBlock = &g.engine->GetBlock(block.blockIndex);
    // On the grid of the group's other blocks, which every span moves alike.
    const auto* first = static_cast<const VoiceBlockImpl*>(g.activeBlocks.GetFirst());
    block.stepPhase = first != &block ? first->stepPhase : 0;
    // Pending parameter changes first: the block settles at the values they give, or a new
    // group's first note would glide from its defaults.
    if (const u8 changed = g.parameters->GetStorage().TakeChanged())
    {
        GetKernels().parameters[changed & 0x7F](g);
        g.BindKernels();
    }
    else
        g.BindBlock(block);
    const F4 controllers(c.globalControllers[0], c.globalControllers[1], c.globalControllers[2], c.globalControllers[3]);
    const F4 pad(g.xyPage.values[0].AsFloat(), g.xyPage.values[1].AsFloat(), g.xyPage.values[2].AsFloat(), 0.0f);
    block.controllersTarget = block.controllers = controllers;
    block.groupPitchTarget = block.groupPitch = g.pitchValues;
    block.groupAmpTarget = block.groupAmp = g.ampValues;
    block.xyPadTarget = block.xyPad = pad;
    for (u32 i = 0; i < 8; ++i)
        block.fxParamsTarget[i] = block.fxParams[i] = g.fxValues[i];
}
} // namespace

void GroupImpl::BindBlock(VoiceBlockImpl& block) const
{
    const Kernels& k = GetKernels();
    const u32 variant = blockFlags | (block.playMode & 0xFF);
    block.renderKernel = k.block[variant];
    // Bit 5 voice effects, bit 0 stereo.
    block.pairKernel = k.pair && (variant & 0x21) == 0x20 ? k.pair[variant] : nullptr;
    const auto* fx = currentVoiceFx.IsNull() ? nullptr : static_cast<const Zove::VoiceFX::Processor*>(currentVoiceFx.Get());
    block.voiceFxEntry = fx && block.blockIndex < fx->blockCount ? fx->GetChain(block.blockIndex) : nullptr;
}

void GroupImpl::BindKernels()
{
    const Kernels& k = GetKernels();
    triggerKernel = k.trigger[triggerFlags | triggerSetupFlags];
    processKernel = k.process[processFlags | pitchFlags];
    for (Zove::VoiceManagerBase::AbstractVoiceBlock* b = activeBlocks.GetFirst(); b; b = b->GetNext())
        BindBlock(static_cast<VoiceBlockImpl&>(*b));
}

void VoiceBlockImpl::ChangePitchRt(Zove::Core::Access&, const Strova::Vec::F4& pitch)
{
    notePitchTarget = pitch;
    if (!group) return;
    group->pitchFlags |= 1;
    group->BindKernels();
}

VoiceRef* ZoneImpl::CreateVoiceRt(Zove::Core::Access&, const Trigger& trigger)
{
    // An empty sample has no frame to read: its zone starts nothing.
    if (audio.frames == 0 || audio.properties.trimLength <= 0) return nullptr;
    auto& g = static_cast<GroupImpl&>(group);
    auto& c = static_cast<ComponentImpl&>(g.component);
    VoiceManager& vm = c.voiceManager;
    c.currentGroup = &g;
    const u32 mode = audio.playMode;
    const u32 n = vm.startCounter++;
    const u32 slot = n % vm.ringSize;

    VoiceBlockImpl* block = nullptr;
    u32 lane = 0;
    for (Zove::VoiceManagerBase::AbstractVoiceBlock* b = g.activeBlocks.GetFirst(); b; b = b->GetNext())
    {
        auto& candidate = static_cast<VoiceBlockImpl&>(*b);
        if (candidate.playMode != mode) continue;
        // A block still on the engine the group had before a switch keeps it for its own
        // voices; a new lane there would start and render through the old engine.
        if (candidate.engineBlock != &g.engine->GetBlock(candidate.blockIndex)) continue;
        const u32 free = Zove::VoiceManagerBase::kFree[candidate.BusyMask()];
        if (free == 4) continue;
        block = &candidate;
        lane = free;
        break;
    }
    if (!block)
    {
        // The block freed last (the pool's tail), else the block of the oldest allocation.
        if (Zove::VoiceManagerBase::AbstractVoiceBlock* freed = vm.freeList.GetLast())
            block = static_cast<VoiceBlockImpl*>(freed);
        else
        {
            block = static_cast<VoiceBlockImpl*>(vm.ring[(n + 1) % vm.ringSize]->block);
            Steal(c, *block);
        }
        Take(c, g, *block, mode);
    }

    ++vm.activeCount;
    block->laneBusy[lane] = -1;
    block->SetLane(lane, true);
    {
        // The current snapshot, read the audio thread's way (the main thread may be publishing);
        // the lane keeps its own count on it.
        ProcessorImpl* snapshot = c.processor->Retain();
        snapshot->RetainAtomic();
        block->laneProcessor[lane] = snapshot;
        DSP::ReferenceMT<ProcessorImpl>::Release(snapshot);
    }
    block->laneZone[lane] = this;
    block->laneZoneData[lane] = audio.engineData;
    block->laneNote[lane] = trigger.id;
    block->alive[lane] = -1;
    using B = VoiceBlockImpl;
    for (u32 s = 0; s < 3; ++s)
        SetLane(block->Source(B::kSlotPB + s), lane, block->controllers[static_cast<int>(s)]);
    SetLane(block->Source(B::kSlotVelocity), lane, trigger.velocity);
    SetLane(block->Source(B::kSlotPoly1), lane, trigger.poly1);
    SetLane(block->Source(B::kSlotPoly2), lane, trigger.poly2);
    for (u32 s = 0; s < 3; ++s)
        SetLane(block->Source(B::kSlotXYZ + s), lane, block->xyPad[static_cast<int>(s)]);
    VoiceRef& voice = block->voices[lane];
    if (g.triggerKernel) g.triggerKernel(g, voice, *this, trigger);

    voice.Leave();
    vm.voices.Append(voice);
    vm.ring[slot] = &voice;
    g.lastVoice = &voice;

    // Over the limit: the oldest voices leave at the fast release rate.
    if (vm.activeCount > c.polyphony)
    {
        u32 excess = vm.activeCount - c.polyphony;
        for (VoiceRef* v = vm.voices.GetFirst(); v && excess > 0; v = v->GetNext(), --excess)
            static_cast<VoiceBlockImpl*>(v->block)->FastRelease(1u << v->lane);
    }
    return &voice;
}
} // namespace SamplerV3
