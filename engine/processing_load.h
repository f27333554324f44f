#pragma once
// How long the network took over its last block, for the standalone program's CPU meter.
#include "strova/core/object.h"
#include "strova/system/base/atomic.h"

namespace Zove
{
class Network;
}

namespace Tessaline::Engine
{
// The network's processing-load record: the milliseconds the last host block took, times its
// frames, so that rate * 0.1 / frames² makes it a percentage of the block's time. The audio
// thread stores it and any thread loads it; nothing waits on it.
struct ProcessingLoad : public Strova::Object
{
    void Store(double load) { Strova::System::AtomicStore(value, load, Strova::System::kRelaxed); }
    double Load() const { return Strova::System::AtomicLoad(value, Strova::System::kRelaxed); }

    double value = 0.0;
};

// The network's record, made and kept in its root's object store on first use. Main thread:
// the audio thread is handed the record, never looks it up.
ProcessingLoad& AquireProcessingLoad(Zove::Network& network);
} // namespace Tessaline::Engine
