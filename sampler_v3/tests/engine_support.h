#pragma once
#include "sampler_v3/engine_x.h"
#include "sampler_v3/tests/support.h"

namespace SamplerTest
{
// A rig whose first group plays through the engine of the key at 48 kHz.
struct EngineRig : Rig
{
    explicit EngineRig(Strova::Key key, float rate = 48000.0f)
    {
        network->SetVariable(Zove::kSampleRate, rate);
        Group().SetEngine(key.value);
        Run();
    }
    SamplerV3::GroupImpl& Group() const { return static_cast<SamplerV3::GroupImpl&>(*Component().groups.GetFirst()); }
    SamplerV3::EngineX& Engine() const { return *Group().derived.engine; }
    SamplerV3::VoiceBlockImpl& Block(u32 i = 0) const { return Component().voiceManager.storage[i]; }
    SamplerV3::VoiceBlockX& Element(u32 i = 0) const { return Engine().GetBlock(i); }

    SamplerV3::ZoneImpl& AddZone(DSP::Sample& sample) const
    {
        return static_cast<SamplerV3::ZoneImpl&>(SamplerV3::Zone::Create(Group(), sample));
    }
    // The lane busy on the zone, as voice allocation leaves it, then the engine's start.
    void Start(u32 lane, SamplerV3::ZoneImpl& zone, double start, double end, float pitch, const float* params,
               u32 block = 0)
    {
        SamplerV3::VoiceBlockImpl& b = Block(block);
        b.group = &Group();
        b.laneBusy[lane] = -1;
        b.laneZone[lane] = &zone;
        zone.audio = zone.GetAudioState();
        b.laneZoneData[lane] = zone.engineData.GetObject();
        Element(block).Start(lane, start, end, pitch, false, params, Group().engineValues);
    }
    // A note on the zone through voice allocation and the voice-start kernel, as the block
    // loop starts one: the element and lane it started in.
    struct Started
    {
        SamplerV3::VoiceBlockX* element = nullptr;
        u32 lane = 0;
    };
    Started StartNote(SamplerV3::ZoneImpl& zone) const
    {
        SamplerV3::VoiceRef* voice = zone.CreateVoiceRt(*Component().access, SamplerV3::Trigger());
        if (!voice) return {};
        for (u32 i = 0; i < Component().voiceManager.blockCount; ++i)
            if (&Block(i) == voice->block) return {&Element(i), voice->lane};
        return {};
    }
    void End(u32 lane, u32 block = 0)
    {
        Block(block).laneBusy[lane] = 0;
        Element(block).End(lane);
    }
};
} // namespace SamplerTest
