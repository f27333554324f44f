#pragma once
// The group that the sampler's span fuzz targets render: voices start on its zone, edits and
// glides change its values, and each span goes through one of the 256 render variants; every
// block of the group keeps one step phase below 4, the grid it renders pairs by.
#include "sampler_v3/component.h"
#include "sampler_v3/fuzz/fuzz_spans.h"

#include <cstdint>

namespace Testing
{
struct SpanTarget
{
    using F4 = Strova::Vec::F4;

    SamplerV3::ComponentImpl& c;
    SamplerV3::GroupImpl& g;
    SamplerV3::ZoneImpl& zone;

    void Refreshed()
    {
        g.currentMatrix = nullptr;
        g.activeModEnvs = g.activeLfos = 3;
    }

    void Start(std::uint8_t op, float pitch)
    {
        SamplerV3::Trigger t;
        t.id = op;
        t.pitch = pitch;
        zone.CreateVoiceRt(*c.access, t);
    }
    void Edit(const Testing::SpanEdit& e) { e.To(g.pitchValues, g.ampValues, g.fxValues); }
    void Glide(float pitch)
    {
        if (!g.activeBlocks.Empty())
            static_cast<SamplerV3::VoiceBlockImpl&>(*g.activeBlocks.GetFirst()).ChangePitchRt(*c.access, F4(pitch));
    }
    void Render(Strova::u32 frames, Strova::u32 variant, float* const* out)
    {
        const SamplerV3::Slice slice{out[0], out[1], out[2], out[3], out[4], out[5], frames, c.scratch};
        SamplerV3::GetGroupRenderKernels()[variant](g, slice);
        const SamplerV3::VoiceBlockImpl* first = nullptr;
        for (auto* item = g.activeBlocks.GetFirst(); item; item = item->GetNext())
        {
            const auto& b = static_cast<const SamplerV3::VoiceBlockImpl&>(*item);
            if (!first) first = &b;
            FuzzCheck(b.stepPhase < 4 && b.stepPhase == first->stepPhase);
        }
    }
};
} // namespace Testing
