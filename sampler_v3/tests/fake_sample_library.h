#pragma once
#include "sampler_v3/sample_info.h"

namespace Testing
{
// What the patch library says of a sample: the loop a new zone on it takes (length 0: none).
inline void SetLibraryLoop(DSP::Sample& sample, Strova::s32 start, Strova::s32 length)
{
    Tessaline::Lirrow::SampleInfo& info = Tessaline::Lirrow::GetSampleInfo(sample);
    info.loopStart = start;
    info.loopLength = length;
}
} // namespace Testing
