#pragma once
#include "dsp/envelope_ahdsr.h"
#include "sampler/config.h"
#include "sampler_v3/sample_player_v4.h"
#include "strova/core/reference.h"
#include "strova/data/type_v4.h"
#include "zove/core_module.h"
#include "zove/voice_manager.h"

namespace DSP
{
class Sample;
}

namespace Sampler
{
class ComponentImpl;
class GroupImpl;
class Map;
class VoiceBlock;
class VoiceBlockX;
struct BufferInfo;
using BlockKernel = void (*)(GroupImpl& group, VoiceBlock& block, BufferInfo& info, u32 frames);

// Four voices of one group, one per vector lane, sharing a play-mode word and a bound render
// kernel. Only the audio thread touches a block once the component is built.
class alignas(16) VoiceBlock : public Zove::VoiceManagerBase::AbstractVoiceBlock
{
public:
    using F4 = Strova::Vec::F4;
    using Envelope = DSP::EnvelopeAHDSR<F4>;
    static constexpr u32 kSourceSlots = 20;

    u32 playMode = 0;
    u32 index = 0;
    alignas(16) Strova::s32 laneBusy[4] = {0, 0, 0, 0};
    ComponentImpl* component = nullptr;
    Strova::Reference<Map, false> laneMap[4];
    GroupImpl* group = nullptr;
    VoiceBlockX* engineBlock = nullptr;
    const DSP::Sample* laneSample[4] = {};
    u64 laneTrigger[4] = {};
    u32 laneKey[4] = {};
    BlockKernel renderKernel = nullptr;
    const void* effectChain = nullptr;
    F4 laneGain{1.0f}, lanePan;
    F4 controllerTarget, controllerSmoothed, pitchTarget, pitchSmoothed, amplitudeTarget, amplitudeSmoothed,
        xyTarget, xySmoothed, glideTarget, glidePitch;
    alignas(16) float effectTargets[8] = {};
    alignas(16) float effectSmoothed[8] = {};
    // The lanes' sample reader; its rate reciprocal is the player pitch scale (1 / output rate).
    DSP::SamplePlayerV4 player;
    alignas(16) Strova::s32 laneAlive[4] = {0, 0, 0, 0};
    // Amp envelope: per-lane parameters and state (lane 0 of the fast-release coefficient is
    // the block's choke coefficient).
    Envelope::Parameters ampEnvParams;
    Envelope ampEnv{F4(44100000.0f), F4(1.0f), F4(0.0f), F4(0.0f), F4(0.0f), F4(0.0f)};
    float chokeCoefficient = 1.0f;
    // The modulation slots, four lanes each: sources 0 to 19, destinations 20 to 43.
    alignas(16) float matrix[44][4] = {};
    // Frames of the current control step already rendered: the steps run on across spans.
    u32 stepPhase = 0;

    // What the voice start gives a lane and the group render moves: pitch in semitones, the pan
    // law's gains, loop and fade geometry (frames), the modulation envelopes and LFO phases.
    F4 lanePitch, laneLeftGain, laneRightGain;
    F4 loopLength{1.0f}, modulatedLoopLength{1.0f}, loopStart, loopEnd;
    alignas(16) Strova::s32 loopMask[4] = {0, 0, 0, 0};
    F4 fadeLength{1.0f}, fadeStep{1.0f}, crossfadeLength{1.0f}, crossfadeStep{1.0f};
    Envelope::Parameters modEnvParams[3];
    Envelope modEnv[3];
    F4 lfoPhase[3];

    F4& Slot(u32 slot) { return *reinterpret_cast<F4*>(matrix[slot]); }
    F4& Source(u32 slot) { return Slot(slot); }
    F4& Dest(u32 slot) { return Slot(kSourceSlots + slot); }
    // The busy lanes as a 4-bit mask.
    u32 BusyMask() const
    {
        return (laneBusy[0] ? 1u : 0u) | (laneBusy[1] ? 2u : 0u) | (laneBusy[2] ? 4u : 0u) | (laneBusy[3] ? 8u : 0u);
    }
    // The release transition at the choke coefficient for the lanes of the mask.
    void FastRelease(u32 lanes);
    // Audio thread: new glide targets; the group's pitch path runs from now on.
    void ChangePitchRt(Zove::Core::Access& access, const F4& pitch);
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
    u32 GetRingSize() const { return ring.GetSize(); }
    // Frees one busy lane: silent, no sample, its map let go, off the active list.
    void FreeLane(VoiceBlock& block, u32 lane);
    // Drops every block (their busy lanes freed, each taken from its group); the pool is then
    // empty. Main thread, once nothing renders.
    void Dealloc();

    VoiceBlock* blocks = nullptr;
    u32 blockCount = 0;
    Strova::Array<VoiceRef*> ring;
    BlockList freeList;
    VoiceList active;
    u32 activeCount = 0;
    u32 voiceCounter = 0;
};
} // namespace Sampler
