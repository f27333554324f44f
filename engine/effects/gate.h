#pragma once
#include "engine/effects/gate_core.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"

namespace Tessaline::Engine
{
// The noise gate effect: "Thrshld", "Attack", "Hold", "Release" and "Mix". Main thread, apart
// from the process routine.
class Gate : public FxBase
{
public:
    static inline const Class& kClass = kGateClass;
    struct Private;

    explicit Gate(Zove::Core::Network& network);
    ~Gate() override;

    // Also marks every parameter changed, so the next block maps them for the rate.
    void OnSetSampleRate(float rate) override;

    GateCore gate;
};
} // namespace Tessaline::Engine
