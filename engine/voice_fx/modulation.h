#pragma once
#include "dsp/am.h"
#include "dsp/fm.h"
#include "dsp/oversampler.h"
#include "engine/voice_fx/common.h"

namespace Tessaline::Engine::VoiceFX
{
// "AM" and "FM": an audio-rate oscillator at "Rate" (notes 30 to 120, optionally following the
// voice's key) modulating the voice by "Depth". T is DSP::AM or an oversampled DSP::FM.
template <class T> struct Modulation : T
{
    Modulation(float sampleRate, u32) : T(sampleRate) {}

    void Bind(Callbacks& c, u32 options)
    {
        c.InitVoice = &InitEntry<Modulation, &Modulation::InitVoice>;
        c.Update = options ? &UpdateEntry<Modulation, &Modulation::template Update<true>>
                           : &UpdateEntry<Modulation, &Modulation::template Update<false>>;
        c.ProcessMono = &MonoEntry<Modulation, &Modulation::Mono>;
        c.ProcessStereo = &StereoEntry<Modulation, &Modulation::Stereo>;
    }

    // Only the starting lane restarts, so the block's other voices do not click.
    void InitVoice(u32 lane) { T::Reset(lane); }

    template <bool kKeyTrack> void Update(const V4& key, const float* params, const V4* mods)
    {
        F4 note = F4(30.0f) + F4(90.0f) * Effective(params, mods, 0);
        if constexpr (kKeyTrack) note += F4(key);
        T::SetNote(note, Effective(params, mods, 1));
    }

    void Mono(V4* x, u32 count) { T::ProcessMono(Lanes(x), count); }
    void Stereo(StereoV4* x, u32 count) { T::ProcessStereo(Lanes(x), count); }
};

using AM = Modulation<DSP::AM<F4>>;
using FM = Modulation<DSP::Oversampler<DSP::FM>>;
} // namespace Tessaline::Engine::VoiceFX
