#pragma once
#include "dsp/chorus.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"

namespace Tessaline::Engine
{
// The stereo chorus effect: the input mixed with copies from two or four modulated delay lines
// ("Quad"), whose delays follow a triangle, parabolic sine or half-sine ("Shape") at "Rate",
// sweep up to 200 ms ("Depth") and are blended by "Mix". Main thread, apart from the process
// routine and the kernels (audio thread).
class Chorus : public FxBase
{
public:
    static inline const Class& kClass = kChorusClass;
    using Kernel = void (*)(Strova::u32 frames, iComponent::ProcessInfo& info);
    enum Param : Strova::u32
    {
        kQuad = 0,
        kShape = 1,
        kRate = 2,
        kDepth = 3,
        kMix = 4,
    };

    explicit Chorus(Zove::Core::Network& network);
    ~Chorus() override;

    // Called with processing stopped (the network's variable lock).
    void OnSetSampleRate(float rate) override;

    // The engine's glide targets of normalised Rate, Depth and Mix: oscillator Hz, depth in
    // samples (held where every read stays inside its line), mix, 0.
    static Strova::Vec::F4 Targets(float rate, float depth, float mix, float samplesPerMs);

    DSP::Chorus engine;
    // The kernel the next block runs; the first block always chooses one.
    Kernel kernel;

    struct Private;
};
} // namespace Tessaline::Engine
