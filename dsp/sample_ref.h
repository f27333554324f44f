#pragma once
#include "dsp/sample.h"
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"

namespace DSP
{
// One entry of a dragged or opened sample list: the sample, retained, and a part of it.
// start 0 with span 0xFFFFFFFF is the whole sample.
struct SampleRef
{
    Strova::Reference<const Sample> sample;
    Strova::u64 start = 0;
    Strova::u32 span = 0xFFFFFFFFu;
};

// The payload type of sample drags and of what the sample display accepts.
using SampleRefList = Strova::ObjectOf<Strova::Array<SampleRef>>;
inline Strova::u32 GetSampleRefListType() { return SampleRefList::GetTypeIndex(); }
} // namespace DSP
