#pragma once
#include "dsp/synthverb.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"

namespace Tessaline::Engine
{
// The reverb effect: "Size", "Time", "Tone" and "Mix" over the synth reverb. Main thread,
// apart from the process routine.
class SynVerb : public FxBase
{
public:
    static inline const Class& kClass = kSynVerbClass;

    explicit SynVerb(Zove::Core::Network& network);
    ~SynVerb() override;

    void OnSetSampleRate(float rate) override;
    // Audio thread.
    static void OnProcess(iComponent::ProcessInfo& info);

    DSP::SynthVerb reverb;
};
} // namespace Tessaline::Engine
