#pragma once
#include "dsp/filter.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"

namespace Tessaline::Engine
{
// The filter effect: "Mode" (LP, BP, HP, Notch, LP24, HP24), "Cut" on a note scale from 32.7 Hz
// to 21098 Hz and "Res"; cutoff and resonance glide over about 50 ms. Main thread, apart from
// the process routine.
class Filter : public FxBase
{
public:
    static inline const Class& kClass = kFilterClass;
    struct Private;

    explicit Filter(Zove::Core::Network& network);
    ~Filter() override;

    // Also holds the cutoffs under the rate's top (Effects::TopCutoff) and marks the parameters
    // changed, so the next block maps Cut under it.
    void OnSetSampleRate(float rate) override;

    DSP::Filter filter;
    float topCutoff = DSP::SVF<Strova::Vec::F4>::Parameters::kMax;
};
} // namespace Tessaline::Engine
