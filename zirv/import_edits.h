#pragma once
#include "zirv/engine_impl.h"

// The few slice edits the importers make on an engine, each one undoable step.
namespace Zirv
{
void SetTrimRange(EngineImpl& engine, s32 start, s32 length);
void SetSlicePosition(EngineImpl& engine, Sampler::Group& group, s32 frame);
void SetSliceShift(EngineImpl& engine, Sampler::Group& group, s32 frames);
} // namespace Zirv
