#pragma once
#include "dsp/stereo.h"
#include "strova/core/types.h"

namespace DSP
{
// Runs T at twice the rate: each input frame becomes two steps, the halfway point of a linear
// interpolation from the previous input and the input itself, and the output frame is the mean
// of the two step outputs. T gives StepMono(x) and StepStereo(left, right) for one step and
// keeps nothing of the input but what its steps see.
template <class T> struct Oversampler : T
{
    using V = typename T::Vector;

    // T is made with the base rate and steps at twice it.
    explicit Oversampler(float sampleRate) : T(sampleRate) {}

    // The lane's previous input to silence, with T's own reset of the lane.
    void Reset(Strova::u32 lane)
    {
        previous.left.Set(static_cast<int>(lane), 0.0f);
        previous.right.Set(static_cast<int>(lane), 0.0f);
        T::Reset(lane);
    }

    void ProcessMono(V* x, Strova::u32 count)
    {
        for (Strova::u32 i = 0; i < count; ++i)
        {
            const V in = x[i];
            const V a = T::StepMono(V(0.5f) * (previous.left + in));
            const V b = T::StepMono(in);
            previous.left = in;
            x[i] = V(0.5f) * (a + b);
        }
    }
    void ProcessStereo(Stereo<V>* x, Strova::u32 count)
    {
        for (Strova::u32 i = 0; i < count; ++i)
        {
            const Stereo<V> in = x[i];
            const Stereo<V> a = T::StepStereo(V(0.5f) * (previous.left + in.left), V(0.5f) * (previous.right + in.right));
            const Stereo<V> b = T::StepStereo(in.left, in.right);
            previous = in;
            x[i].left = V(0.5f) * (a.left + b.left);
            x[i].right = V(0.5f) * (a.right + b.right);
        }
    }

    Stereo<V> previous;
};
} // namespace DSP
