#pragma once
#include "zirv/engine_impl.h"

// The few edits the importers make on an engine, each one undoable step through the slicer's
// live edit records (the trim, a slice's position, its phrase shift).
namespace Zirv
{
// The sample at the path, retained before the pool's lock is let go: on a worker, the main
// thread's pool refresh would otherwise free a new sample between the load and the retain.
Strova::Reference<DSP::Sample, false> RetrieveSample(const Zove::Module& module, const Strova::Array<wchar_t>& path);
void SetTrimRange(EngineImpl& engine, s32 start, s32 length);
void SetSlicePosition(EngineImpl& engine, Sampler::Group& group, s32 frame);
void SetSliceShift(EngineImpl& engine, Sampler::Group& group, s32 frames);
} // namespace Zirv
