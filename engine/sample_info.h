#pragma once
#include "dsp/sample.h"
#include "strova/core/object.h"

namespace Tessaline::Lirrow
{
// What the patch library knows of a sample: its tempo, the region it was cut to and its loop.
// One record for every reader (the audio deck, the sampler core's new zones).
struct SampleInfo : public Strova::Object
{
    static const Strova::ObjectClass kObjectType;
    SampleInfo() { m_class = &kObjectType; }

    float tempo = 0.0f;        // beats per minute, 0 when unknown
    Strova::u32 start = 0;     // region start in frames
    Strova::u32 length = 0;    // region length in frames, 0 for none
    Strova::s32 loopStart = 0;  // loop start in frames
    Strova::s32 loopLength = 0; // loop length in frames, 0 for no loop
};

// The record attached to the sample, attached empty when it has none. Main thread.
SampleInfo& GetSampleInfo(const DSP::Sample& sample);
} // namespace Tessaline::Lirrow
