#pragma once
#include "dsp/envelope_ahdsr.h"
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
    u32 playMode = 0;
    u32 blockIndex = 0;
    alignas(16) Strova::s32 laneBusy[4] = {0, 0, 0, 0};
    Component* component = nullptr;
    Strova::Reference<Strova::Object, false> laneProcessor[4];
    GroupImpl* group = nullptr;
    VoiceBlockX* engineBlock = nullptr;
    const Zone* laneZone[4] = {nullptr, nullptr, nullptr, nullptr};
    const Strova::Object* laneZoneData[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The sampler's block type, with the per-lane state of its kernels.
class alignas(16) VoiceBlockImpl : public VoiceBlock
{
public:
    using Envelope = DSP::EnvelopeAHDSR<Strova::Vec::F4>;
    enum Stage : Strova::s32
    {
        kIdle = 0,
        kAttack = 1,
        kHold = 2,
        kDecay = 3,
        kSustain = 4,
        kRelease = 5,
    };

    // The voice manager's lane hooks: a lane plays while the kernels keep it alive; an ended
    // lane lets go of what it held.
    bool OnLanePlays(u32 lane) const { return laneAlive[lane] != 0 && (keptMask & (1u << lane)) != 0; }
    void OnEndLane(u32 lane);

    // Every lane whose bit is set enters its release at the fast rate, whatever its stage.
    void FastRelease(u32 lanes)
    {
        for (u32 lane = 0; lane < 4; ++lane)
        {
            if (!(lanes & (1u << lane))) continue;
            ampStage[lane] = kRelease;
            ampReleaseRate[lane] = fastRelease;
        }
    }

    u32 laneNote[4] = {0, 0, 0, 0};
    Kernels::BlockFn renderKernel = nullptr;
    void* voiceFxEntry = nullptr;
    DSP::SamplePlayerV4 reader;
    Strova::Vec::F4 targetPitch;
    alignas(16) Strova::s32 laneAlive[4] = {0, 0, 0, 0};
    u32 keptMask = 0xF;
    // Matrix values: source vectors, then destination vectors (one f32 per lane each).
    Strova::Vec::F4 matrixValues[20 + 24];
    Envelope::Parameters ampEnvelope;
    Envelope::Parameters modEnvelopes[3];
    Strova::s32 ampStage[4] = {kIdle, kIdle, kIdle, kIdle};
    float ampReleaseRate[4] = {0, 0, 0, 0};
    float fastRelease = 1.0f;
    u32 renderCounter = 0;
    // Current and target copies of the global controllers, the group's pitch, gain and pan,
    // pad and the two control states: a new block starts settled at the group's values.
    struct Smoothed
    {
        Strova::Vec::F4 current, target;
    };
    Smoothed smoothing[6];

    // The busy lanes as a 4-bit mask.
    u32 BusyMask() const
    {
        return (laneBusy[0] ? 1u : 0u) | (laneBusy[1] ? 2u : 0u) | (laneBusy[2] ? 4u : 0u) | (laneBusy[3] ? 8u : 0u);
    }
    // Audio thread: the four lanes glide to new pitches (semitones); the group keeps its glide
    // path from now on.
    void ChangePitchRt(Zove::Core::Access& access, const Strova::Vec::F4& pitch);
};
} // namespace SamplerV3
