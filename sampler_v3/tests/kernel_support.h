#pragma once
#include "sampler_v3/component.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/tests/support.h"
#include "strova/core/binder.h"

#include <gtest/gtest.h>

namespace SamplerTest
{
// One group and one zone on a sample of the given frames, recorded at 44.1 kHz and played at
// 48 kHz, refreshed so voices start on the installed kernels. The group's matrix is taken
// away after every refresh, so tests set destination slots by hand.
struct KernelRig : Rig
{
    using Block = SamplerV3::VoiceBlockImpl;

    explicit KernelRig(u32 frames = 2000, u32 channels = 1, float outputRate = 48000.0f)
    {
        network->SetVariable(Zove::kSampleRate, outputRate);
        sample = MakeSample(frames, channels);
        zone = &static_cast<SamplerV3::ZoneImpl&>(SamplerV3::Zone::Create(Group(), *sample));
        Refresh();
    }
    SamplerV3::GroupImpl& Group() const { return static_cast<SamplerV3::GroupImpl&>(*Component().groups.GetFirst()); }
    // A refresh and one empty buffer; the zone's audio copy takes its edits.
    void Refresh()
    {
        Run(0);
        Group().currentMatrix = nullptr;
    }
    // Trim, loop (flags: 1 on, 2 flip), fade-out and crossfade of the zone.
    void SetProperties(s32 trimStart, s32 trimLength, u32 loopFlags = 0, s32 loopStart = 0, s32 loopLength = 1,
                       float fadeOut = 0.0f, float crossfade = 0.0f)
    {
        zone->SetProperties({trimStart, trimLength, fadeOut, loopFlags, loopStart, loopLength, crossfade});
        Refresh();
    }
    SamplerV3::VoiceRef* Start(const SamplerV3::Trigger& trigger = SamplerV3::Trigger())
    {
        return zone->CreateVoiceRt(*Component().access, trigger);
    }
    // Runs one voice-start variant again on the voice's lane.
    void Restart(u32 variant, SamplerV3::VoiceRef& voice, const SamplerV3::Trigger& trigger = SamplerV3::Trigger())
    {
        Strova::Detail::TBinder<SamplerV3::OnTriggerRtBinder, 8>::kFunctions[variant](Group(), voice, *zone, trigger);
    }
    static Block& BlockOf(SamplerV3::VoiceRef* voice) { return static_cast<Block&>(*voice->block); }
    static float Lane(const Strova::Vec::F4& v, u32 lane) { return v[static_cast<int>(lane)]; }

    Strova::Reference<DSP::Sample, false> sample;
    SamplerV3::ZoneImpl* zone = nullptr;
};
} // namespace SamplerTest
