#pragma once
// What a single dropped or opened sample becomes: a one-zone instrument over the whole
// keyboard, a loop slicer or, with the audio-deck feature on, an audio deck. Main thread.
#include "strova/core/array.h"
#include "strova/core/types.h"

namespace DSP
{
class Sample;
}
namespace Slicer
{
struct Transient;
}
namespace Zove
{
class Network;
}

namespace Tessaline
{
namespace Engine
{
class Module;
}

// A new module of the network, reset and holding the sample, not yet connected; the caller
// holds it and inserts it. Never fails: a sample without metadata goes through the length and
// loop tests.
Engine::Module& CreateModuleFromSample(Zove::Network& network, const DSP::Sample& sample);

namespace Detail
{
// How unevenly the transients fall into eight equal bins of the frames: the root of the summed
// squared differences between each bin's count and an eighth of the total.
float TransientSpread(Strova::ArrayViewOfType<const Slicer::Transient> transients, Strova::u32 frames);
} // namespace Detail
} // namespace Tessaline
