#pragma once
#include "dsp/oscillator.h"
#include "dsp/stereo.h"

namespace DSP
{
// Amplitude modulation by the parabolic sine, one voice per lane: the gain swings between
// 1 - depth (at the trough) and 1.
template <class V> struct AM
{
    V period;
    V frequency;
    V increment;
    V depth = V(0.0f);
    V dry = V(1.0f); // 1 - depth
    V phase = V(0.0f);

    explicit AM(float sampleRate) : period(1.0f / sampleRate) { SetNote(V(30.0f), V(0.0f)); }

    // The oscillator at a note (69 is 440 Hz) and the depth, 0 .. 1. The frequency is not held
    // below the Nyquist frequency.
    void SetNote(V note, V amount)
    {
        frequency = SemitonesToHz(note - V(60.0f));
        increment = frequency * period;
        depth = amount;
        dry = V(1.0f) - amount;
    }

    // A voice starting in the lane restarts its oscillator at the trough; the other lanes run on.
    void Reset(Strova::u32 lane) { phase.Set(static_cast<int>(lane), -0.25f); }

    V Gain()
    {
        phase = WrapPhase(phase + increment);
        return depth * UnitSinP(phase) + dry;
    }

    void ProcessMono(V* x, Strova::u32 count)
    {
        for (Strova::u32 i = 0; i < count; ++i)
            x[i] = x[i] * Gain();
    }
    void ProcessStereo(Stereo<V>* x, Strova::u32 count)
    {
        for (Strova::u32 i = 0; i < count; ++i)
        {
            const V g = Gain();
            x[i].left = x[i].left * g;
            x[i].right = x[i].right * g;
        }
    }
};
} // namespace DSP
