#pragma once
#include "dsp/lane_delay.h"
#include "dsp/oscillator.h"
#include "dsp/stereo.h"

namespace DSP
{
// Frequency modulation of a voice by moving the read point of a short delay line with the
// parabolic sine, one voice per lane, made to step at twice the base rate inside an
// Oversampler. Left and right have their own lines; the oscillator, the delay and the write
// index are shared, so both channels move alike.
class FM
{
public:
    using Vector = Strova::Vec::F4;
    using F4 = Strova::Vec::F4;

    explicit FM(float sampleRate);
    ~FM() = default;
    FM(const FM&) = delete;
    FM& operator=(const FM&) = delete;

    // The oscillator at a note (held at the top note) and the depth, 0 .. 1; above note 72
    // the swing shrinks with the frequency, which keeps the frequency deviation constant.
    void SetNote(F4 note, F4 depth);
    // The lane's oscillator back to the trough and its lines to silence.
    void Reset(Strova::u32 lane);

    F4 StepMono(F4 x)
    {
        const LaneTap tap = Advance();
        const Strova::s32 w = master.WriteIndex();
        left.Write(x, w);
        const F4 y = left.Read(w, tap.delay, tap.t);
        master.WriteIndex() = (w + 1) & master.GetMask();
        return y;
    }
    Stereo<F4> StepStereo(F4 l, F4 r)
    {
        const LaneTap tap = Advance();
        const Strova::s32 w = master.WriteIndex();
        left.Write(l, w);
        right.Write(r, w);
        Stereo<F4> y{left.Read(w, tap.delay, tap.t), right.Read(w, tap.delay, tap.t)};
        master.WriteIndex() = (w + 1) & master.GetMask();
        return y;
    }

    F4 period;            // of one oversampled step
    F4 frequency = F4(1.0f);
    F4 increment;
    float excursionScale; // 2 ms in base-rate samples
    F4 topNote;           // the base rate's Nyquist frequency
    F4 excursion;         // in oversampled steps
    F4 phase;
    Delay::Master master; // before the lines, which it outlives
    LaneDelay left{master};
    LaneDelay right{master};

private:
    LaneTap Advance()
    {
        phase = WrapPhase(phase + increment);
        return LaneTap(UnitSinP(phase) * excursion);
    }
};
} // namespace DSP
