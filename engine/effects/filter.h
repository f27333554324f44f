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

    void OnSetSampleRate(float rate) override;

    DSP::Filter filter;
};
} // namespace Tessaline::Engine
