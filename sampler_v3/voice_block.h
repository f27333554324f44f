#pragma once
#include "dsp/envelope_ahdsr.h"
#include "sampler_v3/global.h"
#include "sampler_v3/kernels.h"
#include "sampler_v3/sample_player_v4.h"
#include "strova/core/reference.h"

namespace SamplerV3
{
class Component;
class VoiceBlockX;

// Four voices in four lanes that share a play mode, a group and a bound render kernel.
class VoiceBlock : public Zove::VoiceManagerBase::AbstractVoiceBlock
{
public:
    // The zone's play-mode word: low byte indexes the render kernels, the second byte the
    // release kernels.
    u32 playMode = 0;
    u32 blockIndex = 0;
    // The lane-state mask: -1 while the lane is in use (started, not yet retired).
    alignas(16) Strova::s32 laneBusy[4] = {0, 0, 0, 0};
    Component* component = nullptr;
    // Per lane, a retained reference to the snapshot the voice started in (atomic count);
    // null while the lane is free.
    const Strova::Object* laneProcessor[4] = {nullptr, nullptr, nullptr, nullptr};
    GroupImpl* group = nullptr;
    VoiceBlockX* engineBlock = nullptr;
    // The zone of each lane and what the group's engine prepared for it.
    const Zone* laneZone[4] = {nullptr, nullptr, nullptr, nullptr};
    const Strova::Object* laneZoneData[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The sampler's block type, with the per-lane state of its kernels. Audio thread, apart from
// construction and the sample-rate reset (under the network lock).
class alignas(16) VoiceBlockImpl : public VoiceBlock
{
public:
    using F4 = Strova::Vec::F4;
    using Envelope = DSP::EnvelopeAHDSR<F4>;

    // Modulation source slots (one lane vector each, at 16 s bytes into matrixValues).
    enum SourceSlot : u32
    {
        kSlotPB = 0,
        kSlotCC1 = 1,
        kSlotAT = 2,
        kSlotVelocity = 3,
        kSlotPoly1 = 4,
        kSlotPoly2 = 5,
        kSlotRandom1 = 6,
        kSlotRandom2 = 7,
        kSlotXYZ = 8,
        kSlotModEnv = 11,
        kSlotLfo = 14,
        kSlotTable = 17,
    };
    // Modulation destination slots, after the 20 sources.
    enum DestSlot : u32
    {
        kSlotStart = 0,
        kSlotPitch = 1,
        kSlotFX = 2,
        kSlotPan = 10,
        kSlotAmpEnvAtk = 11,
        kSlotAmpEnvDcy = 12,
        kSlotModEnvAtk = 13,
        kSlotModEnvDcy = 16,
        kSlotLoop = 19,
        kSlotAmp = 20,
        kSlotLfoAmp = 21,
    };

    struct LfoLanes
    {
        F4 lfoTimeScale{1.0f}, lfoRate, lfoIncrement, lfoPhase;
    };
    struct TableLanes
    {
        F4 tableRate, tablePhase, tableTarget, tableValue;
    };

    VoiceBlockImpl();

    // A lane ends: free first (an engine's End reads the lane set), then the engine lets go
    // of it, then the snapshot reference is dropped. Also the voice manager's steal.
    void OnEndLane(u32 lane);
    // The core's fallback activity test; the installed retirement kernel decides for itself.
    bool OnLanePlays(u32 lane) const { return alive[lane] != 0; }

    // Every lane whose bit is set enters the fast release from the level it has reached.
    void FastRelease(u32 lanes);
    // The busy lanes as a 4-bit mask.
    u32 BusyMask() const
    {
        return (laneBusy[0] ? 1u : 0u) | (laneBusy[1] ? 2u : 0u) | (laneBusy[2] ? 4u : 0u) | (laneBusy[3] ? 8u : 0u);
    }
    // Audio thread: the four lanes glide to new pitches (semitones); the group keeps its glide
    // path from now on.
    void ChangePitchRt(Zove::Core::Access& access, const Strova::Vec::F4& pitch);
    // Parks every lane's playback on the silent buffer.
    void ParkLanes();
    void ParkLane(u32 lane);

    F4& Source(u32 slot) { return matrixValues[slot]; }
    F4& Dest(u32 slot) { return matrixValues[kSourceSlots + slot]; }
    const F4& Dest(u32 slot) const { return matrixValues[kSourceSlots + slot]; }

    u32 laneNote[4] = {0, 0, 0, 0}; // the trigger identifier of each lane; kept after the lane ends
    Kernels::BlockFn renderKernel = nullptr;
    // The same variant for two blocks at once, where rendering a pair gains (mono with voice
    // effects); null otherwise.
    Kernels::BlockPairFn pairKernel = nullptr;
    // The first record of the block's chain in the group's voice-effect processor.
    void* voiceFxEntry = nullptr;

    // Note gain and pan from the trigger.
    F4 laneGain{1.0f}, lanePan;
    // Target and smoothed copies: controllers, the group's pitch page (pitch, three engine
    // parameters), amplitude page (gain, pan, send 1, send 2) and pad; the note pitch.
    F4 controllersTarget, controllers;
    F4 groupPitchTarget, groupPitch;
    F4 groupAmpTarget{1.0f, 0.0f, 0.0f, 0.0f}, groupAmp{1.0f, 0.0f, 0.0f, 0.0f};
    F4 xyPadTarget, xyPad;
    F4 notePitchTarget, notePitch;
    alignas(16) float fxParamsTarget[8] = {}, fxParams[8] = {};
    // Frames of the current control step already rendered: the steps run on across spans. A
    // block keeps its group's grid, so blocks of one variant still render in pairs.
    u32 stepPhase = 0;

    // Loop and fade geometry.
    F4 loopLengthBase{1.0f};
    alignas(16) Strova::s32 loopOn[4] = {0, 0, 0, 0};
    F4 fadeLength{1.0f}, fadeScale{1.0f};
    F4 loopStart, loopLength{1.0f}, loopEnd;
    F4 crossfadeLength{1.0f}, crossfadeScale{1.0f};

    // Playback of the standard engine: channel 0 and 1 pointers per lane, the range, direction,
    // step and position (doubles: lanes 0-1, lanes 2-3).
    float rateScale = 1.0f;
    const float* sampleData[2][4];
    F4 laneSampleRate{1.0f};
    u8 laneReverse[4] = {0, 0, 0, 0};
    F4 startPos, endPos{1.0f};
    alignas(16) Strova::s32 forward[4] = {0, 0, 0, 0};
    alignas(16) double increment[4] = {0, 0, 0, 0};
    alignas(16) double position[4] = {0, 0, 0, 0};
    // Rewritten by every render call: the lanes that still have sample to play.
    alignas(16) Strova::s32 alive[4] = {0, 0, 0, 0};

    Envelope::Parameters ampEnvParams;
    Envelope ampEnv;
    F4 totalPitch, panGainLeft{1.0f}, panGainRight{1.0f};

    Envelope::Parameters modEnvParams[3];
    Envelope modEnv[3];
    LfoLanes lfo[3];
    TableLanes table[3];

    // Matrix values: 20 source vectors, then 24 destination vectors (zero when built).
    F4 matrixValues[kSourceSlots + kDestSlots];
};
} // namespace SamplerV3
