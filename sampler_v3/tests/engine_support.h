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
    void End(u32 lane, u32 block = 0)
    {
        Block(block).laneBusy[lane] = 0;
        Element(block).End(lane);
    }
};
} // namespace SamplerTest
