#pragma once
#include "dsp/bitrate.h"
#include "dsp/param_glide.h"
#include "dsp/samplerate.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"

namespace Tessaline::Engine
{
// The stereo degrader: a sample-and-hold at a lower rate ("SR"), a quantiser with a variable
// word length ("Bits") and a dry/wet blend ("Mix"); both channels ride lanes 0 and 1. The
// parameters glide over 50 ms, and the coefficients follow only while they glide. Main thread,
// apart from the process routine (audio thread).
class Lofi : public FxBase
{
public:
    using F4 = Strova::Vec::F4;
    static inline const Class& kClass = kLofiClass;

    explicit Lofi(Zove::Core::Network& network);
    ~Lofi() override;

    // Called with processing stopped; the coefficients follow the new rate at once.
    void OnSetSampleRate(float rate) override;
    // The coefficients of the glided values in `glide.current` (SR, Bits, Mix).
    void UpdateCoefficients();

    DSP::ParamGlide glide;
    // Frames of the current glide step already processed, kept across calls.
    Strova::u32 glidePhase = 0;
    float sampleRate = 1.0f;
    float rcpSampleRate = 1.0f;
    F4 holdRate = F4(440.0f);
    DSP::SampleRate<F4> hold;
    F4 drive = F4(0.0f);
    F4 held;
    DSP::BitRate<F4> quantiser;
    F4 dry = F4(1.0f);
    F4 wet = F4(0.0f);

    struct Private;
};
} // namespace Tessaline::Engine
