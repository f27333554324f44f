#pragma once
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"
#include "strova/data/type_v4.h"

namespace Tessaline::Engine
{
// The stereo saturator: each channel split at 550 Hz, the low and high bands driven into a
// parabolic soft clipper ("Drive", of which the high band gets the share "Lo-Hi"), level
// compensated, summed and blended with the input in proportion to the drive. Both channels'
// two bands are the four lanes. Main thread, apart from the process routine (audio thread).
class Saturator : public FxBase
{
public:
    using F4 = Strova::Vec::F4;
    static inline const Class& kClass = kSaturatorClass;

    explicit Saturator(Zove::Core::Network& network);
    ~Saturator() override;

    // Called with processing stopped: the split follows the rate, the mapping runs again.
    void OnSetSampleRate(float rate) override;
    // Gains, compensation and blend of the normalised Drive and Lo-Hi.
    void Map(float drive, float lohi);

    const DSP::Integral32* driveSlot;
    const DSP::Integral32* lohiSlot;
    float sampleRate = 1.0f;
    F4 piOverRate = F4(1.0f);
    F4 splitFrequency = F4(550.0f);
    F4 splitW, splitRcp, splitWm1; // W, 1 / (W + 1), W - 1
    F4 splitMemory;
    F4 bandGains;   // low left, low right, high left, high right
    F4 compensation;
    F4 dry = F4(1.0f);
    F4 wet = F4(0.0f);

    struct Private;

private:
    void Split();
};
} // namespace Tessaline::Engine
