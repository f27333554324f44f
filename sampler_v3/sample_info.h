#pragma once
#include "dsp/sample.h"

namespace Tessaline::Lirrow
{
// What the patch library knows of a sample; a new zone takes its loop from it.
class SampleInfo : public Strova::Object
{
public:
    Strova::s32 loopStart = 0;
    // 0: no loop.
    Strova::s32 loopLength = 0;
};

// The library information attached to the sample; an empty one is attached when it has none.
// Main thread.
SampleInfo& GetSampleInfo(DSP::Sample& sample);
} // namespace Tessaline::Lirrow
