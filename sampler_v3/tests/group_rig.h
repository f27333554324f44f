#pragma once
#include "sampler_v3/engine_x.h"
#include "sampler_v3/kernels.h"
#include "sampler_v3/tests/support.h"

#include <array>

namespace SamplerTest
{
// What a block render call and an engine update were given, without allocating.
struct RenderLog
{
    static constexpr u32 kCapacity = 256;
    std::array<u32, kCapacity> frames{};
    u32 calls = 0;
    std::array<Strova::Vec::F4, kCapacity> ratios{};
    u32 updates = 0;

    static RenderLog& Get()
    {
        static RenderLog log;
        return log;
    }
    static void Clear() { Get() = RenderLog(); }
    static void Render(SamplerV3::GroupImpl&, SamplerV3::VoiceBlockImpl&, SamplerV3::Slice& slice)
    {
        RenderLog& log = Get();
        if (log.calls < kCapacity) log.frames[log.calls] = slice.frames;
        ++log.calls;
    }
    static void Update(SamplerV3::VoiceBlockX&, const Strova::Vec::F4& ratio, const float*)
    {
        RenderLog& log = Get();
        if (log.updates < kCapacity) log.ratios[log.updates] = ratio;
        ++log.updates;
    }
    std::vector<u32> Frames() const
    {
        return std::vector<u32>(frames.begin(), frames.begin() + std::min(calls, kCapacity));
    }
};

// A rig at 48 kHz whose first group gets blocks by hand; the blocks' renders and engine
// updates are logged rather than run.
struct GroupRig : Rig
{
    GroupRig(float sampleRate = 48000.0f)
    {
        network->SetVariable(Zove::kSampleRate, sampleRate);
        Run();
        RenderLog::Clear();
    }
    SamplerV3::ComponentImpl& C() const { return Component(); }
    SamplerV3::GroupImpl& G() const
    {
        return static_cast<SamplerV3::GroupImpl&>(*Component().groups.GetFirst());
    }

    // Block i of the pool joins the group, settled at the group's values, all lanes in use.
    SamplerV3::VoiceBlockImpl& Take(u32 i)
    {
        SamplerV3::VoiceBlockImpl& b = C().voiceManager.storage[i];
        SamplerV3::GroupImpl& g = G();
        b.Leave();
        g.activeBlocks.Append(b);
        b.group = &g;
        b.renderKernel = &RenderLog::Render;
        b.engineBlock->update = &RenderLog::Update;
        b.groupPitchTarget = b.groupPitch = g.pitchValues;
        b.groupAmpTarget = b.groupAmp = g.ampValues;
        for (u32 k = 0; k < 8; ++k)
            b.fxParamsTarget[k] = b.fxParams[k] = g.fxValues[k];
        b.stepPhase = 0;
        // The destinations' base values, as a voice start leaves them with nothing routed.
        for (u32 slot : {SamplerV3::VoiceBlockImpl::kSlotLoop, SamplerV3::VoiceBlockImpl::kSlotAmp})
            b.Dest(slot) = Strova::Vec::F4(1.0f);
        for (u32 j = 0; j < 3; ++j)
            b.Dest(SamplerV3::VoiceBlockImpl::kSlotLfoAmp + j) = Strova::Vec::F4(1.0f);
        return b;
    }
    // Sets a parameter of the group's set by its index into the values.
    void Set(const DSP::Integral32* value, DSP::Integral32 v)
    {
        G().parameters->GetStorage().SetValueMT(static_cast<u32>(value - G().values), v);
    }
    void Update(u8 sections) { SamplerV3::GetParameterUpdateKernels()[sections & 0x7F](G()); }
    void Render(u32 index, u32 frames)
    {
        // The render's rebinding puts the installed block kernels back.
        for (auto* item = G().activeBlocks.GetFirst(); item; item = item->GetNext())
        {
            auto& b = static_cast<SamplerV3::VoiceBlockImpl&>(*item);
            b.renderKernel = &RenderLog::Render;
            b.engineBlock->update = &RenderLog::Update;
        }
        SamplerV3::Slice slice{};
        slice.frames = frames;
        slice.scratch = C().scratch;
        SamplerV3::GetGroupRenderKernels()[index](G(), slice);
    }
};
} // namespace SamplerTest
